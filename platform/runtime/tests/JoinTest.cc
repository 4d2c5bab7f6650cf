/*
 * Tests an equality join that pairs left and right records whose pattern texts are equal, with
 * count windows on each side and an optional hold for left records that come before any right
 * record of their key. Each case is a list of text steps: play turns them into pushes on port 0
 * (left), port 1 (right) or a marker on a given port, and run renders output 0 as
 * "leftid/rightid", W and F. The later tests check the warning for a trigger count other than 1,
 * the metrics and log lines for held records that are dropped, and the refusal of holdCountLHS
 * where it cannot apply.
 */
#include <gtest/gtest.h>

#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/toolkit/EqualityJoin.h"

namespace {

struct Activity : FLQ::TupleBase<Activity> {
  FLQ::ustring pattern;
  FLQ::rstring id;
  FLQ_TUPLE(Activity, "tuple<ustring pattern,rstring id>", pattern, id)
};

struct Shape : FLQ::TupleBase<Shape> {
  FLQ::ustring pattern;
  FLQ::rstring id;
  FLQ_TUPLE(Shape, "tuple<ustring pattern,rstring id>", pattern, id)
};

struct Pair : FLQ::TupleBase<Pair> {
  Activity left;
  Shape right;
  FLQ_TUPLE(Pair, "tuple<tuple<ustring pattern,rstring id> left,tuple<ustring pattern,rstring id> right>",
            left, right)
};

// Keys both sides by the pattern text as it stands, so "P" and "p" are different keys; combine
// copies both whole records into the pair.
class TestJoin : public FLQ::EqualityJoin<Activity, Shape, Pair> {
 public:
  using EqualityJoin::EqualityJoin;

 protected:
  const FLQ::ustring& leftKey(const Activity& a) const override { return a.pattern; }
  const FLQ::ustring& rightKey(const Shape& s) const override { return s.pattern; }
  void combine(const Activity& a, const Shape& s, Pair& out) const override {
    out.left = a;
    out.right = s;
  }
};

// Steps: "L P a1" is a left record of pattern P with id a1, "R P s1" a right one, "W0"/"F1" markers.
struct Case {
  const char* name;
  int lhs;
  int rhs;
  std::vector<std::string> steps;
  std::string expected;  // pairs as left-id/right-id, W and F for markers
  // Left at 0, the hold is off, and a left record with no right record of its key yields nothing.
  int hold = 0;          // holdCountLHS
};

// Both trigger counts are fixed at 1. With windowCountLHS 3, the case "left window re-emits" keeps
// a2, b1 and a3 after a1 falls out, so s1 pairs with the two of pattern P: a2/s1 a3/s1.
std::map<std::string, std::string> constants(int lhs, int rhs, int hold) {
  return {{"windowCountLHS", std::to_string(lhs)},
          {"triggerCountLHS", "1"},
          {"windowCountRHS", std::to_string(rhs)},
          {"triggerCountRHS", "1"},
          {"holdCountLHS", std::to_string(hold)}};
}

void play(FLQ::testing::OperatorHarness& h, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    // The second character is the port digit, so "W0" is a window marker on port 0 and only ports
    // 0 to 9 can be written.
    if (step[0] == 'W' || step[0] == 'F') {
      h.push(step[0] == 'W' ? FLQ::Punctuation::WindowMarker : FLQ::Punctuation::FinalMarker,
             step[1] - '0');
      continue;
    }
    // For "L P a1" the pattern runs from index 2 up to the next space, giving "P", and the id is
    // what follows the last space, "a1"; a step needs exactly three space-separated fields.
    std::string pattern = step.substr(2, step.find(' ', 2) - 2);
    std::string id = step.substr(step.rfind(' ') + 1);
    if (step[0] == 'L') {
      Activity a;
      a.pattern = pattern;
      a.id = id;
      // Left records go to input 0 and right records to input 1, the order EqualityJoin<Activity,
      // Shape, Pair> expects.
      h.push(a, 0);
    } else {
      Shape s;
      s.pattern = pattern;
      s.id = id;
      h.push(s, 1);
    }
  }
}

std::string run(const Case& c) {
  auto h = FLQ::testing::OperatorHarness::of<TestJoin>(
      {.constants = constants(c.lhs, c.rhs, c.hold), .inputs = 2});
  play(*h, c.steps);
  std::string out;
  // Events of output 0 come in emission order, with tuples and punctuations interleaved.
  for (const auto& e : h->events(0)) {
    if (!out.empty()) out += ' ';
    if (e.isTuple()) {
      const Pair& p = e.tuple->as<Pair>();
      out += p.left.id + "/" + p.right.id;
    } else {
      // Any punctuation other than a window marker is written as F.
      out += *e.punct == FLQ::Punctuation::WindowMarker ? "W" : "F";
    }
  }
  return out;
}

