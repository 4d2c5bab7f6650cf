// The application description: processing elements, their operators with kind and runtime
// constants, the streams between ports, log and trace levels, and the data directory.
// docs/application-description.md gives the YAML form that loadAppDescription reads.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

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
  std::string name = "lumo";
  std::string data_directory = ".";
  std::string log_file;       // empty: standard error
  int log_level = 1;          // 0 error, 1 info, 2 debug, 3 trace
  int trace_level = 1;        // 0 off, 1 error, 2 warn, 3 info, 4 debug, 5 trace
  std::vector<ProcessingElementDescription> processing_elements;
  std::vector<StreamDescription> streams;
};

// Thrown for a description that cannot be read or makes no sense; the text names the line.
class AppDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a description file. Relative paths in it (data directory, log file) are taken relative to
// the file's folder.
AppDescription loadAppDescription(const std::string& path);
// Reads a description from text; relative paths stay as written.
AppDescription parseAppDescription(const std::string& yaml_text);

}  // namespace FLQ
