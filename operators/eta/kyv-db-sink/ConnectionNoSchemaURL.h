// The connection URL of the operations-center database without a schema: KyvDBSink's URL when a
// description of the older form (kyvDb* settings, no dbSchema) names none.
#pragma once

#include "platform/runtime/Types.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Returns "jdbc:zenbase://" host_name ":" db_port "/" database, and nothing after the database.
// The arguments are copied byte for byte: nothing is checked, trimmed or escaped, so empty
// arguments leave empty fields. Pure and re-entrant; throws nothing of its own.
FLQ::rstring getConnectionNoSchemaURL(const FLQ::rstring& host_name, const FLQ::rstring& db_port,
                                      const FLQ::rstring& database);

}  // namespace com::orvik::qrl::pendar::lumo::main
