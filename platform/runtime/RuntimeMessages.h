// The runtime's own messages (ids QDVMR....), in English, formatted like catalogue messages:
// {N} takes argument N as it stands, {N,number,0} takes it as an integer without grouping.
#pragma once

#include <string>
#include <vector>

namespace FLQ {

// "QDVMR5057E The conversion from the abc string to a C++ type of int32 did not succeed."
// An unknown id yields the id followed by the arguments.
std::string runtimeMessage(const std::string& id, const std::vector<std::string>& args = {});

// Fills the placeholders of a message text with `args`.
std::string formatPlaceholders(const std::string& pattern, const std::vector<std::string>& args);

}  // namespace FLQ
