// The ground truth of a simulated service day: when each journey really reached each stop.
//
// Read from the CSV file the simulation writes: the header line
//   date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure
// then one line per journey and stop actually passed; `date` the service date YYYY-MM-DD, times
// in nanoseconds since 1970-01-01 UTC. Only the lines of one service date are kept.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumo::accuracy {

// A truth file that cannot be read; the text names the line and what is wrong with it.
class TruthFileError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TruthCall {
  std::int32_t stopseq = 0;
  std::int64_t aimed_arrival_ns = 0;
  std::int64_t arrival_ns = 0;
  std::int64_t departure_ns = 0;
};

class GroundTruth {
 public:
  // Reads `in` (named `source` in errors) and keeps the calls of `date`. Throws TruthFileError on a
  // missing or different header, a line without eight fields, a number that does not read, or a
  // departure before its arrival. Blank lines are skipped.
  static GroundTruth read(std::istream& in, const std::string& source, const std::string& date);

  enum class Found { kNoTruth, kPassed, kAhead };
  struct Match {
    Found found = Found::kNoTruth;
    const TruthCall* call = nullptr;  // set when kAhead
  };
  // The call of `journey` at `stopref` that is still ahead at `now_ns`: the earliest whose true
  // arrival lies after it (a journey may pass one stop twice). kPassed when the journey reached
  // every such call by then, kNoTruth when it never called there.
  Match nextCall(const std::string& journey, const std::string& stopref, std::int64_t now_ns) const;

  std::size_t calls() const { return calls_; }

 private:
  // Key: journey '\n' stopref; calls ordered by true arrival.
  std::unordered_map<std::string, std::vector<TruthCall>> by_stop_;
  std::size_t calls_ = 0;
};

}  // namespace lumo::accuracy
