// The application description: processing elements, their operators with kind and runtime
// constants, the streams between ports, log and trace levels, and the data directory.
// docs/application-description.md gives the YAML form that loadAppDescription reads.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

// The most input or output ports an operator may have, and so the highest port index a stream end
// may name plus one: each port costs the runtime memory when the operator is built, and no kind
// has more than a dozen.
inline constexpr uint32 kMaxPorts = 1024;
// The most nodes a description's aliases (anchors, merge keys) may expand to, over the whole
// description: a description of thousands of operators sharing a mapping stays far below it, and
// reading it costs well under a second (AliasExpansion.h).
inline constexpr std::size_t kMaxAliasNodes = 100000;

struct OperatorDescription {
  std::string name;
  std::string kind;
  std::map<std::string, std::string> constants;
  std::map<std::string, int> constant_lines;  // line of each constant's name, for messages
  // Port counts; when absent, one more than the highest port index the streams use.
  std::optional<uint32> inputs;
  std::optional<uint32> outputs;
  int line = 0;  // line in the description file, for messages
};

struct ProcessingElementDescription {
  std::string name;
  // Processing-element libraries to load, by deliverable name (liblumo-pe-<name>.so).
  std::vector<std::string> libraries;
  std::vector<OperatorDescription> operators;
  int line = 0;
};

struct PortRef {
  std::string op;
  uint32 port = 0;
};

struct StreamDescription {
  PortRef from;
  PortRef to;
  int line = 0;
};

struct AppDescription {
  std::string file;  // the file it was read from; empty when read from text
  std::string name = "lumo";
  std::string data_directory = ".";
  std::string log_file;       // empty: standard error
  int log_level = 1;          // 0 error, 1 info, 2 debug, 3 trace
  int trace_level = 1;        // 0 off, 1 error, 2 warn, 3 info, 4 debug, 5 trace
  // How often every operator's metrics go to the log while running, on the runtime clock; 0: only
  // at shutdown (they always go there then).
  double metrics_interval_s = 300;
  std::vector<ProcessingElementDescription> processing_elements;
  std::vector<StreamDescription> streams;

  // Where line `line` of the description is, for messages: "FILE:LINE", or "line LINE" for a
  // description read from text.
  std::string where(int line) const;
};

// Thrown for a description that cannot be read or makes no sense. Every text has one form,
// "FILE:LINE: what" (AppDescription::where), ending with the nearest known name when a name was
// not known ("; did you mean 'streams'?"); a file that cannot be read at all gives
// "FILE: why" (the system's reason, or that it is a directory).
class AppDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a description file. Relative paths in it (data directory, log file) are taken relative to
// the file's folder; `file` is `path`.
AppDescription loadAppDescription(const std::string& path);
// Reads a description from text; relative paths stay as written.
AppDescription parseAppDescription(const std::string& yaml_text);

}  // namespace FLQ
