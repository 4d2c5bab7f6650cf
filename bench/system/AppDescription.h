// The application descriptions the system benchmark runs, derived from app/lumo.yaml so that the
// benchmark always measures the deployed description: its sources moved to free ports, its data
// directory and log into the run's scratch folder, and its database operators pointed at the
// backend under test.
#pragma once

#include <optional>
#include <string>

namespace lumobench {

enum class Scope {
  kWholeApplication,  // every processing element, both database sinks, the JMS sink
  kVehicleRoad,       // sources to vehicle-activity and projected rows (and the shape builder
                      // that publishes the shapes the projection needs); nothing of the ETA chain
};

struct DescriptionOptions {
  Scope scope = Scope::kWholeApplication;
  int plain_port = 0;  // siriHandler::SiriSrc1
  int gzip_port = 0;   // siriHandler::SiriSrc2
  // "sqlite" (a file under the scratch data directory) or "postgresql" (a server on 127.0.0.1).
  std::string backend = "sqlite";
  int db_port = 0;  // postgresql only
  // Name of the environment variable holding the PostgreSQL password (the description never
  // holds it).
  std::string db_password_env;
  // Overrides etaFused::EtaFused's etaUpdateInterval (seconds; 0 = per position).
  std::optional<int> eta_update_interval_s;
  // Overrides the period of etaFused::Trigger, the Beacon that has the fusion recompute every
  // vehicle (seconds).
  std::optional<int> beacon_period_s;
};

// app/lumo.yaml (read from `app_yaml`) changed as above, as YAML text. The data directory is
// "data" and the log "lumo.log", both beside the written description. The JMS sink reads
// data/jms.yaml (connection "kyv", access "routing"), which the caller writes. Throws
// std::runtime_error when app/lumo.yaml no longer has a processing element or setting it relies on.
std::string appDescription(const std::string& app_yaml, const DescriptionOptions& options);

}  // namespace lumobench
