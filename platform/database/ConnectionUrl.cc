/*
 * Splits a connection URL into host, port, database and optional schema by where its separators
 * fall, returning nothing rather than partial parts when a required separator is missing.
 */
#include "platform/database/ConnectionUrl.h"

namespace lumo::database {
namespace {
constexpr std::string_view kPrefix = "jdbc:zenbase://";
constexpr std::string_view kSchema = ":currentSchema=";
}  // namespace

std::optional<ConnectionUrl> ConnectionUrl::parse(std::string_view url) {
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = url.substr(kPrefix.size());
  ConnectionUrl out;
  // The last marker wins; "…:currentSchema=app;" gives schema "app", and "…:currentSchema=;" gives
  // an empty schema.
  if (std::size_t at = rest.rfind(kSchema); at != std::string_view::npos) {
    std::string_view schema = rest.substr(at + kSchema.size());
    if (schema.empty() || schema.back() != ';') return std::nullopt;
    out.schema = std::string(schema.substr(0, schema.size() - 1));
    rest = rest.substr(0, at);
  }
  // The host may hold ':' (IPv6) but no '/', so the first '/' ends host and port.
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  out.host = std::string(authority.substr(0, colon));
  // The port is taken as written: it is not checked to be numeric and may be empty.
  out.port = std::string(authority.substr(colon + 1));
  out.database = std::string(rest.substr(slash + 1));
  return out;
}

}  // namespace lumo::database
