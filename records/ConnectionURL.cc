#include "records/ConnectionURL.h"

namespace com::orvik::qrl::pendar::lumo::main {

FLQ::rstring getConnectionURL(const FLQ::rstring& host_name, const FLQ::rstring& db_port,
                              const FLQ::rstring& database, const FLQ::rstring& db_schema) {
  return "jdbc:zenbase://" + host_name + ":" + db_port + "/" + database +
         ":currentSchema=" + db_schema + ";";
}

}  // namespace com::orvik::qrl::pendar::lumo::main
