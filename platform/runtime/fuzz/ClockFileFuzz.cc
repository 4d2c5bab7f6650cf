// Any text is either refused by the clock-file parser or read as the time a plain reading of the
// format gives: blanks around "DIGITS[.DIGITS]", seconds up to 4102444799, fraction digits past
// the ninth dropped. An accepted time written back as "S.NNNNNNNNN" reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/runtime/FileClock.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The format read a second way: split at the point, check each part, then add up.
std::optional<FLQ::int64> reference(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  std::size_t end = text.size();
  while (blank(text[end - 1])) --end;
  const std::string core = text.substr(begin, end - begin);
  const std::size_t point = core.find('.');
  const std::string whole = core.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : core.substr(point + 1);
  if (whole.empty() || (point != std::string::npos && fraction.empty())) return std::nullopt;
  for (char c : whole + fraction) {
    if (!digit(c)) return std::nullopt;
  }
  const std::string significant =
      whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  if (significant.size() > 10 || (significant.size() == 10 && significant > "4102444799")) {
    return std::nullopt;
  }
  const FLQ::int64 seconds = significant.empty() ? 0 : std::stoll(significant);
  const FLQ::int64 nanos = std::stoll((fraction + "000000000").substr(0, 9));
  return seconds * 1000000000 + nanos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<FLQ::int64> nanos = FLQ::FileClock::parse(text);
  if (nanos != reference(text)) std::abort();
  if (nanos) {
    char written[32];
    std::snprintf(written, sizeof written, "%lld.%09lld",
                  static_cast<long long>(*nanos / 1000000000),
                  static_cast<long long>(*nanos % 1000000000));
    if (FLQ::FileClock::parse(written) != nanos) std::abort();
  }
  return 0;
}
