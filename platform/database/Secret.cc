/*
 * Resolves a database password from the first non-empty source name, in a fixed order: file path,
 * then environment variable name, then the inline value. A later source is never consulted once an
 * earlier one is named, even when that one fails.
 */
#include "platform/database/Secret.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lumo::database {

Secret resolvePassword(const std::string& inline_value, const std::string& env_var,
                       const std::string& file) {
  if (!file.empty()) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      throw std::runtime_error("password file '" + file + "' is not a readable regular file");
    }
    // A password file that others can read or write is refused: the secret would not be one.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      throw std::runtime_error("password file '" + file +
                               "' must be owned by this user and closed to group and others");
    }
    std::ifstream in(file);
    std::string line;
    // Only the first line of the file becomes the password; an empty file fails here.
    if (!in || !std::getline(in, line)) {
      throw std::runtime_error("password file '" + file + "' could not be read");
    }
    // Drops a trailing carriage return, so a file saved with CRLF line endings gives the same
    // secret as one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Secret(line);
  }
  if (!env_var.empty()) {
    const char* value = std::getenv(env_var.c_str());
    if (value == nullptr) {
      throw std::runtime_error("password variable '" + env_var + "' is not set");
    }
    return Secret(value);
  }
  // Reached only when both file and env_var are empty; an empty inline value is returned as it
  // stands.
  return Secret(inline_value);
}

}  // namespace lumo::database
