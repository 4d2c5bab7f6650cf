/*
 * Tracks a schema migration for the log. at() and sayStep() set the current version and step, and
 * moving() and moved() record a range of ids being copied. tick() checks the watch's stop request
 * and, at most once per say_every, sends line() through the watch's say. Without a watch nothing
 * is said and tick() never reports a stop. stopNow() turns a reported stop into MigrationStopped.
 */
#include "platform/database/MigrationProgress.h"

#include "platform/database/Figures.h"

namespace lumo::database {
namespace {

using Clock = std::chrono::steady_clock;

// 1234567 as "1,234,567".
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Commas go in from the right: "1234567" gets one at 4, giving "1234,567", then one at 1, giving
  // "1,234,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (n < 0 ? "-" : "") + digits;
}

// A statement as a step of the migration's progress: its words up to the first parenthesis.
std::string stepOf(const std::string& sql) {
  // With no " (", find gives npos and the whole statement is kept, cut at 80 characters.
  std::string step = sql.substr(0, sql.find(" ("));
  return step.size() > 80 ? step.substr(0, 80) + "..." : step;
}

}  // namespace

MigrationProgress::MigrationProgress(const MigrationWatch* watch)
    : watch_(watch),
      since_(Clock::now()),
      next_say_(watch != nullptr ? since_ + watch->say_every : since_) {}

void MigrationProgress::say(const std::string& line) const {
  if (watch_ != nullptr && watch_->say) watch_->say(line);
}

void MigrationProgress::at(int version, const std::string& sql) {
  version_ = version;
  step_ = stepOf(sql);
  move_.reset();
}

void MigrationProgress::sayStep(const std::string& step) {
  if (!step.empty()) step_ = step;
  move_.reset();
  if (watch_ == nullptr) return;
  say(line());
  next_say_ = Clock::now() + watch_->say_every;
}

void MigrationProgress::moving(const std::string& table, long long first, long long last) {
  // through starts one below first, so before any moved() the line shows 0 % done.
  move_ = Move{table, first, last, first - 1};
}

// Only valid after moving(): move_ must hold a value.
void MigrationProgress::moved(long long through) { move_->through = through; }

bool MigrationProgress::tick() {
  if (watch_ == nullptr) return false;
  // A watch without a stop check is never stopped.
  if (watch_->stop_requested && watch_->stop_requested()) {
    stopped_ = true;
    return true;
  }
  const Clock::time_point now = Clock::now();
  if (now >= next_say_) {
    say(line());
    next_say_ = now + watch_->say_every;
  }
  return false;
}

void MigrationProgress::stopNow() {
  if (tick()) throw MigrationStopped("stopped");
}

Clock::duration MigrationProgress::elapsed() const { return Clock::now() - since_; }

std::string MigrationProgress::line() const {
  std::string text = "migrating the schema to version " + std::to_string(version_) + ", " +
                     secondsText(elapsed()) + " so far: ";
  if (!move_) return text + step_;
  // For example, ids 1 to 1000 moved through 250 give span 1000 and done 250, which reads 25 %. An
  // empty or inverted range reads 100 %.
  const long long span = move_->last - move_->first + 1;
  const long long done = move_->through - move_->first + 1;
  return text + "moving the rows of " + move_->table + " into its new table, through id " +
         grouped(move_->through) + " of " + grouped(move_->first) + " to " + grouped(move_->last) +
         " (" + std::to_string(span > 0 ? done * 100 / span : 100) + " %)";
}

}  // namespace lumo::database
