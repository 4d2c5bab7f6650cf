/*
 * Drives FilteredEtaFused through OperatorHarness with a full set of settings and pushes forecasts
 * at offsets from a fixed base time. It checks the submitted tuples, the log records and the state
 * decoded from a checkpoint. The cases cover the interval rule, the gate, counter restart, the
 * statistics line, checkpoint restore, refused settings, final markers and concurrent inputs.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "operators/eta/eta-filter/FilteredEtaFused.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace forecastSink {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

// Defaults: an open gate (value 1 not below threshold 1), a 30 s interval, logging on, and
// max_uint64 at the largest uint64, so a counter restarts only in cases that lower it.
std::map<std::string, std::string> settings(std::map<std::string, std::string> changes = {}) {
  std::map<std::string, std::string> s = {{"totalForecastRestart", "0"},
                                          {"filterGateThreshold", "1"},
                                          {"filterGateValue", "1"},
                                          {"firstForecastPort", "0"},
                                          {"forwardIntervalSecs", "30"},
                                          {"laterForecastPort", "0"},
                                          {"filteredForecastRestart", "0"},
                                          {"logFilteredForecasts", "true"},
                                          {"filterStatsSource", "forecastSink::FilteredEtaFused"},
                                          {"filterStatsMessageId", "BQRZW0031I"},
                                          {"initialForecastHistory", "{}"},
                                          {"initialFilteredForecast", "0"},
                                          {"initialTotalForecast", "0"},
                                          {"initialMaxUint64", "18446744073709551615"}};
  // Each change replaces or adds a single setting over the defaults.
  for (auto& [k, v] : changes) s[k] = v;
  return s;
}

std::unique_ptr<OperatorHarness> filter(std::map<std::string, std::string> changes = {}) {
  return OperatorHarness::of<FilteredEtaFused>(
      {.name = "forecastSink::FilteredEtaFused", .constants = settings(std::move(changes))});
}

// The time is the fixed base plus `seconds`; the single stop lets a test see that a forwarded
// forecast keeps its stop list.
lumo::EtaForecast forecast(const std::string& vehicle, FLQ::int64 seconds, FLQ::uint32 nanos = 0) {
  lumo::EtaForecast f;
  f.vehicle = vehicle;
  f.time = FLQ::timestamp(1700000000 + seconds, nanos);
  f.eta.resize(1);
  f.eta[0].stop = "S";
  return f;
}

struct State {
  FLQ::map<FLQ::ustring, FLQ::int64> history;
  FLQ::uint64 filtered = 0;
  FLQ::uint64 total = 0;
  FLQ::uint64 max = 0;
};

// Reads the checkpoint back in the order the operator declares its state variables: history,
// filtered, total, max.
State checkpoint(OperatorHarness& h) {
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  h.op().checkpointStateVariables(w);
  FLQ::ByteReader r(bytes);
  State s;
  FLQ::ValueTraits<FLQ::map<FLQ::ustring, FLQ::int64>>::read(r, s.history);
  FLQ::ValueTraits<FLQ::uint64>::read(r, s.filtered);
  FLQ::ValueTraits<FLQ::uint64>::read(r, s.total);
  FLQ::ValueTraits<FLQ::uint64>::read(r, s.max);
  return s;
}

struct In {
  std::string vehicle;
  FLQ::int64 seconds;
  FLQ::uint32 nanos;
};

struct Case {
  std::string name;
  std::map<std::string, std::string> settings;
  std::vector<In> in;
  std::vector<std::size_t> forwarded;  // indices into `in`
  FLQ::uint64 filtered;
  FLQ::uint64 total;
};

TEST(FilteredEtaFused, Table) {
  // Trace of the first case with interval 30: 0 passes and is stored, 20 is held back (20 s), 40
  // passes (40 > 30) and is stored, and 60 is held back (20 s), giving 2 filtered of 4.
  const Case cases[] = {
      // Distance from the last forwarded forecast, not from the last received.
      {"interval 30 over 0/20/40/60",
       {},
       {{"v", 0, 0}, {"v", 20, 0}, {"v", 40, 0}, {"v", 60, 0}},
       {0, 2},
       2,
       4},
      {"exactly the interval, then one second more",
       {},
       {{"v", 0, 0}, {"v", 30, 0}, {"v", 31, 0}},
       {0, 2},
       1,
       3},
      {"vehicles apart", {}, {{"v", 0, 0}, {"w", 10, 0}, {"v", 10, 0}}, {0, 1}, 1, 3},
      // Negative d is held back and the stored seconds stay 0: 31 still passes.
      {"negative d", {}, {{"v", 0, 0}, {"v", -5, 0}, {"v", 31, 0}}, {0, 2}, 1, 3},
      {"negative interval",
       {{"forwardIntervalSecs", "-1"}},
       {{"v", 0, 0}, {"v", 0, 0}},
       {0, 1},
       0,
       2},
      // Whole seconds: 10.9 -> 11.0 is 1 s, 11.0 -> 11.9 is 0 s.
      {"whole seconds",
       {{"forwardIntervalSecs", "0"}},
       {{"v", 10, 900000000}, {"v", 11, 0}, {"v", 11, 900000000}},
       {0, 1},
       1,
       3},
      {"closed gate still counts",
       {{"filterGateValue", "0"}},
       {{"v", 0, 0}, {"v", 40, 0}},
       {},
       0,
       2},
      {"counters at their maximum restart",
       {{"initialMaxUint64", "5"},
        {"initialTotalForecast", "5"},
        {"initialFilteredForecast", "5"},
        {"totalForecastRestart", "100"},
        {"filteredForecastRestart", "200"}},
       {{"v", 0, 0}, {"v", 1, 0}},
       {0},
       201,
       102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case, so no history or counter carries over from the case before.
    auto h = filter(c.settings);
    for (const In& in : c.in) h->push(forecast(in.vehicle, in.seconds, in.nanos));
    auto out = h->tuples<lumo::EtaForecast>();
    // ASSERT rather than EXPECT, because the loop below indexes c.forwarded by the output's size.
    ASSERT_EQ(out.size(), c.forwarded.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const In& want = c.in[c.forwarded[i]];
      EXPECT_EQ(out[i].vehicle, FLQ::ustring(want.vehicle));
      EXPECT_EQ(out[i].time, FLQ::timestamp(1700000000 + want.seconds, want.nanos));
      EXPECT_EQ(out[i].eta.size(), 1u);
    }
    State s = checkpoint(*h);
    EXPECT_EQ(s.filtered, c.filtered);
    EXPECT_EQ(s.total, c.total);
  }
}

TEST(FilteredEtaFused, StatisticsMessageOncePerHeldBackForecast) {
  // Raises the logger level to info so info lines reach the log records; the previous level is
  // restored after the loop.
  const int saved = FLQ::logger_max_level.exchange(FLQ::L_INFO);
  for (const char* on : {"true", "false"}) {
    SCOPED_TRACE(on);
    auto h = filter({{"logFilteredForecasts", on}});
    // 0 passes, 10 and 20 are held back, and 40 passes: two statistics lines, the last reporting 2
    // filtered of 3 counted.
    for (FLQ::int64 t : {0, 10, 20, 40}) h->push(forecast("v", t));
    std::size_t lines = 0;
    for (const FLQ::LogRecord& r : h->logRecords()) {
      if (r.text.find("BQRZW0031I") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, std::string(on) == "true" ? 2u : 0u);
    if (std::string(on) == "true") {
      EXPECT_TRUE(
          h->logged("[forecastSink::FilteredEtaFused] BQRZW0031I - 2 of 3 prediction "
                    "results are filtered."));
    }
  }
  FLQ::logger_max_level = saved;
}

// The state survives a checkpoint into a new operator: the vehicle's last forwarded second and
// both counters carry on.
TEST(FilteredEtaFused, CheckpointRoundTrip) {
  // On the first operator 0 passes and 10 is held back, leaving v stored at the base second,
  // filtered 1 and total 2.
  auto first = filter();
  first->push(forecast("v", 0));
  first->push(forecast("v", 10));
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  first->op().checkpointStateVariables(w);

  auto second = filter();
  FLQ::ByteReader r(bytes);
  // Restoring replaces the second operator's initial state. Then 30 is held back (30 s, not more
  // than 30) and 31 passes, giving filtered 2 and total 4.
  second->op().restoreStateVariables(r);
  second->push(forecast("v", 30));
  second->push(forecast("v", 31));
  auto out = second->tuples<lumo::EtaForecast>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time.getSeconds(), 1700000031);
  State s = checkpoint(*second);
  EXPECT_EQ(s.filtered, 2u);
  EXPECT_EQ(s.total, 4u);
  EXPECT_EQ(s.history.at(FLQ::ustring("v")), 1700000031);
}

TEST(FilteredEtaFused, RefusesBadTextsAndPorts) {
  // Each entry is a text that cannot convert (open, 30s, yes), a port other than 0, or an interval
  // beyond int32 and its ±86400 range.
  const std::map<std::string, std::string> bad[] = {
      {{"filterGateValue", "open"}},     {{"forwardIntervalSecs", "30s"}},
      {{"logFilteredForecasts", "yes"}}, {{"firstForecastPort", "1"}},
      {{"laterForecastPort", "2"}},      {{"forwardIntervalSecs", "99999999999"}},
  };
  for (const auto& changes : bad) {
    // Each map holds one change, and the error text must contain that setting's name.
    const std::string name = changes.begin()->first;
    SCOPED_TRACE(name);
    try {
      filter(changes);
      FAIL() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_NE(std::string(e.what()).find("forecastSink::FilteredEtaFused"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(FilteredEtaFused, FinalMarkerForwardedOnce) {
  auto h = filter();
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  // Expects the harness to describe the output as "F" alone, so the second final marker is not
  // passed on.
  EXPECT_EQ(h->describe(), "F");
}

// Eight threads of forecasts of their own vehicles under multiThreadedOnInputs: every vehicle
// passes exactly its own forecasts, and both counters hold every forecast. Without the operator's
// mutex the threads would insert into the history together and lose counter increments.
TEST(FilteredEtaFused, ForecastsOnSeveralThreads) {
  auto h = OperatorHarness::of<FilteredEtaFused>(
      {.name = "forecastSink::FilteredEtaFused",
       .constants = settings({{"logFilteredForecasts", "false"}}),
       .multiThreadedOnInputs = true});
  constexpr int kThreads = 8;
  constexpr int kVehicles = 50;   // per thread
  constexpr int kForecasts = 40;  // per vehicle, 10 s apart: passed at 0, 40, ..., 360 s
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&h, k] {
      for (int j = 0; j < kForecasts; ++j) {
        for (int v = 0; v < kVehicles; ++v) {
          // Vehicle ids are unique to a thread, so each vehicle's forecasts arrive in time order
          // and its passes are fixed at 0, 40, …, 360.
          h->push(forecast(std::to_string(k) + "-" + std::to_string(v), 10 * j));
        }
      }
    });
  }
  // All threads are joined before the output is read, so every push has returned.
  for (auto& t : threads) t.join();

  std::map<std::string, std::vector<FLQ::int64>> passed;
  for (const auto& f : h->tuples<lumo::EtaForecast>(0)) {
    passed[f.vehicle.toUTF8()].push_back(f.time.getSeconds() - 1700000000);
  }
  ASSERT_EQ(passed.size(), static_cast<std::size_t>(kThreads * kVehicles));
  const std::vector<FLQ::int64> expected = {0, 40, 80, 120, 160, 200, 240, 280, 320, 360};
  for (const auto& [vehicle, times] : passed) EXPECT_EQ(times, expected) << vehicle;
  const State s = checkpoint(*h);
  EXPECT_EQ(s.total, static_cast<FLQ::uint64>(kThreads * kVehicles * kForecasts));
  // Ten of each vehicle's forty forecasts pass, so thirty per vehicle are held back.
  EXPECT_EQ(s.filtered, static_cast<FLQ::uint64>(kThreads * kVehicles * (kForecasts - 10)));
  EXPECT_EQ(s.history.size(), static_cast<std::size_t>(kThreads * kVehicles));
}

}  // namespace
}  // namespace forecastSink
