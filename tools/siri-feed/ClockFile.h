// The clock file a simulation drives the running application with: one line holding the simulated
// UTC time in seconds since 1970-01-01 with milliseconds ("1797206400.250\n"). It is replaced
// atomically: written to PATH.tmp, then renamed over PATH, so a reader sees the old or the new
// time, never a part.
#pragma once

#include <string>

namespace lumo::tools {

// Returns an empty text on success, else the reason.
std::string writeClockFile(const std::string& path, double unix_s);

}  // namespace lumo::tools
