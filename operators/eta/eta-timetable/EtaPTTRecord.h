// etaFused::EtaPTTRecord: the timetable producer of link travel records. For each dated vehicle
// journey (input 0) it emits on output 0, in call order, one EtaRecord per pair of consecutive
// calls: from the aimed departure at the first stop to the aimed arrival at the next, with the
// journey and journey pattern of the journey, methodId and expire of the settings, confidence 1,
// shape id -1 and shape version 0. Times pass whole (nanoseconds and machine id).
//
// Runtime constants (parameters, in this order): methodId (uint32), expire (uint32 seconds).
//
// A journey of fewer than two calls yields nothing. A link whose aimed arrival precedes its aimed
// departure would move forecasts before the position time: it is logged (BQRZW0106E, naming
// journey, stops and times), counted in the metric nNegativeLinks and dropped; the journey's other
// links go out.
//
// Threads: stateless; handlers may run on several threads at once without a lock.
#pragma once

#include "platform/runtime/Operator.h"
#include "records/TimetableRecords.h"

namespace etaFused {

class EtaPTTRecord : public FLQ::Operator {
 public:
  explicit EtaPTTRecord(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

  // Emits the link records of one dated vehicle journey, in call order.
  void process_PTT(const com::orvik::qrl::pendar::lumo::main::DatedVehicleJourney& journey);

 private:
  FLQ::uint32 _etaId = 0;
  FLQ::uint32 _expire = 0;
  FLQ::Metric& negativeLinks_ = getCustomMetric("nNegativeLinks");
};

}  // namespace etaFused
