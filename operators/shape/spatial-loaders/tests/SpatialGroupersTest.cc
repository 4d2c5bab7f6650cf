// The four spatial grouping kinds, run over one table of cases through their traits. Each kind
// maps a case's abstract row (key A or B, announced count, element number) onto its own row record
// and reads its output record back as "key:element,element".
//
// Elements: list kinds append element e as it is; the map kind puts the stop pair (S<e%100>,
// S<e%100+1>) → stop link e, so elements 1 and 101 are the same pair with different stop links.
// Map output is read in stop-link order, having none of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operators/shape/spatial-loaders/SpatialGroupers.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace shapeConstructor::spatialLoader {
namespace {

using FLQ::testing::OperatorHarness;

// Abstract row shared by all kinds: key is 'A' or 'B' and each kind converts it to its own key
// type; count is the announced group size; element drives the kind's payload fields.
struct RowSpec {
  char key;
  FLQ::int32 count;
  FLQ::int64 element;
};

// A step is a row, or a punctuation ('W', 'F').
struct Step {
  RowSpec row{};
  // Zero marks a row step; run() checks punct for 'W' and 'F' before falling back to the row.
  char punct = 0;
  Step(char key, FLQ::int32 count, FLQ::int64 element) : row{key, count, element} {}
  // Left implicit so a bare 'W' or 'F' inside a brace list converts to a Step.
  Step(char p) : punct(p) {}  // NOLINT: cases read as lists of steps
};

// map selects the expectations map_out and map_extra_dropped; make builds a fresh harness so no
// group state carries between cases.
struct Kind {
  const char* name;
  bool map;
  std::unique_ptr<OperatorHarness> (*make)();
  std::function<void(OperatorHarness&, const RowSpec&)> push;
  std::function<std::string(const FLQ::Tuple&)> read;
};

// Integer keys are the RowSpec char widened, so casting back gives the letter again: 65 reads as
// "A".
std::string keyText(FLQ::int64 key) { return std::string(1, static_cast<char>(key)); }
std::string keyText(const FLQ::ustring& key) { return key.toUTF8(); }

// Produces "key:e1,e2" with no trailing comma; an empty element list gives "A:".
std::string join(std::string key, std::vector<FLQ::int64> elements) {
  key += ':';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) key += ',';
    key += std::to_string(elements[i]);
  }
  return key;
}

// Uses the same five constants the load wiring gives a grouper, with the kind's empty collection
// text as initialCollection.
template <class Op>
std::unique_ptr<OperatorHarness> harness(const char* empty_collection) {
  return OperatorHarness::of<Op>({.name = "grouper",
                                  .constants = {{"initialCollection", empty_collection},
                                                {"groupPort", "0"},
                                                {"resetGroups", "{}"},
                                                {"punctuationPort", "0"},
                                                {"initialGroups", "{}"}}});
}

std::vector<Kind> kinds() {
  return {
      {"StopLinkAllRouteLinks", false, [] { return harness<StopLinkAllRouteLinks>("[]"); },
       [](OperatorHarness& h, const RowSpec& r) {
         rec::StopLinkRouteLinkRow row;
         row.stopLinkRef = r.key;
         row.routeLinkCount = r.count;
         row.routeLinkSeq = 99;  // never read
         row.routeLinkRef = r.element;
         // Fields are derived from the element so read can tell whether each RouteLink arrived
         // whole: element 3 gives points 30 and 31 and length 0.75.
         row.startPointRef = r.element * 10;
         row.endPointRef = r.element * 10 + 1;
         row.length = static_cast<double>(r.element) / 4;
         h.push(row);
       },
       [](const FLQ::Tuple& t) {
         const auto& out = t.as<rec::StopLinkRouteLinkList>();
         std::vector<FLQ::int64> e;
         for (const rec::RouteLink& l : out.routeLinks) {
           const bool whole = l.startPointRef == l.routeLinkRef * 10 &&
                              l.endPointRef == l.routeLinkRef * 10 + 1 &&
                              l.length == static_cast<double>(l.routeLinkRef) / 4;
           // A field that misses its derivation turns the element into -1, so the trace no longer
           // matches.
           e.push_back(whole ? l.routeLinkRef : -1);
         }
         return join(keyText(out.stopLinkRef), e);
       }},
      {"JourneyPatternAllAssignedStopLinks", true,
       [] { return harness<JourneyPatternAllAssignedStopLinks>("{}"); },
       [](OperatorHarness& h, const RowSpec& r) {
         rec::AssignedStopLinkRow row;
         row.journeyPatternRef = std::string(1, r.key);
         row.count = r.count;
         // Element 101 yields the pair (S1,S2) like element 1 but with stop link 101, which is how
         // cases repeat a pair.
         row.startStopRef = "S" + std::to_string(r.element % 100);
         row.endStopRef = "S" + std::to_string(r.element % 100 + 1);
         row.stopLinkRef = r.element;
         h.push(row);
       },
       [](const FLQ::Tuple& t) {
         const auto& out = t.as<rec::JourneyPatternAssignedStopLinks>();
         std::vector<FLQ::int64> e;
         for (const auto& [pair, link] : out.stopLinks) {
           // The start stop must match the one implied by the stored link, so a link filed under
           // the wrong pair shows as -1.
           const bool right = pair.startStopRef.toUTF8() == "S" + std::to_string(link % 100);
           e.push_back(right ? link : -1);
         }
         // Sorting by stop link gives a fixed text independent of the map's own iteration order.
         std::sort(e.begin(), e.end());
         return join(keyText(out.journeyPatternRef), e);
       }},
      {"JourneyPatternShapes", false, [] { return harness<JourneyPatternShapes>("[]"); },
       [](OperatorHarness& h, const RowSpec& r) {
         rec::JourneyPatternShapeRow row;
         row.journeyPatternRef = std::string(1, r.key);
         row.count = r.count;
         row.id = r.element;
         // The fixed 5000 offset ties journeyShapeRef to id, letting read detect a mismatched
         // item.
         row.journeyShapeRef = r.element + 5000;
         h.push(row);
       },
       [](const FLQ::Tuple& t) {
         const auto& out = t.as<rec::JourneyPatternShapeList>();
         std::vector<FLQ::int64> e;
         for (const auto& s : out.journeyShapes) {
           e.push_back(s.journeyShapeRef == s.id + 5000 ? s.id : -1);
         }
         return join(keyText(out.journeyPatternRef), e);
       }},
      {"JourneyShapeStopLinks", false, [] { return harness<JourneyShapeStopLinks>("[]"); },
       [](OperatorHarness& h, const RowSpec& r) {
         rec::JourneyShapeStopLinkRow row;
         row.journeyShapeRef = r.key;
         row.stopLinkCount = r.count;
         row.stopLinkSeq = -7;  // never read
         row.stopLinkRef = r.element;
         h.push(row);
       },
       [](const FLQ::Tuple& t) {
         const auto& out = t.as<rec::JourneyShapeStopLinkList>();
         // Stop links are plain integers, so they are joined directly with no integrity check.
         return join(keyText(out.journeyShapeRef), out.stopLinks);
       }},
  };
}

