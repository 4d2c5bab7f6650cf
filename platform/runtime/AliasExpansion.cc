/*
 * Counts, from the yaml-cpp parser's events and without building nodes, how many nodes the aliases
 * of a YAML text's first document expand to, and reports the first alias whose running total
 * passes a bound. Counter keeps a stack of open collections, each summing its own size. When one
 * closes, its size is stored under its anchor and added to its parent. An alias looks that size up
 * and adds it both to the running total and to the enclosing collection.
 */
#include "platform/runtime/AliasExpansion.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace FLQ {
namespace {

// A size held at the bound's next value: a chain of doublings would overflow size_t otherwise.
std::size_t capped(std::size_t a, std::size_t b, std::size_t cap) {
  // Saturating add: with cap 5, 4 + 3 gives 5, since 4 exceeds 5 − 3. Once a sum reaches the cap
  // it stays there.
  return a > cap - std::min(b, cap) ? cap : a + b;
}

class Counter : public YAML::EventHandler {
 public:
  explicit Counter(std::size_t max_nodes) : max_(max_nodes), cap_(max_nodes + 1) {}

  const std::optional<AliasExpansionExcess>& excess() const { return excess_; }

  // The document's base entry gives top-level nodes a parent for add; it is never popped.
  void OnDocumentStart(const YAML::Mark&) override { open_.push_back({YAML::NullAnchor, 0}); }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    leaf(anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto known = sizes_.find(anchor);
    // An anchor not yet in sizes_ belongs to a collection still open, so its alias counts as one
    // node.
    const std::size_t size = known == sizes_.end() ? 1 : known->second;
    const std::size_t total = capped(expanded_, size, cap_);
    // Only the first alias past the bound is kept; nodes_before is the total before it.
    if (total > max_ && !excess_) excess_ = AliasExpansionExcess{mark.line + 1, expanded_};
    expanded_ = total;
    add(size);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open_.push_back({anchor, 1});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open_.push_back({anchor, 1});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YAML::anchor_t anchor;
    std::size_t size;  // nodes so far, itself included, its aliases expanded
  };
  void leaf(YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) sizes_[anchor] = 1;
    add(1);
  }
  void add(std::size_t n) {
    if (!open_.empty()) open_.back().size = capped(open_.back().size, n, cap_);
  }
  void close() {
    const Open done = open_.back();
    open_.pop_back();
    // The stored size includes the aliases expanded inside it, so anchors built from earlier
    // anchors compound.
    if (done.anchor != YAML::NullAnchor) sizes_[done.anchor] = done.size;
    add(done.size);
  }

  std::size_t max_;
  std::size_t cap_;
  std::size_t expanded_ = 0;
  std::vector<Open> open_;
  std::unordered_map<YAML::anchor_t, std::size_t> sizes_;
  std::optional<AliasExpansionExcess> excess_;
};

}  // namespace

std::optional<AliasExpansionExcess> aliasExpansionExcess(const std::string& yaml_text,
                                                         std::size_t max_nodes) {
  std::istringstream in(yaml_text);
  YAML::Parser parser(in);
  Counter counter(max_nodes);
  parser.HandleNextDocument(counter);
  return counter.excess();
}

}  // namespace FLQ
