// The databases an application description's database operators open, read from their constants
// by the rules the operators themselves follow at start: for `lumo migrate`, which migrates them,
// and for `lumo run` and `migrate` alike, which lock the SQLite files among them and keep the log
// out of them.
//
// A database operator is one with a `dbName` constant (`KyvDBSink` perhaps with its older
// `kyvDbName`); its database comes from its `dbBackend`, `dbHost`, `dbPort`, `dbName`, `dbSchema`,
// `dbUser` and password constants (`dbPassword`, `dbPasswordEnv`, `dbPasswordFile`; each `db*`
// also as `KyvDBSink`'s older `kyvDb*` when only that is given), and SQLite files lie in the
// description's data directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/database/DataSource.h"
#include "platform/runtime/AppDescription.h"

namespace lumo::app {

bool isDatabaseOperator(const FLQ::OperatorDescription& op);

// The data source `op` opens at start-up, its password resolved. Throws
// lumo::database::DataSourceError (or the password's own error) for a setting that cannot be used.
database::DataSource dataSourceOf(const FLQ::OperatorDescription& op,
                                  const std::string& data_directory);

// The SQLite files the description's database operators name, each path once, in the order the
// description first names them. An operator whose settings cannot be used is left out: it refuses
// them itself, at its line, when it starts.
std::vector<std::string> sqliteFilesOf(const FLQ::AppDescription& description);

// The data source of each database operator, one per database (by DataSource::describe), in the
// description's order. An operator whose settings give no usable source is handed to `unusable`
// with the reason; it may throw (migrate stops there) or return (run leaves the refusal to the
// operator, which says it at its line).
std::vector<database::DataSource> databasesOf(
    const FLQ::AppDescription& description,
    const std::function<void(const FLQ::OperatorDescription&, const std::string&)>& unusable);

}  // namespace lumo::app
