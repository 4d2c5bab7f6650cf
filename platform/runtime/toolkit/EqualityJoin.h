// Windowed equality join: a left input (port 0) and a right input (port 1), each with a sliding
// count window, the right one partitioned by its key, and one output (port 0).
//
// Runtime constants: windowCountLHS, triggerCountLHS, windowCountRHS, triggerCountRHS (int32) and
// the optional holdCountLHS (int32, 0 or more; the default is the concrete join's, 0 unless it
// gives one). The left window keeps the last windowCountLHS left records over all keys; the right
// window keeps the last windowCountRHS right records per key; a count of 0 (or less) keeps nothing
// and is never looked up. A trigger count other than 1 is traced as QDVMR5049W at construction and
// changes nothing.
//
// For each arriving record: it is matched, by one hash lookup of its key, against every record the
// other side keeps under an equal key, oldest first, each pair submitted as one output record; then it
// is stored on its own side (evicting that window's, or partition's, oldest record beyond the count);
// then, if it produced output, one window marker follows. Window markers arriving on the inputs are
// dropped; a final marker goes out once both inputs have delivered theirs. Keys compare exactly
// (ustring: code points, no folding). Metrics nCurrentPartitionsLHS/RHS report the partitions held.
//
// Holding (without a left window, windowCountLHS 0, and with a right one): a left record whose key
// has no right record yet is held rather than dropped, so that records which arrive before the
// right side has published their key (a restart, where positions come in before the day's shapes)
// are joined once it has. The first right record of a key releases the key's held records, oldest
// first, each matched as on arrival, after the right record is stored; the window marker follows.
// At most holdCountLHS left records are held over all keys: beyond that the oldest is dropped,
// counted in nHeldDroppedLHS and said (at once, then with a count at most once a minute), so a key
// that never gets a right record costs room, not memory. When the right input ends, the drops not
// said yet are said, and the records still held are dropped, counted and said in one line with
// their keys (the first ten, and how many more); a left record without a right record after that
// is dropped and counted. Metrics: nHeldLHS (held now), nReleasedLHS (held, then matched),
// nHeldDroppedLHS. holdCountLHS above 0 with a left window, or without a right one, is refused.
//
// With inputs on several threads, each record and marker is handled under the operator mutex.
// Nothing is checkpointed: held records die with the process.
//
// A concrete join names its key attributes and builds its output:
//   class ShapeJoin : public FLQ::EqualityJoin<Activity, Shape, Annotated> {
//     const FLQ::ustring& leftKey(const Activity& a) const override { return a.journeyPatternRef; }
//     const FLQ::ustring& rightKey(const Shape& s) const override { return s.journeyPatternRef; }
//     void combine(const Activity& a, const Shape& s, Annotated& out) const override {...}
//   };
#pragma once

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/runtime/Log.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/PacedNotice.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/toolkit/HeldRecords.h"

namespace FLQ {

template <class L, class R, class Out, class K = ustring>
class EqualityJoin : public Operator {
 public:
  // `default_hold_lhs`: holdCountLHS when the description does not give it.
  explicit EqualityJoin(OperatorContext& context, int32 default_hold_lhs = 0)
      : Operator(context), held_(0) {
    int32 trigger_lhs = 1, trigger_rhs = 1;
    initRTC("windowCountLHS", window_lhs_);
    initRTC("triggerCountLHS", trigger_lhs);
    initRTC("windowCountRHS", window_rhs_);
    initRTC("triggerCountRHS", trigger_rhs);
    for (int32 trigger : {trigger_lhs, trigger_rhs}) {
      if (trigger != 1) {
        write_appmsg(T_ERROR, flqAppTrcAspect("flq_operator"), getName(), __FILE__, __LINE__,
                     runtimeMessage("QDVMR5049W", {std::to_string(trigger)}));
      }
    }
    const bool can_hold = window_lhs_ <= 0 && window_rhs_ > 0;
    const int32 hold = getRTC<int32>("holdCountLHS", can_hold ? std::max(default_hold_lhs, 0) : 0,
                                     ConstantRange<int32>{0});
    if (hold > 0 && !can_hold) {
      context.refuseRTC(
          "holdCountLHS", std::to_string(hold),
          "0 (records are held only with windowCountLHS 0 and windowCountRHS above 0)");
    }
    held_ = HeldRecords<L, K>(static_cast<std::size_t>(hold));
    partitions_lhs_.setValue(0);
    partitions_rhs_.setValue(0);
    held_now_.setValue(0);
  }

  void process(const Tuple& tuple, uint32 port) override {
    AutoPortMutex lock(mutex_, *this);
    bool matched = port == 0 ? arriveLeft(tuple.as<L>()) : arriveRight(tuple.as<R>());
    if (matched) submit(Punctuation::WindowMarker, 0);
  }
  void process(const Punctuation& punct, uint32 port) override {
    if (punct != Punctuation::FinalMarker || port != 1) return;
    AutoPortMutex lock(mutex_, *this);
    right_ended_ = true;
    if (const std::optional<PacedNotice::Line> line = overflow_.close()) {
      trace(std::to_string(line->count) +
            " more held left records dropped for want of room among holdCountLHS (" +
            std::to_string(held_.bound()) + ")");
    }
    dropHeldAtRightEnd();
  }
  using Operator::process;

 protected:
  virtual const K& leftKey(const L& left) const = 0;
  virtual const K& rightKey(const R& right) const = 0;
  // Fills `out` from one matching pair. `out` is reused from the previous pair (its lists keep their
  // capacity), so combine must assign every attribute.
  virtual void combine(const L& left, const R& right, Out& out) const = 0;

