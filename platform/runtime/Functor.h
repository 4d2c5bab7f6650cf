// Per-record mapping operator: one input, one output, and for each record an optional state
// update, an optional filter, and the assignment of the output record.
//
//   class Doubler : public FLQ::Functor<In, Out> {
//    public:
//     using Functor::Functor;
//     bool assign(const In& in, Out& out) override { out.value = 2 * in.value; return true; }
//   };
//
// update() runs first for every record, then filter(); a record that passes is assigned and the
// output submitted unless assign() returns false. Window markers are forwarded as they arrive. With
// inputs served on several threads the whole handling of a record runs under the operator mutex.
#pragma once

#include "platform/runtime/Operator.h"

namespace FLQ {

template <class In, class Out>
class Functor : public Operator {
 public:
  explicit Functor(OperatorContext& context) : Operator(context) { forwardWindowMarkers(true); }

  void process(const Tuple& tuple, uint32) override {
    const In& in = tuple.as<In>();
    AutoPortMutex lock(mutex_, *this);
    update(in);
    if (!filter(in)) return;
    out_ = Out();
    if (assign(in, out_)) submit(out_, 0);
  }
  using Operator::process;

 protected:
  // State update, before the filter.
  virtual void update(const In&) {}
  // Whether the record yields an output.
  virtual bool filter(const In&) { return true; }
  // Fills `out` (which starts at its defaults); returning false submits nothing.
  virtual bool assign(const In& in, Out& out) = 0;

  Mutex mutex_;

 private:
  Out out_;
};

}  // namespace FLQ
