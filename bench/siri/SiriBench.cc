// SIRI ingest speed: the bytes of one VehicleMonitoring delivery of 500 activities through the XML
// parser and the conversion in one process, against bare expat with empty callbacks on the same
// bytes. The chain should reach at least half of bare expat's bytes per second. With the receiving
// benchmarks of TcpSourceBench.cc, ends with one line of both ratios.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/RunCapture.h"
#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-convert/SiriFlq.h"
#include "operators/vehicle/siri-convert/tests/ConversionSettings.h"
#include "operators/vehicle/siri-xml/SiriXML1.h"

namespace {

// Both benchmarks report items as iterations times this count, and BM_ParseAndConvert expects
// exactly this many converted records per iteration.
constexpr int kActivities = 500;
// Both benchmarks use this block size: expat receives the document in pieces of this size, and the
// chain receives one SiriPost per piece. In both cases the last piece holds the remainder.
constexpr std::size_t kBlockSize = 64 * 1024;

// Zero-pads to two digits: two(7) gives "07" and two(42) gives "42". Here it is only called with
// values from 0 to 59.
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A delivery as a real producer sends it: the elements the system reads among many it skips.
std::string delivery() {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Siri xmlns=\"http://www.siri.org.uk/siri\" version=\"1.3\">\n <ServiceDelivery>\n"
      "  <ResponseTimestamp>2013-05-06T12:00:00.000+02:00</ResponseTimestamp>\n"
      "  <ProducerRef>HSL</ProducerRef>\n  <VehicleMonitoringDelivery version=\"1.3\">\n"
      "   <ResponseTimestamp>2013-05-06T12:00:00.000+02:00</ResponseTimestamp>\n";
  for (int i = 0; i < kActivities; ++i) {
    const std::string n = std::to_string(i);
    // Each activity gets a minute of i % 60 and a second of (i * 7) % 60, so times vary across the
    // delivery; for example, i = 61 gives "2013-05-06T12:01:07." and the fraction is appended
    // below.
    const std::string t = "2013-05-06T12:" + two(i % 60) + ":" + two((i * 7) % 60) + ".";
    doc +=
        "   <VehicleActivity>\n"
        "    <RecordedAtTime>" +
        t +
        "123+02:00</RecordedAtTime>\n"
        "    <ValidUntilTime>" +
        t +
        "123+02:00</ValidUntilTime>\n"
        "    <VehicleMonitoringRef>VM" +
        n +
        "</VehicleMonitoringRef>\n"
        "    <MonitoredVehicleJourney>\n"
        "     <LineRef>" +
        std::to_string(1000 + i % 90) +
        "</LineRef>\n"
        "     <DirectionRef>" +
        std::to_string(1 + i % 2) +
        "</DirectionRef>\n"
        "     <FramedVehicleJourneyRef>\n"
        "      <DataFrameRef>2013-05-06</DataFrameRef>\n"
        "      <DatedVehicleJourneyRef>" +
        std::to_string(1200 + i) +
        "</DatedVehicleJourneyRef>\n"
        "     </FramedVehicleJourneyRef>\n"
        "     <JourneyPatternRef>JP" +
        std::to_string(i % 90) +
        "</JourneyPatternRef>\n"
        "     <PublishedLineName>Linja " +
        std::to_string(i % 90) +
        "</PublishedLineName>\n"
        "     <OperatorRef>HSL:" +
        std::to_string(i % 7) +
        "</OperatorRef>\n"
        "     <OriginRef>1020" +
        n +
        "</OriginRef>\n"
        "     <DestinationRef>1130" +
        n +
        "</DestinationRef>\n"
        "     <DestinationName xml:lang=\"fi\">Rautatientori</DestinationName>\n"
        "     <Monitored>true</Monitored>\n"
        "     <InCongestion>false</InCongestion>\n"
        "     <VehicleLocation>\n"
        "      <Longitude>24." +
        std::to_string(900000 + i * 37) +
        "</Longitude>\n"
        "      <Latitude>60." +
        std::to_string(150000 + i * 29) +
        "</Latitude>\n"
        "     </VehicleLocation>\n"
        "     <Bearing>" +
        std::to_string(i % 360) +
        "</Bearing>\n"
        "     <Delay>" +
        (i % 3 ? "-" : "") + "PT" + std::to_string(i % 240) +
        "S</Delay>\n"
        "     <VehicleRef>" +
        std::to_string(100000 + i) +
        "</VehicleRef>\n"
        "     <MonitoredCall>\n"
        "      <StopPointRef>1130" +
        n +
        "</StopPointRef>\n"
        "      <Order>" +
        std::to_string(1 + i % 30) +
        "</Order>\n"
        "      <VehicleAtStop>" +
        (i % 4 ? "false" : "true") +
        "</VehicleAtStop>\n"
        "     </MonitoredCall>\n"
        "    </MonitoredVehicleJourney>\n"
        "   </VehicleActivity>\n";
  }
  // Closes the three elements opened in the header, so the parser sees a complete document.
  doc += "  </VehicleMonitoringDelivery>\n </ServiceDelivery>\n</Siri>\n";
  return doc;
}

const std::string& bytes() {
  // The delivery is generated once, on the first call, and then reused. Both benchmarks call this
  // before their timing loop, so generation is never timed.
  static const std::string kBytes = delivery();
  return kBytes;
}

// These callbacks do nothing, so the expat figure measures tokenizing alone and no handling of
// what it finds.
void emptyStart(void*, const XML_Char*, const XML_Char**) {}
void emptyEnd(void*, const XML_Char*) {}
void emptyCharacters(void*, const XML_Char*, int) {}

void BM_ExpatOnly(benchmark::State& state) {
  const std::string& doc = bytes();
  for (auto _ : state) {
    // The parser is created and freed inside the timed loop on every iteration, so that setup is
    // part of the baseline.
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, emptyStart, emptyEnd);
    XML_SetCharacterDataHandler(p, emptyCharacters);
    // Every block is passed with XML_FALSE because more data follows. The closing call below, with
    // no bytes and XML_TRUE, tells expat the document has ended.
    for (std::size_t at = 0; at < doc.size(); at += kBlockSize) {
      const std::size_t n = std::min(kBlockSize, doc.size() - at);
      XML_Parse(p, doc.data() + at, static_cast<int>(n), XML_FALSE);
    }
    XML_Parse(p, nullptr, 0, XML_TRUE);
    XML_ParserFree(p);
  }
  // Bytes are counted the same way in both benchmarks, so main can compare their bytes per second
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.SetItemsProcessed(state.iterations() * kActivities);
}

