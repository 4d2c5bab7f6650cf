// Feeds any bytes to the SIRI parser as one connection, cut into blocks whose size comes from the
// first input byte, then feeds them again in one block: both must give the same records, and no
// input may crash the parser or escape it as an exception.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-xml/SiriXML1.h"
#include "platform/runtime/Log.h"

namespace {

class Collector : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override { out += t.toString() + "\n"; }
  void receive(FLQ::Punctuation) override { out += "W\n"; }
  std::string out;
};

std::string parse(const uint8_t* data, size_t size, size_t block) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("fuzz", ".", shutdown);
  FLQ::OperatorContext context("siriHandler::SiriXML1", "siriHandler::SiriXML1",
                               {{"maxDocumentBytes", "1000000"}, {"maxNestingDepth", "64"}}, 1, 1,
                               pe);
  siriHandler::SiriXML1 xml(context);
  Collector collector;
  xml.connectOutput(0, collector);
  for (size_t at = 0; at < size; at += block) {
    siriHandler::SiriPost post;
    post.postData = FLQ::blob(data + at, std::min(block, size - at));
    xml.process(post, 0);
  }
  xml.process(FLQ::Punctuation::WindowMarker, 0);
  return collector.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    FLQ::setLogHandler([](const FLQ::LogRecord&) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const size_t block = 1 + data[0] % 32;
  if (parse(data + 1, size - 1, block) != parse(data + 1, size - 1, size)) std::abort();
  return 0;
}
