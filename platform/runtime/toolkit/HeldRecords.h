// Records held under a key until something releases their key: at most `bound` of them over all
// keys, in arrival order; the oldest goes when a new one would pass the bound.
//
// hold() keeps a copy and returns the key of the record it evicted, if any; release() hands the
// key's records to a callback oldest first and forgets them; drain() does so for every record
// left, oldest first. Each call costs one hash lookup plus the records it hands over. Not
// thread-safe: the owner serialises the calls.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace FLQ {

template <class T, class K>
class HeldRecords {
 public:
  explicit HeldRecords(std::size_t bound) : bound_(bound) {}

  std::size_t bound() const { return bound_; }
  std::size_t size() const { return order_.size(); }
  bool holds(const K& key) const { return by_key_.count(key) != 0; }

  // Holds `record` under `key`; with a bound of 0 nothing is held and the record's own key is
  // returned as evicted.
  std::optional<K> hold(const K& key, const T& record) {
    if (bound_ == 0) return key;
    order_.emplace_back(key, record);
    by_key_[key].push_back(std::prev(order_.end()));
    if (order_.size() <= bound_) return std::nullopt;
    K evicted = std::move(order_.front().first);
    auto of_key = by_key_.find(evicted);
    of_key->second.pop_front();
    if (of_key->second.empty()) by_key_.erase(of_key);
    order_.pop_front();
    return evicted;
  }

  // Calls each(record) for the records held under `key`, oldest first, and forgets them.
  template <class F>
  void release(const K& key, F&& each) {
    auto of_key = by_key_.find(key);
    if (of_key == by_key_.end()) return;
    std::deque<typename Order::iterator> held = std::move(of_key->second);
    by_key_.erase(of_key);
    for (auto it : held) {
      each(static_cast<const T&>(it->second));
      order_.erase(it);
    }
  }

  // Calls each(key, record) for every record held, oldest first, and forgets them all.
  template <class F>
  void drain(F&& each) {
    for (const auto& [key, record] : order_) each(key, record);
    order_.clear();
    by_key_.clear();
  }

 private:
  using Order = std::list<std::pair<K, T>>;
  std::size_t bound_;
  Order order_;
  // The list is the store (its iterators stay valid); this indexes it by key, oldest first.
  std::unordered_map<K, std::deque<typename Order::iterator>> by_key_;
};

}  // namespace FLQ
