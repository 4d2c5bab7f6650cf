#include "platform/database/Schema.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumo::database {
namespace {

using namespace sqlite_api;

// One statement of a migration. A move (`moves` names the table it empties) is an INSERT ... SELECT
// of every row of that table into the table "<moves>_v5"; it runs in slices of kMoveSlice rows in
// id order, each slice deleted from the old table once copied, so that the pages it freed take the
// next slices and the file does not grow by the table's size; between slices it says how far it
// is.
struct Statement {
  Statement(const char* text) : sql(text) {}  // NOLINT: the lists below are of plain SQL
  Statement(const char* text, const char* moved) : sql(text), moves(moved) {}
  std::string sql;
  const char* moves = nullptr;
};

// Column names are the lower-cased attribute names of the records they hold, so that a query's
// columns map onto its output record by name. Timestamps are BIGINT nanoseconds since the epoch
// (UTC); booleans are 0/1 or false/true. "{id}" is the backend's auto-numbered primary key.
const std::vector<Statement> kVersion1 = {
    // Vehicle feed (siriSink::siriDBSink, siriSink::projectedSiriDBSink).
    "CREATE TABLE vehicle_activity ({id}, recordtime BIGINT NOT NULL, validtime BIGINT NOT NULL,"
    " datedvehiclejourneyref TEXT NOT NULL, longitude DOUBLE PRECISION NOT NULL,"
    " latitude DOUBLE PRECISION NOT NULL, delay TEXT NOT NULL, vehicle TEXT NOT NULL,"
    " atstop TEXT NOT NULL)",
    "CREATE INDEX vehicle_activity_vehicle ON vehicle_activity (vehicle, recordtime)",
    "CREATE TABLE projected_activity ({id}, datedvehiclejourneyref TEXT NOT NULL,"
    " dataframeref TEXT NOT NULL, vehicle TEXT NOT NULL, recordtime BIGINT NOT NULL,"
    " rawlongitude DOUBLE PRECISION NOT NULL, rawlatitude DOUBLE PRECISION NOT NULL,"
    " projectedlongitude DOUBLE PRECISION NOT NULL, projectedlatitude DOUBLE PRECISION NOT NULL,"
    " projectedoffset DOUBLE PRECISION NOT NULL, distance DOUBLE PRECISION NOT NULL,"
    " atstop TEXT NOT NULL, speed DOUBLE PRECISION NOT NULL, onroute TEXT NOT NULL,"
    " delay TEXT NOT NULL, validflag TEXT NOT NULL, timeoffset TEXT NOT NULL,"
    " neareststopid TEXT NOT NULL)",
    "CREATE INDEX projected_activity_journey ON projected_activity"
    " (datedvehiclejourneyref, dataframeref, recordtime)",
    // Timetable (pttAdapter::pttDBLoader::PTTExecutor).
    "CREATE TABLE dated_call (datedvehiclejourneyref TEXT NOT NULL, date TEXT NOT NULL,"
    " journeypatternref TEXT NOT NULL, stopseq INTEGER NOT NULL, stopref TEXT NOT NULL,"
    " aimedarrivaltime BIGINT NOT NULL, aimeddeparturetime BIGINT NOT NULL,"
    " PRIMARY KEY (datedvehiclejourneyref, date, stopseq))",
    "CREATE TABLE timetable_load ({id}, date TEXT NOT NULL, loadedat BIGINT NOT NULL,"
    " status BOOLEAN NOT NULL)",
    // Spatial reference tables (shapeConstructor::spatialLoader).
    "CREATE TABLE spatial_point (pointref BIGINT PRIMARY KEY, latitude DOUBLE PRECISION NOT NULL,"
    " longitude DOUBLE PRECISION NOT NULL)",
    "CREATE TABLE bus_stop (stopref TEXT PRIMARY KEY, latitude DOUBLE PRECISION NOT NULL,"
    " longitude DOUBLE PRECISION NOT NULL)",
    "CREATE TABLE route_link (routelinkref BIGINT PRIMARY KEY, startpointref BIGINT NOT NULL"
    " REFERENCES spatial_point, endpointref BIGINT NOT NULL REFERENCES spatial_point,"
    " length DOUBLE PRECISION NOT NULL)",
    "CREATE TABLE stop_link (id BIGINT PRIMARY KEY, startstopref TEXT NOT NULL,"
    " endstopref TEXT NOT NULL, isdefault TEXT NOT NULL, startoffset DOUBLE PRECISION NOT NULL,"
    " endoffset DOUBLE PRECISION NOT NULL)",
    "CREATE TABLE stop_link_route_link (stoplinkref BIGINT NOT NULL REFERENCES stop_link,"
    " routelinkseq INTEGER NOT NULL, routelinkref BIGINT NOT NULL REFERENCES route_link,"
    " PRIMARY KEY (stoplinkref, routelinkseq))",
    "CREATE TABLE journey_pattern_stop_link (journeypatternref TEXT NOT NULL,"
    " startstopref TEXT NOT NULL, endstopref TEXT NOT NULL,"
    " stoplinkref BIGINT NOT NULL REFERENCES stop_link,"
    " PRIMARY KEY (journeypatternref, startstopref, endstopref))",
    // Journey shapes: a stop-link sequence (journey_shape) and its use in a journey pattern
    // (journey_pattern_shape, whose id is journeyShapeInJourneyPattern_ID).
    "CREATE TABLE journey_shape ({id}, mileage DOUBLE PRECISION NOT NULL,"
    " createdat BIGINT NOT NULL)",
    "CREATE TABLE journey_shape_stop_link (journeyshaperef BIGINT NOT NULL"
    " REFERENCES journey_shape, stoplinkseq INTEGER NOT NULL, stoplinkref BIGINT NOT NULL,"
    " PRIMARY KEY (journeyshaperef, stoplinkseq))",
    "CREATE TABLE journey_shape_stop (journeyshaperef BIGINT NOT NULL REFERENCES journey_shape,"
    " seq INTEGER NOT NULL, stopref TEXT NOT NULL, \"offset\" DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (journeyshaperef, seq))",
    "CREATE TABLE journey_shape_milestone (journeyshaperef BIGINT NOT NULL"
    " REFERENCES journey_shape, seq INTEGER NOT NULL, \"offset\" DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (journeyshaperef, seq))",
    "CREATE TABLE journey_pattern_shape ({id}, journeypatternref TEXT NOT NULL,"
    " journeyshaperef BIGINT NOT NULL REFERENCES journey_shape, createdat BIGINT NOT NULL)",
    "CREATE INDEX journey_pattern_shape_pattern ON journey_pattern_shape"
    " (journeypatternref, createdat)",
    "CREATE TABLE journey_assignment (datedvehiclejourneyref TEXT NOT NULL, date TEXT NOT NULL,"
    " journeyshapeinjourneypattern_id BIGINT NOT NULL REFERENCES journey_pattern_shape,"
    " assignedat BIGINT NOT NULL, PRIMARY KEY (datedvehiclejourneyref, date))",
    "CREATE TABLE refresh_result (date TEXT PRIMARY KEY, status BOOLEAN NOT NULL,"
    " completedat BIGINT NOT NULL)",
    // Stored trajectories: one past journey per row of journey_trajectory (its id is the batchRef
    // and the update id), one passing time per milestone in journey_trajectory_point.
    "CREATE TABLE journey_trajectory ({id}, journeyshapeinjourneypattern_id BIGINT NOT NULL"
    " REFERENCES journey_pattern_shape, journeypatternref TEXT NOT NULL,"
    " datedvehiclejourneyref TEXT NOT NULL, dataframeref TEXT NOT NULL,"
    " sampleinterval INTEGER NOT NULL, storedat BIGINT NOT NULL,"
    " UNIQUE (datedvehiclejourneyref, dataframeref, sampleinterval))",
    "CREATE INDEX journey_trajectory_shape ON journey_trajectory"
    " (journeyshapeinjourneypattern_id, id)",
    "CREATE TABLE journey_trajectory_point (batchref BIGINT NOT NULL"
    " REFERENCES journey_trajectory, pointseq INTEGER NOT NULL, time INTEGER NOT NULL,"
    " PRIMARY KEY (batchref, pointseq))",
    // Fused forecasts (forecastSink::forecastDBSink).
    "CREATE TABLE eta_forecast ({id}, datedvehiclejourneyref TEXT NOT NULL,"
    " dataframeref TEXT NOT NULL, vehicle TEXT NOT NULL, \"offset\" DOUBLE PRECISION NOT NULL,"
    " time BIGINT NOT NULL, forecasttime BIGINT NOT NULL)",
    "CREATE TABLE eta_forecast_stop (forecastref BIGINT NOT NULL REFERENCES eta_forecast,"
    " stop TEXT NOT NULL, seq INTEGER NOT NULL, arrive BIGINT NOT NULL, depart BIGINT NOT NULL,"
    " confidence DOUBLE PRECISION NOT NULL, PRIMARY KEY (forecastref, seq))",
    // Operations-center rows (KyvDBSink): a forecast with its projected position.
    "CREATE TABLE kyv_forecast ({id}, datedvehiclejourneyref TEXT NOT NULL,"
    " dataframeref TEXT NOT NULL, vehicle TEXT NOT NULL, \"offset\" DOUBLE PRECISION NOT NULL,"
    " time BIGINT NOT NULL, forecasttime BIGINT NOT NULL, recordtime BIGINT NOT NULL,"
    " rawlongitude DOUBLE PRECISION NOT NULL, rawlatitude DOUBLE PRECISION NOT NULL,"
    " projectedlongitude DOUBLE PRECISION NOT NULL, projectedlatitude DOUBLE PRECISION NOT NULL,"
    " projectedoffset DOUBLE PRECISION NOT NULL, distance DOUBLE PRECISION NOT NULL,"
    " atstop TEXT NOT NULL, speed DOUBLE PRECISION NOT NULL, onroute TEXT NOT NULL,"
    " delay TEXT NOT NULL, validflag TEXT NOT NULL, timeoffset TEXT NOT NULL,"
    " neareststopid TEXT NOT NULL)",
    "CREATE TABLE kyv_forecast_stop (forecastref BIGINT NOT NULL REFERENCES kyv_forecast,"
    " stop TEXT NOT NULL, seq INTEGER NOT NULL, arrive BIGINT NOT NULL, depart BIGINT NOT NULL,"
    " confidence DOUBLE PRECISION NOT NULL, PRIMARY KEY (forecastref, seq))",
    "CREATE TABLE kyv_routing_message ({id}, forecastref BIGINT NOT NULL"
    " REFERENCES kyv_forecast, routingmessage TEXT NOT NULL)",
};

// Version 2: the history's reads. The trajectory store looks for finished journeys by their newest
// projected row within its look-back; the update-id methods take each shape's newest trajectory
// stored before a cutoff.
const std::vector<Statement> kVersion2 = {
    "CREATE INDEX projected_activity_recordtime ON projected_activity"
    " (recordtime, datedvehiclejourneyref, dataframeref)",
    "CREATE INDEX journey_trajectory_stored ON journey_trajectory"
    " (journeyshapeinjourneypattern_id, storedat, id)",
};

// Version 3: a refresh result records its counts, so that a failed day shows how far it got.
const std::vector<Statement> kVersion3 = {
    "ALTER TABLE refresh_result ADD COLUMN totaldvj BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE refresh_result ADD COLUMN baddvj BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE refresh_result ADD COLUMN pttonlydvj BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE refresh_result ADD COLUMN pttshapedvj BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE refresh_result ADD COLUMN faileddvj BIGINT NOT NULL DEFAULT 0",
};

// Version 4: how far the JMS sink's sender got through kyv_routing_message: the id through which
// every message is confirmed by the broker, one row. A database that already holds messages starts
// after them, so that a first run on it does not send its whole history again.
const std::vector<Statement> kVersion4 = {
    "CREATE TABLE kyv_routing_sent (confirmedid BIGINT NOT NULL)",
    "INSERT INTO kyv_routing_sent (confirmedid) SELECT COALESCE(MAX(id), 0)"
    " FROM kyv_routing_message",
};

// Version 5: ids that never go back. SQLite gives a table without AUTOINCREMENT the largest id
// plus one, so rows deleted from its end are numbered again: after an operator pruned
// kyv_routing_message, the new messages took ids at or below the JMS sink's confirmed mark and
// were never sent; after journey_trajectory was emptied while lumo ran, new trajectories took ids
// below the update ids the history had and were never read. AUTOINCREMENT numbers above every id
// the table ever held (sqlite_sequence). SQLite cannot change a primary key in place, so each table
// is made anew under another name, its rows moved with their ids, the old one dropped, the new one
// renamed and its indexes made again (the schema change SQLite's documentation gives; foreign keys
// are not enforced on lumo's sessions, so deleting or dropping a referenced table's rows deletes no
// other row). The old indexes of journey_trajectory go first: the move would only keep them up to
// date. The routing messages' counter starts at least at the confirmed mark, so that a table pruned
// before this version still numbers its next message above it. PostgreSQL's identity sequences
// never go back by themselves (only TRUNCATE ... RESTART IDENTITY or ALTER SEQUENCE resets one);
// there the routing messages' sequence is only brought up to the mark, should one have been reset.
const std::vector<Statement> kVersion5Sqlite = {
    "CREATE TABLE kyv_routing_message_v5 (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " forecastref BIGINT NOT NULL REFERENCES kyv_forecast, routingmessage TEXT NOT NULL)",
    {"INSERT INTO kyv_routing_message_v5 (id, forecastref, routingmessage)"
     " SELECT id, forecastref, routingmessage FROM kyv_routing_message",
     "kyv_routing_message"},
    "DROP TABLE kyv_routing_message",
    "ALTER TABLE kyv_routing_message_v5 RENAME TO kyv_routing_message",
    "DELETE FROM sqlite_sequence WHERE name = 'kyv_routing_message'",
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'kyv_routing_message',"
    " MAX(COALESCE((SELECT MAX(id) FROM kyv_routing_message), 0),"
    " COALESCE((SELECT MAX(confirmedid) FROM kyv_routing_sent), 0))",
    "DROP INDEX IF EXISTS journey_trajectory_shape",
    "DROP INDEX IF EXISTS journey_trajectory_stored",
    "CREATE TABLE journey_trajectory_v5 (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " journeyshapeinjourneypattern_id BIGINT NOT NULL REFERENCES journey_pattern_shape,"
    " journeypatternref TEXT NOT NULL, datedvehiclejourneyref TEXT NOT NULL,"
    " dataframeref TEXT NOT NULL, sampleinterval INTEGER NOT NULL, storedat BIGINT NOT NULL,"
    " UNIQUE (datedvehiclejourneyref, dataframeref, sampleinterval))",
    {"INSERT INTO journey_trajectory_v5 (id, journeyshapeinjourneypattern_id, journeypatternref,"
     " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
     " SELECT id, journeyshapeinjourneypattern_id, journeypatternref, datedvehiclejourneyref,"
     " dataframeref, sampleinterval, storedat FROM journey_trajectory",
     "journey_trajectory"},
    "DROP TABLE journey_trajectory",
    "ALTER TABLE journey_trajectory_v5 RENAME TO journey_trajectory",
    "CREATE INDEX journey_trajectory_shape ON journey_trajectory"
    " (journeyshapeinjourneypattern_id, id)",
    "CREATE INDEX journey_trajectory_stored ON journey_trajectory"
    " (journeyshapeinjourneypattern_id, storedat, id)",
};