// Replays steps in order; row steps go through the kind's own push, punctuation steps become the
// matching marker.
void run(const Kind& kind, OperatorHarness& h, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.punct == 'W') {
      h.push(FLQ::Punctuation::WindowMarker);
    } else if (s.punct == 'F') {
      h.push(FLQ::Punctuation::FinalMarker);
    } else {
      kind.push(h, s.row);
    }
  }
}

// Output port 0 as "A:1,2 B:3 W F".
std::string trace(const Kind& kind, const OperatorHarness& h) {
  std::string s;
  // Only output port 0 is read; tuples and markers appear in the order they were emitted.
  for (const FLQ::testing::Event& e : h.events(0)) {
    if (!s.empty()) s += ' ';
    if (e.isTuple()) {
      s += kind.read(*e.tuple);
    } else {
      s += *e.punct == FLQ::Punctuation::WindowMarker ? "W" : "F";
    }
  }
  return s;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::string list_out;
  std::string map_out;  // empty: as list_out
  // In the replaced-link case, dropped 1 plus map_extra_dropped -1 means the map kind expects no
  // dropped group.
  FLQ::int64 dropped;   // nDroppedGroups (list kinds; map kinds add map_extra_dropped)
  FLQ::int64 map_extra_dropped;
  std::vector<std::string> logged;  // fragments of the log
  // Checked in both directions, so cases marked false also assert that the message is absent.
  bool second_completion;
};

