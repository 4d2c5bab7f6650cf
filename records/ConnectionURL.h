// The JDBC connection URL of the Java-hosted database operators.
#pragma once

#include "platform/runtime/Types.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Returns "jdbc:zenbase://" host_name ":" db_port "/" database ":currentSchema=" db_schema ";".
// The arguments are copied byte for byte: nothing is checked, trimmed, quoted or escaped, so empty
// arguments leave empty fields. Pure and re-entrant; throws nothing of its own.
FLQ::rstring getConnectionURL(const FLQ::rstring& host_name, const FLQ::rstring& db_port,
                              const FLQ::rstring& database, const FLQ::rstring& db_schema);

}  // namespace com::orvik::qrl::pendar::lumo::main
