// What one document costs the parser on the heap, counted byte by byte (HeapCount.h): the document
// is fed in the TCP source's 64 KiB blocks and the records it emits are taken away as they come, so
// the peak is the parser's own holding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-xml/SiriXML1.h"
#include "operators/vehicle/siri-xml/tests/HeapCount.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::testing::OperatorHarness;
using lumotest::HeapCount;
using siriHandler::RawVehicleActivity;
using siriHandler::SiriPost;

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::int64_t kMiB = 1 << 20;

std::string report(const std::string& vehicle, const std::string& extra = "") {
  return "<VehicleActivity><RecordedAtTime>2013-05-06T10:00:00Z</RecordedAtTime>"
         "<MonitoredVehicleJourney><LineRef>550</LineRef><FramedVehicleJourneyRef>"
         "<DataFrameRef>2013-05-06</DataFrameRef><DatedVehicleJourneyRef>DVJ1"
         "</DatedVehicleJourneyRef></FramedVehicleJourneyRef><VehicleLocation><Longitude>25.0"
         "</Longitude><Latitude>60.2</Latitude></VehicleLocation>" +
         extra + "<VehicleRef>" + vehicle + "</VehicleRef></MonitoredVehicleJourney>" +
         "</VehicleActivity>";
}

std::string delivery(const std::string& activities) {
  return "<Siri "
         "xmlns=\"http://www.siri.org.uk/siri\"><ServiceDelivery><VehicleMonitoringDelivery>" +
         activities + "</VehicleMonitoringDelivery></ServiceDelivery></Siri>";
}

struct Fed {
  std::int64_t peak_growth = 0;  // bytes above what was held before the first block
  std::size_t records = 0;
};

// Feeds `doc` as one connection and counts the records, dropping them as they come.
Fed feed(OperatorHarness& h, const std::string& doc) {
  Fed fed;
  HeapCount::resetPeak();
  const std::int64_t before = HeapCount::live();
  for (std::size_t at = 0; at < doc.size(); at += kBlock) {
    SiriPost post;
    post.postData = FLQ::blob(std::string_view(doc).substr(at, kBlock));
    h.push(post);
    fed.records += h.tuples<RawVehicleActivity>().size();
    h.clearOutput();
  }
  h.push(FLQ::Punctuation::WindowMarker);
  fed.peak_growth = HeapCount::peak() - before;
  h.clearOutput();
  return fed;
}

// A long value costs no more than its bound; ordinary reports cost one at a time; only a markup
// token that expat must hold whole costs a multiple (at most 4) of its own size.
TEST(SiriXML1Memory, ADocumentCostsTheParserAFewBlocksNotItsSize) {
  if (!HeapCount::available()) GTEST_SKIP() << "heap counting is off under a sanitizer";
  const std::string huge(16 * kMiB, 'V');
  std::string many;
  for (int i = 0; many.size() < 16 * kMiB; ++i) many += report("bus-" + std::to_string(i));
  std::string delays;
  while (delays.size() < 4 * kMiB) delays += "<Delay/>";
  struct Case {
    const char* name;
    std::string doc;
    std::size_t records;
    std::int64_t most;  // peak growth allowed
  };
  const Case cases[] = {
      {"a 16 MiB VehicleRef between two reports",
       delivery(report("bus-1") + report(huge) + report("bus-2")), 2, 1 * kMiB},
      {"a 16 MiB DirectionRef",
       delivery(report("bus-1", "<DirectionRef>" + huge + "</DirectionRef>")), 0, 1 * kMiB},
      {"16 MiB of ordinary reports", delivery(many), 39502, 1 * kMiB},
      {"a report of 4 MiB of Delay elements", delivery(report("bus-1", delays)), 0, 1 * kMiB},
      // One markup token expat must hold whole until its end arrives: its buffer grows by
      // doubling, and an attribute's value is copied once more, by doubling too.
      {"a 4 MiB attribute",
       delivery(report("bus-1", "<Note x=\"" + huge.substr(0, 4 * kMiB) + "\"/>")), 1,
       4 * 4 * kMiB + kMiB},
      {"a 4 MiB comment", delivery(report("bus-1") + "<!--" + huge.substr(0, 4 * kMiB) + "-->"), 1,
       4 * 4 * kMiB + kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = OperatorHarness::of<siriHandler::SiriXML1>({.name = "siriHandler::SiriXML1"});
    const Fed fed = feed(*h, c.doc);
    std::printf("%s: %zu bytes, peak growth %lld bytes (%.2f of the size)\n", c.name, c.doc.size(),
                static_cast<long long>(fed.peak_growth),
                static_cast<double>(fed.peak_growth) / static_cast<double>(c.doc.size()));
    EXPECT_EQ(fed.records, c.records);
    EXPECT_LE(fed.peak_growth, c.most);
  }
}

}  // namespace
