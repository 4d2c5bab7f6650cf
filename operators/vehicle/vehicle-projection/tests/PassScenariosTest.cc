// Buses driven as buses and feeds drive them over shapes that run by one place more than once,
// fed to the projection operator with app/lumo.yaml's settings, judged report by report.
//
// Every case (shape x scenario) runs 10 seeds x reports every 10 and 30 s x GPS noise of 3, 30
// and 50 m (a two-dimensional normal error, 95 % of fixes within that radius, with its tail
// beyond). A report counts once the journey's reports tell its passes apart (PassTeller) since
// the projection last had nothing to go by: a first report, a new journey name, a restart without
// the saved state, a 10-minute gap.
//
// The bus's pass: a report with error e (noise, outlier) is on it when the placed offset lies
// within a tolerance of 2 max(|e|, noise) + 20 m of the bus's offset (the nearest point of the
// shape to a fix e from the bus lies within 2|e| of it), or when the shape between the two stays
// within the tolerance of the bus (a sharp corner cut short); off the route, anywhere between where
// the bus left the route and where it rejoins it. At the terminal of a shape that ends where it
// starts a bus within that tolerance of its start may be placed at the end. Any other placement is
// wrong, but for one report per same-street turn: the first after the turn, placed at its place on
// the way to the turn, ahead of the report before it (the bus may as well have driven only that
// far).
//
// The stop named next is the first at or after the placed offset, as the forecasts name it; it
// names a passed stop when it lies beyond the tolerance behind the bus, and skips one when a stop
// lies between the tolerance ahead of the bus and it.
//
// Prints per case the wrong reports, the longest run of wrong reports (seconds from the first to
// the last, plus one interval), those forecasts, the reports let pass at a turn, the wrong reports
// at which the bus's history so far fits another pass as well (a bus that dwells just past a turn
// at the place of the leg before it), and whether the case holds ("untold" where no report ever
// tells the passes apart). Asserts per case at most 1 %
// wrong, no run of wrong reports longer than one report interval and no such forecast.
//
// Today's pass choice holds these targets in the cases marked "ok" and misses them in the others.
// A case that misses them is held to its figures in pass-scenarios.figures instead (wrong reports,
// long wrong runs, passed and skipped stops, none above the recorded ones), so that no change makes
// a case worse unseen; a change that makes one better updates the file
// (PASS_SCENARIO_RECORD=<file> appends the figures of a whole, unfiltered run). About a minute.
//
// Odd seeds leave the operator's optional settings to its defaults, which should be the same.
//
// PASS_SCENARIO_SHAPES=<text> keeps the shapes whose name holds the text; PASS_SCENARIO_SEEDS=<n>
// runs the first n seeds; --gtest_filter picks scenarios (e.g. '*Detour*').
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/tests/PassScenarioShapes.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;
using testing::apart;
using testing::BusDrive;
using testing::BusSecond;
using testing::PassShape;
using testing::Xy;

constexpr std::int64_t kT0 = 1797238800;

double uniform(std::mt19937& random, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(random);
}
int uniformInt(std::mt19937& random, int a, int b) {
  return std::uniform_int_distribution<int>(a, b)(random);
}

// What the feed does besides the bus's own seconds.
struct Plan {
  std::vector<std::vector<BusSecond>> buses;  // per vehicle
  std::vector<int> begins_s;                  // per vehicle: the run second of its first second
  std::vector<int> restarts_s;                // run seconds at which the operator restarts
  bool checkpoint = false;                    // restarts restore the operator's saved state
  int gap_from_s = -1, gap_s = 0;             // run seconds without reports
  std::vector<std::pair<double, double>> short_turns;  // (outbound, return) offsets
  enum class Outliers { kNone, kAlong, kAnywhere } outliers = Outliers::kNone;
  bool jitter = false;        // record times +-15 s while standing
  bool out_of_order = false;  // one delivery in ten swapped with the next
};

