// A processing element for the runtime's own tests and benchmarks: one record type, a mapping
// operator that adds one to it, and an operator slow to build.
#include <chrono>
#include <thread>

#include "platform/runtime/Functor.h"
#include "platform/runtime/Log.h"

namespace sample {

struct Value : FLQ::TupleBase<Value> {
  FLQ::int64 value = 0;
  FLQ::rstring label;
  FLQ_TUPLE(Value, "tuple<int64 value,rstring label>", value, label)
};

class AddOne : public FLQ::Functor<Value, Value> {
 public:
  using Functor::Functor;

 protected:
  bool assign(const Value& in, Value& out) override {
    out.value = in.value + 1;
    out.label = in.label;
    return true;
  }
};

FLQ_REGISTER_OPERATOR("sample::AddOne", AddOne);

// Takes `seconds` to construct, as an operator does that waits at start for a database that does
// not answer, and logs "building, N s" first. With `looksAtStop` "true" it gives up (throws) once
// a stop is requested; otherwise it waits its time out.
class SlowStart : public FLQ::Operator {
 public:
  explicit SlowStart(FLQ::OperatorContext& context) : Operator(context) {
    const double seconds = getRTC<FLQ::float64>("seconds");
    FLQ::write_log(FLQ::L_INFO, "sample", getName(), __FILE__, __LINE__,
                   "building, " + std::to_string(seconds) + " s");
    if (getRTC<FLQ::boolean>("looksAtStop")) {
      if (getPE().blockUntilShutdownRequest(seconds)) {
        throw FLQ::FLQRuntimeOperatorException("gave up at the stop", getName());
      }
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
  }
};

FLQ_REGISTER_OPERATOR("sample::SlowStart", SlowStart);

}  // namespace sample
