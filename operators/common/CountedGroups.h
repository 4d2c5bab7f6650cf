// CountedGroups<Traits>: the counted grouping operator. Rows of one key are collected until the
// group holds the number of elements its first row announced; the group then leaves at once as one
// output record and is forgotten. Every punctuation drops the groups still open and is passed on.
//
// One input port, one or more output ports. A kind is a traits struct:
//
//   struct MyTraits {
//     using Row = ...;          // input record
//     using Key = ...;          // group key: FLQ::int64 or FLQ::ustring (any hashable value)
//     using Collection = ...;   // FLQ::list<E> (append) or FLQ::map<K, V> (put)
//     using Accumulator = ...;  // record {int32 count; Collection elements}
//     using Output = ...;       // output record
//     static constexpr auto kCount = &Accumulator::count;        // announced count
//     static constexpr auto kElements = &Accumulator::elements;  // collection so far
//     static constexpr const char* kScratchVariable = "...";     // state variable names
//     static constexpr const char* kGroupsVariable = "...";
//     // Optional: a state variable holding the key of the row in hand, declared first.
//     static constexpr const char* kKeyVariable = "...";
//     static const Key& key(const Row& row);
//     static FLQ::int32 count(const Row& row);
//     static void add(Collection& elements, const Row& row);     // append, or put (may not grow)
//     // Builds the record of a completed group; `last` is the row that completed it. `elements`
//     // may be moved from.
//     static void fill(Output& out, const Key& key, Collection&& elements, const Row& last);
//     // Optional: the setting names, when a kind's deployment names them otherwise.
//     static constexpr lumo::common::CountedGroupsSettings kSettings{...};
//   };
//   using MyGrouper = lumo::common::CountedGroups<MyTraits>;
//   FLQ_REGISTER_OPERATOR("ns::MyGrouper", MyGrouper);
//
// Settings (runtime constants, names from CountedGroupsSettings), read at construction:
//   initialCollection (Collection text)  the collection a new group starts with; its elements count
//   groupPort (uint32)                   output port of completed groups
//   resetGroups (map Key→Accumulator)    the open groups a punctuation leaves
//   punctuationPort (uint32)             output port on which window markers are passed on
//   initialGroups (map Key→Accumulator)  the open groups at construction
// A missing or unreadable setting, or a port the operator does not have, throws
// FLQRuntimeOperatorException naming the operator.
//
// State variables, checkpointed in this order: Traits::kKeyVariable when the kind names one (the
// key of the last row taken), Traits::kScratchVariable (the Accumulator from which each new group
// is made; no meaning between rows), Traits::kGroupsVariable (the open groups by key). A derived
// operator declares its own after these.
//
// Per row: the first row of a key opens its group with that row's count (later rows' counts are not
// read, nor are any sequence attributes: elements keep arrival order); the row's element is added;
// when the number of elements equals the count the group's record is submitted on groupPort and
// the group removed. Per punctuation: every open group is dropped and the state becomes
// resetGroups; a window marker is then submitted on punctuationPort. A final marker is not
// submitted by the operator: the runtime's final-marker rule gives every output exactly one.
//
// Logged to the application log at error level (no catalogue message fits): each group dropped at
// a punctuation (operator, key, announced count, rows received; at most 100 lines per punctuation,
// then one line with the total; counted in the metric nDroppedGroups); a key that completes a
// second time since the last punctuation (its second record is emitted all the same). Groups with
// a count of 0 or less, or whose map collection never reaches the count, end up dropped.
//
// Memory: the open groups, and the keys completed since the last punctuation (for the report of a
// second completion).
//
// Threads: with inputs on several threads each row and punctuation, its submission included, is
// handled under the operator's state mutex. onComplete runs under it too.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/runtime/Log.h"
#include "platform/runtime/Operator.h"

namespace lumo::common {

// The names of the five settings of a grouping operator.
struct CountedGroupsSettings {
  const char* initial_collection = "initialCollection";
  const char* group_port = "groupPort";
  const char* reset_groups = "resetGroups";
  const char* punctuation_port = "punctuationPort";
  const char* initial_groups = "initialGroups";
};

// At most this many dropped groups are logged one by one per punctuation.
inline constexpr std::size_t kMaxDroppedGroupLines = 100;

template <class Traits>
class CountedGroups : public FLQ::Operator {
 public:
  using Row = typename Traits::Row;
  using Key = typename Traits::Key;
  using Collection = typename Traits::Collection;
  using Accumulator = typename Traits::Accumulator;
  using Output = typename Traits::Output;
  using Groups = FLQ::map<Key, Accumulator>;

