/*
 * Writes the time with three decimals to PATH.tmp, then renames that over PATH; each failing step
 * returns its strerror reason, and success returns an empty text.
 */
#include "tools/siri-feed/ClockFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::tools {

std::string writeClockFile(const std::string& path, double unix_s) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return "cannot write " + tmp + ": " + std::strerror(errno);
  // Three decimals, so 12.5 is written as 12.500.
  const bool written = std::fprintf(f, "%.3f\n", unix_s) > 0;
  if (std::fclose(f) != 0 || !written) return "cannot write " + tmp + ": " + std::strerror(errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    return "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
  }
  return {};
}

}  // namespace lumo::tools
