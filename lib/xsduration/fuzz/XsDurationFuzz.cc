// Any text either converts or is refused with the invalid-argument exception; a converted text
// keeps its value when its sign is flipped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/xsduration/XsDuration.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FLQ::app_trace_level = FLQ::T_OFF;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FLQ::int64 value = 0;
  try {
    value = EXT::xstimeToMicroseconds(text);
  } catch (const FLQ::FLQRuntimeInvalidArgumentException&) {
    return 0;
  }
  if (!text.empty() && text[0] != '-' && text[0] != '+') {
    if (EXT::xstimeToMicroseconds("-" + text) != -value) std::abort();
  }
  return 0;
}
