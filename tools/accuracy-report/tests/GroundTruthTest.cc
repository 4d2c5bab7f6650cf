// Reading the ground-truth file and finding the call still ahead of a forecast.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/accuracy-report/GroundTruth.h"

namespace lumo::accuracy {
namespace {

// read requires exactly this header as the first line of the file.
constexpr const char* kHeader =
    "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure\n";

// The name given to read is the prefix of its error messages, as in "truth.csv:2:".
GroundTruth readText(const std::string& text, const std::string& date = "2026-12-14") {
  std::istringstream in(text);
  return GroundTruth::read(in, "truth.csv", date);
}

TEST(GroundTruth, KeepsTheDateAndFindsTheNextCallAtAStop) {
  // J1 passes S1 twice (a loop line); the other date's line must not be kept.
  const auto truth = readText(std::string(kHeader) +
                              "2026-12-14,J1,BUS1,1,S1,100,110,120\r\n"
                              "\n"
                              "2026-12-14,J1,BUS1,5,S1,500,520,530\n"
                              "2026-12-14,J1,BUS1,2,S2,200,210,215\n"
                              "2026-12-15,J1,BUS1,1,S1,100,999,999\n");
  // The call of the other date and the blank line are not counted, and the CRLF line is read like
  // the others.
  EXPECT_EQ(truth.calls(), 3u);
  struct Case {
    const char* journey;
    const char* stop;
    std::int64_t now;
    GroundTruth::Found found;
    std::int32_t stopseq;
  };
  // nextCall gives the first call at the stop whose true arrival is after now. At now = 110 the
  // call arriving at 110 is behind it, so seq 5 is found. At 520 every call at S1 is behind, which
  // gives kPassed.
  const Case cases[] = {
      {"J1", "S1", 0, GroundTruth::Found::kAhead, 1},
      {"J1", "S1", 110, GroundTruth::Found::kAhead, 5},  // arrived at 110: that call is behind
      {"J1", "S1", 519, GroundTruth::Found::kAhead, 5},
      {"J1", "S1", 520, GroundTruth::Found::kPassed, 0},
      {"J1", "S9", 0, GroundTruth::Found::kNoTruth, 0},
      {"J2", "S1", 0, GroundTruth::Found::kNoTruth, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.journey) + " " + c.stop + " " + std::to_string(c.now));
    const auto m = truth.nextCall(c.journey, c.stop, c.now);
    EXPECT_EQ(m.found, c.found);
    // The call pointer is checked only for kAhead.
    if (c.found == GroundTruth::Found::kAhead) {
      ASSERT_NE(m.call, nullptr);
      EXPECT_EQ(m.call->stopseq, c.stopseq);
    }
  }
  // arrival_ns is the file's arrival column as written, here a plain 210.
  EXPECT_EQ(truth.nextCall("J1", "S2", 0).call->arrival_ns, 210);
}

TEST(GroundTruth, RefusesAMalformedFileNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "truth.csv: empty file"},
      {"wrong header", "date,journey\n", "truth.csv:1: the header line must be"},
      {"seven fields", std::string(kHeader) + "2026-12-14,J1,BUS1,1,S1,100,110\n",
       "truth.csv:2: 7 fields, 8 expected"},
      {"bad number", std::string(kHeader) + "2026-12-14,J1,BUS1,1,S1,100,11x0,120\n",
       "truth.csv:2: arrival '11x0' is no integer"},
      {"departure first", std::string(kHeader) + "2026-12-14,J1,BUS1,1,S1,100,120,110\n",
       "truth.csv:2: departure before arrival"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // read must throw TruthFileError; returning normally is reported as a failure of the case.
    try {
      readText(c.text);
      ADD_FAILURE() << "no error";
    } catch (const TruthFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumo::accuracy
