// Numbers from SOCI result rows whatever column type the backend reports: SQLite gives an
// expression (MAX(...), a join's column) the type of its first value, PostgreSQL its own.
#pragma once

#include <soci/soci.h>

#include <string>

namespace JourneyShapeHistory {

inline long long integerAt(const soci::row& row, std::size_t i) {
  switch (row.get_properties(i).get_data_type()) {
    case soci::dt_integer:
      return row.get<int>(i);
    case soci::dt_unsigned_long_long:
      return static_cast<long long>(row.get<unsigned long long>(i));
    case soci::dt_double:
      return static_cast<long long>(row.get<double>(i));
    case soci::dt_string:
      return std::stoll(row.get<std::string>(i));
    default:
      return row.get<long long>(i);
  }
}

inline double realAt(const soci::row& row, std::size_t i) {
  switch (row.get_properties(i).get_data_type()) {
    case soci::dt_double:
      return row.get<double>(i);
    case soci::dt_string:
      return std::stod(row.get<std::string>(i));
    default:
      return static_cast<double>(integerAt(row, i));
  }
}

}  // namespace JourneyShapeHistory
