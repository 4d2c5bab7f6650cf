/*
 * Builds application descriptions whose operators carry runtime constants and checks that
 * FLQ::Application accepts one whose constants are all read. Otherwise it must throw
 * AppDescriptionError naming the description line, the operator, its kind and the constant, then
 * either the nearest name the operator reads or the names it does read. description() places each
 * extra at a fixed line so the expected messages can quote it, and a separate test drives
 * FLQ::nearestName over a fixed set of names.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/ConstantCheck.h"

namespace {

// A beacon feeding a sink through sample::AddOne; `beacon_extra` and `sink_extra` are further
// constant lines of the beacon (from line 13) and of the sink (from line 18 with no beacon_extra).
std::string description(const std::string& data, const std::string& beacon_extra,
                        const std::string& sink_extra) {
  return "dataDirectory: " + data +
         "\n"
         "processingElements:\n"
         "  - name: pe\n"
         "    libraries: [runtime-sample]\n"
         "    operators:\n"
         "      - name: beacon\n"
         "        kind: Beacon\n"
         "        constants:\n"
         "          type: \"tuple<int64 value,rstring label>\"\n"
         "          iterations: \"2\"\n"
         "          attr.value: IterationCount()\n"
         "          attr.label: '\"bus 12\"'\n" +
         beacon_extra +
         "      - {name: add, kind: \"sample::AddOne\"}\n"
         "      - name: sink\n"
         "        kind: FileSink\n"
         "        constants:\n"
         "          file: out.csv\n" +
         sink_extra +
         "streams:\n"
         "  - {from: beacon, to: add}\n"
         "  - {from: add, to: sink}\n";
}

class ConstantCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Suffixing the process id keeps concurrent runs from sharing one data directory; TearDown
    // deletes whatever ends up under it.
    data_ = std::filesystem::temp_directory_path() /
            ("lumo-constant-check-" + std::to_string(::getpid()));
  }
  void TearDown() override { std::filesystem::remove_all(data_); }
  std::filesystem::path data_;
};

TEST_F(ConstantCheckTest, DescriptionWhoseConstantsAreAllReadStarts) {
  // Optional constants given (flush, period) and a family of names (attr.*) are read too.
  const std::string text =
      description(data_.string(), "          period: \"0\"\n", "          flush: \"0\"\n");
  // The check runs while the Application is built from the parsed description, so building it is
  // what must not throw.
  EXPECT_NO_THROW(FLQ::Application app(FLQ::parseAppDescription(text)));
}

// Values are never quoted: each case's value is a marker that must not reach the message.
TEST_F(ConstantCheckTest, ConstantNoOperatorReadsIsRefusedWithItsLineAndNearestName) {
  struct Case {
    const char* name;
    std::string beacon_extra;
    std::string sink_extra;
    std::string message;
  };
  const Case cases[] = {
      {"typo of an optional constant that is absent", "", "          flsuh: \"VALUE-1\"\n",
       "line 18: operator 'sink' (FileSink) does not read runtime constant 'flsuh'; did you "
       "mean 'flush'?"},
      {"missing letter, and a name asked for with hasRTC only", "          iteration: VALUE-2\n",
       "",
       "line 13: operator 'beacon' (Beacon) does not read runtime constant 'iteration'; did you "
       "mean 'iterations'?"},
      {"letter case", "          InitDelay: VALUE-3\n", "",
       "line 13: operator 'beacon' (Beacon) does not read runtime constant 'InitDelay'; did you "
       "mean 'initDelay'?"},
      {"nothing close: the names it reads are listed", "", "          colour: VALUE-4\n",
       "line 18: operator 'sink' (FileSink) does not read runtime constant 'colour'; it reads: "
       "file, flush, flushOnPunctuation, format"},
      {"a secret-looking stray constant", "", "          dbPassword: VALUE-5\n",
       "line 18: operator 'sink' (FileSink) does not read runtime constant 'dbPassword'; it "
       "reads: file, flush, flushOnPunctuation, format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FLQ::Application app(
          FLQ::parseAppDescription(description(data_.string(), c.beacon_extra, c.sink_extra)));
      // Reached only when construction returned without throwing, which counts as a failure.
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::AppDescriptionError& e) {
      EXPECT_EQ(e.what(), c.message);
      // Every case's value contains VALUE, so finding it would show a constant's value copied into
      // the error text.
      EXPECT_EQ(std::string(e.what()).find("VALUE"), std::string::npos);
    }
  }
}

TEST_F(ConstantCheckTest, OperatorThatReadsNothingSaysSo) {
  std::string text = description(data_.string(), "", "");
  const std::string add = "{name: add, kind: \"sample::AddOne\"}";
  text.replace(text.find(add), add.size(),
               "{name: add, kind: \"sample::AddOne\", constants: {factor: \"2\"}}");
  try {
    FLQ::Application app(FLQ::parseAppDescription(text));
    ADD_FAILURE() << "accepted";
  } catch (const FLQ::AppDescriptionError& e) {
    EXPECT_STREQ(e.what(),
                 "line 13: operator 'add' (sample::AddOne) does not read runtime constant "
                 "'factor'; it reads no runtime constants");
  }
}

// The cases bound the accepted distance: one swap in the four-letter prot is matched, two edits in
// the four-letter host are not, and differences of letter case alone count as no edit, as
// MAXCONNECTIONBYTES shows.
TEST(NearestNameTest, OneEditPerThreeLettersCaseIgnored) {
  const std::set<std::string> known = {"maxConnectionBytes", "maxDecompressedBytes", "port",
                                       "blockSize", "bindAddress"};
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"maxConectionBytes", "maxConnectionBytes"},   // a letter left out
      {"maxConnectoinBytes", "maxConnectionBytes"},  // two letters swapped: one edit
      {"MAXCONNECTIONBYTES", "maxConnectionBytes"},  // case only
      {"prot", "port"},                              // swap in a short name
      {"blocksize", "blockSize"},
      {"bindAdress", "bindAddress"},
      {"maxBytes", std::nullopt},  // ten letters away
      {"host", std::nullopt},      // two edits in four letters
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nearestName yields std::nullopt when nothing is close enough, including for an empty name.
    EXPECT_EQ(FLQ::nearestName(c.name, known), c.expected);
  }
  // An empty set of known names gives no suggestion, even for a name that would otherwise match
  // exactly.
  EXPECT_EQ(FLQ::nearestName("port", {}), std::nullopt);
}

}  // namespace