const std::vector<Statement> kVersion5Postgresql = {
    "SELECT setval(seq, GREATEST(mark, COALESCE(pg_sequence_last_value(seq), 0)))"
    " FROM (SELECT pg_get_serial_sequence('kyv_routing_message', 'id')::regclass AS seq,"
    " GREATEST(COALESCE((SELECT MAX(id) FROM kyv_routing_message), 0),"
    " COALESCE((SELECT MAX(confirmedid) FROM kyv_routing_sent), 0)) AS mark) AS counter"
    " WHERE mark > 0",
};

// Version 6: a refresh result counts the journeys the shape constructor refused (no shape can be
// built for them: a stop pair without stop link, a point missing, a route link whose points lie
// further apart than its length), so that a day with such journeys shows them.
const std::vector<Statement> kVersion6 = {
    "ALTER TABLE refresh_result ADD COLUMN refuseddvj BIGINT NOT NULL DEFAULT 0",
};

std::string forBackend(std::string ddl, Backend backend) {
  const std::string id = backend == Backend::kSqlite
                             ? "id INTEGER PRIMARY KEY"
                             : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  for (std::size_t at = ddl.find("{id}"); at != std::string::npos; at = ddl.find("{id}")) {
    ddl.replace(at, 4, id);
  }
  return ddl;
}