TEST(EqualityJoin, PairsByKeyWithCountWindows) {
  // Worked cases: with windowCountRHS 1 only s2 is kept, so a1 pairs with s2 alone, and the pairs
  // of each left record end with W. With hold 10, a1, b1 and a2 wait, W1 is not forwarded, s1
  // releases a1 then a2 in arrival order, a3 pairs at once, and s2 releases b1. With hold 2, a1 is
  // dropped when a2 arrives, so s1 releases only a2.
  const Case cases[] = {
      {"activity before any shape", 0, 1, {"L P a1"}, ""},
      {"latest shape only", 0, 1, {"R P s1", "R P s2", "L P a1"}, "a1/s2 W"},
      {"last two shapes oldest first", 0, 2, {"R P s1", "R P s2", "R P s3", "L P a1"},
       "a1/s2 a1/s3 W"},
      {"left window re-emits recent activity of the pattern", 3, 1,
       {"L P a1", "L P a2", "L Q b1", "L P a3", "R P s1"}, "a2/s1 a3/s1 W"},
      {"keys differing in case do not match", 0, 1, {"R P s1", "L p a1"}, ""},
      {"right window of 0 never matches", 0, 0, {"R P s1", "L P a1"}, ""},
      {"markers: window dropped, final after both", 0, 1, {"W0", "W1", "F0", "F1"}, "F"},
      {"held until the first right record of its key, in order", 0, 1,
       {"L P a1", "L Q b1", "L P a2", "W1", "R P s1", "L P a3", "R Q s2"},
       "a1/s1 a2/s1 W a3/s1 W b1/s2 W", 10},
      {"a later right record releases nothing held before", 0, 1,
       {"L P a1", "R P s1", "R P s2", "L P a2"}, "a1/s1 W a2/s2 W", 10},
      {"released against the whole right window", 0, 2, {"L P a1", "R P s1"}, "a1/s1 W", 10},
      {"beyond the bound the oldest held goes", 0, 1,
       {"L P a1", "L Q b1", "L P a2", "R P s1", "R Q s2"}, "a2/s1 W b1/s2 W", 2},
      {"nothing held once the right input ended", 0, 1, {"L P a1", "F1", "L P a2", "F0"}, "F", 10},
  };
  for (const Case& c : cases) {
    // Names the failing case in the failure message, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.expected);
  }
}

// A trigger count of 5 is reported as a QDVMR5049W warning, and the join still pairs as with a
// count of 1.
TEST(EqualityJoin, TriggerCountOtherThanOneIsTracedAndIgnored) {
  FLQ::app_trace_level = FLQ::T_ERROR;
  auto h = FLQ::testing::OperatorHarness::of<TestJoin>(
      {.constants = {{"windowCountLHS", "0"},
                     {"triggerCountLHS", "5"},
                     {"windowCountRHS", "1"},
                     {"triggerCountRHS", "1"}},
       .inputs = 2});
  EXPECT_TRUE(h->logged("QDVMR5049W A count-based trigger size of 5 is specified"));
  Shape s;
  s.pattern = "P";
  h->push(s, 1);
  // A default Activity has an empty pattern, which matches no shape, so only the record of pattern
  // P yields a pair.
  h->push(Activity{}, 0);
  Activity a;
  a.pattern = "P";
  h->push(a, 0);
  EXPECT_EQ(h->tuples<Pair>().size(), 1u);
  // One right key (P) has been seen, so one right partition exists.
  EXPECT_EQ(h->metric("nCurrentPartitionsRHS"), 1);
}

// With holdCountLHS 2, the keys P, Q, R, R leave c1 and c2 held, and a1 and b1 dropped as the
// oldest. Then d1 is dropped for d2, e1 and d2 are dropped when F1 ends the right input, and d3 is
// dropped on arrival: 2 + 1 + 2 + 1 = 6.
TEST(EqualityJoin, HeldRecordsDroppedAreCountedAndSaid) {
  FLQ::app_trace_level = FLQ::T_ERROR;
  auto h = FLQ::testing::OperatorHarness::of<TestJoin>(
      {.constants = constants(0, 1, 2), .inputs = 2});
  play(*h, {"L P a1", "L Q b1", "L R c1", "L R c2"});
  EXPECT_EQ(h->metric("nHeldLHS"), 2);
  EXPECT_EQ(h->metric("nHeldDroppedLHS"), 2);
  EXPECT_TRUE(h->logged("a left record of key 'P' waited for the first right record of its key "
                        "among holdCountLHS (2) held records and is dropped"));
  play(*h, {"R R s1"});
  EXPECT_EQ(h->metric("nCurrentPartitionsRHS"), 1);
  EXPECT_EQ(h->metric("nReleasedLHS"), 2);
  EXPECT_EQ(h->metric("nHeldLHS"), 0);
  play(*h, {"L S d1", "L T e1", "L S d2", "F1", "L S d3"});
  EXPECT_TRUE(h->logged("the right input ended with 2 left records held for want of a right "
                        "record of their key ('S' 1, 'T' 1)"));
  EXPECT_EQ(h->metric("nHeldDroppedLHS"), 6);
  EXPECT_EQ(h->tuples<Pair>().size(), 2u);

  // Many keys: the line names the first ten.
  auto many = FLQ::testing::OperatorHarness::of<TestJoin>(
      {.constants = constants(0, 1, 100), .inputs = 2});
  // Twelve keys K10 to K21 are held. The ending line names ten of them, the tenth being K19
  // whether taken by arrival or by text order, and adds "and 2 more keys".
  for (int i = 0; i < 12; ++i) play(*many, {"L K" + std::to_string(i + 10) + " a"});
  play(*many, {"F1"});
  EXPECT_TRUE(many->logged("'K19' 1 and 2 more keys); they are dropped"));
}

// Refused: a negative hold, a hold with a left window of 3, and a hold with a right window of 0. A
// hold of 0 beside a left window of 3 is accepted.
TEST(EqualityJoin, HoldCountOutsideItsUseIsRefused) {
  const std::map<std::string, std::string> refused[] = {
      constants(0, 1, -1), constants(3, 1, 5), constants(0, 0, 5)};
  for (const auto& c : refused) {
    EXPECT_THROW(FLQ::testing::OperatorHarness::of<TestJoin>({.constants = c, .inputs = 2}),
                 FLQ::FLQRuntimeConstantException);
  }
  EXPECT_NO_THROW(
      FLQ::testing::OperatorHarness::of<TestJoin>({.constants = constants(3, 1, 0), .inputs = 2}));
}

}  // namespace
