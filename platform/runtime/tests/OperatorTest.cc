/*
 * Tests the operator base through small operators defined here and driven by OperatorHarness. The
 * cases cover the Functor flow of filter, update and assign; lookup and refusal of runtime
 * constants; final markers counted over chosen inputs; refusal of records of another type and of
 * submits on undeclared ports; logging of escaping exceptions; checkpoint and restore of state
 * variables; and source threads. The Beacon kind is reached by name through ofKind.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Functor.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

using flqtest::Count;
using FLQ::Punctuation;
using FLQ::testing::HarnessOptions;
using FLQ::testing::OperatorHarness;

// Adds its runtime constant to each value and keeps a running total as state.
class AddConstant : public FLQ::Functor<Count, Count> {
 public:
  // Both constants must be given and convert to their member's type; otherwise construction
  // throws, as the test at 670 checks. total_ starts at "start", 100 in addOptions. State
  // variables are checkpointed and restored in the order declared here: total, then seen.
  explicit AddConstant(FLQ::OperatorContext& c) : Functor(c) {
    initRTC("add", add_);
    initRTC("start", total_);
    declareStateVariable("total", total_);
    declareStateVariable("seen", seen_);
  }
  FLQ::int64 total() const { return total_; }

 protected:
  void update(const Count& in) override {
    total_ += in.value;
    seen_.push_back(in.value);
  }
  bool filter(const Count& in) override { return in.value >= 0; }
  // A value of 13 throws, which the test at 790 expects logged with the operator name. Otherwise,
  // with add 10, 1 becomes 11.
  bool assign(const Count& in, Count& out) override {
    if (in.value == 13) throw std::runtime_error("unlucky");
    out.value = in.value + add_;
    return true;
  }

 private:
  FLQ::int32 add_ = 0;
  FLQ::int64 total_ = 0;
  FLQ::list<FLQ::int64> seen_;
};

// Two inputs, two outputs, default punctuation rules.
class Merge : public FLQ::Operator {
 public:
  explicit Merge(FLQ::OperatorContext& c) : Operator(c) {}
  // Each record goes out on the port it came in on. With only one output declared, a record on
  // input 1 is a submit on an undeclared port.
  void process(const FLQ::Tuple& t, FLQ::uint32 port) override { submit(t, port); }
  using Operator::process;
};

// Three inputs; only ports 0 and 1 count towards its final markers. Copies each record of port 0
// into a Count, testing its type.
class CountsTwoOfThree : public FLQ::Operator {
 public:
  explicit CountsTwoOfThree(FLQ::OperatorContext& c) : Operator(c) {
    // Port 2 is left out, so its final marker is neither needed nor enough.
    setFinalMarkerInputs({0, 1});
    // The largest uint64 checks that the table text keeps the full value. The third argument marks
    // "password" as secret, so toText shows asterisks.
    parameters_.add("limit", FLQ::uint64(18446744073709551615ull));
    parameters_.add("share", FLQ::float64(0.25));
    parameters_.add("password", std::string("p"), true);
  }
  void process(const FLQ::Tuple& t, FLQ::uint32) override {
    Count local;
    // assignFrom fails for a record of another type, which the test at 762 expects to stop the
    // operator.
    local.assignFrom(t);
    submit(local, 0);
  }
  using Operator::process;
};

Count count(FLQ::int64 v) {
  Count c;
  c.value = v;
  return c;
}

HarnessOptions addOptions() {
  return {.constants = {{"add", "10"}, {"start", "100"}}};
}

// The value -1 is filtered out, the window marker passes between records, and each kept value has
// 10 added.
TEST(Functor, AssignsFiltersAndForwardsWindowMarkers) {
  auto h = OperatorHarness::of<AddConstant>(addOptions());
  h->push(count(1));
  h->push(count(-1));
  h->push(Punctuation::WindowMarker);
  h->push(count(2));
  h->push(Punctuation::FinalMarker);
  EXPECT_EQ(h->describe(), "{value=11} W {value=12} F");
}

TEST(Operator, MissingOrBadRuntimeConstantStopsConstructionNamingBoth) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> constants;
    const char* fragment;
  };
  const Case cases[] = {
      {"missing", {{"add", "1"}}, "'start'"},
      {"badly typed", {{"add", "ten"}, {"start", "0"}}, "'add'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case names the operator "adder" so the message can be checked for it.
    HarnessOptions o{.name = "adder", .constants = c.constants};
    try {
      OperatorHarness::of<AddConstant>(o);
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("adder"), std::string::npos) << what;
      EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
    }
  }
}

// The one lookup every reader of constants goes through: a required one, an optional one with its
// default, a number or switch written as a quoted text, and the refusals with the text as given.
TEST(OperatorContext, RequiredAndOptionalConstantsConvertOrRefuseAtTheirName) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("pe", ".", shutdown);
  // Quoted texts are accepted where a number or a switch is asked for, and a quoted text constant
  // has its \t unescaped to a tab.
  FLQ::OperatorContext context("op", "kind",
                               {{"good", "12.5"},
                                {"quoted", "\"3\""},
                                {"switch", "\"true\""},
                                {"bad", "twelve"},
                                {"negative", "-7"},
                                {"text", "\"a\\tb\""}},
                               1, 1, pe);
  // Values outside 0 to 100 are refused for each lookup given this range.
  const FLQ::ConstantRange<FLQ::float64> metres{.min = 0, .max = 100};
  EXPECT_EQ(context.requiredRTC<FLQ::float64>("good", metres), 12.5);
  EXPECT_EQ(context.requiredRTC<FLQ::int64>("quoted"), 3);
  EXPECT_TRUE(context.requiredRTC<FLQ::boolean>("switch"));
  EXPECT_EQ(context.requiredRTC<FLQ::rstring>("text"), "a\tb");
  EXPECT_EQ(context.optionalRTC<FLQ::float64>("absent", 50, metres), 50);
  EXPECT_EQ(context.optionalRTC<FLQ::int64>("quoted", 9), 3);
  struct Case {
    const char* name;
    const char* says;
  };
  const Case cases[] = {
      {"bad", "runtime constant 'bad': "},
      {"negative", "runtime constant 'negative' is \"-7\", not a number from 0 to 100"},
      {"missing", "missing runtime constant 'missing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // For "bad" and "negative", optionalRTC throws because the constant is present but unusable.
      // For "missing" it returns the default 1, so requiredRTC is what must throw.
      context.optionalRTC<FLQ::float64>(c.name, 1, metres);
      if (std::string(c.name) == "missing") context.requiredRTC<FLQ::float64>(c.name, metres);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("op"), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

TEST(Operator, FinalMarkerOnEveryOutputOnceAllInputsDeliveredOne) {
  auto h = OperatorHarness::of<Merge>({.inputs = 2, .outputs = 2});
  h->push(Punctuation::WindowMarker, 0);
  h->push(Punctuation::FinalMarker, 0);
  // A repeated final marker on port 0 counts once. The marker goes out on each output only after
  // port 1 delivers one too, and only once.
  EXPECT_TRUE(h->punctuations(0).empty());
  h->push(Punctuation::FinalMarker, 0);
  h->push(Punctuation::FinalMarker, 1);
  h->push(Punctuation::FinalMarker, 1);
  EXPECT_EQ(h->describe(0), "F");
  EXPECT_EQ(h->describe(1), "F");
}

TEST(Operator, FinalMarkerWaitsOnlyForTheCountedInputs) {
  struct Case {
    std::vector<FLQ::uint32> ports;
    std::string expected;
  };
  // Ports {2} and {0, 2} give nothing, as port 2 is not counted. Any order that covers 0 and 1
  // gives one F, with a repeat on port 0 ignored.
  for (const Case& c : std::vector<Case>{{{2}, ""}, {{0, 2}, ""}, {{2, 0, 1}, "F"}, {{1, 0}, "F"},
                                          {{0, 1, 2, 0}, "F"}}) {
    auto h = OperatorHarness::of<CountsTwoOfThree>({.inputs = 3});
    for (FLQ::uint32 p : c.ports) h->push(Punctuation::FinalMarker, p);
    EXPECT_EQ(h->describe(0), c.expected) << ::testing::PrintToString(c.ports);
  }
}

TEST(Operator, RecordOfAnotherTypeStopsTheOperatorWithItsName) {
  auto h = OperatorHarness::of<CountsTwoOfThree>({.name = "fusion", .inputs = 3});
  h->push(count(4), 0);
  EXPECT_FALSE(h->failed());
  flqtest::Point p;
  h->push(p, 0);
  EXPECT_TRUE(h->failed());
  EXPECT_TRUE(h->logged("QDVMR5157E"));
  EXPECT_TRUE(h->logged("fusion"));
  // Only the Count pushed before the Point reached the output.
  EXPECT_EQ(h->tuples<Count>().size(), 1u);
}

TEST(Operator, ParameterTableHoldsAnyValueTypeAndRedactsSecrets) {
  auto h = OperatorHarness::of<CountsTwoOfThree>({.inputs = 3});
  EXPECT_EQ(h->op().getParameters().toText(),
            "limit=18446744073709551615, share=0.25, password=********");
}

TEST(Operator, SubmitOnAnUndeclaredOutputStopsTheOperatorWithItsName) {
  auto h = OperatorHarness::of<Merge>({.name = "passer", .inputs = 2, .outputs = 1});
  h->push(count(1), 0);
  EXPECT_FALSE(h->failed());
  h->push(count(2), 1);
  EXPECT_TRUE(h->failed());
  EXPECT_TRUE(h->logged("QDVMR5157E"));
  EXPECT_TRUE(h->logged("submit on output port 1 of 1"));
}

TEST(Operator, EscapingExceptionIsLoggedWithOperatorNameAndStopsTheApplication) {
  HarnessOptions o = addOptions();
  o.name = "adder";
  auto h = OperatorHarness::of<AddConstant>(o);
  h->push(count(13));
  EXPECT_TRUE(h->failed());
  bool found = false;
  for (const auto& r : h->logRecords()) {
    if (r.function == "adder" && r.text.find("QDVMR5157E") != std::string::npos &&
        r.text.find("unlucky") != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(Operator, CheckpointRestoresStateVariablesInOrder) {
  auto a = OperatorHarness::of<AddConstant>(addOptions());
  a->push(count(5));
  a->push(count(7));
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  // The writer appends each state variable to bytes in declaration order.
  a->op().checkpointStateVariables(w);

  auto b = OperatorHarness::of<AddConstant>(addOptions());
  FLQ::ByteReader r(bytes);
  b->op().restoreStateVariables(r);
  // atEnd shows the restore consumed exactly the bytes written, no more and no fewer.
  EXPECT_TRUE(r.atEnd());
  // 100 from "start", plus 5 and 7 from a, is 112: restore replaces b's starting total, which is
  // also 100.
  EXPECT_EQ(static_cast<AddConstant&>(b->op()).total(), 112);
}

// A source that submits `n` records from its thread.
class CountSource : public FLQ::Operator {
 public:
  // One thread runs process(uint32). The harness adds the final marker after that thread returns.
  explicit CountSource(FLQ::OperatorContext& c) : Operator(c) { createThreads(1); }
  void process(FLQ::uint32) override {
    for (int i = 0; i < 3; ++i) submit(count(i), 0);
  }
  using Operator::process;
};

TEST(Operator, SourceGetsFinalMarkerWhenItsThreadsEnd) {
  auto h = OperatorHarness::of<CountSource>({.inputs = 0});
  h->runThreads();
  EXPECT_EQ(h->describe(), "{value=0} {value=1} {value=2} F");
}

}  // namespace

namespace {

// Two iterations with IterationCount() as the value give 0 and 1, then W and F. Zero iterations
// still give W and F.
TEST(Beacon, CountedRunEndsWithAWindowMarkerThenTheFinalMarker) {
  struct Case {
    std::map<std::string, std::string> constants;
    std::string expected;
  };
  const std::string type = "tuple<int64 value>";
  for (const Case& c : std::vector<Case>{
           {{{"type", type}, {"iterations", "2"}, {"attr.value", "IterationCount()"}},
            "{value=0} {value=1} W F"},
           {{{"type", type}, {"iterations", "0"}}, "W F"}}) {
    auto h = OperatorHarness::ofKind("Beacon", {.constants = c.constants, .inputs = 0});
    h->runThreads();
    EXPECT_EQ(h->describe(), c.expected);
  }
}

TEST(Beacon, ShutdownBeforeTheEndEmitsNoWindowMarker) {
  // The empty entry leaves out "iterations" so the source runs until stopped; the other count is
  // far beyond what 20 milliseconds at a period of 0.001 seconds can reach. In both runs, a stop
  // before the end must not add a window marker.
  for (const char* iterations : {"", "1000000000"}) {
    std::map<std::string, std::string> constants = {{"type", "tuple<int64 value>"},
                                                     {"period", "0.001"}};
    if (*iterations) constants["iterations"] = iterations;
    auto h = OperatorHarness::ofKind("Beacon", {.constants = constants, .inputs = 0});
    h->startThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h->stopThreads();
    for (Punctuation p : h->punctuations()) EXPECT_NE(p, Punctuation::WindowMarker) << iterations;
  }
}

}  // namespace
