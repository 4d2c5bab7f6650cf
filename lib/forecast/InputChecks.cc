/*
 * Validates milestone, bus-stop and trajectory lists in a fixed order and stops at the first
 * failure. Each failure is logged with the shape version id and the offending values before the
 * error is thrown. The size check comes early in each list check so that later checks may index
 * the first and last elements.
 */
#include "lib/forecast/InputChecks.h"

#include "lib/forecast/Monotonic.h"
#include "lib/forecast/invalid_bus_stops.h"
#include "lib/forecast/invalid_history.h"
#include "lib/forecast/invalid_milestones.h"
#include "lib/logging/ZWLogger.h"

namespace {
const ZWLogger::ZWLogLevel& kError = ZWLogger::ZWLogLevel::error;
}  // namespace

void check_milestones(std::int64_t id, const std::vector<double>& m,
                      std::optional<double> last_bus_stop, std::optional<unsigned> history_length) {
  static const char kSource[] = "Journey::read_milestones";
  // The id is passed as long long to match the %lld conversion of the log format.
  const long long version = id;
  const unsigned n = static_cast<unsigned>(m.size());
  if (n < 2) {
    ZWLogV(kSource, kError, "BQRZW0060E", "%lld%u", version, n);
    throw invalid_milestones(invalid_milestones::less_than_two_milestones, m);
  }
  // Example: with a stored last stop at 5000 m, milestones ending at 4800 m are refused, while
  // ones ending at exactly 5000 m pass.
  if (last_bus_stop && *last_bus_stop > m[n - 1]) {
    ZWLogV(kSource, kError, "BQRZW0061E", "%lld%e%e", version, *last_bus_stop, m[n - 1]);
    throw invalid_milestones(invalid_milestones::bus_stops_out_of_range, m, *last_bus_stop);
  }
  // Written as a negated >= so that NaN fails too.
  if (!(m[0] >= 0.0)) {
    ZWLogV(kSource, kError, "BQRZW0062E", "%lld%e", version, m[0]);
    throw invalid_milestones(invalid_milestones::negative_milestones, m);
  }
  if (const auto i = first_not_increasing(m)) {
    // The log names the pair of positions i and i + 1 that break the strict increase, together
    // with their values.
    ZWLogV(kSource, kError, "BQRZW0063E", "%lld%u%u%e%e", version, unsigned(*i), unsigned(*i + 1),
           m[*i], m[*i + 1]);
    throw invalid_milestones(invalid_milestones::decreasing_milestones, m);
  }
  // The stored trajectories hold one time per milestone, so the milestone count must equal their
  // length.
  if (history_length && *history_length != n) {
    ZWLogV(kSource, kError, "BQRZW0064E", "%lld%u%u", version, *history_length, n);
    throw invalid_milestones(invalid_milestones::incompatible_with_history, m, *history_length);
  }
}

void check_bus_stops(std::int64_t id, const std::vector<double>& o,
                     std::optional<double> last_milestone) {
  static const char kSource[] = "Journey::read_bus_stops";
  const long long version = id;
  const unsigned n = static_cast<unsigned>(o.size());
  if (n < 2) {
    ZWLogV(kSource, kError, "BQRZW0070E", "%lld%u", version, n);
    throw invalid_bus_stops(invalid_bus_stops::less_than_two_bus_stops, o);
  }
  // Example: stops ending at 5200 m against a last milestone of 5000 m are refused.
  if (last_milestone && o[n - 1] > *last_milestone) {
    ZWLogV(kSource, kError, "BQRZW0071E", "%lld%e%e", version, o[n - 1], *last_milestone);
    throw invalid_bus_stops(invalid_bus_stops::bus_stops_out_of_range, o, *last_milestone);
  }
  if (!(o[0] >= 0.0)) {
    ZWLogV(kSource, kError, "BQRZW0072E", "%lld%e", version, o[0]);
    throw invalid_bus_stops(invalid_bus_stops::negative_offsets, o);
  }
  if (const auto i = first_not_increasing(o)) {
    ZWLogV(kSource, kError, "BQRZW0073E", "%lld%u%u%e%e", version, unsigned(*i), unsigned(*i + 1),
           o[*i], o[*i + 1]);
    throw invalid_bus_stops(invalid_bus_stops::decreasing_offsets, o);
  }
}

void check_history(std::int64_t id, const std::vector<int>& t,
                   std::optional<unsigned> nb_milestones, unsigned history_size,
                   std::optional<unsigned> history_length) {
  static const char kSource[] = "Journey::read_history";
  const long long version = id;
  const unsigned n = static_cast<unsigned>(t.size());
  // The milestone count is checked before the minimum size, so a short trajectory against stored
  // milestones reports the count mismatch.
  if (nb_milestones && n != *nb_milestones) {
    ZWLogV(kSource, kError, "BQRZW0080E", "%lld%u%u%u", version, history_size, n, *nb_milestones);
    throw invalid_history(invalid_history::incompatible_with_milestones, t, *nb_milestones);
  }
  if (n < 2) {
    ZWLogV(kSource, kError, "BQRZW0081E", "%lld%u%u", version, history_size, n);
    throw invalid_history(invalid_history::less_than_two_milestones, t);
  }
  // Unlike offsets, times may repeat: only a strict decrease fails.
  if (const auto i = first_decreasing(t)) {
    ZWLogV(kSource, kError, "BQRZW0082E", "%lld%u%u%u%d%d", version, history_size, unsigned(*i),
           unsigned(*i + 1), t[*i], t[*i + 1]);
    throw invalid_history(invalid_history::decreasing_time_stamps, t);
  }
  if (history_length && *history_length != n) {
    ZWLogV(kSource, kError, "BQRZW0083E", "%lld%u%u%u", version, history_size, n, *history_length);
    throw invalid_history(invalid_history::incompatible_with_history, t, *history_length);
  }
}
