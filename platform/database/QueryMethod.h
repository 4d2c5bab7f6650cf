// A query method: one SQL query whose placeholders take the listed attributes of the input record
// in order, and whose result rows become records of `output_type` on output port 0. Each attribute
// of the output record takes the result column of the same name (case ignored); a missing column
// is an error. The output type must be registered with the runtime (its processing element uses
// it) by the time the query runs.
#pragma once

#include <string>
#include <vector>

#include "platform/database/DaoMethod.h"

namespace lumo::database {

class QueryMethod final : public DaoMethod {
 public:
  QueryMethod(std::string sql, std::vector<std::string> parameters, std::string output_type);
  bool batched() const override { return false; }
  // Throws std::runtime_error for an unregistered output type or a missing column.
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override;

 private:
  std::string sql_;
  std::vector<std::string> parameters_;
  std::string output_type_;
};

}  // namespace lumo::database
