#include "platform/database/Schema.h"

#include <soci/soci.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/database/Figures.h"
#include "platform/database/MigrationProgress.h"
#include "platform/database/SqliteTableMove.h"

namespace lumo::database {
namespace {

// One statement of a migration. A move (`moves` names the table it empties) is an INSERT ... SELECT
// of every row of that table into the table `into`, run by moveRows (SqliteTableMove.h).
struct Statement {
  Statement(const char* text) : sql(text) {}  // NOLINT: the lists below are of plain SQL
  Statement(const char* text, const char* moved, const char* target)
      : sql(text), moves(moved), into(target) {}
  std::string sql;
  const char* moves = nullptr;
  const char* into = nullptr;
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
     "kyv_routing_message", "kyv_routing_message_v5"},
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
     "journey_trajectory", "journey_trajectory_v5"},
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

// The tables that the migration `m` moves on SQLite; none for most.
std::vector<std::string> movesOf(const Migration& m) {
  std::vector<std::string> tables;
  for (const Statement& statement : *m.sqlite) {
    if (statement.moves != nullptr) tables.emplace_back(statement.moves);
  }
  return tables;
}

// The first migration above `from` up to `target` that moves tables on SQLite, 0 when none does.
int firstMovingVersion(int from, int target) {
  for (int v = from; v < target; ++v) {
    if (!movesOf(kMigrations[v]).empty()) return v + 1;
  }
  return 0;
}

// "A and B".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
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

// Says and throws that the stop ended the migration from `version` to the next one.
[[noreturn]] void stopped(int version, const MigrationProgress& progress) {
  const std::string text =
      "the schema migration to version " + std::to_string(version + 1) +
      " was stopped by the shutdown request after " + secondsText(progress.elapsed()) +
      " and rolled back: the database stays at version " + std::to_string(version) +
      ", and the next start (or lumo migrate) migrates it again";
  progress.say(text);
  throw MigrationStopped(text);
}

// The SQLite migration from `from` to `target` on a database that has rows, when one of its
// versions moves tables: the disk it needs, read before any version begins (a migration that
// would fill the disk fails at its end, after minutes, and again at every start). Throws
// std::runtime_error when less is free; MigrationStopped when the watch asks to stop while the
// tables' size is read.
std::optional<Schema::Disk> checkDisk(soci::session& session, int from, int target,
                                      MigrationProgress& progress) {
  const int moving = firstMovingVersion(from, target);
  if (from == 0 || moving == 0) return std::nullopt;
  progress.at(moving, "");
  progress.sayStep("reading the size of the tables it copies");
  std::optional<Schema::Disk> disk;
  try {
    progress.stopNow();
    disk = Schema::diskNeeded(session, Backend::kSqlite, target);
  } catch (const std::exception&) {
    if (progress.stopped()) stopped(from, progress);
    throw;
  }
  if (disk->available >= 0 && disk->available < disk->needed) {
    throw std::runtime_error(
        "the migration to schema version " + std::to_string(moving) + " needs up to " +
        megabytesText(disk->needed) + " of free disk in " + disk->folder + ", and " +
        megabytesText(disk->available) + " are free there: the database stays at version " +
        std::to_string(from) + "; make room there, then start lumo or run lumo migrate again");
  }
  return disk;
}

// Runs the migration from `v` to v + 1 in its own transaction, unless another process did it
// meanwhile. `say_steps`: it moves tables of a database that has rows, which takes long enough
// that each step, the commit included, gets its line.
void migrateOne(soci::session& session, Backend backend, int v, bool say_steps,
                MigrationProgress& progress) {
  const bool pg = backend == Backend::kPostgresql;
  // Another process may have migrated while this one waited for the lock.
  if (Schema::storedVersion(session) > v) return;
  const Migration& m = kMigrations[v];
  for (const Statement& statement : pg ? *m.postgresql : *m.sqlite) {
    progress.at(v + 1, statement.sql);
    if (say_steps) progress.sayStep();
    progress.stopNow();
    if (statement.moves != nullptr) {
      moveRows(session, statement.sql, statement.moves, statement.into, progress);
    } else {
      session << forBackend(statement.sql, backend);
    }
  }
  int next = v + 1;
  session << "INSERT INTO lumo_schema_version (version) VALUES (:v)", soci::use(next);
  // The commit of moved tables rewrites the log's frame checksums (SQLite reads back every frame
  // after the first one written twice): seconds per GB, with no step to look between, so a stop
  // during it ends the migration only at the next version's first look.
  if (say_steps) progress.sayStep("committing");
  // A last look: the last statement may have run long without one (an index built in one step).
  progress.stopNow();
}

}  // namespace