  explicit CountedGroups(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using Operator::process;

 protected:
  // Completion hook: `row` has just completed `group` (key `key`); called under the state mutex
  // before the group's record is built and submitted. Does nothing by default.
  virtual void onComplete(const Row& row, const Key& key, const Accumulator& group) {
    (void)row, (void)key, (void)group;
  }
  // Admission hook: a row for which it returns false is dropped before it reaches a group; called
  // under the state mutex. Admits every row by default.
  virtual bool admit(const Row& row) {
    (void)row;
    return true;
  }

 private:
  static constexpr bool kHasKeyVariable = requires { Traits::kKeyVariable; };
  static constexpr CountedGroupsSettings settings() {
    if constexpr (requires { Traits::kSettings; }) {
      return Traits::kSettings;
    } else {
      return CountedGroupsSettings{};
    }
  }
  void checkPort(const char* setting, FLQ::uint32 port) const;
  void dropOpenGroups();
  void logError(const std::string& text) const {
    FLQ::write_log(FLQ::L_ERROR, FLQ::flqAppLogAspect("grouping"), getName(), __FILE__, __LINE__,
                   getName() + ": " + text);
  }

  FLQ::Mutex mutex_;
  // Settings.
  Collection initial_collection_;
  FLQ::uint32 group_port_ = 0;
  Groups reset_groups_;
  FLQ::uint32 punctuation_port_ = 0;
  // State variables.
  Key key_{};  // only with Traits::kKeyVariable
  Accumulator scratch_;
  Groups groups_;
  // Rows taken into each open group (a map collection can absorb a row without growing); groups
  // missing here (restored or reset ones) are reported with their element count.
  std::unordered_map<Key, FLQ::int64, FLQ::ValueHash<Key>> rows_received_;
  // Keys completed since the last punctuation, to report a second completion.
  std::unordered_set<Key, FLQ::ValueHash<Key>> completed_;
  Output out_;
  FLQ::Metric& dropped_ = getCustomMetric("nDroppedGroups");
};

template <class Traits>
CountedGroups<Traits>::CountedGroups(FLQ::OperatorContext& context) : Operator(context) {
  constexpr CountedGroupsSettings names = settings();
  initRTC(names.initial_collection, initial_collection_);
  initRTC(names.group_port, group_port_);
  initRTC(names.reset_groups, reset_groups_);
  initRTC(names.punctuation_port, punctuation_port_);
  initRTC(names.initial_groups, groups_);
  checkPort(names.group_port, group_port_);
  checkPort(names.punctuation_port, punctuation_port_);
  if constexpr (kHasKeyVariable) declareStateVariable(Traits::kKeyVariable, key_);
  declareStateVariable(Traits::kScratchVariable, scratch_);
  declareStateVariable(Traits::kGroupsVariable, groups_);
  dropped_.setValue(0);
}

template <class Traits>
void CountedGroups<Traits>::checkPort(const char* setting, FLQ::uint32 port) const {
  if (port >= getNumberOfOutputPorts()) {
    getContext().refuseGivenRTC(
        setting,
        "an output port of the " + std::to_string(getNumberOfOutputPorts()) + " the operator has",
        " names output port " + std::to_string(port) + ", but the operator has " +
            std::to_string(getNumberOfOutputPorts()) + " output port(s)");
  }
}

template <class Traits>
void CountedGroups<Traits>::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const Row& row = tuple.as<Row>();
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (!admit(row)) return;
  const Key* key_in_hand = &Traits::key(row);
  if constexpr (kHasKeyVariable) {
    key_ = *key_in_hand;
    key_in_hand = &key_;
  }
  const Key& key = *key_in_hand;
  auto it = groups_.find(key);
  if (it == groups_.end()) {
    scratch_.*Traits::kCount = Traits::count(row);
    scratch_.*Traits::kElements = initial_collection_;
    it = groups_.emplace(key, scratch_).first;
  }
  Accumulator& group = it->second;
  Collection& elements = group.*Traits::kElements;
  Traits::add(elements, row);
  ++rows_received_[key];
  if (static_cast<FLQ::int64>(elements.size()) != group.*Traits::kCount) return;

  if (!completed_.insert(key).second) {
    logError("group " + FLQ::toText(key) + " completed a second time since the last punctuation" +
             " (announced " + std::to_string(group.*Traits::kCount) +
             "): its rows exceed the count; the second record is emitted as well");
  }
  onComplete(row, key, group);
  Traits::fill(out_, key, std::move(elements), row);
  submit(out_, group_port_);
  rows_received_.erase(key);
  groups_.erase(it);
}

template <class Traits>
void CountedGroups<Traits>::process(const FLQ::Punctuation& punct, FLQ::uint32) {
  FLQ::AutoPortMutex lock(mutex_, *this);
  dropOpenGroups();
  groups_ = reset_groups_;
  rows_received_.clear();
  completed_.clear();
  // The runtime's rule sends the final marker on every output; passing it on here as well would
  // give the punctuation port two.
  if (punct == FLQ::Punctuation::WindowMarker) submit(punct, punctuation_port_);
}

template <class Traits>
void CountedGroups<Traits>::dropOpenGroups() {
  std::size_t logged = 0;
  for (const auto& [key, group] : groups_) {
    if (logged++ == kMaxDroppedGroupLines) break;
    auto rows = rows_received_.find(key);
    const FLQ::int64 received = rows != rows_received_.end()
                                    ? rows->second
                                    : static_cast<FLQ::int64>((group.*Traits::kElements).size());
    logError("group " + FLQ::toText(key) + " dropped incomplete at a punctuation: announced " +
             std::to_string(group.*Traits::kCount) + ", " + std::to_string(received) +
             " row(s) received");
  }
  if (groups_.size() > kMaxDroppedGroupLines) {
    logError(std::to_string(groups_.size()) + " incomplete groups dropped at a punctuation (" +
             std::to_string(groups_.size() - kMaxDroppedGroupLines) + " not listed)");
  }
  dropped_.incrementValue(static_cast<FLQ::int64>(groups_.size()));
}

}  // namespace lumo::common
