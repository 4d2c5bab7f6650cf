/*
 * Drives the SIRI parser through an operator harness: each test pushes SiriPost blocks and
 * punctuation, then checks the emitted RawVehicleActivity tuples, the markers, the log lines and
 * the nInvalidTuples and nInvalidDocuments metrics. Small helpers build documents (activity,
 * delivery, prefixElements), cut them into blocks (sendConnection) and read the published example
 * files. Because one harness is often reused across several connections, these tests also show
 * that the parser's reset on a window marker leaves the next document unaffected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-xml/SiriXML1.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::HarnessOptions;
using FLQ::testing::OperatorHarness;
using siriHandler::RawVehicleActivity;
using siriHandler::SiriPost;
using ::testing::HasSubstr;

// The file is read in binary so its bytes reach the parser unchanged. The test data is found under
// LUMO_SOURCE_DIR, or under the working directory when that variable is unset.
std::string readTestData(const std::string& name) {
  const char* root = std::getenv("LUMO_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/operators/vehicle/testdata/siri-cen/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One block of a connection, as the TCP source would deliver it.
SiriPost post(std::string_view bytes) {
  SiriPost p;
  p.postData = FLQ::blob(bytes);
  return p;
}

// A fresh parser in its own harness; an empty map keeps the default of every runtime constant.
std::unique_ptr<OperatorHarness> parser(std::map<std::string, std::string> constants = {}) {
  return OperatorHarness::of<siriHandler::SiriXML1>(
      {.name = "siriHandler::SiriXML1", .constants = std::move(constants)});
}

// Sends `doc` as one connection cut into blocks of `block` bytes, closed by its window marker.
void sendConnection(OperatorHarness& h, const std::string& doc, std::size_t block) {
  // The last block takes what remains, because substr clamps: 10 bytes in blocks of 4 are sent as
  // 4, 4 and 2.
  for (std::size_t at = 0; at < doc.size(); at += block) {
    h.push(post(std::string_view(doc).substr(at, block)));
  }
  // The marker closes the connection; the parser resets on it, so a document not finished by now
  // is abandoned.
  h.push(Punctuation::WindowMarker);
}

// No namespace is declared here, and elements in no namespace are matched like those in the SIRI
// namespace.
std::string activity(const std::string& body) {
  return "<VehicleActivity>" + body + "</VehicleActivity>";
}
std::string delivery(const std::string& activities) {
  return "<Siri><ServiceDelivery><VehicleMonitoringDelivery>" + activities +
         "</VehicleMonitoringDelivery></ServiceDelivery></Siri>";
}

// Both example files are sent on one harness, in two connections, so the records of both arrive in
// order on one output.
TEST(SiriXML1, ReadsThePublishedExampleDeliveries) {
  auto h = parser();
  sendConnection(*h, readTestData("exv_vehicleMonitoring_response_simple.xml"), 1024);
  sendConnection(*h, readTestData("exv_vehicleMonitoring_response_deadrun.xml"), 1024);
  auto out = h->tuples<RawVehicleActivity>();
  // This is an ASSERT rather than an EXPECT, so the indexing below can never read past the
  // records.
  ASSERT_EQ(out.size(), 3u);

  EXPECT_EQ(out[0].recordTime, "2004-12-17T09:30:47-05:00");
  EXPECT_EQ(out[0].validTime, "2004-12-17T09:30:47-05:00");
  EXPECT_EQ(out[0].lineRef, "Line123");
  EXPECT_EQ(out[0].datedVehicleJourneyRef, FLQ::ustring("987675"));
  EXPECT_EQ(out[0].dataFrameRef, (FLQ::list<FLQ::ustring>{"2004-12-17"}));
  EXPECT_EQ(out[0].longitude, 0.1);
  EXPECT_EQ(out[0].latitude, 53.55);
  EXPECT_EQ(out[0].vehicle, FLQ::ustring("VEH987654"));
  // Elements the report lacks keep their reset values: empty strings and empty lists.
  EXPECT_EQ(out[0].directionRef, "");
  EXPECT_TRUE(out[0].delay.empty());
  EXPECT_EQ(out[0].atStop, "");

  EXPECT_EQ(out[1].datedVehicleJourneyRef, FLQ::ustring("Outbound"));
  EXPECT_EQ(out[1].longitude, 0.0);
  EXPECT_EQ(out[1].latitude, 53.5);
  EXPECT_EQ(out[1].vehicle, FLQ::ustring("VEH987659"));

  EXPECT_EQ(out[2].recordTime, "2026-07-22T09:20:27-05:00");
  EXPECT_EQ(out[2].validTime, "2026-07-22T10:00:00-05:00");
  EXPECT_EQ(out[2].lineRef, "Line456");
  EXPECT_EQ(out[2].datedVehicleJourneyRef, FLQ::ustring("123456"));
  EXPECT_EQ(out[2].longitude, 1.234);
  EXPECT_EQ(out[2].latitude, 5.678);
  EXPECT_EQ(out[2].vehicle, FLQ::ustring(""));

  // Each completed document is followed by one window marker of its own.
  EXPECT_EQ(h->punctuations().size(), 2u);
  // No value failed its conversion or went past its bound in either example.
  EXPECT_EQ(h->metric("nInvalidTuples"), 0);
}

// The namespace is compared as an exact string; a trailing slash makes it foreign, as a case below
// shows.
const std::string kSiriNamespace = "http://www.siri.org.uk/siri";

// `doc` with every element written with the prefix `prefix`: "prefix:" goes after each "<" and
// "</" that a letter follows.
std::string prefixElements(const std::string& doc, const std::string& prefix) {
  // For example "<a/><!--c--></a>" becomes "<p:a/><!--c--></p:a>": "<!" and "<?" are left alone
  // because no letter follows the "<".
  std::string out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    out += doc[i];
    if (doc[i] != '<') continue;
    // The slash of an end tag is copied and skipped, so that the letter test looks at the name
    // after it.
    if (i + 1 < doc.size() && doc[i + 1] == '/') out += doc[++i];
    if (i + 1 < doc.size() && std::isalpha(static_cast<unsigned char>(doc[i + 1]))) {
      out += prefix + ":";
    }
  }
  return out;
}

// The published examples declare the SIRI namespace as the default one; feeds in the field often
// bind it to a prefix instead. Both must read alike.
TEST(SiriXML1, APrefixedSiriNamespaceReadsLikeTheDefaultOne) {
  for (const char* file : {"exv_vehicleMonitoring_response_simple.xml",
                           "exv_vehicleMonitoring_response_deadrun.xml"}) {
    SCOPED_TRACE(file);
    const std::string original = readTestData(file);
    const std::string declaration = "xmlns=\"" + kSiriNamespace + "\"";
    // Every element now carries the prefix; swapping the first default declaration for a prefixed
    // one binds that prefix to the same namespace.
    std::string prefixed = prefixElements(original, "siril");
    const std::size_t at = prefixed.find(declaration);
    ASSERT_NE(at, std::string::npos);
    prefixed.replace(at, declaration.size(), "xmlns:siril=\"" + kSiriNamespace + "\"");
    ASSERT_NE(prefixed.find("<siril:Siri xmlns:siril="), std::string::npos);
    ASSERT_NE(prefixed.find("</siril:VehicleActivity>"), std::string::npos);

    auto plain = parser();
    sendConnection(*plain, original, 1024);
    auto h = parser();
    sendConnection(*h, prefixed, 1024);
    EXPECT_FALSE(plain->tuples<RawVehicleActivity>().empty());
    // describe lists every record and marker in order, so equal text means the prefixed document
    // reads exactly like the default one.
    EXPECT_EQ(h->describe(), plain->describe());
    EXPECT_EQ(h->metric("nInvalidDocuments"), 0);
  }
}

TEST(SiriXML1, OnlyADocumentRootedInTheSiriElementIsRead) {
  const std::string body = delivery(activity("<RecordedAtTime>t</RecordedAtTime>"));
  // The test delivery with `declaration` on its root, every element written with `prefix`.
  auto declared = [&](const std::string& prefix, const std::string& declaration) {
    // find('>') stops at the end of the root's start tag, so the declaration lands on the root:
    // with prefix siril, the root becomes "<siril:Siri xmlns:siril=...>".
    std::string doc = prefix.empty() ? body : prefixElements(body, prefix);
    return doc.insert(doc.find('>'), " " + declaration);
  };
  struct Case {
    const char* name;
    std::string document;
    bool read;  // one record and a window marker; else refused: traced, counted, nothing emitted
  };
  const Case cases[] = {
      {"no namespace", body, true},
      {"default namespace", declared("", "xmlns=\"" + kSiriNamespace + "\""), true},
      {"prefix", declared("siril", "xmlns:siril=\"" + kSiriNamespace + "\""), true},
      {"foreign default namespace", declared("", "xmlns=\"http://example.com/other\""), false},
      {"prefix bound to a near miss", declared("siril", "xmlns:siril=\"" + kSiriNamespace + "/\""),
       false},
      {"root named otherwise", "<Envelope xmlns=\"" + kSiriNamespace + "\">" + body + "</Envelope>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = parser();
    // Blocks of 16 bytes let the root's start tag, with its declaration, span several blocks.
    sendConnection(*h, c.document, 16);
    const auto records = h->tuples<RawVehicleActivity>();
    ASSERT_EQ(records.size(), c.read ? 1u : 0u);
    if (c.read) {
      EXPECT_EQ(records[0].recordTime, "t");
    }
    EXPECT_EQ(h->punctuations().size(), c.read ? 1u : 0u);
    // A refused document brings no window marker and no record; it only raises the document count
    // by one.
    EXPECT_EQ(h->metric("nInvalidDocuments"), c.read ? 0 : 1);
    EXPECT_EQ(h->logged("QDVMR5025E The following error occurred during XML parsing: the document "
                        "root "),
              !c.read);
  }
}

TEST(SiriXML1, ARefusedDocumentIsTracedOnceAndTheNextIsRead) {
  auto h = parser();
  // Foreign elements inside a SIRI document are skipped, not refused.
  sendConnection(*h,
                 "<Siri xmlns=\"" + kSiriNamespace + "\"><o:ServiceDelivery xmlns:o=\"urn:o\">" +
                     "<VehicleMonitoringDelivery>" +
                     activity("<RecordedAtTime>o</RecordedAtTime>") +
                     "</VehicleMonitoringDelivery></o:ServiceDelivery></Siri>",
                 4096);
  // Only the document's own window marker comes out.
  EXPECT_EQ(h->describe(), "W");
  EXPECT_EQ(h->metric("nInvalidDocuments"), 0);
  // A refused root that is malformed further on is still traced once: the rest is not read.
  h->clearOutput();
  // Blocks of 4 bytes. The root is refused at its start tag, so the mismatched end tag that comes
  // later brings no second trace.
  sendConnection(*h, "<o:Siri xmlns:o=\"urn:o\"><ServiceDelivery></Wrong></o:Siri>", 4);
  const auto records = h->logRecords();
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const FLQ::LogRecord& r) {
                            return r.text.find("QDVMR5025E") != std::string::npos;
                          }),
            1);
  // The root is named by its namespace and local name, joined by "|".
  EXPECT_TRUE(h->logged("the document root urn:o|Siri is not the element Siri"));
  EXPECT_EQ(h->metric("nInvalidDocuments"), 1);
  // This connection's window marker resets the parser, so the document after the refused one is
  // read.
  sendConnection(*h, delivery(activity("<RecordedAtTime>next</RecordedAtTime>")), 4096);
  ASSERT_EQ(h->tuples<RawVehicleActivity>().size(), 1u);
  EXPECT_EQ(h->tuples<RawVehicleActivity>()[0].recordTime, "next");
}

TEST(SiriXML1, BlocksSplitAnywhereGiveTheSameRecords) {
  // The text holds two-, three- and four-byte UTF-8 characters, so some cuts fall inside a
  // character and others inside a tag.
  const std::string doc =
      delivery(activity("<RecordedAtTime>2013-05-06T10:00:00Z</RecordedAtTime>"
                        "<MonitoredVehicleJourney><LineRef>Länge 7</LineRef>"
                        "<FramedVehicleJourneyRef><DataFrameRef>2013-05-06</DataFrameRef>"
                        "<DatedVehicleJourneyRef>Fahrt-€-1</DatedVehicleJourneyRef>"
                        "</FramedVehicleJourneyRef><VehicleLocation><Longitude>24.94</Longitude>"
                        "<Latitude>60.17</Latitude></VehicleLocation><Delay>-PT45S</Delay>"
                        "<VehicleRef>Bus 😀</VehicleRef></MonitoredVehicleJourney>") +
               activity("<RecordedAtTime>2013-05-06T10:00:01Z</RecordedAtTime>"));
  auto reference = parser();
  // The whole document in a single block gives the reference output.
  sendConnection(*reference, doc, doc.size());
  const std::string expected = reference->describe();
  ASSERT_EQ(reference->tuples<RawVehicleActivity>().size(), 2u);
  ASSERT_EQ(reference->tuples<RawVehicleActivity>()[0].vehicle, FLQ::ustring("Bus 😀"));

  auto h = parser();
  // Every cut from 1 to size minus 1 is tried, each as two blocks on the same harness; the window
  // marker resets the parser between tries, and clearOutput drops the output of the try before.
  for (std::size_t cut = 1; cut < doc.size(); ++cut) {
    SCOPED_TRACE(cut);
    h->clearOutput();
    h->push(post(std::string_view(doc).substr(0, cut)));
    h->push(post(std::string_view(doc).substr(cut)));
    h->push(Punctuation::WindowMarker);
    EXPECT_EQ(h->describe(), expected);
  }
  h->clearOutput();
  // The last run sends one byte per block: the most splits possible.
  sendConnection(*h, doc, 1);
  EXPECT_EQ(h->describe(), expected);
}

TEST(SiriXML1, ABadValueSuppressesOnlyItsActivity) {
  auto h = parser();
  // The first report has a non-numeric Longitude and the second an empty Latitude, and both are
  // suppressed. The LineRef after the bad value is still parsed, but its report is dropped all the
  // same.
  sendConnection(*h,
                 delivery(activity("<MonitoredVehicleJourney><VehicleLocation>"
                                   "<Longitude>abc</Longitude></VehicleLocation>"
                                   "<LineRef>1</LineRef></MonitoredVehicleJourney>") +
                          activity("<MonitoredVehicleJourney><VehicleLocation><Latitude>"
                                   "</Latitude></VehicleLocation></MonitoredVehicleJourney>") +
                          activity("<MonitoredVehicleJourney><LineRef>2</LineRef>"
                                   "</MonitoredVehicleJourney>")),
                 64);
  auto out = h->tuples<RawVehicleActivity>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].lineRef, "2");
  EXPECT_TRUE(h->logged("QDVMR5066E The conversion from the abc string to the float64 type"));
  // The two spaces enclose the empty text that failed conversion.
  EXPECT_TRUE(h->logged("QDVMR5066E The conversion from the  string to the float64 type"));
  EXPECT_TRUE(h->logged("QDVMR5024E"));
  // One invalid tuple is counted for each suppressed report; no document is refused.
  EXPECT_EQ(h->metric("nInvalidTuples"), 2);
}

// A value longer than maxFieldCharacters drops its report, said with the element and the length;
// the reports around it in the document are read. The bound counts characters, not bytes, and the
// occurrences of a repeated element together, one more for each after the first.
TEST(SiriXML1, AValuePastItsBoundDropsOnlyItsReport) {
  struct Case {
    const char* name;
    std::string journey;  // the middle report's MonitoredVehicleJourney content
    const char* said;     // nullptr: the report passes
  };
  // With maxFieldCharacters at 8, nine characters are one past the bound.
  const std::string nine = "123456789";
  auto emptyDelays = [](int n) {
    std::string delays;
    for (int i = 0; i < n; ++i) delays += "<Delay/>";
    return delays;
  };
  // Repeated elements count together, one more for each occurrence after the first. Delays of 4
  // and 9 make 4+1+9 = 14, and two of 4 make 9, both over 8; two of 3 make 7. Ten empty Delays
  // make 9, one too many, while nine make 8.
  const Case cases[] = {
      {"a VehicleRef of 9", "<VehicleRef>" + nine + "</VehicleRef>",
       "QDVMR5067E The text of the VehicleRef element is 9 characters long, longer than the 8 "
       "characters that maxFieldCharacters allows. Its VehicleActivity is dropped."},
      {"a VehicleRef of 8", "<VehicleRef>12345678</VehicleRef>", nullptr},
      {"8 characters in 16 bytes", "<VehicleRef>ÄÖÜäöüßé</VehicleRef>", nullptr},
      {"9 characters in two text runs", "<VehicleRef>1234<!-- -->56789</VehicleRef>",
       "VehicleRef element is 9 characters long"},
      {"a DatedVehicleJourneyRef of 9",
       "<FramedVehicleJourneyRef><DatedVehicleJourneyRef>" + nine +
           "</DatedVehicleJourneyRef></FramedVehicleJourneyRef>",
       "DatedVehicleJourneyRef element is 9 characters long"},
      {"a second Delay of 9", "<Delay>PT1S</Delay><Delay>" + nine + "</Delay>",
       "Delay element is 14 characters long"},
      {"two Delays of 4, counted together", "<Delay>PT1S</Delay><Delay>PT2S</Delay>",
       "Delay element is 9 characters long"},
      {"two Delays of 3", "<Delay>PT1</Delay><Delay>PT2</Delay>", nullptr},
      {"ten empty Delays", emptyDelays(10), "Delay element is 9 characters long"},
      {"nine empty Delays", emptyDelays(9), nullptr},
      {"a long Delay before a hundred more, said once",
       "<Delay>" + nine + "</Delay>" + emptyDelays(100), "Delay element is 9 characters long"},
      {"9 characters in a skipped child", "<DirectionRef>1234<X>" + nine + "</X></DirectionRef>",
       nullptr},
  };
  // Each case runs on a fresh harness, so the count of QDVMR5067E lines belongs to that case
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = parser({{"maxFieldCharacters", "8"}});
    // Blocks of 5 bytes, so every value is split across several blocks, and across text callbacks
    // too.
    sendConnection(*h,
                   delivery(activity("<MonitoredVehicleJourney><LineRef>1</LineRef>"
                                     "</MonitoredVehicleJourney>") +
                            activity("<MonitoredVehicleJourney><LineRef>2</LineRef>" + c.journey +
                                     "</MonitoredVehicleJourney>") +
                            activity("<MonitoredVehicleJourney><LineRef>3</LineRef>"
                                     "</MonitoredVehicleJourney>")),
                   5);
    std::string lines;
    for (const RawVehicleActivity& r : h->tuples<RawVehicleActivity>()) lines += r.lineRef;
    // The LineRefs are joined: "13" means only the middle report was dropped.
    EXPECT_EQ(lines, c.said ? "13" : "123");
    EXPECT_EQ(h->metric("nInvalidTuples"), c.said ? 1 : 0);
    EXPECT_EQ(h->metric("nInvalidDocuments"), 0);
    std::size_t said = 0;
    // Only lines that begin with QDVMR5067E are counted. The case with a hundred Delays after a
    // long one must still give exactly one.
    for (const FLQ::LogRecord& r : h->logRecords()) said += r.text.find("QDVMR5067E") == 0;
    EXPECT_EQ(said, c.said ? 1u : 0u);
    if (c.said) {
      EXPECT_TRUE(h->logged(c.said));
      EXPECT_TRUE(h->logged("QDVMR5024E"));
    }
  }
}

TEST(SiriXML1, OnlyElementsAtTheirOwnPlaceAreRead) {
  auto h = parser();
  // The activity directly under ServiceDelivery and the one inside Extra are not at the activity's
  // own place, so neither is read. The same holds for the LineRef in Extensions, the VehicleAtStop
  // of a PreviousCall and the DataFrameRef outside FramedVehicleJourneyRef.
  sendConnection(
      *h,
      "<Siri><ServiceDelivery>" + activity("<RecordedAtTime>misplaced</RecordedAtTime>") +
          "<VehicleMonitoringDelivery><Extra>" +
          activity("<RecordedAtTime>nested</RecordedAtTime>") + "</Extra>" +
          activity("<RecordedAtTime>t</RecordedAtTime>"
                   "<MonitoredVehicleJourney><Extensions><LineRef>x</LineRef></Extensions>"
                   "<PreviousCalls><PreviousCall><VehicleAtStop>false</VehicleAtStop>"
                   "</PreviousCall></PreviousCalls>"
                   "<LineRef>12<b>x</b>3</LineRef><LineRef a='1'>4<c/>5</LineRef>"
                   "<DataFrameRef>not framed</DataFrameRef>"
                   "<FramedVehicleJourneyRef><DataFrameRef>a</DataFrameRef>"
                   "<DataFrameRef>b</DataFrameRef></FramedVehicleJourneyRef>"
                   "<MonitoredCall><VehicleAtStop>true</VehicleAtStop></MonitoredCall>"
                   "<InCongestion>false</InCongestion><InCongestion>true</InCongestion>"
                   "</MonitoredVehicleJourney>") +
          "</VehicleMonitoringDelivery></ServiceDelivery></Siri>",
      4096);
  auto out = h->tuples<RawVehicleActivity>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].recordTime, "t");
  EXPECT_EQ(out[0].lineRef, "45");  // the last LineRef wins; text around skipped children joins
  // Repeated list elements keep the order of the document.
  EXPECT_EQ(out[0].dataFrameRef, (FLQ::list<FLQ::ustring>{"a", "b"}));
  EXPECT_EQ(out[0].atStop, "true");
  EXPECT_EQ(out[0].inCongestion, (FLQ::list<FLQ::rstring>{"false", "true"}));

  h->clearOutput();
  // The same element with a skipped child keeps its text on both sides: "12" and "3" join.
  sendConnection(*h,
                 delivery(activity("<MonitoredVehicleJourney><LineRef>12<b>x</b>3</LineRef>"
                                   "</MonitoredVehicleJourney>")),
                 4096);
  ASSERT_EQ(h->tuples<RawVehicleActivity>().size(), 1u);
  EXPECT_EQ(h->tuples<RawVehicleActivity>()[0].lineRef, "123");
}

TEST(SiriXML1, AnActivityWithOnlyItsTimeKeepsTheResetValues) {
  auto h = parser();
  // The first activity sets LineRef and Delay, and the second must not inherit them.
  sendConnection(*h,
                 delivery(activity("<MonitoredVehicleJourney><LineRef>first</LineRef>"
                                   "<Delay>PT1M</Delay></MonitoredVehicleJourney>") +
                          activity("<RecordedAtTime>only</RecordedAtTime>")),
                 4096);
  auto out = h->tuples<RawVehicleActivity>();
  ASSERT_EQ(out.size(), 2u);
  // A default-built record with only recordTime set shows that every other field was reset between
  // activities.
  RawVehicleActivity expected;
  expected.recordTime = "only";
  EXPECT_EQ(out[1], expected);
}

TEST(SiriXML1, ACutConnectionLosesOnlyItsUnfinishedActivity) {
  auto h = parser();
  const std::string doc = delivery(activity("<RecordedAtTime>1</RecordedAtTime>") +
                                   activity("<RecordedAtTime>2</RecordedAtTime>"));
  // The cut keeps "<Reco", so the first block ends inside a tag of the second activity. The first
  // activity is emitted at its end tag; the window marker then drops the unfinished second one,
  // with no marker of its own.
  const std::size_t cut = doc.find("<RecordedAtTime>2");
  h->push(post(std::string_view(doc).substr(0, cut + 5)));
  h->push(Punctuation::WindowMarker);
  // The document is then sent whole, in 7-byte blocks, on the same harness.
  sendConnection(*h, doc, 7);
  EXPECT_EQ(
      h->describe(),
      "{recordTime=\"1\",validTime=\"\",lineRef=\"\",directionRef=\"\",journeyPatternRef=\"\","
      "datedVehicleJourneyRef=\"\",dataFrameRef=[],inCongestion=[],longitude=0,latitude=0,"
      "delay=[],vehicle=\"\",atStop=\"\"} " +
          h->events(0)[1].tuple->toString() + " " + h->events(0)[2].tuple->toString() + " W");
  ASSERT_EQ(h->tuples<RawVehicleActivity>().size(), 3u);
  EXPECT_EQ(h->tuples<RawVehicleActivity>()[2].recordTime, "2");
}

TEST(SiriXML1, MalformedOrHostileXmlEndsOnlyItsDocument) {
  // Low limits let small documents break them.
  auto h = parser({{"maxNestingDepth", "16"}, {"maxDocumentBytes", "100000"}});
  const std::string good = delivery(activity("<RecordedAtTime>ok</RecordedAtTime>"));
  // Four bad documents follow: a mismatched end tag, a DTD, a depth of 24 (Siri, ServiceDelivery,
  // VehicleMonitoringDelivery and VehicleActivity plus 20 Extra) against 16, and 100000 bytes of
  // whitespace that push the document past its size limit.
  sendConnection(*h, delivery(activity("<RecordedAtTime>x</Recorded>")), 4096);
  sendConnection(*h, "<!DOCTYPE Siri [<!ENTITY x \"y\">]>" + good, 4096);
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "<Extra>";
  sendConnection(*h, delivery(activity(deep)), 4096);
  sendConnection(*h, delivery(activity(std::string(100000, ' '))), 4096);
  EXPECT_TRUE(h->tuples<RawVehicleActivity>().empty());
  EXPECT_TRUE(h->logged("QDVMR5025E The following error occurred during XML parsing: mismatched"));
  EXPECT_TRUE(h->logged("document type declarations are not accepted"));
  EXPECT_TRUE(h->logged("nested deeper than 16"));
  EXPECT_TRUE(h->logged("larger than 100000 bytes"));
  // Each of the four documents is counted once.
  EXPECT_EQ(h->metric("nInvalidDocuments"), 4);
  // After four refusals, a good document sent in 5-byte blocks is still read.
  sendConnection(*h, good, 5);
  ASSERT_EQ(h->tuples<RawVehicleActivity>().size(), 1u);
  EXPECT_EQ(h->tuples<RawVehicleActivity>()[0].recordTime, "ok");
}

TEST(SiriXML1, ArchivesEveryPostByteForByteAndReopensAfterARestart) {
  const std::string dir = ::testing::TempDir() + "/siri-xml-archive";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/posts.xml";
  std::filesystem::remove(path);
  // Archiving is switched on in append mode, and the archive is closed on the final marker.
  std::map<std::string, std::string> constants = {
      {"archiveRawPosts", "true"},     {"archivePath", path},       {"archiveOpenMode", "ab"},
      {"closeArchiveOnFinal", "true"}, {"unopenedFileHandle", "0"}, {"closedFileHandle", "0"},
      {"initialFileHandle", "0"},      {"initialFileError", "0"}};
  const std::string doc = delivery(activity("<RecordedAtTime>é</RecordedAtTime>"));
  std::string checkpoint;
  {
    auto h = parser(constants);
    sendConnection(*h, doc, 10);
    // The final marker closes the archive before the checkpoint is taken.
    h->push(Punctuation::FinalMarker);
    EXPECT_EQ(h->tuples<RawVehicleActivity>().size(), 1u);
    FLQ::ByteWriter w(checkpoint);
    h->op().checkpointStateVariables(w);
  }
  EXPECT_EQ(checkpoint.size(), sizeof(FLQ::int32));  // only the error number, never the handle
  {
    auto restarted = parser(constants);
    FLQ::ByteReader r(checkpoint);
    // The restarted operator restores only the error number and opens the file again, appending to
    // it.
    restarted->op().restoreStateVariables(r);
    sendConnection(*restarted, doc, 10);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // Both runs' posts were written byte for byte, including the two-byte é, in the order they
  // arrived.
  EXPECT_EQ(s.str(), doc + doc);

  std::filesystem::remove(path);
  // With archiving off, the same settings never create the file.
  constants["archiveRawPosts"] = "false";
  auto off = parser(constants);
  sendConnection(*off, doc, 10);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SiriXML1, BadSettingsFailConstructionNamingTheOperator) {
  // Each map holds one bad setting: an unknown boolean, an empty archive path, an open mode the
  // archive refuses, a negative depth, a field bound of 0, or a malformed number.
  const std::map<std::string, std::string> cases[] = {
      {{"archiveRawPosts", "maybe"}},
      {{"archiveRawPosts", "true"}, {"archivePath", ""}, {"archiveOpenMode", "ab"}},
      {{"archiveRawPosts", "true"}, {"archivePath", "x"}, {"archiveOpenMode", "r"}},
      {{"maxNestingDepth", "-3"}},
      {{"maxFieldCharacters", "0"}},
      {{"initialFileHandle", "0x"}},
  };
  for (const auto& constants : cases) {
    try {
      parser(constants);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      // The exception text names the operator kind, so the failing operator can be found.
      EXPECT_THAT(e.what(), HasSubstr("siriHandler::SiriXML1"));
    }
  }
}

TEST(SiriXML1, IsRegisteredAndForwardsTheFinalMarkerOnce) {
  // Built by kind name rather than by type, so the test also shows the operator is registered
  // under that name.
  auto h = OperatorHarness::ofKind("siriHandler::SiriXML1", {.name = "x"});
  h->push(Punctuation::WindowMarker);
  h->push(Punctuation::FinalMarker);
  // The incoming window marker is not forwarded, because no document was completed; the final
  // marker is forwarded once.
  EXPECT_EQ(h->describe(), "F");
}

}  // namespace
