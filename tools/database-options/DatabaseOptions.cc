/*
 * Turns the shared command-line database options into a data source. databaseOptionDefaults
 * supplies every key that dataSourceOf reads, so a map merged from it never makes options.at
 * throw. dataSourceOf builds a connection URL from --db-name or a parsed --url, fills the other
 * source options and passes both to DataSource::resolve.
 */
#include "tools/database-options/DatabaseOptions.h"

#include <stdexcept>

#include "platform/database/ConnectionUrl.h"
#include "platform/database/Secret.h"

namespace lumo::tools {

OptionMap databaseOptionDefaults() {
  return {{"--data-dir", "data"}, {"--db-name", "lumo"}, {"--backend", "sqlite"},
          {"--url", ""},          {"--user", ""},        {"--password-file", ""}};
}

database::DataSource dataSourceOf(const OptionMap& options, bool writes) {
  database::ConnectionUrl url;
  url.database = options.at("--db-name");
  // A non-empty --url replaces the whole URL, including the database name set from --db-name just
  // above.
  if (!options.at("--url").empty()) {
    auto parsed = database::ConnectionUrl::parse(options.at("--url"));
    if (!parsed) throw std::invalid_argument("--url cannot be read");
    url = *parsed;
  }
  database::DataSourceOptions source;
  source.backend = options.at("--backend");
  source.data_directory = options.at("--data-dir");
  source.user = options.at("--user");
  source.password = database::resolvePassword("", "", options.at("--password-file"));
  // The flag is stored as given: `writes` defaults to true in the header, so a tool that only
  // reads must pass false.
  source.writes = writes;
  return database::DataSource::resolve(url, source);
}

}  // namespace lumo::tools
