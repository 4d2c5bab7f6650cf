// A processing element for the runtime's own tests and benchmarks: one record type and a mapping
// operator that adds one to it.
#include "platform/runtime/Functor.h"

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

}  // namespace sample
