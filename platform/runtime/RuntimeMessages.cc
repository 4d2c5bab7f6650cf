/*
 * Turns a message id and its argument strings into a one-line English text. bundle() holds the
 * fixed texts by id, and formatPlaceholders fills each {N...} with argument N. runtimeMessage
 * joins the id and the filled text, or the id and the bare arguments when the id has no text.
 */
#include "platform/runtime/RuntimeMessages.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace FLQ {
namespace {

// The table is built once, on first call, as a function-local static, so its initialisation is
// thread-safe under C++11 rules.
const std::unordered_map<std::string, std::string>& bundle() {
  static const std::unordered_map<std::string, std::string> kTexts = {
      {"QDVMR5023E", "The {0} output file did not open. The error is: {1}."},
      {"QDVMR5024E",
       "An error occurred while the XMLParse operator parsed the XML input that is used to generate "
       "the following output stream: {0,number,0}. The generation of the tuple was suppressed."},
      {"QDVMR5025E", "The following error occurred during XML parsing: {0}."},
      {"QDVMR5026E", "The {0} input file did not open. The error is: {1}."},
      {"QDVMR5028E", "The read of the {0} type failed for the following tuple number: {1,number,0}."},
      {"QDVMR5029E",
       "During the read of tuple number {2,number,0}, the {0} character was expected, but the {1} "
       "character was found."},
      {"QDVMR5049W",
       "A count-based trigger size of {0,number,0} is specified, but it is not valid. The only "
       "valid size is 1."},
      {"QDVMR5057E", "The conversion from the {0} string to a C++ type of {1} did not succeed."},
      {"QDVMR5066E", "The conversion from the {0} string to the {1} type did not succeed."},
      {"QDVMR5067E",
       "The text of the {0} element is {1} characters long, longer than the {2} characters that "
       "{3} allows. Its VehicleActivity is dropped."},
      {"QDVMR5155E",
       "An error occurred during the processing of tuple {0,number,0} in the {1} file. The error "
       "is: {2}."},
      {"QDVMR5157E",
       "An exception occurred during the execution of the application. The error is: {0}."},
      {"QDVMR5158E", "An unknown exception occurred during the execution of the application."},
      {"QDVMR5174E",
       "The '{localtime:...}' or '{gmtime:...}' pattern of the {0} Filesink file parameter is not "
       "formed correctly."},
      {"QDVMR5175E", "The Filesink file parameter generated an empty string."},
  };
  return kTexts;
}

}  // namespace

// Copies the pattern byte by byte, replacing each brace that is followed by a digit up to its
// closing brace.
std::string formatPlaceholders(const std::string& pattern, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only a digit after '{' starts a placeholder, so a text such as '{localtime:...}' is copied
    // unchanged.
    if (pattern[i] == '{' && i + 1 < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i + 1]))) {
      std::size_t close = pattern.find('}', i);
      if (close != std::string::npos) {
        // strtoul stops at the first non-digit: in "{1,number,0}" it reads 1, and the whole brace
        // group is replaced by args[1] as it stands, so ",number,0" does not reformat the
        // argument.
        std::size_t n = std::strtoul(pattern.c_str() + i + 1, nullptr, 10);
        // An index with no argument keeps the placeholder text: "{2}" with two arguments stays
        // "{2}".
        out += n < args.size() ? args[n] : pattern.substr(i, close - i + 1);
        // Resuming after the closing brace skips the placeholder's body; the loop's ++i then moves
        // past the brace itself.
        i = close;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string runtimeMessage(const std::string& id, const std::vector<std::string>& args) {
  auto it = bundle().find(id);
  // An unknown id still yields a readable line: "X" with args {"a","b"} gives "X a b".
  if (it == bundle().end()) {
    std::string out = id;
    for (const auto& a : args) out += " " + a;
    return out;
  }
  return id + " " + formatPlaceholders(it->second, args);
}

}  // namespace FLQ
