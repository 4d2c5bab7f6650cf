/*
 * Each constructor passes the literal table to FLQ::Enum, together with an ordinal or a literal.
 */
#include "records/Datum.h"

namespace com::orvik::qrl::pendar::lumo::main {

const Datum::Names& Datum::names() {
  // A function-local static is built on its first use, so the constants below can use the table
  // during static initialization.
  static const Names kNames = {"Wgs84", "Airy1830", "Grs80", "Intl1924"};
  return kNames;
}

Datum::Datum() : Enum(names(), 0u) {}
Datum::Datum(FLQ::uint32 ordinal) : Enum(names(), ordinal) {}
Datum::Datum(std::string_view literal) : Enum(names(), literal) {}

const Datum Datum::Wgs84(0u);
const Datum Datum::Airy1830(1u);
const Datum Datum::Grs80(2u);
const Datum Datum::Intl1924(3u);

}  // namespace com::orvik::qrl::pendar::lumo::main
