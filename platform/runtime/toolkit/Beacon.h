// Toolkit operator kind "Beacon": a source that submits records of a configured type from its own
// thread.
//
// Runtime constants:
//   type        type string of the records it submits (a registered record type)
//   iterations  how many records (0: none); absent: until shutdown
//   period      seconds between records, 0 or more (default 0)
//   initDelay   seconds before the first record, 0 or more (default 0)
// Both are seconds of the runtime clock (Time.h), so a simulated clock paces the records.
//   attr.NAME   literal text of attribute NAME; the text IterationCount() gives the number of the
//               record, counting from 0 (integer attributes)
// One output port. With `iterations` given, a window marker follows the last record (a load that
// others wait for ends there); a shutdown before that emits none. The final marker follows when the
// thread ends, by the runtime's rule.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Operator.h"

namespace FLQ {

class Beacon : public Operator {
 public:
  explicit Beacon(OperatorContext& context);
  void process(uint32 thread_index) override;
  using Operator::process;

 private:
  std::unique_ptr<Tuple> record_;
  std::vector<std::size_t> counted_attributes_;
  bool counted_ = false;  // `iterations` given
  uint32 iterations_ = 0;
  float64 period_ = 0;
  float64 init_delay_ = 0;
};

}  // namespace FLQ
