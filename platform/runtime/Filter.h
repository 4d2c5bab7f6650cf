// Per-record pass-through operator: one input, one output of the same record type, and for each
// record an optional state update and an optional filter. A record that passes is submitted as it
// arrived: on a fused stream the next operator reads the very record this one was handed, nothing
// is copied.
//
//   class Recent : public FLQ::Filter<VehicleActivity> {
//    public:
//     using Filter::Filter;
//     bool filter(const VehicleActivity& a) override { return a.recordTime.getSeconds() > cut_; }
//   };
//
// update() runs first for every record, then filter(). Window markers are forwarded as they
// arrive. With inputs served on several threads the whole handling of a record runs under the
// operator mutex, so records leave in the order they were handled.
#pragma once

#include "platform/runtime/Operator.h"

namespace FLQ {

template <class T>
class Filter : public Operator {
 public:
  explicit Filter(OperatorContext& context) : Operator(context) { forwardWindowMarkers(true); }

  void process(const Tuple& tuple, uint32) override {
    const T& in = tuple.as<T>();
    AutoPortMutex lock(mutex_, *this);
    update(in);
    if (filter(in)) submit(tuple, 0);
  }
  using Operator::process;

 protected:
  // State update, before the filter.
  virtual void update(const T&) {}
  // Whether the record goes on.
  virtual bool filter(const T&) { return true; }

  Mutex mutex_;
};

}  // namespace FLQ
