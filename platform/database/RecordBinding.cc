/*
 * Converts between record attribute values and database values. BoundValues hands single
 * attributes to a SOCI statement as placeholder values. BoundColumns turns a list of attribute
 * names into indices and kinds for one record descriptor, then reads rows as ColumnValue.
 * readColumn writes a result column back into an attribute, converting from whatever form the
 * column holds. Timestamps travel as nanoseconds in a 64-bit integer, booleans as 0 or 1 and
 * ustrings as UTF-8.
 */
#include "platform/database/RecordBinding.h"

#include <soci/soci.h>

#include <charconv>
#include <cmath>
#include <typeindex>
#include <utility>

namespace lumo::database {
namespace {

using FLQ::timestamp;

// Example: 2 s and 500 ns give 2000000500.
long long toNanoseconds(const timestamp& t) {
  return static_cast<long long>(t.getSeconds()) * 1000000000LL + t.getNanoseconds();
}

// Division truncates toward zero, so a negative remainder is moved into range: -1 gives secs 0 and
// rest -1, which become secs -1 and rest 999999999.
timestamp fromNanoseconds(long long ns) {
  long long secs = ns / 1000000000LL;
  long long rest = ns % 1000000000LL;
  if (rest < 0) {
    rest += 1000000000LL;
    secs -= 1;
  }
  return timestamp(secs, static_cast<FLQ::uint32>(rest));
}

// Only an exact type match counts; an int32 never matches int64.
template <class T>
bool isType(const FLQ::ValueType& t) {
  return t.type() == std::type_index(typeid(T));
}

[[noreturn]] void unsupported(const std::string& name, const FLQ::ValueType& t) {
  throw UnsupportedValue("attribute '" + name + "' of type " + t.name() +
                         " has no database column form");
}

// The column as a 64-bit integer, whatever its stored form.
long long integerOf(const soci::row& row, std::size_t c, const std::string& name) {
  switch (row.get_properties(c).get_data_type()) {
    case soci::dt_integer:
      return row.get<int>(c);
    case soci::dt_long_long:
      return row.get<long long>(c);
    case soci::dt_unsigned_long_long:
      return static_cast<long long>(row.get<unsigned long long>(c));
    case soci::dt_double:
      // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      return std::llround(row.get<double>(c));
    case soci::dt_string: {
      const std::string s = row.get<std::string>(c);
      // "t" and "f" are how PostgreSQL writes booleans as text.
      if (s == "t" || s == "true") return 1;
      if (s == "f" || s == "false") return 0;
      long long v = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // The whole text must be an integer: "42" gives 42, while "42x" or "" falls through to the
      // throw.
      if (ec == std::errc() && p == s.data() + s.size()) return v;
      break;
    }
    default:
      break;
  }
  throw UnsupportedValue("column for attribute '" + name + "' is not an integer");
}

double realOf(const soci::row& row, std::size_t c, const std::string& name) {
  switch (row.get_properties(c).get_data_type()) {
    case soci::dt_double:
      return row.get<double>(c);
    case soci::dt_string: {
      const std::string s = row.get<std::string>(c);
      double v = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) return v;
      break;
    }
    default:
      // Other forms go through integerOf, which throws UnsupportedValue when it cannot convert.
      return static_cast<double>(integerOf(row, c, name));
  }
  throw UnsupportedValue("column for attribute '" + name + "' is not a number");
}

std::string textOf(const soci::row& row, std::size_t c, const std::string& name) {
  switch (row.get_properties(c).get_data_type()) {
    case soci::dt_string:
      return row.get<std::string>(c);
    case soci::dt_double:
      // std::to_string prints six decimals, so 1.5 becomes "1.500000".
      return std::to_string(row.get<double>(c));
    default:
      return std::to_string(integerOf(row, c, name));
  }
}

}  // namespace

