// The message catalogue as linked into the library: 13 bundles of 82 ids, every text with the
// placeholders of its root text, and the default locale choosing the bundle.
#include <gtest/gtest.h>
#include <unicode/fmtable.h>
#include <unicode/msgfmt.h>
#include <unicode/resbund.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "platform/runtime/Tuple.h"

namespace ZWLogger::testing {
namespace {

// The thirteen locales whose own bundles the tests read; ownEntries checks that each one answers
// for itself, so every name here must match a bundle exactly and not merely fall back to one.
const std::vector<std::string> kLocales = {"ar_AR", "de_DE", "es_ES", "fr_FR", "it_IT",
                                           "ja_JP", "ko_KR", "pt_BR", "root",  "ru_RU",
                                           "zh",    "zh_CN", "zh_TW"};

// Converts ICU's UTF-16 text to UTF-8 so catalogue texts can be compared with std::string literals
// and searched for markers.
std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// An empty view counts as not all digits, so "{}" yields no placeholder, while "0042" does count
// as digits.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The numbers of the "{n}" placeholders in text.
std::set<std::string> placeholders(std::string_view text) {
  // A std::set removes duplicates and ignores order, so "{0} and {0}" gives just {"0"} and
  // "[{1},{2}]" gives {"1","2"}.
  std::set<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    std::size_t close = text.find('}', open);
    // If no '}' follows this '{', none follows any later '{' either, so the scan can stop here.
    if (close == std::string_view::npos) break;
    // Only all-digit contents count, so "{0,number}" and "{name}" are skipped; for "{{0}}" the
    // first '{' sees "{0" and is skipped, and the second sees "0".
    std::string_view inside = text.substr(open + 1, close - open - 1);
    if (allDigits(inside)) out.insert(std::string(inside));
  }
  return out;
}

// The keys and texts that `locale`'s own bundle holds, in stored order.
std::vector<std::pair<std::string, std::string>> ownEntries(const std::string& locale) {
  // status must start as U_ZERO_ERROR because ICU calls do nothing when it already holds a
  // failure. Requiring exactly zero also rejects ICU's fallback warnings
  // (U_USING_FALLBACK_WARNING, U_USING_DEFAULT_WARNING).
  UErrorCode status = U_ZERO_ERROR;
  icu::ResourceBundle bundle("zw_resources", icu::Locale(locale.c_str()), status);
  EXPECT_EQ(status, U_ZERO_ERROR) << locale << ": " << u_errorName(status);
  // The bundle itself answers, not a fallback (root's own name is empty).
  EXPECT_EQ(std::string(bundle.getLocale(ULOC_ACTUAL_LOCALE, status).getName()),
            locale == "root" ? "" : locale);
  std::vector<std::pair<std::string, std::string>> out;
  // Iteration starts from the first item, so the vector keeps the bundle's stored order, which the
  // index-by-index comparisons below rely on.
  bundle.resetIterator();
  while (bundle.hasNext()) {
    icu::ResourceBundle item = bundle.getNext(status);
    // Each entry must be a plain string; a nested table or an array fails here.
    EXPECT_EQ(item.getType(), URES_STRING) << locale;
    out.emplace_back(item.getKey(), utf8(item.getString(status)));
  }
  // status carries through every getNext and getString call, so one check here catches a failure
  // at any point in the loop.
  EXPECT_TRUE(U_SUCCESS(status)) << locale << ": " << u_errorName(status);
  return out;
}

// A record type with no attributes, so every placeholder of the message stays unfilled.
struct Empty : FLQ::TupleBase<Empty> {
  FLQ_TUPLE(Empty, "tuple<>")
};
// A single rstring attribute, which fills placeholder {0}.
struct OneText : FLQ::TupleBase<OneText> {
  FLQ::rstring journeyPatternRef;
  FLQ_TUPLE(OneText, "tuple<rstring journeyPatternRef>", journeyPatternRef)
};

class CatalogueTest : public LogCapture {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the default locale is already en_US and the log handler is
    // installed before the logger is created.
    LogCapture::SetUp();
    // Registers the package; everything below reads it from memory.
    ASSERT_NE(Logger::GetInstance()->GetResourceBundle(), nullptr);
  }
};

// Each id is ten characters: "BQRZW", four digits at offset 5 and a final 'I' or 'E'. For
// "BQRZW0001I", substr(5, 4) is "0001".
TEST_F(CatalogueTest, RootHoldsThe82IdsInOrder) {
  auto root = ownEntries("root");
  ASSERT_EQ(root.size(), 82u);
  int information = 0;
  for (std::size_t i = 0; i < root.size(); ++i) {
    const std::string& id = root[i].first;
    EXPECT_TRUE(id.size() == 10 && id.starts_with("BQRZW") && allDigits(id.substr(5, 4)) &&
                (id.back() == 'I' || id.back() == 'E'))
        << id;
    if (i > 0) {
      // Strictly less than, so a repeated id fails as well as one out of order.
      EXPECT_LT(root[i - 1].first, root[i].first);
    }
    // The bool adds as 0 or 1, counting the ids that end in 'I'.
    information += root[i].first.back() == 'I';
  }
  EXPECT_EQ(information, 34);
  EXPECT_EQ(root[0].first, "BQRZW0001I");
  EXPECT_EQ(root.back().first, "BQRZW0111E");
}