// The journey, a layover at its end, and on a shape that ends where it starts the next journey.
void journeys(const PassShape& shape, BusDrive& bus, std::mt19937& random,
              const std::vector<double>& stands = {}, double stand_s = 0) {
  bus.drive(shape.length(), stands, stand_s);
  bus.stand(uniformInt(random, 300, 600));
  if (!shape.closed) return;
  bus.restartAt(0);
  bus.name(2);
  bus.drive(shape.length(), stands, stand_s);
}

Plan oneBus(BusDrive& bus) { return Plan{{bus.seconds()}, {0}}; }

// The journeys with a stand of `from_s` to `to_s` near the turn and at the crossing.
Plan standing(const PassShape& shape, std::mt19937& random, double from_s, double to_s) {
  BusDrive bus(shape, random);
  journeys(shape, bus, random, shape.stands, uniform(random, from_s, to_s));
  return oneBus(bus);
}

// The run second at which `bus` is first at an offset within [from, to] of its first journey,
// chosen at random among them; -1 when it never is.
int secondWithin(const std::vector<BusSecond>& bus, double from, double to, std::mt19937& random) {
  std::vector<int> at;
  for (std::size_t s = 0; s < bus.size(); ++s) {
    if (bus[s].journey == 1 && bus[s].offset >= from && bus[s].offset <= to && bus[s].until < 0)
      at.push_back(static_cast<int>(s));
  }
  return at.empty()
             ? -1
             : at[static_cast<std::size_t>(uniformInt(random, 0, static_cast<int>(at.size()) - 1))];
}

// The second of the layover at the first journey's end, chosen at random.
int layoverSecond(const std::vector<BusSecond>& bus, double end, std::mt19937& random) {
  std::vector<int> at;
  for (std::size_t s = 0; s < bus.size(); ++s) {
    if (bus[s].journey == 1 && bus[s].offset >= end && bus[s].standing)
      at.push_back(static_cast<int>(s));
  }
  return at.empty()
             ? -1
             : at[static_cast<std::size_t>(uniformInt(random, 0, static_cast<int>(at.size()) - 1))];
}

Plan restarting(const PassShape& shape, std::mt19937& random, bool checkpoint) {
  BusDrive bus(shape, random);
  journeys(shape, bus, random);
  Plan plan = oneBus(bus);
  plan.checkpoint = checkpoint;
  for (int s : {secondWithin(plan.buses[0], shape.later_from, shape.later_to, random),
                layoverSecond(plan.buses[0], shape.length(), random)}) {
    if (s >= 0) plan.restarts_s.push_back(s);
  }
  std::sort(plan.restarts_s.begin(), plan.restarts_s.end());
  return plan;
}

struct Scenario {
  const char* name;
  const char* id;  // for --gtest_filter
  std::function<bool(const PassShape&)> applies;
  std::function<Plan(const PassShape&, std::mt19937&)> plan;
};

