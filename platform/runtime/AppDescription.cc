#include "platform/runtime/AppDescription.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/runtime/AliasExpansion.h"
#include "platform/runtime/NearestName.h"
#include "platform/runtime/Ustring.h"

namespace FLQ {
namespace {

// What is wrong and on which line; the caller adds the file.
struct Refusal {
  int line;
  std::string what;
};

[[noreturn]] void fail(const YAML::Node& node, const std::string& what) {
  throw Refusal{node.Mark().line + 1, what};
}

// "; did you mean 'D'?" for a near name, else every name there is.
std::string knownNames(const std::string& name, const std::vector<std::string>& known,
                       const std::string& label) {
  const std::string hint = didYouMean(name, {known.begin(), known.end()});
  if (!hint.empty()) return hint;
  std::string list = "; " + label + ":";
  const char* separator = " ";
  for (const std::string& k : known) {
    list += separator + k;
    separator = ", ";
  }
  return list;
}

std::string scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) fail(node, what + " must be a single value");
  return node.as<std::string>();
}

int levelOf(const YAML::Node& node, const std::vector<std::string>& names) {
  std::string text = scalar(node, "a level");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<int>(i);
  }
  fail(node, "unknown level '" + text + "'" + knownNames(text, names, "the levels are"));
}

// `inputs` or `outputs`: a whole number up to kMaxPorts, in decimal digits (YAML's own reading of
// a number would take 010 for 8 and 0x10 for 16).
uint32 portCount(const YAML::Node& node, const std::string& key) {
  const std::string text = scalar(node, key);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    fail(node, "a port count must be a whole number in decimal digits, not '" + text + "'");
  }
  const std::size_t significant = std::min(text.find_first_not_of('0'), text.size() - 1);
  const std::string digits = text.substr(significant);
  if (digits.size() > 9 || std::stoul(digits) > kMaxPorts) {
    fail(node, key + " is " + digits + ", more ports than an operator may have (at most " +
                   std::to_string(kMaxPorts) + ")");
  }
  return static_cast<uint32>(std::stoul(digits));
}

// "name" or "name.N": the port is the number after the last dot.
PortRef portRef(const YAML::Node& node) {
  std::string text = scalar(node, "a stream end");
  PortRef ref{text, 0};
  auto dot = text.rfind('.');
  if (dot != std::string::npos) {
    std::string digits = text.substr(dot + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      fail(node, "stream end '" + text + "' must be operator or operator.port");
    }
    ref.op = text.substr(0, dot);
    const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - significant > 4 || std::stoul(digits) >= kMaxPorts) {
      fail(node, "stream end '" + text + "' names port " + digits.substr(significant) +
                     "; an operator has at most " + std::to_string(kMaxPorts) + " ports (0 to " +
                     std::to_string(kMaxPorts - 1) + ")");
    }
    ref.port = static_cast<uint32>(std::stoul(digits));
  }
  return ref;
}

// Keys of one mapping, each once: the node API would give the first of two and a loop over the
// entries the last, so a key written twice is refused naming both lines.
class KeysSeen {
 public:
  void add(const YAML::Node& key_node, const std::string& key) {
    const int line = key_node.Mark().line + 1;
    const auto [seen, added] = lines_.emplace(key, line);
    if (!added) {
      fail(key_node, "key '" + key + "' is given twice in one mapping, " +
                         (seen->second == line ? "both on line " + std::to_string(line)
                                               : "at lines " + std::to_string(seen->second) +
                                                     " and " + std::to_string(line)));
    }
  }

 private:
  std::map<std::string, int> lines_;
};

void checkKeys(const YAML::Node& map, const std::vector<std::string>& allowed) {
  if (!map.IsMap()) fail(map, "expected a mapping");
  KeysSeen seen;
  for (const auto& kv : map) {
    std::string key = kv.first.as<std::string>();
    seen.add(kv.first, key);
    bool known = false;
    for (const auto& a : allowed) known = known || a == key;
    if (!known) {
      fail(kv.first, "unknown key '" + key + "'" + knownNames(key, allowed, "the keys here are"));
    }
  }
}

