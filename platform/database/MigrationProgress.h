// How far a schema migration is, said through its MigrationWatch, and whether the watch asks it to
// stop: one per Schema::migrate() call, on the migrating thread.
//
// tick() runs between statements and, on SQLite, from the progress handler within them
// (SqliteMigrationSettings), where it must not touch the session: it says a line when one is due
// (every `say_every`) and reports a stop request. A line reads "migrating the schema to version 5,
// 12.3 s so far: " and the step (the statement's words up to its first parenthesis), or, during a
// move of rows (moveRows), the table and the ids moved so far.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/database/Schema.h"

namespace lumo::database {

class MigrationProgress {
 public:
  // `watch` may be null (nothing said, never stopped); it outlives the progress.
  explicit MigrationProgress(const MigrationWatch* watch);

  // Says `line` as it is.
  void say(const std::string& line) const;
  // The migration to `version` is at the statement `sql` from now on.
  void at(int version, const std::string& sql);
  // Says the step it is at now, `step` or (empty) the statement given to at(): a step whose
  // length cannot be looked into while it runs (a commit), or one of a migration long enough that
  // each step is worth a line.
  void sayStep(const std::string& step = "");
  // A move of the ids `first` to `last` of `table` begins; moved() says how far it got.
  void moving(const std::string& table, long long first, long long last);
  void moved(long long through);

  // Says how far the migration is when a line is due; true when the watch asks it to stop, and
  // from then on stopped() is true.
  bool tick();
  // Throws MigrationStopped when tick() says stop.
  void stopNow();
  bool stopped() const { return stopped_; }
  std::chrono::steady_clock::duration elapsed() const;

 private:
  struct Move {
    std::string table;
    long long first, last, through;
  };
  std::string line() const;

  const MigrationWatch* watch_;
  const std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point next_say_;
  int version_ = 0;
  std::string step_;
  std::optional<Move> move_;
  bool stopped_ = false;
};

}  // namespace lumo::database
