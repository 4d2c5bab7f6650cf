// Datum: the reference ellipsoids, the first argument of the geodesy binding functions.
//
// Literals and ordinals: Wgs84 0, Airy1830 1, Grs80 2, Intl1924 3. Values compare by ordinal (==,
// <,
// <=, >, >=), also against a value seen as FLQ::Enum. The geodesy library numbers its ellipsoids
// differently (Airy1830 and Grs80 swapped), so a binding maps a Datum by name or by an explicit
// table, never by handing the ordinal through. Values are immutable constants shared by all
// threads.
#pragma once

#include <string_view>

#include "platform/runtime/Enum.h"

namespace com::orvik::qrl::pendar::lumo::main {

class Datum : public FLQ::Enum {
 public:
  // The four values, constructed when the library is loaded.
  static const Datum Wgs84;
  static const Datum Airy1830;
  static const Datum Grs80;
  static const Datum Intl1924;

  // The literal table, in ordinal order.
  static const Names& names();

  // Wgs84.
  Datum();
  // Throw FLQRuntimeInvalidArgumentException for an ordinal above 3 or a name not in the table.
  explicit Datum(FLQ::uint32 ordinal);
  explicit Datum(std::string_view literal);

  Datum* clone() const override { return new Datum(*this); }
};

}  // namespace com::orvik::qrl::pendar::lumo::main