// The constants of one mapping into `op`, where none is set yet. Its own entries come first, then
// those of the mappings its merge key "<<" names (one mapping or a list of them, earlier ones
// first, each with its own merge keys), so a block shared through an anchor (the database
// settings of every database operator) is written once and an operator's own entry overrides it.
// A constant's line is where its value is written, in the shared block for a merged one.
// `outer` holds the mappings being merged into, to refuse one that merges itself (endless).
void addConstants(const YAML::Node& map, OperatorDescription& op, std::vector<YAML::Node>& outer) {
  if (!map.IsMap()) fail(map, "constants must be a mapping of name to value");
  for (const YAML::Node& o : outer) {
    if (o.is(map)) fail(map, "a mapping merged into itself");
  }
  std::vector<YAML::Node> merged;
  std::map<std::string, std::pair<std::string, int>> own;
  KeysSeen seen;
  for (const auto& kv : map) {
    const std::string name = kv.first.as<std::string>();
    seen.add(kv.first, name);
    if (name != "<<") {
      own[name] = {scalar(kv.second, "a constant"), kv.first.Mark().line + 1};
    } else if (kv.second.IsSequence()) {
      for (const auto& m : kv.second) merged.push_back(m);
    } else {
      merged.push_back(kv.second);
    }
  }
  for (const auto& [name, value] : own) {
    if (op.constants.emplace(name, value.first).second) op.constant_lines[name] = value.second;
  }
  outer.push_back(map);
  for (const YAML::Node& m : merged) {
    if (!m.IsMap()) fail(m, "the merge key << must name a mapping or a list of mappings");
    addConstants(m, op, outer);
  }
  outer.pop_back();
}

OperatorDescription readOperator(const YAML::Node& node) {
  checkKeys(node, {"name", "kind", "constants", "inputs", "outputs"});
  OperatorDescription op;
  op.line = node.Mark().line + 1;
  if (!node["name"]) fail(node, "operator without a name");
  if (!node["kind"]) fail(node, "operator without a kind");
  op.name = scalar(node["name"], "name");
  op.kind = scalar(node["kind"], "kind");
  if (const YAML::Node c = node["constants"]) {
    std::vector<YAML::Node> outer;
    addConstants(c, op, outer);
  }
  if (node["inputs"]) op.inputs = portCount(node["inputs"], "inputs");
  if (node["outputs"]) op.outputs = portCount(node["outputs"], "outputs");
  return op;
}

// Seconds, 0 or more, in decimal; a text, a negative or an endless number is refused.
double intervalSeconds(const YAML::Node& node) {
  const std::string text = scalar(node, "metricsIntervalSeconds");
  double seconds = -1;
  // Decimal only: from_chars takes no hexadecimal form, where stod would read 0x10 as 16.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0) {
    const std::string what = "metricsIntervalSeconds must be a number of seconds, 0 or more";
    fail(node, what + " (0: only at shutdown), not '" + text + "'");
  }
  return seconds;
}

AppDescription read(const YAML::Node& root) {
  AppDescription app;
  if (root.IsNull()) throw Refusal{1, "the description is empty"};
  if (!root.IsMap()) throw Refusal{1, "the description must be a mapping"};
  checkKeys(root, {"name", "dataDirectory", "log", "metricsIntervalSeconds", "processingElements",
                   "streams"});
  if (root["name"]) app.name = scalar(root["name"], "name");
  if (root["dataDirectory"]) app.data_directory = scalar(root["dataDirectory"], "dataDirectory");
  if (root["metricsIntervalSeconds"]) {
    app.metrics_interval_s = intervalSeconds(root["metricsIntervalSeconds"]);
  }
  if (const YAML::Node log = root["log"]) {
    checkKeys(log, {"file", "level", "trace"});
    if (log["file"]) app.log_file = scalar(log["file"], "file");
    if (log["level"]) app.log_level = levelOf(log["level"], {"error", "info", "debug", "trace"});
    if (log["trace"]) {
      app.trace_level = levelOf(log["trace"], {"off", "error", "warn", "info", "debug", "trace"});
    }
  }
  const YAML::Node pes = root["processingElements"];
  if (!pes || !pes.IsSequence()) fail(root, "processingElements must be a list");
  for (const auto& pe_node : pes) {
    checkKeys(pe_node, {"name", "libraries", "operators"});
    ProcessingElementDescription pe;
    pe.line = pe_node.Mark().line + 1;
    if (!pe_node["name"]) fail(pe_node, "processing element without a name");
    pe.name = scalar(pe_node["name"], "name");
    if (const YAML::Node libs = pe_node["libraries"]) {
      if (!libs.IsSequence()) fail(libs, "libraries must be a list");
      for (const auto& l : libs) pe.libraries.push_back(scalar(l, "a library"));
    }
    const YAML::Node ops = pe_node["operators"];
    if (!ops || !ops.IsSequence()) fail(pe_node, "operators must be a list");
    for (const auto& o : ops) pe.operators.push_back(readOperator(o));
    app.processing_elements.push_back(std::move(pe));
  }
  if (const YAML::Node streams = root["streams"]) {
    if (!streams.IsSequence()) fail(streams, "streams must be a list");
    for (const auto& s : streams) {
      checkKeys(s, {"from", "to"});
      if (!s["from"] || !s["to"]) fail(s, "a stream needs from and to");
      app.streams.push_back({portRef(s["from"]), portRef(s["to"]), s.Mark().line + 1});
    }
  }
  return app;
}