bool always(const PassShape&) { return true; }
bool closedShape(const PassShape& s) { return s.closed; }

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"dwelling and laying over", "Plain", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         journeys(s, bus, r);
         return oneBus(bus);
       }},
      {"standing near the turn and at a crossing", "Standing", always,
       [](const PassShape& s, std::mt19937& r) { return standing(s, r, 150, 300); }},
      {"crawling in a jam at the turn or crossing", "Crawl", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         const double speed = uniform(r, 0.5, 2), span = speed * uniform(r, 300, 600);
         const double at = s.stands[static_cast<std::size_t>(
             uniformInt(r, 0, static_cast<int>(s.stands.size()) - 1))];
         bus.drive(s.length(), {}, 0, at - span / 2, at + span / 2, speed);
         bus.stand(uniformInt(r, 300, 600));
         return oneBus(bus);
       }},
      {"outliers along the street while standing", "OutliersAlong", always,
       [](const PassShape& s, std::mt19937& r) {
         Plan plan = standing(s, r, 300, 600);
         plan.outliers = Plan::Outliers::kAlong;
         return plan;
       }},
      {"outliers anywhere while standing", "OutliersAnywhere", always,
       [](const PassShape& s, std::mt19937& r) {
         Plan plan = standing(s, r, 300, 600);
         plan.outliers = Plan::Outliers::kAnywhere;
         return plan;
       }},
      {"detour", "Detour", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         const double from = uniform(r, 0.1, 0.6) * s.length();
         const double rejoin = std::min(from + uniform(r, 300, 1200), s.length() - 100);
         bus.drive(from);
         bus.detour((r() % 2 ? 1 : -1) * uniform(r, 200, 500), rejoin, uniformInt(r, 300, 600));
         bus.drive(s.length());
         bus.stand(uniformInt(r, 300, 600));
         return oneBus(bus);
       }},
      {"next journey named early", "NamedEarly", closedShape,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         const double early = uniform(r, 0, 800);
         bus.drive(s.length() - early);
         bus.name(2);
         bus.drive(s.length());
         bus.stand(uniformInt(r, 300, 600));
         bus.restartAt(0);
         bus.drive(s.length());
         return oneBus(bus);
       }},
      {"next journey named late", "NamedLate", closedShape,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         const double late = uniform(r, 0, 800);
         bus.drive(s.length());
         bus.stand(uniformInt(r, 300, 600));
         bus.restartAt(0);
         bus.drive(late);
         bus.name(2);
         bus.drive(s.length());
         return oneBus(bus);
       }},
      {"short turn", "ShortTurn", [](const PassShape& s) { return s.out_end >= 0; },
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         const double turn = s.out_end - uniform(r, 400, std::min(900.0, s.out_end - 200));
         const double back = s.returnOf(turn);
         bus.drive(turn);
         bus.stand(uniformInt(r, 0, 60));
         bus.turnBack(back);
         bus.drive(s.length());
         bus.stand(uniformInt(r, 300, 600));
         Plan plan = oneBus(bus);
         plan.short_turns.push_back({turn, back});
         return plan;
       }},
      {"restarts without the saved state", "RestartFresh", always,
       [](const PassShape& s, std::mt19937& r) { return restarting(s, r, false); }},
      {"restarts from the saved state", "RestartCheckpoint", always,
       [](const PassShape& s, std::mt19937& r) { return restarting(s, r, true); }},
      {"first seen standing on a later pass", "FirstSeenLater", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         bus.restartAt(uniform(r, s.later_from, s.later_to));
         bus.stand(uniformInt(r, 60, 150));
         bus.drive(s.length());
         bus.stand(uniformInt(r, 300, 600));
         return oneBus(bus);
       }},
      {"10-minute gap while driving", "Gap", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive bus(s, r);
         journeys(s, bus, r);
         Plan plan = oneBus(bus);
         plan.gap_from_s = secondWithin(plan.buses[0], 0.1 * s.length(), 0.5 * s.length(), r);
         plan.gap_s = 600;
         return plan;
       }},
      {"times jittered while standing", "Jitter", always,
       [](const PassShape& s, std::mt19937& r) {
         Plan plan = standing(s, r, 150, 300);
         plan.jitter = true;
         return plan;
       }},
      {"reports out of order", "OutOfOrder", always,
       [](const PassShape& s, std::mt19937& r) {
         Plan plan = standing(s, r, 60, 150);
         plan.out_of_order = true;
         return plan;
       }},
      {"two vehicles on one journey", "TwoTrackers", always,
       [](const PassShape& s, std::mt19937& r) {
         BusDrive first(s, r), second(s, r);
         journeys(s, first, r);
         journeys(s, second, r);
         return Plan{{first.seconds(), second.seconds()}, {0, uniformInt(r, 60, 240)}};
       }},
  };
  return all;
}