int Schema::storedVersion(soci::session& session) {
  // Made by migrate() alone, under its lock: two sessions making it at once would both insert its
  // catalogue rows, and one of them fail.
  long long tables = 0;
  if (session.get_backend_name() == "sqlite3") {
    session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
               " AND name = 'lumo_schema_version'",
        soci::into(tables);
  } else {
    session << "SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
               " AND tablename = 'lumo_schema_version'",
        soci::into(tables);
  }
  if (tables == 0) return 0;
  int version = 0;
  soci::indicator ind = soci::i_null;
  session << "SELECT MAX(version) FROM lumo_schema_version", soci::into(version, ind);
  return ind == soci::i_ok ? version : 0;
}

std::optional<Schema::Disk> Schema::diskNeeded(soci::session& session, Backend backend,
                                               int target) {
  if (backend != Backend::kSqlite) return std::nullopt;
  const int from = storedVersion(session);
  std::vector<std::string> tables;  // none in a new database, whose tables are empty
  for (int v = from; from > 0 && v < target; ++v) {
    for (const std::string& t : movesOf(kMigrations[v])) tables.push_back(t);
  }
  if (tables.empty()) return std::nullopt;
  return diskForCopies(session, tables);
}

void Schema::migrate(soci::session& session, Backend backend, int target,
                     const MigrationWatch* watch) {
  const bool pg = backend == Backend::kPostgresql;
  if (pg) {
    session << "SELECT pg_advisory_lock(:k)", soci::use(kMigrationLock);
  }
  MigrationProgress progress(watch);
  try {
    // Made under the lock: two sessions making one at once would both insert its catalogue rows,
    // and one of them fail. The schema is the session's search path (DataSource::connect).
    if (pg) {
      session << "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname ="
                 " current_setting('search_path')) THEN EXECUTE format('CREATE SCHEMA %I',"
                 " current_setting('search_path')); END IF; END$$";
    }
    session << "CREATE TABLE IF NOT EXISTS lumo_schema_version (version INTEGER NOT NULL)";
    const int from = storedVersion(session);
    const SqliteMigrationSettings settings(session, backend, progress);
    const int moving = pg ? 0 : firstMovingVersion(from, target);
    if (from > 0 && from < target) {
      progress.say("migrating the schema from version " + std::to_string(from) + " to " +
                   std::to_string(target) +
                   (moving != 0 ? " (version " + std::to_string(moving) + " moves every row of " +
                                      listed(movesOf(kMigrations[moving - 1])) +
                                      " into new tables: for a big database this takes a while)"
                                : ""));
    }
    const std::optional<Disk> disk = pg ? std::nullopt : checkDisk(session, from, target, progress);
    for (int v = from; v < target; ++v) {
      session << (pg ? "BEGIN" : "BEGIN IMMEDIATE");
      try {
        const bool say_steps = !pg && from > 0 && !movesOf(kMigrations[v]).empty();
        migrateOne(session, backend, v, say_steps, progress);
        session << "COMMIT";
      } catch (const std::exception& e) {
        rollBack(session);
        if (progress.stopped()) stopped(v, progress);
        if (disk && v + 1 == moving) throwIfDiskFull(e, *disk, moving);
        throw;
      }
    }
    if (from > 0 && from < target) {
      progress.say("migrated the schema from version " + std::to_string(from) + " to " +
                   std::to_string(target) + " in " + secondsText(progress.elapsed()));
    }
  } catch (...) {
    if (pg) session << "SELECT pg_advisory_unlock(:k)", soci::use(kMigrationLock);
    throw;
  }
  if (pg) session << "SELECT pg_advisory_unlock(:k)", soci::use(kMigrationLock);
}

}  // namespace lumo::database