TEST(SpatialGroupers, CaseTableOverAllFourKinds) {
  // In the first case A needs two rows and B one, so B leaves at its only row before A leaves at
  // its second, giving "B:2 A:1,3 W".
  const std::vector<Case> cases = {
      {"interleaved keys leave as each completes",
       {{'A', 2, 1}, {'B', 1, 2}, {'A', 2, 3}, 'W'},
       "B:2 A:1,3 W",
       "",
       0,
       0,
       {},
       false},
      {"only the first row's count counts",
       {{'A', 3, 1}, {'A', 5, 2}, {'A', 1, 3}, 'W'},
       "A:1,2,3 W",
       "",
       0,
       0,
       {},
       false},
      {"counts 0 and -1 never complete and are logged at the marker",
       {{'A', 0, 1}, {'B', -1, 2}, 'W'},
       "W",
       "",
       2,
       0,
       {"dropped incomplete at a punctuation: announced 0, 1 row(s) received",
        "announced -1, 1 row(s) received"},
       false},
      {"four rows of count 2 make two records; the second completion is logged",
       {{'A', 2, 1}, {'A', 2, 2}, {'A', 2, 3}, {'A', 2, 4}, 'W'},
       "A:1,2 A:3,4 W",
       "",
       0,
       0,
       {},
       true},
      {"a repeated stop pair keeps a map group short of its count",
       {{'A', 3, 1}, {'A', 3, 2}, {'A', 3, 101}, 'W'},
       "A:1,2,101 W",
       "W",
       0,
       1,
       {},
       false},
      {"a repeated stop pair replaces the earlier stop link",
       {{'A', 3, 1}, {'A', 3, 2}, {'A', 3, 101}, {'A', 3, 3}, 'W'},
       "A:1,2,101 W",
       "A:2,3,101 W",
       1,
       -1,
       {},
       false},
      {"elements keep arrival order",
       {{'A', 2, 2}, {'A', 2, 1}},
       "A:2,1",
       "A:1,2",
       0,
       0,
       {},
       false},
      {"a punctuation with no group open is passed on", {'W'}, "W", "", 0, 0, {}, false},
      {"a marker drops the open groups; the key starts afresh",
       {{'A', 2, 1}, 'W', {'A', 2, 2}, {'A', 2, 3}},
       "W A:2,3",
       "",
       1,
       0,
       {"announced 2, 1 row(s) received"},
       false},
      {"a final marker drops the open groups and leaves once",
       {{'A', 2, 1}, {'B', 1, 2}, 'F'},
       "B:2 F",
       "",
       1,
       0,
       {},
       false},
      {"a window then a final marker: one of each", {'W', 'F'}, "W F", "", 0, 0, {}, false},
  };
  // Every case runs against every kind, each with a fresh harness.
  for (const Kind& kind : kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      auto h = kind.make();
      run(kind, *h, c.steps);
      EXPECT_FALSE(h->failed());
      // map_out is used only by the map kind and only when non-empty; the repeated-pair case
      // expects "W" because rows 1, 2 and 101 hold only two pairs, short of count 3, so the group
      // is dropped at the marker.
      const std::string& expected = kind.map && !c.map_out.empty() ? c.map_out : c.list_out;
      EXPECT_EQ(trace(kind, *h), expected);
      EXPECT_EQ(h->metric("nDroppedGroups"), c.dropped + (kind.map ? c.map_extra_dropped : 0));
      for (const std::string& fragment : c.logged) EXPECT_TRUE(h->logged(fragment)) << fragment;
      // A plain bool comparison, so a log with no second completion passes only when false is
      // expected.
      EXPECT_EQ(h->logged("completed a second time"), c.second_completion);
    }
  }
}

// The Part's stop-pair case: after (S1,S2), (S2,S3), (S1,S2) the group holds two pairs, (S1,S2)
// with the third row's stop link; it is logged with its three rows when the marker drops it.
TEST(SpatialGroupers, RepeatedStopPairGroupIsLoggedWithItsRows) {
  // Index 1 is the map kind, JourneyPatternAllAssignedStopLinks.
  const Kind kind = kinds()[1];
  auto h = kind.make();
  run(kind, *h, {{'A', 3, 1}, {'A', 3, 2}, {'A', 3, 101}});
  std::string state;
  FLQ::ByteWriter w(state);
  // The checkpoint holds the scratch accumulator first and then the groups map, so both are read
  // back in that order.
  h->op().checkpointStateVariables(w);
  FLQ::ByteReader r(state);
  rec::AssignedStopLinksAccumulator scratch;
  FLQ::map<FLQ::ustring, rec::AssignedStopLinksAccumulator> groups;
  FLQ::ValueTypeOf<rec::AssignedStopLinksAccumulator>::instance().read(r, &scratch);
  FLQ::ValueTypeOf<decltype(groups)>::instance().read(r, &groups);
  ASSERT_EQ(groups.size(), 1u);
  const auto& links = groups.at("A").stopLinks;
  ASSERT_EQ(links.size(), 2u);
  rec::StopPair first;
  first.startStopRef = "S1";
  first.endStopRef = "S2";
  // The pair (S1,S2) holds 101 because the third row replaced the first row's stop link.
  EXPECT_EQ(links.at(first), 101);
  h->push(FLQ::Punctuation::WindowMarker);
  // Three rows are reported although the group holds two entries, so received rows are counted
  // apart from the collection size.
  EXPECT_TRUE(h->logged("dropped incomplete at a punctuation: announced 3, 3 row(s) received"));
}

// Checkpointed with groups half open (scratch, then the open groups), restored into a new
// operator, the groups complete there.
TEST(SpatialGroupers, RestoredHalfOpenGroupsComplete) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    auto before = kind.make();
    // A has one of two rows and B two of three, so nothing has left yet and the trace is empty.
    run(kind, *before, {{'A', 2, 1}, {'B', 3, 2}, {'B', 3, 3}});
    ASSERT_EQ(trace(kind, *before), "");
    std::string state;
    FLQ::ByteWriter w(state);
    before->op().checkpointStateVariables(w);

    auto after = kind.make();
    FLQ::ByteReader r(state);
    after->op().restoreStateVariables(r);
    // Count 9 is ignored because each group keeps its first row's count: B completes at its third
    // row and A at its second.
    run(kind, *after, {{'B', 9, 4}, {'A', 9, 5}, 'W'});
    EXPECT_EQ(trace(kind, *after), "B:2,3,4 A:1,5 W");
    // Had the groups been lost, these rows would open new groups of count 9 and be dropped at the
    // marker, making this nonzero.
    EXPECT_EQ(after->metric("nDroppedGroups"), 0);
  }
}

}  // namespace
}  // namespace shapeConstructor::spatialLoader
