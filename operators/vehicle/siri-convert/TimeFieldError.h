// Parameters of BQRZW0007E (a time text that does not read): the field name, the text ("''" when
// blank), the activity's dated vehicle journey reference and its data-frame reference ("''" when
// blank).
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct TimeFieldError : FLQ::TupleBase<TimeFieldError> {
  FLQ::rstring field;
  FLQ::rstring text;
  FLQ::ustring vehicleRef;  // the datedVehicleJourneyRef of the activity
  FLQ::ustring dataFrameRef;
  FLQ_TUPLE(TimeFieldError,
            "tuple<rstring field,rstring text,ustring vehicleRef,ustring dataFrameRef>", field,
            text, vehicleRef, dataFrameRef)
};

}  // namespace siriHandler
