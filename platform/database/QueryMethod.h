// A query method: one SQL query whose placeholders take the listed attributes of the input record
// in order, and whose result rows become records of `output_type` on output port 0. Each attribute
// of the output record takes the result column of the same name (case ignored); a missing column
// is an error. The output type must be registered with the runtime (its processing element uses
// it) by the time the query runs.
//
// run() holds the whole result and emits it after its transaction committed; stream() emits each
// record as it is read, inside one read transaction. On PostgreSQL a streamed query without
// parameters is read through a cursor, kStreamBatchRows rows per round trip, so neither libpq
// nor the caller holds more than one batch; SQLite steps through its result row by row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/DaoMethod.h"

namespace lumo::database {

class QueryMethod final : public DaoMethod {
 public:
  static constexpr int kStreamBatchRows = 2000;

  QueryMethod(std::string sql, std::vector<std::string> parameters, std::string output_type);
  bool batched() const override { return false; }
  // Throws std::runtime_error for an unregistered output type or a missing column.
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override;
  void stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override;

 private:
  using Take = std::function<void(std::unique_ptr<FLQ::Tuple>)>;
  // Reads the result of `sql` (with the method's parameters bound when `bind`) inside the caller's
  // transaction and hands each record to `take`; returns the number of rows read.
  std::size_t read(soci::session& session, const std::string& sql, const FLQ::Tuple* input,
                   bool bind, const Take& take) const;
  const FLQ::TupleDescriptor& outputType() const;

  std::string sql_;
  std::vector<std::string> parameters_;
  std::string output_type_;
};

}  // namespace lumo::database
