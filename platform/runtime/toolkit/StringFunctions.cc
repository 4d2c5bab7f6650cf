/*
 * Trims strings and runs regex searches, compiling each pattern once per thread into a cache that
 * regexMatch looks up before it searches.
 */
#include "platform/runtime/toolkit/StringFunctions.h"

#include <regex>
#include <unordered_map>

#include "platform/runtime/Errors.h"

namespace FLQ::Functions::String {
namespace {

const std::regex& compiled(const rstring& pattern) {
  // Being thread_local, the cache is never shared, so no lock is needed; entries are never erased,
  // so it grows with every distinct pattern.
  thread_local std::unordered_map<rstring, std::regex> cache;
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second;
  try {
    return cache.emplace(pattern, std::regex(pattern, std::regex::ECMAScript)).first->second;
  } catch (const std::regex_error& e) {
    throw FLQRuntimeInvalidArgumentException("invalid regular expression '" + pattern +
                                             "': " + e.what());
  }
}

}  // namespace

rstring trim(const rstring& s, const rstring& chars) {
  const std::size_t first = s.find_first_not_of(chars);
  // When every character of s is in chars, or s is empty, nothing is left: trim("--", "-") gives
  // "".
  if (first == rstring::npos) return {};
  const std::size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

list<rstring> regexMatch(const rstring& s, const rstring& pattern) {
  list<rstring> out;
  std::smatch match;
  if (std::regex_search(s, match, compiled(pattern))) {
    // Group 0 is the whole match, followed by one entry per capture group.
    for (const auto& group : match) out.push_back(group.str());
  }
  return out;
}

}  // namespace FLQ::Functions::String