// Whether a journey's reports have told its passes apart, judged from where the bus truly is:
// every place on the shape that a bus could be at, from the places near its first report on,
// moving as a bus can (forward at up to 30 m/s), at a report fitting the bus's true place within
// twice the noise and 20 m, until none but the bus's own stretch is left. The shape in 5 m cells.
class PassTeller {
 public:
  PassTeller(const PassShape& shape, double noise_m) : shape_(shape), fit_m_(2 * noise_m + 20) {
    for (double o = 0; o <= shape.length(); o += kCell_m) cells_.push_back(shape.at(o));
  }

  // A new start (first report, new journey name, restart without saved state, gap) at `offset`.
  void restart(double offset, int second) {
    const Xy place = shape_.at(offset);
    possible_.assign(cells_.size(), false);
    for (std::size_t c = 0; c < cells_.size(); ++c) possible_[c] = fits(c, place);
    second_ = second;
    told_ = false;
  }
  // The bus at `offset` at run second `second`; true once the passes are told apart. clear()
  // then says whether they are apart at this report: a bus that stands at the place of another
  // pass it could have driven to (just past a turn, say) is not told from one there.
  bool next(double offset, int second) {
    const Xy place = shape_.at(offset);
    const double reach_m = 30.0 * (second - second_);
    second_ = second;
    // Cells reachable from a possible one: within reach ahead of one.
    const long ahead = static_cast<long>(reach_m / kCell_m);
    std::vector<int> prefix(possible_.size() + 1, 0);
    for (std::size_t c = 0; c < possible_.size(); ++c) prefix[c + 1] = prefix[c] + possible_[c];
    const long n = static_cast<long>(possible_.size());
    std::vector<bool> next(possible_.size(), false);
    for (long c = 0; c < n; ++c) {
      const long lo = std::max(0L, c - ahead);
      next[static_cast<std::size_t>(c)] =
          prefix[static_cast<std::size_t>(c + 1)] > prefix[static_cast<std::size_t>(lo)] &&
          fits(static_cast<std::size_t>(c), place);
    }
    possible_.swap(next);
    clear_ = settled(offset);
    told_ = told_ || clear_;
    return told_;
  }
  bool clear() const { return clear_; }

 private:
  static constexpr double kCell_m = 5;
  bool fits(std::size_t c, Xy place) const { return apart(cells_[c], place) <= fit_m_; }
  // Whether every possible place is the bus's own stretch (or, at the terminal of a shape that
  // ends where it starts, its end for a bus at its start).
  bool settled(double offset) const {
    for (std::size_t c = 0; c < possible_.size(); ++c) {
      const double o = static_cast<double>(c) * kCell_m;
      const bool own = std::fabs(o - offset) <= fit_m_ ||
                       (shape_.closed && offset <= fit_m_ && o >= shape_.length() - fit_m_);
      if (possible_[c] && !own) return false;
    }
    return true;
  }

  const PassShape& shape_;
  const double fit_m_;
  std::vector<Xy> cells_;
  std::vector<bool> possible_;
  int second_ = 0;
  bool told_ = false, clear_ = false;
};

// One report as fed and as judged.
struct Sent {
  int bus;
  int run_s;              // run second of the bus's second
  std::int64_t record_s;  // record time, seconds after kT0
  double lat, lon;
  double lo, hi;       // the bus's offset, or the stretch of a detour
  double tol;          // placement tolerance the report's error explains
  double before = -1;  // the bus's offset at its report before, when this is the first
                       // report after a same-street turn
  bool counted = false;
  bool clear = true;  // the bus's history tells its pass from every other at this report
  int journey;
};

double namedStop(const PassShape& shape, double offset) {
  for (const auto& stop : shape.route.stops.location) {
    if (stop.offset >= offset) return stop.offset;
  }
  return shape.length();
}

