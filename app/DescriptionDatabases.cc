/*
 * Turns the constants of database operators into data sources. constant reads each setting,
 * falling back to its older kyvDb name; withoutCredentials builds the URL from host, port, name
 * and schema and resolves it with the backend and data directory; dataSourceOf adds the user and
 * the resolved password. sqliteFilesOf and databasesOf walk every operator of every processing
 * element in order. The first collects SQLite files and the second full sources, each without
 * duplicates.
 */
#include "app/DescriptionDatabases.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/database/ConnectionUrl.h"
#include "platform/database/Secret.h"
#include "records/ConnectionURL.h"

namespace lumo::app {
namespace {

using namespace lumo::database;

// The setting `name` (dbHost, ...), or the older name KyvDBSink still takes when only that is
// given (kyvDbHost, ...); empty when neither is.
std::string constant(const FLQ::OperatorDescription& op, const std::string& name) {
  auto it = op.constants.find(name);
  // The fallback drops the two-letter prefix: "dbHost" gives "Host", so "kyvDbHost" is tried next.
  if (it == op.constants.end()) it = op.constants.find("kyvDb" + name.substr(2));
  return it == op.constants.end() ? "" : it->second;
}

// The source `op` opens, without its user and password.
DataSource withoutCredentials(const FLQ::OperatorDescription& op, const std::string& data_directory,
                              DataSourceOptions options) {
  const std::string url_text = com::orvik::qrl::pendar::lumo::main::getConnectionURL(
      constant(op, "dbHost"), constant(op, "dbPort"), constant(op, "dbName"),
      constant(op, "dbSchema"));
  const std::optional<ConnectionUrl> url = ConnectionUrl::parse(url_text);
  // Thrown as DataSourceError so that sqliteFilesOf, which catches only that type, skips this
  // operator.
  if (!url) throw DataSourceError("its database host, port, name or schema cannot be used");
  options.backend = constant(op, "dbBackend");
  options.data_directory = data_directory;
  return DataSource::resolve(*url, options);
}

}  // namespace

bool isDatabaseOperator(const FLQ::OperatorDescription& op) {
  return op.constants.contains("dbName") || op.constants.contains("kyvDbName");
}

DataSource dataSourceOf(const FLQ::OperatorDescription& op, const std::string& data_directory) {
  DataSourceOptions options;
  options.user = constant(op, "dbUser");
  // The password is resolved before the URL is built, so its failure is thrown ahead of any URL
  // error.
  options.password = resolvePassword(constant(op, "dbPassword"), constant(op, "dbPasswordEnv"),
                                     constant(op, "dbPasswordFile"));
  return withoutCredentials(op, data_directory, std::move(options));
}

std::vector<std::string> sqliteFilesOf(const FLQ::AppDescription& description) {
  std::vector<std::string> files;
  for (const FLQ::ProcessingElementDescription& pe : description.processing_elements) {
    for (const FLQ::OperatorDescription& op : pe.operators) {
      if (!isDatabaseOperator(op)) continue;
      try {
        // Empty options mean no password is resolved here, so an operator whose password cannot be
        // resolved still has its SQLite file listed.
        const DataSource source = withoutCredentials(op, description.data_directory, {});
        if (source.backend() == Backend::kSqlite &&
            std::find(files.begin(), files.end(), source.file()) == files.end()) {
          files.push_back(source.file());
        }
      } catch (const DataSourceError&) {
        // Refused by the operator at its start, at its line.
      }
    }
  }
  return files;
}

std::vector<DataSource> databasesOf(
    const FLQ::AppDescription& description,
    const std::function<void(const FLQ::OperatorDescription&, const std::string&)>& unusable) {
  std::vector<DataSource> sources;
  std::set<std::string> seen;
  for (const FLQ::ProcessingElementDescription& pe : description.processing_elements) {
    for (const FLQ::OperatorDescription& op : pe.operators) {
      if (!isDatabaseOperator(op)) continue;
      try {
        DataSource source = dataSourceOf(op, description.data_directory);
        // Duplicates are found by describe(): when two operators name one database, the first
        // one's source, with its own user and password, is kept.
        if (seen.insert(source.describe()).second) sources.push_back(std::move(source));
      } catch (const std::runtime_error& e) {
        unusable(op, e.what());
      }
    }
  }
  return sources;
}

}  // namespace lumo::app
