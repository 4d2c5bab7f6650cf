// The vehicle-activity persist operator on the tests' throwaway PostgreSQL server, in `schema`.
#pragma once

#include <string>

#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {

inline testing::HarnessOptions postgresSinkOptions(const lumo::database::testing::PostgresServer& pg,
                                                   const std::string& schema,
                                                   const lumo::database::testing::TempDir& dir) {
  using lumo::database::testing::PostgresServer;
  return {.name = "siriSink::siriDBSink",
          .constants = {{"dbHost", "127.0.0.1"},
                        {"dbPort", pg.portText()},
                        {"dbName", "lumo"},
                        {"dbSchema", schema},
                        {"dbUser", PostgresServer::kUser},
                        {"dbPassword", PostgresServer::kPassword},
                        {"dbPoolMaxSize", "2"},
                        {"dbDaoClass", "VehicleActivityDAO"},
                        {"dbDaoMethod", "insert"},
                        {"serialize", "false"},
                        {"dbBackend", "postgresql"}},
          .inputs = 1,
          .outputs = 0,
          .dataDirectory = dir.path()};
}

}  // namespace FLQ::JNI