void BoundValues::bind(soci::statement& st, const FLQ::ConstValueHandle& value,
                       const std::string& name) {
  const FLQ::ValueType& t = value.getType();
  // The value is kept in this object and the statement is given the stored copy, so the
  // BoundValues must live until the statement has executed. Placeholders take values in the order
  // of the bind calls.
  auto integer = [&](long long v) {
    integers_.push_back(v);
    st.exchange(soci::use(integers_.back()));
  };
  // Types are tried in this order, and the first exact match wins; an unlisted type throws
  // UnsupportedValue naming the attribute.
  if (isType<FLQ::rstring>(t)) {
    texts_.push_back(value.as<FLQ::rstring>());
    st.exchange(soci::use(texts_.back()));
  } else if (isType<FLQ::ustring>(t)) {
    texts_.push_back(value.as<FLQ::ustring>().toUTF8());
    st.exchange(soci::use(texts_.back()));
  } else if (isType<FLQ::float64>(t)) {
    reals_.push_back(value.as<FLQ::float64>());
    st.exchange(soci::use(reals_.back()));
  } else if (isType<FLQ::float32>(t)) {
    reals_.push_back(value.as<FLQ::float32>());
    st.exchange(soci::use(reals_.back()));
  } else if (isType<timestamp>(t)) {
    integer(toNanoseconds(value.as<timestamp>()));
  } else if (isType<FLQ::boolean>(t)) {
    integer(value.as<FLQ::boolean>() ? 1 : 0);
  } else if (isType<FLQ::int64>(t)) {
    integer(value.as<FLQ::int64>());
  } else if (isType<FLQ::int32>(t)) {
    integer(value.as<FLQ::int32>());
  } else if (isType<FLQ::int16>(t)) {
    integer(value.as<FLQ::int16>());
  } else if (isType<FLQ::int8>(t)) {
    integer(value.as<FLQ::int8>());
  } else if (isType<FLQ::uint64>(t)) {
    // The value is cast to signed 64 bits; readColumn casts it back for a uint64 target.
    integer(static_cast<long long>(value.as<FLQ::uint64>()));
  } else if (isType<FLQ::uint32>(t)) {
    integer(value.as<FLQ::uint32>());
  } else if (isType<FLQ::uint16>(t)) {
    integer(value.as<FLQ::uint16>());
  } else if (isType<FLQ::uint8>(t)) {
    integer(value.as<FLQ::uint8>());
  } else {
    unsupported(name, t);
  }
}

BoundColumns::BoundColumns(std::vector<std::string> attributes)
    : attributes_(std::move(attributes)) {}

BoundColumns::Kind BoundColumns::kindOf(const FLQ::ValueType& t, const std::string& name) {
  // Built on the first call and scanned in order; a type not listed throws through unsupported().
  static const std::pair<std::type_index, Kind> kKinds[] = {
      {typeid(FLQ::rstring), Kind::kRstring}, {typeid(FLQ::ustring), Kind::kUstring},
      {typeid(FLQ::float64), Kind::kFloat64}, {typeid(FLQ::float32), Kind::kFloat32},
      {typeid(timestamp), Kind::kTimestamp},  {typeid(FLQ::boolean), Kind::kBoolean},
      {typeid(FLQ::int64), Kind::kInt64},     {typeid(FLQ::int32), Kind::kInt32},
      {typeid(FLQ::int16), Kind::kInt16},     {typeid(FLQ::int8), Kind::kInt8},
      {typeid(FLQ::uint64), Kind::kUint64},   {typeid(FLQ::uint32), Kind::kUint32},
      {typeid(FLQ::uint16), Kind::kUint16},   {typeid(FLQ::uint8), Kind::kUint8}};
  for (const auto& [type, kind] : kKinds) {
    if (t.type() == type) return kind;
  }
  unsupported(name, t);
}

void BoundColumns::resolve(const FLQ::Tuple& row) {
  // Cleared first and descriptor_ set last, so a throw partway leaves descriptor_ null rather than
  // pointing at a half-resolved list.
  index_.clear();
  kind_.clear();
  descriptor_ = nullptr;
  for (const std::string& a : attributes_) {
    const int i = row.getDescriptor().getAttributeIndex(a);
    // Throws the runtime's own message for a missing attribute.
    if (i < 0) row.getAttributeValue(a);
    // The kind comes from the value type this record's descriptor gives the attribute.
    const Kind k = kindOf(row.getAttributeValue(static_cast<std::size_t>(i)).getType(), a);
    index_.push_back(static_cast<std::size_t>(i));
    kind_.push_back(k);
  }
  descriptor_ = &row.getDescriptor();
}

