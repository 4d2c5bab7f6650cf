// The database options the tools share, so that a tool reaches the database lumo's description
// names the same way from every command line:
//
//   --data-dir DIR (data)  --db-name NAME (lumo)  --backend sqlite|postgresql (sqlite)
//   --url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;  --user USER  --password-file FILE
#pragma once

#include <map>
#include <string>

#include "platform/database/DataSource.h"

namespace lumo::tools {

using OptionMap = std::map<std::string, std::string>;

// The options above with their defaults, to be merged into a tool's own option map.
OptionMap databaseOptionDefaults();

// The data source the options of `options` name, for a tool that `writes` or only reads
// (DataSourceOptions::writes). Throws std::invalid_argument when --url cannot be read, and what
// the database layer throws for a password file it refuses.
database::DataSource dataSourceOf(const OptionMap& options, bool writes = true);

}  // namespace lumo::tools
