// A shape request left unanswered across the day change, on the whole lumo (app/lumo.yaml with its
// threads and notification files) and a simulated clock: one line, one vehicle, two to four
// journeys a day, none with a shape yet. The first journey of the first day asks for the line's
// shape and the others wait for the answer, which never comes: either it is lost on its way back
// (the shape-assignment file reaches the shape constructor through a relay that drops its first
// line) or the database refuses the request (a trigger refuses that journey's assignment until the
// test has seen the refusal). Each day must be counted with its own journeys: the first at
// midnight, the second once it has loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"

namespace {

namespace fs = std::filesystem;
using lumotest::WholeLumo;

constexpr std::int64_t kMidnight = 1797292800;  // 2026-12-15T00:00:00Z
constexpr const char* kFirstDay = "2026-12-14";
constexpr const char* kSecondDay = "2026-12-15";
constexpr const char* kRequester = "10-0-1";  // the first journey of the line, in load order
constexpr const char* kRefusal = "assignment refused for the test";

// Copies the complete lines that `from` gains to `to`, all but the first, until destroyed.
class AnswerRelay {
 public:
  AnswerRelay(fs::path from, fs::path to) : from_(std::move(from)), to_(std::move(to)) {
    std::ofstream{to_};
    thread_ = std::thread([this] { run(); });
  }
  ~AnswerRelay() {
    stop_ = true;
    thread_.join();
  }
  bool dropped() const { return dropped_; }

 private:
  void run() {
    std::size_t handled = 0;
    while (!stop_) {
      std::ifstream in(from_);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      std::vector<std::string> lines;
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
      }
      for (; handled < lines.size(); ++handled) {
        if (handled == 0) {
          dropped_ = true;
          continue;
        }
        std::ofstream(to_, std::ios::app) << lines[handled] << '\n';
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  fs::path from_, to_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropped_{false};
  std::thread thread_;
};

template <typename Done>
bool waitFor(Done done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Case {
  bool refused;  // the request refused rather than its answer lost
  int waiting;   // journeys waiting behind it
};

TEST(UnansweredShapeRequest, BothDaysAreCountedWithTheirOwnJourneys) {
  for (const Case c : {Case{false, 1}, Case{false, 2}, Case{false, 3}, Case{true, 1},
                       Case{true, 2}, Case{true, 3}}) {
    const std::string name = std::string(c.refused ? "refused request" : "lost answer") + ", " +
                             std::to_string(c.waiting) + " waiting";
    SCOPED_TRACE(name);
    const long long journeys = c.waiting + 1;
    lumotest::WholeLumoOptions options;
    options.lines = 1;
    options.vehicles = 1;
    options.journeys_per_vehicle = c.waiting + 1;
    options.days = {{kFirstDay, kMidnight - 3600}, {kSecondDay, kMidnight}};
    options.clock_start_s = kMidnight - 60;
    if (!c.refused) {
      options.settings["shapeConstructor::PTTShapeNotify"]["file"] = "relayed-assignment.csv";
    }
    std::string why;
    auto lumo = WholeLumo::make(
        "lumo-unanswered-" + std::to_string(c.refused) + "-" + std::to_string(c.waiting), options,
        &why);
    ASSERT_NE(lumo, nullptr) << why;
    std::unique_ptr<AnswerRelay> relay;
    if (c.refused) {
      lumo->execute(std::string("CREATE TRIGGER refuse_requester BEFORE INSERT ON journey_assignment"
                                " WHEN NEW.datedvehiclejourneyref = '") +
                    kRequester + "' BEGIN SELECT RAISE(ABORT, '" + kRefusal + "'); END");
    } else {
      relay = std::make_unique<AnswerRelay>(lumo->dataFolder() / "shape-assignment.csv",
                                            lumo->dataFolder() / "relayed-assignment.csv");
    }
    ASSERT_TRUE(lumo->start()) << lumo->log(0);

    // The first day loaded, its requester unanswered.
    ASSERT_TRUE(waitFor(
        [&] {
          return c.refused ? !lumo->logLines(kRefusal).empty() : relay->dropped();
        },
        30))
        << lumo->log(0);
    ASSERT_GE(lumo->waitForCount("timetable_load", 1, 30), 1) << lumo->log(0);
    if (c.refused) lumo->execute("DROP TRIGGER refuse_requester");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    for (std::int64_t t = kMidnight - 2; t <= kMidnight + 2; ++t) {
      lumo->setClock(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const bool second_day = lumo->waitForRefresh(kSecondDay, 20);
    relay.reset();
    ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

    const auto refresh = lumo->query("SELECT date, status FROM refresh_result ORDER BY date");
    auto assigned = [&](const char* date) {
      return std::stoll(lumo->query(
          std::string("SELECT COUNT(*) FROM journey_assignment WHERE date = '") + date + "'")[0][0]);
    };
    std::cout << name << ": refresh_result";
    for (const auto& row : lumo->query("SELECT * FROM refresh_result ORDER BY date")) {
      std::cout << " (";
      for (const auto& v : row) std::cout << v << " ";
      std::cout << ")";
    }
    std::cout << "; assigned " << assigned(kFirstDay) << " + " << assigned(kSecondDay) << " of "
              << journeys << " + " << journeys << "\n";
    for (const auto& line : lumo->logLines("refresh of date")) std::cout << "  " << line << "\n";

    EXPECT_TRUE(second_day) << lumo->log(0);
    // The refused request fails the first day, every journey counted; it is asked again at
    // midnight, when the database takes it.
    const std::vector<std::vector<std::string>> expected = {
        {kFirstDay, c.refused ? "0" : "1"}, {kSecondDay, "1"}};
    EXPECT_EQ(refresh, expected);
    EXPECT_TRUE(lumo->logLines("never completed").empty());
    EXPECT_EQ(assigned(kFirstDay), journeys);
    EXPECT_EQ(assigned(kSecondDay), journeys);
    EXPECT_EQ(lumo->count("journey_shape"), 1) << "one shape for the line, reused";
  }
}

}  // namespace