// A description that is not UTF-8 (a file saved as Latin-1) is refused at its first byte that is
// no part of a character: read on, its bytes would pass into names, paths and log lines.
void refuseNonUtf8(const std::string& yaml_text) {
  const std::size_t bad = ustring::validUTF8Prefix(yaml_text);
  if (bad == yaml_text.size()) return;
  const std::size_t newline = bad == 0 ? std::string::npos : yaml_text.rfind('\n', bad - 1);
  const std::size_t column = newline == std::string::npos ? bad + 1 : bad - newline;  // in bytes
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(yaml_text[bad]));
  throw Refusal{static_cast<int>(std::count(yaml_text.begin(), yaml_text.begin() + bad, '\n')) + 1,
                "the description is not UTF-8: byte " + std::string(byte) + " at column " +
                    std::to_string(column) +
                    " is no part of a UTF-8 character (save the file as UTF-8)"};
}

AppDescription parse(const std::string& yaml_text, const std::string& file) {
  AppDescription located;  // only its file, for the messages of a refusal
  located.file = file;
  try {
    refuseNonUtf8(yaml_text);
    if (const auto excess = aliasExpansionExcess(yaml_text, kMaxAliasNodes)) {
      throw Refusal{excess->line,
                    "the description's aliases (anchors and merge keys) expand to more than " +
                        std::to_string(kMaxAliasNodes) + " nodes (" +
                        std::to_string(excess->nodes_before) +
                        " before this one); share less through them"};
    }
    AppDescription app = read(YAML::Load(yaml_text));
    app.file = file;
    return app;
  } catch (const YAML::Exception& e) {
    throw AppDescriptionError(located.where(e.mark.line + 1) + ": " + e.msg);
  } catch (const Refusal& r) {
    throw AppDescriptionError(located.where(r.line) + ": " + r.what);
  }
}

// The whole file; the system's reason when it cannot be read.
std::string readAll(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw AppDescriptionError(path + ": is a directory, not an application description");
  }
  const std::string cannot = path + ": cannot read the application description: ";
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) throw AppDescriptionError(cannot + std::strerror(errno));
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  std::fclose(in);
  if (failed) throw AppDescriptionError(cannot + std::strerror(error));
  return text;
}

}  // namespace

std::string AppDescription::where(int line) const {
  return (file.empty() ? "line " : file + ":") + std::to_string(line);
}

AppDescription parseAppDescription(const std::string& yaml_text) { return parse(yaml_text, ""); }

AppDescription loadAppDescription(const std::string& path) {
  AppDescription app = parse(readAll(path), path);
  namespace fs = std::filesystem;
  fs::path base = fs::path(path).parent_path();
  if (fs::path(app.data_directory).is_relative())
    app.data_directory = (base / app.data_directory).lexically_normal();
  if (!app.log_file.empty() && fs::path(app.log_file).is_relative())
    app.log_file = (base / app.log_file).lexically_normal();
  return app;
}

}  // namespace FLQ