// Each version's statements on SQLite and on PostgreSQL.
struct Migration {
  const std::vector<Statement>* sqlite;
  const std::vector<Statement>* postgresql;
};
const std::vector<Migration> kMigrations = {{&kVersion1, &kVersion1},
                                            {&kVersion2, &kVersion2},
                                            {&kVersion3, &kVersion3},
                                            {&kVersion4, &kVersion4},
                                            {&kVersion5Sqlite, &kVersion5Postgresql},
                                            {&kVersion6, &kVersion6}};

// Any 64-bit number that no other application on the server uses for its advisory locks.
constexpr long long kMigrationLock = 0x6c756d6f5f736368LL;

using Clock = std::chrono::steady_clock;

// Rows per slice of a move: about 15 MB of routing messages, a fraction of a second.
constexpr long long kMoveSlice = 10000;
// SQLite's virtual-machine steps between two looks of the progress handler (well under 1 ms).
constexpr int kProgressSteps = 1000;

sqlite3* handleOf(soci::session& session) {
  return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
}

// 1234567 as "1,234,567".
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (n < 0 ? "-" : "") + digits;
}

std::string megabytes(long long bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

std::string seconds(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

// A statement as a step of the migration's progress: its words up to the first parenthesis.
std::string stepOf(const std::string& sql) {
  std::string step = sql.substr(0, sql.find(" ("));
  return step.size() > 80 ? step.substr(0, 80) + "..." : step;
}

bool diskFull(const std::exception& e) {
  const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&e);
  return lite != nullptr && (lite->result() & 0xff) == SQLITE_FULL;
}

// How far a migration is, said through its watch. tick() runs between statements and, on SQLite,
// from the progress handler within them (where it must not touch the session).
class Progress {
 public:
  explicit Progress(const MigrationWatch* watch)
      : watch_(watch), next_say_(watch != nullptr ? since_ + watch->say_every : since_) {}

  void say(const std::string& line) const {
    if (watch_ != nullptr && watch_->say) watch_->say(line);
  }
  void at(int version, const std::string& sql) {
    version_ = version;
    step_ = stepOf(sql);
    move_.reset();
  }
  void moving(const std::string& table, long long first, long long last) {
    move_ = Move{table, first, last, first - 1};
  }
  void moved(long long through) { move_->through = through; }
  Clock::duration elapsed() const { return Clock::now() - since_; }
  bool stopped() const { return stopped_; }

  // Says how far the migration is when a line is due; true when its watch asks it to stop.
  bool tick() {
    if (watch_ == nullptr) return false;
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
  // Says how far it is now, at `step`, which cannot be looked into while it runs.
  void sayStep(const std::string& step) {
    step_ = step;
    move_.reset();
    if (watch_ == nullptr) return;
    say(line());
    next_say_ = Clock::now() + watch_->say_every;
  }
  // Throws MigrationStopped, which the transaction's rollback catches, when the watch asks to stop.
  void stopNow() {
    if (tick()) throw MigrationStopped("stopped");
  }

 private:
  struct Move {
    std::string table;
    long long first, last, through;
  };
  std::string line() const {
    std::string text = "migrating the schema to version " + std::to_string(version_) + ", " +
                       seconds(elapsed()) + " so far: ";
    if (!move_) return text + step_;
    const long long span = move_->last - move_->first + 1;
    const long long done = move_->through - move_->first + 1;
    return text + "moving the rows of " + move_->table + " into its new table, through id " +
           grouped(move_->through) + " of " + grouped(move_->first) + " to " +
           grouped(move_->last) + " (" + std::to_string(span > 0 ? done * 100 / span : 100) + " %)";
  }

  const MigrationWatch* watch_;
  const Clock::time_point since_ = Clock::now();
  Clock::time_point next_say_;
  int version_ = 0;
  std::string step_;
  std::optional<Move> move_;
  bool stopped_ = false;
};

// While it lives, SQLite runs the progress's tick() every kProgressSteps steps of a statement and
// interrupts the statement when it asks to stop (SQLITE_INTERRUPT, which rolls the transaction
// back); and the session frees pages without zeroing them. Nothing on PostgreSQL.
class SqliteMigrationSession {
 public:
  SqliteMigrationSession(soci::session& session, Backend backend, Progress& progress)
      : db_(backend == Backend::kSqlite ? handleOf(session) : nullptr) {
    if (db_ == nullptr) return;
    // secure_delete returns its value before the change; the session goes back to it.
    session << "PRAGMA secure_delete", soci::into(secure_delete_);
    session << "PRAGMA secure_delete=OFF";
    session_ = &session;
    sqlite3_progress_handler(db_, kProgressSteps, &SqliteMigrationSession::onProgress, &progress);
  }
  ~SqliteMigrationSession() {
    if (db_ == nullptr) return;
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    try {
      *session_ << "PRAGMA secure_delete=" + std::to_string(secure_delete_);
    } catch (const soci::soci_error&) {
      // A session that no longer answers is discarded by its holder.
    }
  }
  SqliteMigrationSession(const SqliteMigrationSession&) = delete;
  SqliteMigrationSession& operator=(const SqliteMigrationSession&) = delete;

 private:
  static int onProgress(void* progress) { return static_cast<Progress*>(progress)->tick() ? 1 : 0; }

  sqlite3* db_;
  soci::session* session_ = nullptr;
  int secure_delete_ = 1;
};

// Runs a move (Statement): copies the next kMoveSlice rows in id order, deletes them from the old
// table, and says how far it is, until the old table is empty.
void move(soci::session& session, const Statement& statement, Progress& progress) {
  const std::string table = statement.moves;
  long long first = 0;
  long long last = 0;
  soci::indicator has_first = soci::i_null;
  soci::indicator has_last = soci::i_null;
  session << "SELECT MIN(id), MAX(id) FROM " + table, soci::into(first, has_first),
      soci::into(last, has_last);
  if (has_first != soci::i_ok || has_last != soci::i_ok) return;  // an empty table
  progress.moving(table, first, last);
  long long through = first - 1;
  soci::statement copy =
      (session.prepare << statement.sql + " WHERE id > :through ORDER BY id LIMIT :rows",
       soci::use(through), soci::use(kMoveSlice));
  soci::statement reached =
      (session.prepare << "SELECT MAX(id) FROM " + table + "_v5", soci::into(through));
  soci::statement remove =
      (session.prepare << "DELETE FROM " + table + " WHERE id <= :through", soci::use(through));
  while (through < last) {
    copy.execute(true);
    reached.execute(true);
    remove.execute(true);
    progress.moved(through);
    progress.stopNow();
  }
}

// Ends a failed migration's transaction. After some errors (SQLITE_FULL, SQLITE_INTERRUPT) SQLite
// has rolled it back by itself, and ROLLBACK then fails with "cannot rollback - no transaction is
// active": the error to say is the one in flight, never the rollback's.
void rollBack(soci::session& session) {
  try {
    session << "ROLLBACK";
  } catch (const soci::soci_error&) {
    // Said by the error in flight; a session that no longer answers is discarded by its holder.
  }
}

std::optional<long long> freeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

// The tables version 5 makes anew on SQLite.
const char* const kMovedTables[] = {"kyv_routing_message", "journey_trajectory"};

}  // namespace

int Schema::storedVersion(soci::session& session) {
  session << "CREATE TABLE IF NOT EXISTS lumo_schema_version (version INTEGER NOT NULL)";
  int version = 0;
  soci::indicator ind = soci::i_null;
  session << "SELECT MAX(version) FROM lumo_schema_version", soci::into(version, ind);
  return ind == soci::i_ok ? version : 0;
}

// The log of the migration's transaction holds every page it writes: the moved tables' rows and
// indexes anew, and a little more (the old unique index's pages as the move deletes from it, the
// free-page list). As the old tables' pages are reused, the file itself grows little.
std::optional<Schema::Disk> Schema::diskNeeded(soci::session& session, Backend backend,
                                               int target) {
  if (backend != Backend::kSqlite) return std::nullopt;
  const int stored = storedVersion(session);
  if (stored == 0 || stored >= 5 || target < 5) return std::nullopt;
  long long bytes = 0;
  for (const char* table : kMovedTables) {
    const std::string name = table;
    long long table_bytes = 0;
    soci::indicator ind = soci::i_null;
    // A row per page rather than dbstat's aggregate: the progress handler runs between rows, so a
    // migration reading a big file goes on saying how far it is and can be stopped.
    session << "SELECT SUM(pgsize) FROM dbstat WHERE name IN (SELECT name FROM"
               " sqlite_master WHERE tbl_name = :t)",
        soci::use(name), soci::into(table_bytes, ind);
    if (ind == soci::i_ok) bytes += table_bytes;
  }
  // Slack for the log's other pages (measured at under 5 %) and its header.
  const long long needed = bytes + bytes / 10 + (4 << 20);
  const std::string folder =
      std::filesystem::path(sqlite3_db_filename(handleOf(session), "main")).parent_path().string();
  return Disk{folder, needed, freeBytes(folder).value_or(-1)};
}

void Schema::migrate(soci::session& session, Backend backend, int target,
                     const MigrationWatch* watch) {
  const bool pg = backend == Backend::kPostgresql;
  if (pg) {
    session << "SELECT pg_advisory_lock(:k)", soci::use(kMigrationLock);
  }
  Progress progress(watch);
  try {
    const int from = storedVersion(session);
    if (from > 0 && from < target) {
      progress.say("migrating the schema from version " + std::to_string(from) + " to " +
                   std::to_string(target) +
                   (!pg && from < 5 && target >= 5
                        ? " (version 5 moves every row of kyv_routing_message and"
                          " journey_trajectory into new tables: for a big database this takes a"
                          " while)"
                        : ""));
    }
    for (int v = from; v < target; ++v) {
      std::optional<Disk> disk;  // for a disk that fills
      if (pg) {
        session << "BEGIN";
      } else {
        session << "BEGIN IMMEDIATE";
      }
      try {
        // Another process may have migrated while this one waited for the lock.
        if (storedVersion(session) > v) {
          session << "COMMIT";
          continue;
        }
        const SqliteMigrationSession cost(session, backend, progress);
        if (v == 4) {
          progress.at(v + 1, "reading the size of the tables it copies");
          disk = diskNeeded(session, backend, v + 1);
        }
        const Migration& m = kMigrations[v];
        for (const Statement& statement : pg ? *m.postgresql : *m.sqlite) {
          progress.at(v + 1, statement.sql);
          progress.stopNow();
          if (statement.moves != nullptr) {
            move(session, statement, progress);
          } else {
            session << forBackend(statement.sql, backend);
          }
        }
        int next = v + 1;
        session << "INSERT INTO lumo_schema_version (version) VALUES (:v)", soci::use(next);
        // The commit of the copy rewrites the log's frame checksums (SQLite reads back every frame
        // after the first one written twice): seconds per GB, with no step to look between.
        if (v == 4 && !pg && from > 0) progress.sayStep("committing");
        session << "COMMIT";
      } catch (const std::exception& e) {
        rollBack(session);
        if (progress.stopped()) {
          const std::string text =
              "the schema migration to version " + std::to_string(v + 1) +
              " was stopped by the shutdown request after " + seconds(progress.elapsed()) +
              " and rolled back: the database stays at version " + std::to_string(v) +
              ", and the next start (or lumo migrate) migrates it again";
          progress.say(text);
          throw MigrationStopped(text);
        }
        if (disk && diskFull(e)) {
          throw soci::sqlite3_soci_error(
              std::string(e.what()) + " (the migration to schema version 5 needs up to " +
                  megabytes(disk->needed) + " of free disk in " + disk->folder + ", " +
                  megabytes(std::max(disk->available, 0LL)) + " were free when it started)",
              SQLITE_FULL);
        }
        throw;
      }
    }
    if (from > 0 && from < target) {
      progress.say("migrated the schema from version " + std::to_string(from) + " to " +
                   std::to_string(target) + " in " + seconds(progress.elapsed()));
    }
  } catch (...) {
    if (pg) session << "SELECT pg_advisory_unlock(:k)", soci::use(kMigrationLock);
    throw;
  }
  if (pg) session << "SELECT pg_advisory_unlock(:k)", soci::use(kMigrationLock);
}

}  // namespace lumo::database
