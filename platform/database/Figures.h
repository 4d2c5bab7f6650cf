// How the database layer's lines write a duration and an amount of disk.
#pragma once

#include <chrono>
#include <string>

namespace lumo::database {

// A duration in seconds with one decimal and its unit: "12.3 s".
std::string secondsText(std::chrono::steady_clock::duration d);

// Bytes as whole megabytes (10^6 bytes), rounded up so that a need is never understated: "17 MB".
std::string megabytesText(long long bytes);

}  // namespace lumo::database
