/*
 * Runs one SQL query with input attributes bound to its placeholders and turns each result row
 * into a record of the registered output type. read() binds, matches columns to attributes by
 * name, converts and hands over each record; run() collects them all and emits after the commit,
 * while stream() emits each one as it is read.
 */
#include "platform/database/QueryMethod.h"

#include <soci/soci.h>
#include <strings.h>

#include <stdexcept>

#include "platform/database/RecordBinding.h"

namespace lumo::database {

QueryMethod::QueryMethod(std::string sql, std::vector<std::string> parameters,
                         std::string output_type)
    : sql_(std::move(sql)),
      parameters_(std::move(parameters)),
      output_type_(std::move(output_type)) {}

// The type is looked up again on every read, so a type registered after construction is still
// found.
const FLQ::TupleDescriptor& QueryMethod::outputType() const {
  const FLQ::TupleDescriptor* type = FLQ::TupleRegistry::instance().find(output_type_);
  if (type == nullptr) {
    throw std::runtime_error("output record type " + output_type_ + " is not registered");
  }
  return *type;
}

std::size_t QueryMethod::read(soci::session& session, const std::string& sql,
                              const FLQ::Tuple* input, bool bind, const Take& take) const {
  const FLQ::TupleDescriptor& type = outputType();
  // A query without parameters may run with a null input; one with parameters needs a record.
  if (bind && !parameters_.empty() && input == nullptr) {
    throw std::logic_error("query with parameters run without an input record");
  }
  soci::row row;
  soci::statement st(session);
  BoundValues values;
  if (bind) {
    for (const std::string& p : parameters_) values.bind(st, input->getAttributeValue(p), p);
  }
  st.exchange(soci::into(row));
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  std::vector<int> column_of;
  std::size_t rows = 0;
  // execute(true) also fetches the first row; false means an empty result, and take is never
  // called.
  if (!st.execute(true)) return 0;
  do {
    // Columns are matched once, on the first row, and reused for the rest. The first column whose
    // name equals the attribute's, case ignored, wins: attribute "userId" takes column "USERID".
    if (column_of.empty()) {
      for (std::size_t a = 0; a < type.getNumberOfAttributes(); ++a) {
        const std::string& name = type.getAttributeName(a);
        int found = -1;
        for (std::size_t c = 0; c < row.size() && found < 0; ++c) {
          if (::strcasecmp(row.get_properties(c).get_name().c_str(), name.c_str()) == 0) {
            found = static_cast<int>(c);
          }
        }
        if (found < 0) throw std::runtime_error("query result has no column " + name);
        column_of.push_back(found);
      }
    }
    auto record = type.create();
    for (std::size_t a = 0; a < column_of.size(); ++a) {
      readColumn(row, column_of[a], record->getAttributeValue(a), type.getAttributeName(a));
    }
    ++rows;
    take(std::move(record));
  } while (st.fetch());
  return rows;
}

void QueryMethod::run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const {
  std::vector<std::unique_ptr<FLQ::Tuple>> results;
  {
    soci::transaction tx(session);
    read(session, sql_, input, true,
         [&results](std::unique_ptr<FLQ::Tuple> r) { results.push_back(std::move(r)); });
    tx.commit();
  }
  for (const auto& r : results) emit(*r, 0);
}

void QueryMethod::stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const {
  const Take pass = [&emit](std::unique_ptr<FLQ::Tuple> r) { emit(*r, 0); };
  soci::transaction tx(session);
  // libpq takes a whole result into memory; a cursor cuts it into batches. DECLARE takes no
  // parameters as a prepared statement, so a query with parameters is read whole.
  if (session.get_backend_name() == "postgresql" && parameters_.empty()) {
    session << "DECLARE lumo_stream NO SCROLL CURSOR FOR " + sql_;
    const std::string fetch =
        "FETCH FORWARD " + std::to_string(kStreamBatchRows) + " FROM lumo_stream";
    // Each FETCH runs with nothing bound and reads at most kStreamBatchRows rows; the loop ends at
    // the first empty batch.
    while (read(session, fetch, nullptr, false, pass) > 0) {
    }
    session << "CLOSE lumo_stream";
  } else {
    read(session, sql_, input, true, pass);
  }
  tx.commit();
}

}  // namespace lumo::database
