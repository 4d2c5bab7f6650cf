// The two backends as a test parameter: SQLite in a temporary directory, and a throwaway
// PostgreSQL server shared by the tests of one binary (started on first use).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/database/DataSource.h"
#include "platform/database/testing/PostgresServer.h"

namespace lumo::database::testing {

inline PostgresServer* sharedPostgres(std::string* why) {
  static std::string reason;
  static std::unique_ptr<PostgresServer> server = PostgresServer::start(&reason);
  *why = reason;
  return server.get();
}

// A fresh temporary directory per test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lumo-db-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A data source of `backend` with its own database (SQLite file) or schema (PostgreSQL), and a
// lock time-out of `busy_s` seconds; fails the test when PostgreSQL cannot be started.
inline DataSource testSource(const std::string& backend, const TempDir& dir,
                             const std::string& schema,
                             double busy_s = DataSourceOptions().busy_timeout_s) {
  ConnectionUrl url;
  DataSourceOptions options;
  options.backend = backend;
  options.data_directory = dir.path();
  options.busy_timeout_s = busy_s;
  url.database = "lumo";
  url.schema = schema;
  if (backend == "postgresql") {
    std::string why;
    PostgresServer* pg = sharedPostgres(&why);
    if (pg == nullptr) ADD_FAILURE() << why;
    url.host = "127.0.0.1";
    url.port = pg ? pg->portText() : "1";
    url.database = PostgresServer::kDatabase;
    options.user = PostgresServer::kUser;
    options.password = Secret(PostgresServer::kPassword);
  }
  return DataSource::resolve(url, options);
}

// A schema name unique to the running test.
inline std::string uniqueSchema() {
  static int n = 0;
  return "t" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

}  // namespace lumo::database::testing