 private:
  bool arriveLeft(const L& left) {
    const K& key = leftKey(left);
    bool matched = false;
    if (window_rhs_ > 0) {
      auto it = right_.find(key);
      if (it != right_.end()) {
        for (const R& right : it->second) matched |= emit(left, right);
      } else if (held_.bound() > 0) {
        hold(key, left);
      }
      partitions_rhs_.setValue(static_cast<int64>(right_.size()));
    }
    if (window_lhs_ > 0) {
      left_.push_back(left);
      left_index_[key].push_back(&left_.back());
      if (left_.size() > static_cast<std::size_t>(window_lhs_)) {
        auto old = left_index_.find(leftKey(left_.front()));
        old->second.pop_front();
        if (old->second.empty()) left_index_.erase(old);
        left_.pop_front();
      }
      partitions_lhs_.setValue(left_.empty() ? 0 : 1);
    }
    return matched;
  }

  bool arriveRight(const R& right) {
    const K& key = rightKey(right);
    bool matched = false;
    if (window_lhs_ > 0) {
      auto it = left_index_.find(key);
      if (it != left_index_.end()) {
        for (const L* left : it->second) matched |= emit(*left, right);
      }
    }
    if (window_rhs_ > 0) {
      std::deque<R>& partition = right_[key];
      partition.push_back(right);
      if (partition.size() > static_cast<std::size_t>(window_rhs_)) partition.pop_front();
      partitions_rhs_.setValue(static_cast<int64>(right_.size()));
      if (held_.holds(key)) matched |= releaseHeld(key, partition);
    }
    return matched;
  }

  bool emit(const L& left, const R& right) {
    combine(left, right, out_);
    submit(out_, 0);
    return true;
  }

  // A left record of a key without a right record: held, or dropped once the right input ended.
  void hold(const K& key, const L& left) {
    if (right_ended_) {
      held_dropped_.incrementValue(1);
      return;
    }
    const std::optional<K> evicted = held_.hold(key, left);
    held_now_.setValue(static_cast<int64>(held_.size()));
    if (!evicted) return;
    held_dropped_.incrementValue(1);
    const std::optional<PacedNotice::Line> line =
        overflow_.add(PacedNotice::Nanos(Functions::Time::getCPUCounterInNanoSeconds()));
    if (!line) return;
    const std::string bound = std::to_string(held_.bound());
    trace(line->first
              ? "a left record of key '" + evicted->toUTF8() +
                    "' waited for the first right record of its key among holdCountLHS (" + bound +
                    ") held records and is dropped, the oldest; nHeldDroppedLHS counts such drops"
              : std::to_string(line->count) + " more held left records dropped in " +
                    std::to_string(line->since.count() / 1000000000) +
                    " s for want of room among holdCountLHS (" + bound + "), the last of key '" +
                    evicted->toUTF8() + "'");
  }

  bool releaseHeld(const K& key, const std::deque<R>& partition) {
    held_.release(key, [&](const L& left) {
      for (const R& right : partition) emit(left, right);
      released_.incrementValue(1);
    });
    held_now_.setValue(static_cast<int64>(held_.size()));
    return true;
  }

  void dropHeldAtRightEnd() {
    if (held_.size() == 0) return;
    const std::size_t dropped = held_.size();
    std::map<std::string, std::size_t> by_key;
    held_.drain([&](const K& key, const L&) { ++by_key[key.toUTF8()]; });
    held_dropped_.incrementValue(static_cast<int64>(dropped));
    held_now_.setValue(0);
    // The keys by name, the first kKeysSaid of them: a line, not a list of every pattern.
    constexpr std::size_t kKeysSaid = 10;
    std::string keys;
    std::size_t said = 0;
    for (const auto& [key, count] : by_key) {
      if (said++ == kKeysSaid) {
        keys += " and " + std::to_string(by_key.size() - kKeysSaid) + " more keys";
        break;
      }
      keys += (keys.empty() ? "'" : ", '") + key + "' " + std::to_string(count);
    }
    trace("the right input ended with " + std::to_string(dropped) +
          " left records held for want of a right record of their key (" + keys +
          "); they are dropped and counted in nHeldDroppedLHS");
  }

  void trace(const std::string& text) const {
    write_appmsg(T_ERROR, flqAppTrcAspect("flq_operator"), getName(), __FILE__, __LINE__, text);
  }

  Mutex mutex_;
  int32 window_lhs_ = 0;
  int32 window_rhs_ = 0;
  // Left window in arrival order; deque keeps references stable, so the index can point into it.
  std::deque<L> left_;
  std::unordered_map<K, std::deque<const L*>> left_index_;
  // Right partitions by key, each in arrival order; the partition is the index.
  std::unordered_map<K, std::deque<R>> right_;
  // Left records waiting for the first right record of their key (bound 0: holding is off).
  HeldRecords<L, K> held_;
  bool right_ended_ = false;
  PacedNotice overflow_;
  Metric& partitions_lhs_ = getCustomMetric("nCurrentPartitionsLHS");
  Metric& partitions_rhs_ = getCustomMetric("nCurrentPartitionsRHS");
  Metric& held_now_ = getCustomMetric("nHeldLHS");
  Metric& released_ = getCustomMetric("nReleasedLHS");
  Metric& held_dropped_ = getCustomMetric("nHeldDroppedLHS");
  Out out_;
};

}  // namespace FLQ
