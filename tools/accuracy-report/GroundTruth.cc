// Reads the ground-truth CSV: a header line, then per passed call
//   date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure
// e.g. "2026-12-14,1-000-1,BUS000,3,S1003,1797206640000000000,1797206655000000000,
// 1797206675000000000". Fields hold no commas; a trailing carriage return is ignored.
#include "tools/accuracy-report/GroundTruth.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace lumo::accuracy {
namespace {

// Compared after the carriage return is stripped, so the header must match exactly.
constexpr std::string_view kHeader =
    "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure";

std::string key(const std::string& journey, const std::string& stopref) {
  return journey + '\n' + stopref;
}

// Parses the whole field as T or throws naming the line and field. For example, stopseq "3a" gives
// "<source>:7: stopseq '3a' is no integer". An empty field or a value out of range for T throws as
// well.
template <typename T>
T number(std::string_view text, const char* field, const std::string& where) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw TruthFileError(where + ": " + field + " '" + std::string(text) + "' is no integer");
  }
  return value;
}

}  // namespace

GroundTruth GroundTruth::read(std::istream& in, const std::string& source,
                              const std::string& date) {
  GroundTruth truth;
  std::string line;
  std::size_t line_no = 0;
  bool header_seen = false;
  while (std::getline(in, line)) {
    ++line_no;
    // Strips the CR of CRLF files, so the header still compares equal and the last field still
    // parses.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = source + ":" + std::to_string(line_no);
    // The first line, even a blank one, must be the header.
    if (!header_seen) {
      if (line != kHeader) {
        throw TruthFileError(where + ": the header line must be '" + std::string(kHeader) + "'");
      }
      header_seen = true;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string_view> f;
    std::string_view rest(line);
    // Splits at every comma, so an empty field stays a field: "a,,b" has three, and a trailing
    // comma makes a ninth, empty field.
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
      f.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
    f.push_back(rest);
    if (f.size() != 8) {
      throw TruthFileError(where + ": " + std::to_string(f.size()) + " fields, 8 expected");
    }
    // The field count is checked for every line, but numbers are parsed only on lines of the
    // wanted date.
    if (f[0] != date) continue;
    TruthCall call;
    call.stopseq = number<std::int32_t>(f[3], "stopseq", where);
    call.aimed_arrival_ns = number<std::int64_t>(f[5], "aimedarrival", where);
    call.arrival_ns = number<std::int64_t>(f[6], "arrival", where);
    call.departure_ns = number<std::int64_t>(f[7], "departure", where);
    // Equal arrival and departure are allowed.
    if (call.departure_ns < call.arrival_ns) {
      throw TruthFileError(where + ": departure before arrival");
    }
    // Keyed by stop ref rather than stop sequence, so all calls of a journey at one stop share a
    // list; the vehicle field is not kept.
    truth.by_stop_[key(std::string(f[1]), std::string(f[4]))].push_back(call);
    ++truth.calls_;
  }
  // Only bad() is an error; the eof and fail state that ends getline is the normal end.
  if (in.bad()) throw TruthFileError(source + ": read error");
  if (!header_seen) throw TruthFileError(source + ": empty file, no header line");
  // Sorted by true arrival so that nextCall() can binary-search; calls with equal arrivals keep no
  // fixed order.
  for (auto& [k, calls] : truth.by_stop_) {
    std::sort(calls.begin(), calls.end(),
              [](const TruthCall& a, const TruthCall& b) { return a.arrival_ns < b.arrival_ns; });
  }
  return truth;
}

GroundTruth::Match GroundTruth::nextCall(const std::string& journey, const std::string& stopref,
                                         std::int64_t now_ns) const {
  const auto it = by_stop_.find(key(journey, stopref));
  // A default Match is kNoTruth with no call.
  if (it == by_stop_.end()) return {};
  const auto& calls = it->second;
  // Finds the first call arriving strictly after now. With arrivals 100 and 500, now = 100 gives
  // the call at 500, and now = 500 gives kPassed.
  const auto ahead =
      std::upper_bound(calls.begin(), calls.end(), now_ns,
                       [](std::int64_t t, const TruthCall& c) { return t < c.arrival_ns; });
  if (ahead == calls.end()) return {Found::kPassed, nullptr};
  return {Found::kAhead, &*ahead};
}

}  // namespace lumo::accuracy
