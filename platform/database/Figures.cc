/*
 * Formats a duration as seconds with one decimal, and a byte count as megabytes rounded up.
 */
#include "platform/database/Figures.h"

#include <cstdio>

namespace lumo::database {

std::string secondsText(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

std::string megabytesText(long long bytes) {
  // Adding 999999 before the integer division rounds up: 1 byte gives 1 MB, 1000001 bytes give 2
  // MB, and 0 gives 0 MB.
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

}  // namespace lumo::database
