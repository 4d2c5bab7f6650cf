// The geometry of one journey pattern under its current shape version, as the forecast needs it:
// the milestones (offsets at which every historical trajectory holds one time) and the bus stops.
// Offsets are metres along the journey shape from its first vertex.
//
// The read operations store their lists unchecked: the journey validates them first (at least two
// entries, finite, first not negative, strictly increasing, last stop not beyond the last
// milestone). Not thread-safe: used only from its journey, under the caller's serialisation.
#pragma once

#include <deque>
#include <string>
#include <vector>

class Journey;

struct BusStopLocation {
  double offset;
  std::string stopID;
};

class BusRoute {
 public:
  // `journey` gives the shape version id for log texts; it must outlive the route.
  explicit BusRoute(const Journey& journey);
  BusRoute(const BusRoute&) = delete;
  BusRoute& operator=(const BusRoute&) = delete;

  // Replaces the milestones.
  void read_milestones(const std::vector<double>& offset_list);
  // Replaces the stops by the pairs (offset_list[i], stopID_list[i]); a missing id is empty.
  void read_bus_stops(const std::vector<double>& offset_list,
                      const std::vector<std::string>& stopID_list);
  // Replaces both: every offset is a milestone, those flagged are also stops (a missing flag is
  // false, a missing id empty).
  void read(const std::vector<double>& offset_list, const std::vector<bool>& isStop_list,
            const std::vector<std::string>& stopID_list);
  void remove_milestones() { _interpolation.clear(); }
  void remove_bus_stops() { _bus_stop.clear(); }

  // Same count and every value exactly equal to the stored milestones.
  bool identical_milestones(const std::vector<double>& milestones_offset_list) const;
  // first milestone <= offset <= last milestone; true when no milestones are stored; false for NaN.
  bool is_in_range(double offset) const;
  // last milestone < offset < last milestone + max_error. REQUIRES: a milestone.
  bool is_in_termination_stop(double offset, double max_error) const;

  double last_milestone_offset() const { return _interpolation.back(); }   // REQUIRES: a milestone
  double last_bus_stop_offset() const { return _bus_stop.back().offset; }  // REQUIRES: a stop
  double get_offset(unsigned i) const { return _bus_stop[i].offset; }      // i < stops
  const std::string& get_stopID(unsigned i) const { return _bus_stop[i].stopID; }
  unsigned get_nb_bus_stops() const { return static_cast<unsigned>(_bus_stop.size()); }
  unsigned get_nb_milestones() const { return static_cast<unsigned>(_interpolation.size()); }

  // Places `offset` on the milestone grid: it lies between milestone index - 1 and milestone
  // index at the fraction `linear` (index 0: between offset 0 and the first milestone). An offset
  // below 0, beyond the last milestone or NaN logs BQRZW0020E and throws std::invalid_argument;
  // the outputs are then unchanged. REQUIRES: a milestone.
  void get_interpolation_parameters(double offset, unsigned& index, double& linear) const;

 private:
  const Journey& _journey;
  std::deque<BusStopLocation> _bus_stop;
  std::deque<double> _interpolation;
};
