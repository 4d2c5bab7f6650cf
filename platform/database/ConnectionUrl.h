// The parts of a database connection URL "jdbc:zenbase://" host ":" port "/" database
// [":currentSchema=" schema ";"], as the database operators receive it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo::database {

struct ConnectionUrl {
  std::string host;
  std::string port;
  std::string database;
  // Empty for the schema-less form, and when the URL names an empty schema.
  std::string schema;

  // Splits `url`. The host is everything between "//" and the last ':' before the first '/' after
  // it, so a numeric IPv6 host keeps its colons; the schema runs from the last ":currentSchema=" to
  // the closing ';'. Returns nothing when the prefix, the ':' before the port or the '/' is
  // missing, or when a schema property does not end in ';'. Never echoes the URL in an error of its
  // own.
  static std::optional<ConnectionUrl> parse(std::string_view url);
};

}  // namespace lumo::database
