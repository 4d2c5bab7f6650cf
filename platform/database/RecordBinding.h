// Moves record attributes into bound statement values and result columns into record attributes.
//
// Value forms in the database: integers and booleans as 64-bit integers (booleans 0/1), float32
// and float64 as double precision, rstring and ustring as text (UTF-8), timestamps as 64-bit
// nanoseconds since the epoch (the machine id is not stored). Lists, maps, blobs and nested
// records have no column form; binding one throws UnsupportedValue.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>

#include "platform/runtime/Tuple.h"

namespace soci {
class statement;
class row;
}  // namespace soci

namespace lumo::database {

class UnsupportedValue : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Storage for the values bound to one statement; it must outlive the statement's execution.
class BoundValues {
 public:
  // Copies the attribute into this storage and binds it to the statement's next placeholder.
  void bind(soci::statement& st, const FLQ::ConstValueHandle& value, const std::string& name);

 private:
  std::deque<long long> integers_;
  std::deque<double> reals_;
  std::deque<std::string> texts_;
};

// Writes column `column` of `row` into the attribute `target`. Converts between the stored forms
// above; a NULL leaves the attribute's default. Throws UnsupportedValue when the column's value
// does not fit the attribute's type.
void readColumn(const soci::row& row, std::size_t column, const FLQ::ValueHandle& target,
                const std::string& name);

}  // namespace lumo::database
