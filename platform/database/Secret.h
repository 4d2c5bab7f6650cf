// A secret text (a database password). It has no text form: nothing that prints, logs or lists a
// Secret can show its value; only reveal() hands it to the driver.
#pragma once

#include <string>

namespace lumo::database {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  // What listings show in its place.
  static constexpr const char* kRedacted = "********";

 private:
  std::string value_;
};

// Where a password comes from, in this order of preference: the file named by `file` (which must
// be a regular file owned by the effective user and readable by nobody else; its first line is the
// password), the environment variable named by `env_var`, then `inline_value`. Empty names are
// skipped. A named file or variable that is missing or unsafe throws std::runtime_error whose text
// names the file or variable, never a value.
Secret resolvePassword(const std::string& inline_value, const std::string& env_var,
                       const std::string& file);

}  // namespace lumo::database