// Every bundle carries every id itself, each text with the root text's placeholders, and each
// placeholder is live syntax (a stray apostrophe would quote it away).
TEST_F(CatalogueTest, EveryBundleHasEveryIdWithTheRootPlaceholders) {
  // Root is read once and is the reference for every other bundle, including root itself.
  auto root = ownEntries("root");
  ASSERT_EQ(root.size(), 82u);
  for (const auto& locale : kLocales) {
    SCOPED_TRACE(locale);
    auto entries = ownEntries(locale);
    ASSERT_EQ(entries.size(), root.size());
    for (std::size_t i = 0; i < root.size(); ++i) {
      SCOPED_TRACE(root[i].first);
      // Entries are compared by position, so each bundle must store the same keys in the same
      // order as root.
      EXPECT_EQ(entries[i].first, root[i].first);
      std::set<std::string> wanted = placeholders(root[i].second);
      EXPECT_EQ(placeholders(entries[i].second), wanted);
      // A non-root text identical to root's counts as untranslated and fails.
      if (locale != "root") {
        EXPECT_NE(entries[i].second, root[i].second);
      }

      // Placeholders 0 to 7 each get a marker; a text with a placeholder numbered 8 or higher
      // would keep it unformatted and fail the marker check.
      constexpr int kArguments = 8;
      icu::Formattable arguments[kArguments];
      for (int a = 0; a < kArguments; ++a) {
        std::string marker = "@" + std::to_string(a) + "@";
        // US_INV converts invariant characters, which is enough for the ASCII markers "@0@" to
        // "@7@".
        arguments[a].setString(icu::UnicodeString(marker.c_str(), -1, US_INV));
      }
      UErrorCode status = U_ZERO_ERROR;
      // The root locale is used so the output does not depend on the process default; the
      // arguments are strings, so no number format applies anyway.
      icu::MessageFormat format(icu::UnicodeString::fromUTF8(entries[i].second),
                                icu::Locale::getRoot(), status);
      icu::UnicodeString out;
      icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
      format.format(arguments, kArguments, out, ignore, status);
      ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
      // A stray apostrophe shows up here: under ICU's default apostrophe mode, "l'{0}" formats to
      // "l{0}", and "@0@" is then missing.
      for (const auto& p : wanted) EXPECT_NE(utf8(out).find("@" + p + "@"), std::string::npos) << p;
    }
  }
}

// en_US and fr_CA have no bundle in kLocales, and their expected English lines are root's text.
// For fr_CA, ICU's lookup chain runs fr_CA, fr, root and never passes through fr_FR.
TEST_F(CatalogueTest, DefaultLocaleChoosesTheBundle) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"de_DE", "[X] BQRZW0003E - Die Fahrtform für das Fahrtmuster JP7 existiert nicht."},
      {"en_US", "[X] BQRZW0003E - The journey shape for the journey pattern JP7 does not exist."},
      {"zh_CN", "[X] BQRZW0003E - 行程模式 JP7 的行程形状不存在。"},
      {"zh_TW", "[X] BQRZW0003E - 行程模式 JP7 的行程形狀不存在。"},
      {"fr_CA", "[X] BQRZW0003E - The journey shape for the journey pattern JP7 does not exist."},
  };
  OneText record;
  record.journeyPatternRef = "JP7";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // useLocale destroys the logger, so the next message reopens the catalogue in this case's
    // locale.
    useLocale(c.locale);
    // Drops the previous case's line so texts() holds only this case's line.
    clear();
    ErrorMessage("X", "BQRZW0003E", record);
    EXPECT_EQ(texts(), std::vector<std::string>{c.expected});
  }
}

// ownEntries checks that each locale resolves to itself, so zh_CN and zh_TW are real bundles and
// not fallbacks to zh.
TEST_F(CatalogueTest, ChineseVariantsHaveTheirOwnBundles) {
  auto zh = ownEntries("zh");
  auto cn = ownEntries("zh_CN");
  auto tw = ownEntries("zh_TW");
  ASSERT_EQ(tw.size(), zh.size());
  int differing = 0;
  for (std::size_t i = 0; i < zh.size(); ++i) differing += tw[i].second != zh[i].second;
  // This means more than 60 of the 82 zh_TW texts differ from zh.
  EXPECT_GT(differing, 60);  // Traditional script differs in nearly every text
  // For zh_CN, only the entry count is checked.
  EXPECT_EQ(cn.size(), zh.size());
}

// A message without a record, or with a record that has no attributes, keeps its placeholders as
// "{0}", here in the German texts.
TEST_F(CatalogueTest, UnformattedFormsKeepPlaceholders) {
  useLocale("de_DE");
  InfoMessage("X", "BQRZW0023I");
  ErrorMessage("X", "BQRZW0003E", Empty());
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                "[X] BQRZW0023I - {0} Fahrtmuster empfangen.",
                "[X] BQRZW0003E - Die Fahrtform für das Fahrtmuster {0} existiert nicht."}));
}

}  // namespace
}  // namespace ZWLogger::testing