// Whether the shape from `offset` to `placed` stays within `near_m` of the place at `offset`.
bool samePlace(const PassShape& shape, double offset, double placed, double near_m) {
  const testing::Xy at = shape.at(offset);
  for (double o = std::min(offset, placed); o < std::max(offset, placed); o += 5) {
    if (apart(shape.at(o), at) > near_m) return false;
  }
  return true;
}

struct Row {
  long reports = 0, wrong = 0, ambiguous = 0, passed = 0, skipped = 0;
  long untellable = 0;    // wrong reports whose bus's history fits another pass as well
  double streak_s = 0;    // the longest run of wrong reports
  long long_streaks = 0;  // runs of wrong reports longer than one report interval
  std::vector<std::string> faults;
  void fault(const std::string& f) {
    if (faults.size() < 6) faults.push_back(f);
  }
};

struct Trial {
  const PassShape& shape;
  double noise_m;
  int every_s;
  unsigned seed;
};

// The projection operator with app/lumo.yaml's settings, or, with `defaults`, with its required
// ones only, the others left to the operator's defaults, which should be the same.
std::unique_ptr<OperatorHarness> projection(bool defaults) {
  static const std::map<std::string, std::string> configured = [] {
    const FLQ::AppDescription app = FLQ::loadAppDescription(LUMO_SOURCE_DIR "/app/lumo.yaml");
    for (const auto& pe : app.processing_elements) {
      for (const auto& op : pe.operators) {
        if (op.kind == "siriHandler::BusRouteProjection") return op.constants;
      }
    }
    ADD_FAILURE() << "app/lumo.yaml runs no siriHandler::BusRouteProjection";
    return std::map<std::string, std::string>{};
  }();
  std::map<std::string, std::string> constants = configured;
  if (defaults)
    std::erase_if(constants, [](const auto& c) { return c.first != "initialProjection"; });
  return OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection", .constants = constants});
}

// The reports of `plan` in the order the feed delivers them.
std::vector<Sent> feed(const Trial& run, const Plan& plan, std::mt19937& random) {
  const PassShape& shape = run.shape;
  const double sigma = run.noise_m / std::sqrt(2 * std::log(20.0));  // 95 % within noise_m
  std::normal_distribution<double> normal(0, sigma);
  std::vector<Sent> out;
  for (std::size_t b = 0; b < plan.buses.size(); ++b) {
    const std::vector<BusSecond>& bus = plan.buses[b];
    const int phase = uniformInt(random, 0, run.every_s - 1);
    int journey = 0, last_minute = -1;
    double before = -1;
    PassTeller teller(shape, run.noise_m);
    std::size_t restart = 0;
    for (std::size_t s = 0; s < bus.size(); ++s) {
      const int run_s = plan.begins_s[b] + static_cast<int>(s);
      if ((run_s - phase) % run.every_s != 0) continue;
      bool fresh = false;
      while (restart < plan.restarts_s.size() && plan.restarts_s[restart] <= run_s) {
        fresh = fresh || !plan.checkpoint;
        ++restart;
      }
      if (plan.gap_from_s >= 0 && run_s >= plan.gap_from_s && run_s < plan.gap_from_s + plan.gap_s)
        continue;
      const bool after_gap = plan.gap_from_s >= 0 && run_s >= plan.gap_from_s + plan.gap_s &&
                             run_s - run.every_s < plan.gap_from_s + plan.gap_s;
      const BusSecond& at = bus[s];
      Xy e{normal(random), normal(random)};
      const int minute = run_s / 60;
      if (plan.outliers != Plan::Outliers::kNone && minute != last_minute) {
        const double size = uniform(random, 80, 200);
        Xy way = shape.heading(at.offset);
        if (plan.outliers == Plan::Outliers::kAnywhere) {
          const double angle = uniform(random, 0, 2 * M_PI);
          way = {std::cos(angle), std::sin(angle)};
        } else if (random() % 2) {
          way = {-way.x, -way.y};
        }
        e.x += size * way.x, e.y += size * way.y;
      }
      last_minute = minute;
      const Xy place = shape.at(at.offset);
      const auto [lat, lon] =
          testing::latLonOf({place.x + at.off.x + e.x, place.y + at.off.y + e.y});
      Sent r{static_cast<int>(b),
             run_s,
             run_s,
             lat,
             lon,
             at.offset,
             at.until >= 0 ? at.until : at.offset,
             2 * std::max(std::hypot(e.x, e.y), run.noise_m) + 20};
      r.journey = at.journey;
      if (plan.jitter && at.standing) r.record_s += uniformInt(random, -15, 15);
      // Where the passes are told apart.
      if (fresh || after_gap || at.journey != journey) {
        journey = at.journey;
        teller.restart(at.offset, run_s);
      }
      r.counted = teller.next(at.offset, run_s);
      r.clear = teller.clear();
      // The first report after a same-street turn.
      if (before >= 0) {
        for (const auto& [from, to] : shape.turns) {
          if (before <= from && at.offset > to) r.before = before;
        }
        for (const auto& [from, to] : plan.short_turns) {
          if (before <= from && at.offset >= to) r.before = before;
        }
      }
      before = at.until >= 0 ? at.until : at.offset;
      out.push_back(r);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Sent& a, const Sent& b) { return a.run_s < b.run_s; });
  if (plan.out_of_order) {
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      if (uniformInt(random, 0, 9) == 0) std::swap(out[k], out[k + 1]), ++k;
    }
  }
  return out;
}

