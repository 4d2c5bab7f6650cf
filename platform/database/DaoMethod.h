// A data-access method: the statements behind one `daoClassName`/`daoMethodName` pair.
//
// Two forms, used by the database operators as follows:
//  - a batch method (batched() true) writes whole groups of input records; JDBCPersist calls
//    write() with up to its batch size of records inside one open transaction;
//  - a query method runs once per input record (JDBCExecutor, and JDBCPersist for a method with
//    output) or once without input (JDBCSource) and hands each result record, with the output
//    port it belongs to, to `emit`, in result order, after its own transaction has committed.
// Methods hold no connection and no mutable state, so one object serves every operator and
// thread; what a method prepares for reuse it keeps on the Connection. Failures are
// soci::soci_error (database) or UnsupportedValue (a record that has no column form).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/runtime/Tuple.h"

namespace soci {
class session;
}

namespace lumo::database {

class Connection;

using Emit = std::function<void(const FLQ::Tuple& record, FLQ::uint32 port)>;

class DaoMethod {
 public:
  virtual ~DaoMethod() = default;
  virtual bool batched() const = 0;
  // Batch methods: writes `rows` in the caller's transaction.
  virtual void write(Connection& connection, std::span<const FLQ::Tuple* const> rows) const;
  // Batch methods: the table each record becomes a row of, for what a writer reports; "" when
  // the method names none.
  virtual std::string table() const { return ""; }
  // Query methods: runs with `input` (nullptr for a source) and emits the results. Runs its own
  // transaction and emits only after it committed, so a retried call emits nothing twice.
  virtual void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const;
  // Query methods, streamed: emits each result record as it is read, before the query has ended,
  // so a failure can come after some records went out and a caller must not simply retry. For
  // sources whose result is too large to hold. By default the same as run().
  virtual void stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const {
    run(session, input, emit);
  }
  // Query methods with one output per input: the record that stands for `input` when the operator
  // gives it up (database refused or unreachable), and in `port` its output port; nullptr (the
  // default) when the method names none.
  virtual std::unique_ptr<FLQ::Tuple> failureRecord(const FLQ::Tuple& input,
                                                    FLQ::uint32& port) const {
    (void)input, (void)port;
    return nullptr;
  }
  // Query methods of work that lumo does again at each start (the day's refresh, which its
  // scheduler fires at every start): that work's name, for a record the operator gives up at a
  // stop, which is then no loss; "" (the default) when a record given up is lost.
  virtual std::string redoneAtNextStart() const { return ""; }
};

}  // namespace lumo::database
