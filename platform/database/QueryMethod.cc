#include "platform/database/QueryMethod.h"

#include <soci/soci.h>
#include <strings.h>

#include <memory>
#include <stdexcept>

#include "platform/database/RecordBinding.h"

namespace lumo::database {

QueryMethod::QueryMethod(std::string sql, std::vector<std::string> parameters,
                         std::string output_type)
    : sql_(std::move(sql)),
      parameters_(std::move(parameters)),
      output_type_(std::move(output_type)) {}

void QueryMethod::run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const {
  const FLQ::TupleDescriptor* type = FLQ::TupleRegistry::instance().find(output_type_);
  if (type == nullptr) {
    throw std::runtime_error("output record type " + output_type_ + " is not registered");
  }
  if (!parameters_.empty() && input == nullptr) {
    throw std::logic_error("query with parameters run without an input record");
  }
  std::vector<std::unique_ptr<FLQ::Tuple>> results;
  {
    soci::transaction tx(session);
    soci::row row;
    soci::statement st(session);
    BoundValues values;
    for (const std::string& p : parameters_) values.bind(st, input->getAttributeValue(p), p);
    st.exchange(soci::into(row));
    st.alloc();
    st.prepare(sql_);
    st.define_and_bind();
    std::vector<int> column_of;
    if (st.execute(true)) {
      do {
        if (column_of.empty()) {
          for (std::size_t a = 0; a < type->getNumberOfAttributes(); ++a) {
            const std::string& name = type->getAttributeName(a);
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
        auto record = type->create();
        for (std::size_t a = 0; a < column_of.size(); ++a) {
          readColumn(row, column_of[a], record->getAttributeValue(a), type->getAttributeName(a));
        }
        results.push_back(std::move(record));
      } while (st.fetch());
    }
    tx.commit();
  }
  for (const auto& r : results) emit(*r, 0);
}

}  // namespace lumo::database
