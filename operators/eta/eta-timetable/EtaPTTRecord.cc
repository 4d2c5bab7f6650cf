// Reads DatedVehicleJourney (journey, pattern, calls with stopRef, aimedArrivalTime,
// aimedDepartureTime); writes EtaRecord.
#include "operators/eta/eta-timetable/EtaPTTRecord.h"

#include <string>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/records/EtaMessageParams.h"
#include "operators/eta/records/EtaRecords.h"

namespace etaFused {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// Both constants are read as runtime constants and then listed as parameters in the same order,
// which fixes the parameter text as "methodId=..., expire=...". The negative-link metric starts at
// zero.
EtaPTTRecord::EtaPTTRecord(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("methodId", _etaId);
  initRTC("expire", _expire);
  parameters_.add("methodId", _etaId);
  parameters_.add("expire", _expire);
  negativeLinks_.setValue(0);
}

void EtaPTTRecord::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  // Only input 0 carries journeys; a tuple on any other port is dropped without output or log.
  if (port != 0) return;
  lumo::DatedVehicleJourney journey;
  journey.assignFrom(tuple);
  process_PTT(journey);
}

void EtaPTTRecord::process_PTT(const lumo::DatedVehicleJourney& journey) {
  const auto& calls = journey.datedCall;
  if (calls.size() < 2) return;
  // One record is reused for every link: the journey-wide fields are set once here, and the loop
  // overwrites only the stops and times.
  lumo::EtaRecord out;
  out.datedVehicleJourneyRef = journey.datedVehicleJourneyRef;
  out.journeyPatternRef = journey.journeyPatternRef;
  out.methodId = _etaId;
  out.expire = _expire;
  out.confidence = 1.0f;
  out.journeyShapeInJourneyPattern_ID = -1;
  out.shapeVersionTime = 0;
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    const lumo::DatedCall& from = calls[i];
    const lumo::DatedCall& to = calls[i + 1];
    // Only an arrival strictly before the departure is negative. Equal times mean zero travel and
    // are emitted, e.g. a departure at 1100 and an arrival at 1100.
    if (to.aimedArrivalTime < from.aimedDepartureTime) {
      negativeLinks_.incrementValue();
      lumo::NegativeLinkParam param;
      param.datedVehicleJourneyRef = journey.datedVehicleJourneyRef;
      param.arrival = FLQ::toText(to.aimedArrivalTime);
      param.endStop = to.stopRef;
      param.departure = FLQ::toText(from.aimedDepartureTime);
      param.beginStop = from.stopRef;
      ZWLogger::ErrorMessage(getName(), "BQRZW0106E", param);
      // Skips only this link; the following pairs of calls are still emitted.
      continue;
    }
    out.beginStop = from.stopRef;
    out.endStop = to.stopRef;
    // Timestamps are copied whole, so each call's nanoseconds and machine id reach the record.
    out.beginTime = from.aimedDepartureTime;
    out.endTime = to.aimedArrivalTime;
    submit(out, 0);
  }
}

FLQ_REGISTER_OPERATOR("etaFused::EtaPTTRecord", etaFused::EtaPTTRecord);

}  // namespace etaFused