// Counts the tuples that reach the converter's output. Punctuation is ignored, so only records are
// counted.
class Counter : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override { ++records; }
  void receive(FLQ::Punctuation) override {}
  int64_t records = 0;
};

// The parser's output, passed on to the converter of the iteration.
class Forward : public FLQ::StreamReceiver {
 public:
  // The parser's output is connected once, to this object, while the converter is replaced on
  // every iteration. `to` must therefore point at the current converter before anything is
  // delivered.
  void receive(const FLQ::Tuple& t) override { to->receive(t); }
  void receive(FLQ::Punctuation p) override { to->receive(p); }
  FLQ::StreamReceiver* to = nullptr;
};

void BM_ParseAndConvert(benchmark::State& state) {
  const std::string& doc = bytes();
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("bench", ".", shutdown);
  FLQ::OperatorContext xml_context("siriHandler::SiriXML1", "siriHandler::SiriXML1", {}, 1, 1, pe);
  FLQ::OperatorContext flq_context(
      "siriHandler::SiriFlq", "siriHandler::SiriFlq",
      siriHandler::testing::conversionSettings({{"cityNorth", "60.5"},
                                                {"citySouth", "60"},
                                                {"cityEast", "25.5"},
                                                {"cityWest", "24.5"},
                                                {"maxRecordLagSeconds", "3600"},
                                                {"maxRecordLeadSeconds", "-1"}}),
      1, 1, pe);
  siriHandler::SiriXML1 xml(xml_context);
  Counter counter;
  Forward forward;
  xml.connectOutput(0, forward);

  // The document is split into posts of kBlockSize bytes once, outside the timing. substr shortens
  // the last post to the bytes that remain.
  std::vector<siriHandler::SiriPost> posts;
  for (std::size_t at = 0; at < doc.size(); at += kBlockSize) {
    siriHandler::SiriPost post;
    post.postData = FLQ::blob(std::string_view(doc).substr(at, kBlockSize));
    posts.push_back(post);
  }
  for (auto _ : state) {
    // The same delivery again would be all repeats to a converter that has seen it: each
    // iteration converts it as new, on a converter of its own made outside the timing.
    state.PauseTiming();
    auto flq = std::make_unique<siriHandler::SiriFlq>(flq_context);
    flq->connectOutput(0, counter);
    // This repoints the parser's output at the new converter's input before the posts of the
    // iteration are delivered, so no record reaches the converter of an earlier iteration.
    forward.to = &flq->inputReceiver(0);
    state.ResumeTiming();
    for (const auto& post : posts) xml.deliver(post, 0);
    xml.deliver(FLQ::Punctuation::WindowMarker, 0);
  }
  // This check runs once after all iterations. Any total other than 500 per iteration marks the
  // run as failed rather than reporting its rates.
  if (counter.records != state.iterations() * kActivities) {
    state.SkipWithError("not every activity was converted");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.SetItemsProcessed(state.iterations() * kActivities);
}

BENCHMARK(BM_ExpatOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  // The 1e-6 factor turns bytes per second into MB/s for the closing line.
  const double chain = 1e-6 * capture.bytesPerSecond("BM_ParseAndConvert"),
               expat = 1e-6 * capture.bytesPerSecond("BM_ExpatOnly");
  // These names are the receiving benchmarks named in the header comment, looked up in the same
  // capture, so the closing line can set them beside the SIRI ratio.
  const double source = 1e-6 * capture.bytesPerSecond("BM_TcpSource/real_time");
  const double recv = 1e-6 * capture.bytesPerSecond("BM_RawRecv/real_time");
  std::printf(
      "SIRI parse and convert / bare expat: %.2fx (%.0f vs %.0f MB/s); TCP source / bare recv: "
      "%.2fx (%.0f vs %.0f MB/s, 64 KiB blocks)\n",
      chain / expat, chain, expat, source / recv, source, recv);
  benchmark::Shutdown();
  return 0;
}