// The placed offsets of `sent`, fed in order to the operator, restarted before the report of
// each restart second, from its saved state or afresh.
std::vector<double> project(const Trial& run, const Plan& plan, const std::vector<Sent>& sent) {
  std::vector<double> placed;
  const bool defaults = run.seed % 2 == 1;
  auto h = projection(defaults);
  std::size_t restart = 0;
  auto collect = [&] {
    for (const ProjectedActivity& p : h->tuples<ProjectedActivity>(0))
      placed.push_back(p.pos.offset);
  };
  for (const Sent& r : sent) {
    if (restart < plan.restarts_s.size() && plan.restarts_s[restart] <= r.run_s) {
      while (restart < plan.restarts_s.size() && plan.restarts_s[restart] <= r.run_s) ++restart;
      collect();
      std::string state;
      FLQ::ByteWriter writer(state);
      h->op().checkpointStateVariables(writer);
      h = projection(defaults);
      if (plan.checkpoint) {
        FLQ::ByteReader reader(state);
        h->op().restoreStateVariables(reader);
      }
    }
    RouteAnnotatedActivity a;
    a.siri.vehicle = "BUS" + std::to_string(r.bus + 1);
    a.siri.datedVehicleJourneyRef = "J" + std::to_string(r.journey);
    a.siri.dataFrameRef = "2026-12-14";
    a.siri.journeyPatternRef = run.shape.route.shape.journeyPatternRef;
    a.siri.recordTime = FLQ::timestamp(kT0 + r.record_s, 0);
    a.siri.latitude = r.lat;
    a.siri.longitude = r.lon;
    a.shape = run.shape.route.shape;
    h->push(a, 0);
  }
  collect();
  return placed;
}