// Converts the attribute at the index resolved for column c by that column's kind. Texts and reals
// set form, while the integer kinds set only the integer field.
ColumnValue BoundColumns::valueOf(const FLQ::Tuple& row, std::size_t c) const {
  const FLQ::ConstValueHandle v = row.getAttributeValue(index_[c]);
  ColumnValue out;
  auto integer = [&](long long n) {
    out.integer = n;
    return out;
  };
  switch (kind_[c]) {
    case Kind::kRstring:
      out.form = ColumnValue::Form::kText;
      out.text = v.as<FLQ::rstring>();
      return out;
    case Kind::kUstring:
      out.form = ColumnValue::Form::kText;
      out.text = v.as<FLQ::ustring>().toUTF8();
      return out;
    case Kind::kFloat64:
      out.form = ColumnValue::Form::kReal;
      out.real = v.as<FLQ::float64>();
      return out;
    case Kind::kFloat32:
      out.form = ColumnValue::Form::kReal;
      out.real = v.as<FLQ::float32>();
      return out;
    case Kind::kTimestamp:
      return integer(toNanoseconds(v.as<timestamp>()));
    case Kind::kBoolean:
      return integer(v.as<FLQ::boolean>() ? 1 : 0);
    case Kind::kInt64:
      return integer(v.as<FLQ::int64>());
    case Kind::kInt32:
      return integer(v.as<FLQ::int32>());
    case Kind::kInt16:
      return integer(v.as<FLQ::int16>());
    case Kind::kInt8:
      return integer(v.as<FLQ::int8>());
    case Kind::kUint64:
      return integer(static_cast<long long>(v.as<FLQ::uint64>()));
    case Kind::kUint32:
      return integer(v.as<FLQ::uint32>());
    case Kind::kUint16:
      return integer(v.as<FLQ::uint16>());
    case Kind::kUint8:
      return integer(v.as<FLQ::uint8>());
  }
  return out;
}

void readColumn(const soci::row& row, std::size_t c, const FLQ::ValueHandle& target,
                const std::string& name) {
  // A NULL column leaves the target as it was.
  if (row.get_indicator(c) == soci::i_null) return;
  const FLQ::ValueType& t = target.getType();
  if (isType<FLQ::rstring>(t)) {
    target.as<FLQ::rstring>() = textOf(row, c, name);
  } else if (isType<FLQ::ustring>(t)) {
    target.as<FLQ::ustring>() = FLQ::ustring(textOf(row, c, name));
  } else if (isType<FLQ::float64>(t)) {
    target.as<FLQ::float64>() = realOf(row, c, name);
  } else if (isType<FLQ::float32>(t)) {
    target.as<FLQ::float32>() = static_cast<FLQ::float32>(realOf(row, c, name));
  } else if (isType<timestamp>(t)) {
    target.as<timestamp>() = fromNanoseconds(integerOf(row, c, name));
  } else if (isType<FLQ::boolean>(t)) {
    target.as<FLQ::boolean>() = integerOf(row, c, name) != 0;
  } else if (isType<FLQ::int64>(t)) {
    target.as<FLQ::int64>() = integerOf(row, c, name);
  } else if (isType<FLQ::int32>(t)) {
    // Narrower targets take the 64-bit value by cast: for unsigned ones this keeps it modulo their
    // range, so 300 read into a uint8 gives 44.
    target.as<FLQ::int32>() = static_cast<FLQ::int32>(integerOf(row, c, name));
  } else if (isType<FLQ::int16>(t)) {
    target.as<FLQ::int16>() = static_cast<FLQ::int16>(integerOf(row, c, name));
  } else if (isType<FLQ::int8>(t)) {
    target.as<FLQ::int8>() = static_cast<FLQ::int8>(integerOf(row, c, name));
  } else if (isType<FLQ::uint64>(t)) {
    target.as<FLQ::uint64>() = static_cast<FLQ::uint64>(integerOf(row, c, name));
  } else if (isType<FLQ::uint32>(t)) {
    target.as<FLQ::uint32>() = static_cast<FLQ::uint32>(integerOf(row, c, name));
  } else if (isType<FLQ::uint16>(t)) {
    target.as<FLQ::uint16>() = static_cast<FLQ::uint16>(integerOf(row, c, name));
  } else if (isType<FLQ::uint8>(t)) {
    target.as<FLQ::uint8>() = static_cast<FLQ::uint8>(integerOf(row, c, name));
  } else {
    unsupported(name, t);
  }
}

}  // namespace lumo::database
