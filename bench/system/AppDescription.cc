// Reads app/lumo.yaml (name, dataDirectory, log, processingElements: [{name, libraries,
// operators: [{name, kind, constants}]}], streams: [{from, to}], a stream end being an operator
// name with an optional ".<port>") and writes it back changed. Anchors and aliases stay, so a
// change to a shared mapping (the database settings) reaches every operator that merges it.
#include "bench/system/AppDescription.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <set>
#include <stdexcept>

namespace lumobench {
namespace {

// The processing elements past the projected rows: the ETA chain, its publication and the
// journey-shape history that feeds its prediction.
const std::set<std::string> kEtaChain = {
    "bus-position",      "eta-timetable",    "eta-measured",  "eta-prediction",
    "eta-fusion",        "eta-filter",       "fused-out",     "forecast-db-sink",
    "kyv-denormalizer",  "kyv-db-sink",      "kyv-jms-sink",  "shape-history"};

// "siriHandler::RouteAnnotatedSiri.0" -> "siriHandler::RouteAnnotatedSiri".
std::string operatorOf(const std::string& end) {
  std::size_t dot = end.rfind('.');
  if (dot == std::string::npos || dot + 1 == end.size()) return end;
  for (std::size_t i = dot + 1; i < end.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(end[i]))) return end;
  }
  return end.substr(0, dot);
}

// Points one operator's database settings at the backend under test: its constants, or the
// mapping they merge (<<: *lumoDb), which every database operator shares.
void pointAtDatabase(YAML::Node constants, const DescriptionOptions& o) {
  // Assigning to a YAML::Node overwrites the node it refers to, so the mapping is chosen once.
  const bool merged = !constants["dbBackend"] && constants["<<"] && constants["<<"].IsMap();
  YAML::Node db = merged ? constants["<<"] : constants;
  if (!db["dbBackend"]) return;
  db["dbBackend"] = o.backend;
  if (o.backend != "postgresql") return;
  db["dbHost"] = "127.0.0.1";
  db["dbPort"] = std::to_string(o.db_port);
  db["dbPasswordEnv"] = o.db_password_env;
}

YAML::Node processingElement(YAML::Node root, const std::string& name) {
  for (YAML::Node pe : root["processingElements"]) {
    if (pe["name"].as<std::string>() == name) return pe;
  }
  throw std::runtime_error("app/lumo.yaml has no processing element " + name);
}

YAML::Node operatorIn(YAML::Node root, const std::string& pe, const std::string& name) {
  for (YAML::Node op : processingElement(root, pe)["operators"]) {
    if (op["name"].as<std::string>() == name) return op;
  }
  throw std::runtime_error("app/lumo.yaml has no operator " + name + " in " + pe);
}

}  // namespace

std::string appDescription(const std::string& app_yaml, const DescriptionOptions& o) {
  YAML::Node root = YAML::LoadFile(app_yaml);
  root["dataDirectory"] = "data";
  root["log"]["file"] = "lumo.log";
  processingElement(root, "siri-source")["operators"][0]["constants"]["port"] =
      std::to_string(o.plain_port);
  processingElement(root, "siri-source-gzip")["operators"][0]["constants"]["port"] =
      std::to_string(o.gzip_port);
  if (o.eta_update_interval_s) {
    operatorIn(root, "eta-fusion", "etaFused::EtaFused")["constants"]["etaUpdateInterval"] =
        std::to_string(*o.eta_update_interval_s);
  }
  if (o.beacon_period_s) {
    operatorIn(root, "eta-fusion", "etaFused::Trigger")["constants"]["period"] =
        std::to_string(*o.beacon_period_s);
  }

  YAML::Node kept_pes(YAML::NodeType::Sequence);
  std::set<std::string> dropped;
  for (YAML::Node pe : root["processingElements"]) {
    const bool drop =
        o.scope == Scope::kVehicleRoad && kEtaChain.count(pe["name"].as<std::string>()) > 0;
    for (YAML::Node op : pe["operators"]) {
      if (drop) {
        dropped.insert(op["name"].as<std::string>());
      } else if (op["constants"]) {
        pointAtDatabase(op["constants"], o);
      }
    }
    if (!drop) kept_pes.push_back(pe);
  }
  root["processingElements"] = kept_pes;

  YAML::Node kept_streams(YAML::NodeType::Sequence);
  for (YAML::Node s : root["streams"]) {
    if (dropped.count(operatorOf(s["from"].as<std::string>())) == 0 &&
        dropped.count(operatorOf(s["to"].as<std::string>())) == 0) {
      kept_streams.push_back(s);
    }
  }
  root["streams"] = kept_streams;

  YAML::Emitter out;
  out << root;
  if (!out.good()) throw std::runtime_error("cannot write the description: " + out.GetLastError());
  return std::string(out.c_str()) + "\n";
}

}  // namespace lumobench