void judge(const Trial& run, const std::vector<Sent>& sent, const std::vector<double>& placed,
           const char* scenario, Row& row) {
  const PassShape& shape = run.shape;
  const double end = shape.length();
  if (placed.size() != sent.size()) {
    row.fault("reports lost");
    row.wrong += static_cast<long>(sent.size());
    return;
  }
  // Judged per bus in the order of its seconds.
  std::vector<std::size_t> order(sent.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sent[a].bus != sent[b].bus ? sent[a].bus < sent[b].bus : sent[a].run_s < sent[b].run_s;
  });
  int streak_bus = -1, streak_from = 0;
  bool in_streak = false, long_streak = false;
  for (std::size_t k : order) {
    const Sent& r = sent[k];
    if (r.bus != streak_bus) streak_bus = r.bus, in_streak = false;
    if (!r.counted) continue;
    ++row.reports;
    const double p = placed[k];
    double lo = r.lo, hi = r.hi;
    // At the terminal, a bus about to leave its start may still be placed at the end.
    if (shape.closed && hi <= r.tol && p >= end - r.tol) lo += end, hi += end;
    const bool own =
        (p >= lo - r.tol && p <= hi + r.tol) || (lo == hi && samePlace(shape, lo, p, r.tol));
    // The first report after a same-street turn, placed at its place on the way to the turn
    // and no farther back than the report before: the bus may have driven that far or round.
    const bool ambiguous = !own && r.before >= 0 && p >= r.before - r.tol &&
                           apart(shape.at(p), shape.at(r.lo)) <= r.tol;
    const double named = namedStop(shape, p);
    const bool passed = named < lo - r.tol;
    const bool skipped = named > namedStop(shape, hi + r.tol);
    row.passed += passed;
    row.skipped += skipped;
    row.ambiguous += ambiguous;
    const bool wrong = !own && !ambiguous;
    if (wrong) {
      ++row.wrong;
      row.untellable += !r.clear;
      if (!in_streak) in_streak = true, long_streak = false, streak_from = r.run_s;
      const double streak = r.run_s - streak_from + run.every_s;
      row.streak_s = std::max(row.streak_s, streak);
      if (streak > run.every_s && !long_streak) long_streak = true, ++row.long_streaks;
    } else if (!ambiguous) {
      in_streak = false;
    }
    if (wrong || passed || skipped) {
      char line[300];
      std::snprintf(line, sizeof line,
                    "%s / %s / %.0f m / %d s / seed %u: BUS%d J%d at %d s, bus at %.0f-%.0f, "
                    "placed at %.0f (tolerance %.0f)%s%s",
                    shape.name.c_str(), scenario, run.noise_m, run.every_s, run.seed, r.bus + 1,
                    r.journey, r.run_s, r.lo, r.hi, p, r.tol, passed ? ", names a passed stop" : "",
                    skipped ? ", skips a stop" : "");
      row.fault(line);
    }
  }
}

int seedCount() {
  const char* text = std::getenv("PASS_SCENARIO_SEEDS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 10;
}

bool shapeSelected(const PassShape& shape) {
  const char* text = std::getenv("PASS_SCENARIO_SHAPES");
  return text == nullptr || shape.name.find(text) != std::string::npos;
}

// The recorded figures of a case that misses the targets: wrong reports, long wrong runs, and
// forecasts naming a passed stop or skipping one.
struct Figures {
  long wrong, long_streaks, passed, skipped;
};

std::string caseKey(const char* id, const std::string& shape) {
  return std::string(id) + "|" + shape;
}

// Whether every seed and shape runs: the file's figures are those of whole runs.
bool wholeRun() {
  return std::getenv("PASS_SCENARIO_SEEDS") == nullptr &&
         std::getenv("PASS_SCENARIO_SHAPES") == nullptr;
}

// The file's figures; none for a filtered run.
const std::map<std::string, Figures>& recorded() {
  static const std::map<std::string, Figures> figures = [] {
    std::map<std::string, Figures> out;
    if (!wholeRun()) return out;
    std::ifstream in(LUMO_SOURCE_DIR
                     "/operators/vehicle/vehicle-projection/tests/pass-scenarios.figures");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find('|'), b = line.find('|', a + 1);
      Figures f{};
      if (b == std::string::npos ||
          std::sscanf(line.c_str() + b + 1, "%ld %ld %ld %ld", &f.wrong, &f.long_streaks,
                      &f.passed, &f.skipped) != 4) {
        ADD_FAILURE() << "pass-scenarios.figures: cannot read " << line;
        continue;
      }
      out[line.substr(0, b)] = f;
    }
    return out;
  }();
  return figures;
}

