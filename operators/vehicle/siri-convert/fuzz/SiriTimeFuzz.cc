// The text conversions of the SIRI conversion on any bytes: getTS either reads a time or refuses it
// (leaving the timestamp alone), a time read is within the calendar, and appendMillseconds and
// toBoolean never fail.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "operators/vehicle/siri-convert/SiriFunctions.h"
#include "platform/runtime/Log.h"

namespace fn = com::orvik::qrl::pendar::lumo::main;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    FLQ::setLogHandler([](const FLQ::LogRecord&) {});
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const FLQ::timestamp untouched(-1, 7);
  FLQ::timestamp ts = untouched;
  if (fn::getTS(text, "field", "dvj", "frame", ts)) {
    // Years 1000-9999 with offsets below a day.
    if (ts.getSeconds() < -30610224000LL - 86400 || ts.getSeconds() > 253402300800LL + 86400 ||
        ts.getNanoseconds() >= 1'000'000'000u) {
      std::abort();
    }
  } else if (!(ts == untouched)) {
    std::abort();
  }
  std::string padded = text;
  fn::appendMillseconds(padded);
  if (padded.size() < text.size()) std::abort();
  (void)fn::toBoolean(text);
  return 0;
}
