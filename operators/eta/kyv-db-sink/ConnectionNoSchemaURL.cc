#include "operators/eta/kyv-db-sink/ConnectionNoSchemaURL.h"

namespace com::orvik::qrl::pendar::lumo::main {

FLQ::rstring getConnectionNoSchemaURL(const FLQ::rstring& host_name, const FLQ::rstring& db_port,
                                      const FLQ::rstring& database) {
  return "jdbc:zenbase://" + host_name + ":" + db_port + "/" + database;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