class PassScenarios : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PassScenarios, EveryReportOnTheBusesPass) {
  const Scenario& scenario = scenarios()[GetParam()];
  const int seeds = seedCount();
  std::vector<std::vector<PassShape>> shapes;  // per seed
  for (int seed = 1; seed <= seeds; ++seed)
    shapes.push_back(testing::passShapes(static_cast<unsigned>(seed)));
  std::printf("%-32s %-42s %8s %7s %6s %7s %6s %7s\n", "shape", "scenario", "reports", "wrong", "%",
              "streak", "passed", "skipped");
  for (std::size_t kind = 0; kind < shapes[0].size(); ++kind) {
    if (!shapeSelected(shapes[0][kind]) || !scenario.applies(shapes[0][kind])) continue;
    Row row;
    for (int seed = 1; seed <= seeds; ++seed) {
      const PassShape& shape = shapes[static_cast<std::size_t>(seed - 1)][kind];
      for (double noise_m : {3.0, 30.0, 50.0}) {
        for (int every_s : {10, 30}) {
          const unsigned run_seed = static_cast<unsigned>(seed * 7919 + every_s * 31) +
                                    static_cast<unsigned>(noise_m) +
                                    static_cast<unsigned>(GetParam()) * 104729u;
          std::mt19937 random(run_seed);
          const Trial run{shape, noise_m, every_s, static_cast<unsigned>(seed)};
          const Plan plan = scenario.plan(shape, random);
          const std::vector<Sent> sent = feed(run, plan, random);
          judge(run, sent, project(run, plan, sent), scenario.name, row);
        }
      }
    }
    const double share =
        row.reports > 0 ? 100.0 * static_cast<double>(row.wrong) / static_cast<double>(row.reports)
                        : 0;
    const bool holds = row.wrong * 100 <= row.reports && row.long_streaks == 0 && row.passed == 0 &&
                       row.skipped == 0;
    std::printf(
        "%-32s %-42s %8ld %7ld %6.2f %6.0fs %6ld %7ld  %s (turn reports %ld, wrong where the "
        "history fits another pass too %ld)\n",
        shapes[0][kind].name.c_str(), scenario.name, row.reports, row.wrong, share, row.streak_s,
        row.passed, row.skipped,
        row.reports == 0 ? "untold"
        : holds          ? "ok"
                         : "FAILS",
        row.ambiguous, row.untellable);
    SCOPED_TRACE(shapes[0][kind].name + " / " + scenario.name);
    const std::string key = caseKey(scenario.id, shapes[0][kind].name);
    if (const char* path = std::getenv("PASS_SCENARIO_RECORD");
        path != nullptr && wholeRun() && !holds) {
      std::ofstream(path, std::ios::app) << key << "|" << row.wrong << " " << row.long_streaks
                                         << " " << row.passed << " " << row.skipped << "\n";
    }
    const auto figures = recorded().find(key);
    if (holds || figures == recorded().end()) {
      if (!holds) {
        for (const std::string& f : row.faults) ADD_FAILURE() << f;
      }
      EXPECT_LE(row.wrong * 100, row.reports);
      EXPECT_EQ(row.long_streaks, 0);
      EXPECT_EQ(row.passed, 0);
      EXPECT_EQ(row.skipped, 0);
    } else {
      const Figures& f = figures->second;
      EXPECT_LE(row.wrong, f.wrong);
      EXPECT_LE(row.long_streaks, f.long_streaks);
      EXPECT_LE(row.passed, f.passed);
      EXPECT_LE(row.skipped, f.skipped);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PassScenarios,
                         ::testing::Range<std::size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(scenarios()[info.param].id);
                         });

}  // namespace
}  // namespace siriHandler
