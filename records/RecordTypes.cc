#include "records/RecordTypes.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

template <class... T>
bool registerAll(RecordTypeList<T...>) {
  (FLQ::TupleRegistry::instance().add(T::descriptor()), ...);
  return true;
}

// Runs when the library is loaded: processing elements and the host find these types by type string
// even before any record of them is made.
const bool kRegistered = registerAll(AllRecordTypes{});

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
