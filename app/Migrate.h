// `lumo migrate APP.yaml`: creates or migrates the schema of every database that the description's
// database operators name, and nothing else: no operator is built and no thread started, so the
// network and timetable tables can be filled before lumo first runs.
//
// A database operator is one with a `dbName` constant (`KyvDBSink` perhaps with its older
// `kyvDbName`); its database comes from its `dbBackend`, `dbHost`, `dbPort`, `dbName`, `dbSchema`,
// `dbUser` and password constants (`dbPassword`, `dbPasswordEnv`, `dbPasswordFile`; each `db*`
// also as `KyvDBSink`'s older `kyvDb*` when only that is given), and SQLite files lie in the
// description's data directory, as when the operator itself starts. Each distinct database is
// migrated once, in the order the description first names it, with one line on standard output:
// the database (never its password) and the schema version before and after. A database that had
// a schema also gets the migration's own lines there (MigrationWatch: what it migrates, how far it
// is every 10 s, how long it took, and every 10 s while its log is written into a SQLite file). A
// SQLite migration that copies tables is refused before it starts when the disk beside the file
// has less free room than it needs (Schema::migrate). Another session's lock (a migration beside
// this one, a table's maintenance, another process's transaction on the SQLite file) is waited out,
// said on standard error once and then at most once a minute, as `lumo run` waits at start.
// SIGINT and SIGTERM are watched as `lumo run` watches them (SignalWatcher), whatever disposition
// they were inherited with: a stop ends lumo migrate at once with status 2 and a line on standard
// error, during a wait (nothing is held during it) as during a migration, which the database then
// rolls back.
#pragma once

#include <string>

namespace lumo::app {

// Returns 0 when every database is at the current schema version; 2 with the reason on standard
// error ("lumo: ...") for a description that cannot be read, a database setting that cannot be
// used, a database that cannot be reached or migrated, or too little free disk for its migration.
// A stop ends the process from the signal watcher's thread with status 2.
// Databases migrated before a failure keep their new version.
int migrateSchema(const std::string& description_path);

}  // namespace lumo::app
