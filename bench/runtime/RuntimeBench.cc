// Cost of the runtime itself: records through a chain of fused mapping operators, and records across
// one connection between processing elements. Prints records/s for each.
#include <benchmark/benchmark.h>

#include "platform/runtime/Connection.h"
#include "platform/runtime/Functor.h"

namespace {

struct Small : FLQ::TupleBase<Small> {
  FLQ::int64 vehicle = 0;
  FLQ::float64 offset = 0;
  FLQ::int32 seq = 0;
  FLQ_TUPLE(Small, "tuple<int64 vehicle,float64 offset,int32 seq>", vehicle, offset, seq)
};

class Step : public FLQ::Functor<Small, Small> {
 public:
  using Functor::Functor;

 protected:
  bool assign(const Small& in, Small& out) override {
    out.vehicle = in.vehicle;
    out.offset = in.offset + 1.0;
    out.seq = in.seq + 1;
    return true;
  }
};

class Count : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override { last = t.as<Small>().seq; ++n; }
  void receive(FLQ::Punctuation) override {}
  std::atomic<FLQ::int64> n{0};
  FLQ::int32 last = 0;
};

struct Chain {
  explicit Chain(int length) : pe("bench", ".", shutdown) {
    for (int i = 0; i < length; ++i) {
      contexts.push_back(std::make_unique<FLQ::OperatorContext>(
          "step" + std::to_string(i), "Step", std::map<std::string, std::string>{}, 1, 1, pe));
      ops.push_back(std::make_unique<Step>(*contexts.back()));
      if (i > 0) ops[i - 1]->connectOutput(0, ops[i]->inputReceiver(0));
    }
  }
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe;
  std::vector<std::unique_ptr<FLQ::OperatorContext>> contexts;
  std::vector<std::unique_ptr<Step>> ops;
};

// Per-hop cost = (time of 4 fused hops) / 4, the sink being a plain counter.
void BM_FusedChainOfFour(benchmark::State& state) {
  Chain chain(4);
  Count sink;
  chain.ops.back()->connectOutput(0, sink);
  Small rec;
  for (auto _ : state) {
    rec.seq = 0;
    chain.ops.front()->deliver(rec, 0);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_hop"] = benchmark::Counter(
      4.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FusedChainOfFour);

void BM_ConnectionBetweenElements(benchmark::State& state) {
  Count sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection connection(sink, in_flight);
  connection.start();
  Small rec;
  FLQ::int64 sent = 0;
  for (auto _ : state) {
    rec.seq = static_cast<FLQ::int32>(sent++);
    connection.producerSide().receive(rec);
  }
  connection.stop();  // drains: every record sent is delivered before the figure is taken
  if (sink.n != sent) state.SkipWithError("records lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectionBetweenElements)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
