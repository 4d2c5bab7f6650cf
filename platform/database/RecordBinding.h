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
#include <string_view>
#include <vector>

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

// One attribute value in its column form: an integer, a real or a text (UTF-8, pointing into the
// record it was read from).
struct ColumnValue {
  enum class Form { kInteger, kReal, kText };
  Form form = Form::kInteger;
  long long integer = 0;
  double real = 0;
  std::string_view text;
};

// The listed attributes of records in their column forms, by position. Names are looked up once
// per record type, not once per value, so a batch of one type costs one lookup per attribute.
// One thread at a time.
class BoundColumns {
 public:
  explicit BoundColumns(std::vector<std::string> attributes);
  std::size_t size() const { return attributes_.size(); }
  // Column `column` of `row`. Throws FLQRuntimeInvalidArgumentException when the record lacks the
  // attribute, UnsupportedValue when the attribute's type has no column form.
  ColumnValue value(const FLQ::Tuple& row, std::size_t column) {
    if (&row.getDescriptor() != descriptor_) resolve(row);
    return valueOf(row, column);
  }
  // Calls `each(column, value)` for every column of `row` in order; throws as value() does.
  template <class Each>
  void forEach(const FLQ::Tuple& row, Each&& each) {
    if (&row.getDescriptor() != descriptor_) resolve(row);
    for (std::size_t c = 0; c < attributes_.size(); ++c) each(c, valueOf(row, c));
  }

 private:
  enum class Kind {
    kRstring,
    kUstring,
    kFloat64,
    kFloat32,
    kTimestamp,
    kBoolean,
    kInt64,
    kInt32,
    kInt16,
    kInt8,
    kUint64,
    kUint32,
    kUint16,
    kUint8
  };
  // Throws UnsupportedValue for a type without column form.
  static Kind kindOf(const FLQ::ValueType& t, const std::string& name);
  void resolve(const FLQ::Tuple& row);
  ColumnValue valueOf(const FLQ::Tuple& row, std::size_t column) const;

  std::vector<std::string> attributes_;
  const FLQ::TupleDescriptor* descriptor_ = nullptr;
  std::vector<std::size_t> index_;
  std::vector<Kind> kind_;
};

// Writes column `column` of `row` into the attribute `target`. Converts between the stored forms
// above; a NULL leaves the attribute's default. Throws UnsupportedValue when the column's value
// does not fit the attribute's type.
void readColumn(const soci::row& row, std::size_t column, const FLQ::ValueHandle& target,
                const std::string& name);

}  // namespace lumo::database
