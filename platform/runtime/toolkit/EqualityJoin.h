// Windowed equality join: a left input (port 0) and a right input (port 1), each with a sliding
// count window, the right one partitioned by its key, and one output (port 0).
//
// Runtime constants: windowCountLHS, triggerCountLHS, windowCountRHS, triggerCountRHS (int32). The
// left window keeps the last windowCountLHS left records over all keys; the right window keeps the
// last windowCountRHS right records per key; a count of 0 (or less) keeps nothing and is never looked
// up. A trigger count other than 1 is traced as QDVMR5049W at construction and changes nothing.
//
// For each arriving record: it is matched, by one hash lookup of its key, against every record the
// other side keeps under an equal key, oldest first, each pair submitted as one output record; then it
// is stored on its own side (evicting that window's, or partition's, oldest record beyond the count);
// then, if it produced output, one window marker follows. Window markers arriving on the inputs are
// dropped; a final marker goes out once both inputs have delivered theirs. Keys compare exactly
// (ustring: code points, no folding). Metrics nCurrentPartitionsLHS/RHS report the partitions held.
// With inputs on several threads, each record is handled under the operator mutex. Nothing is
// checkpointed.
//
// A concrete join names its key attributes and builds its output:
//   class ShapeJoin : public FLQ::EqualityJoin<Activity, Shape, Annotated> {
//     const FLQ::ustring& leftKey(const Activity& a) const override { return a.journeyPatternRef; }
//     const FLQ::ustring& rightKey(const Shape& s) const override { return s.journeyPatternRef; }
//     void combine(const Activity& a, const Shape& s, Annotated& out) const override {...}
//   };
#pragma once

#include <deque>
#include <unordered_map>

#include "platform/runtime/Log.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/RuntimeMessages.h"

namespace FLQ {

template <class L, class R, class Out, class K = ustring>
class EqualityJoin : public Operator {
 public:
  explicit EqualityJoin(OperatorContext& context) : Operator(context) {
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
    partitions_lhs_.setValue(0);
    partitions_rhs_.setValue(0);
  }

  void process(const Tuple& tuple, uint32 port) override {
    AutoPortMutex lock(mutex_, *this);
    bool matched = port == 0 ? arriveLeft(tuple.as<L>()) : arriveRight(tuple.as<R>());
    if (matched) submit(Punctuation::WindowMarker, 0);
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
      if (partition.size() > static_cast<std::size_t>(window_rhs_)) {
        partition.pop_front();
        partitions_rhs_.setValue(static_cast<int64>(right_.size()));
      }
    }
    return matched;
  }

  bool emit(const L& left, const R& right) {
    combine(left, right, out_);
    submit(out_, 0);
    return true;
  }

  Mutex mutex_;
  int32 window_lhs_ = 0;
  int32 window_rhs_ = 0;
  // Left window in arrival order; deque keeps references stable, so the index can point into it.
  std::deque<L> left_;
  std::unordered_map<K, std::deque<const L*>> left_index_;
  // Right partitions by key, each in arrival order; the partition is the index.
  std::unordered_map<K, std::deque<R>> right_;
  Metric& partitions_lhs_ = getCustomMetric("nCurrentPartitionsLHS");
  Metric& partitions_rhs_ = getCustomMetric("nCurrentPartitionsRHS");
  Out out_;
};

}  // namespace FLQ
