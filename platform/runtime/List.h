// Lists and bounded lists. `at` outside the list raises FLQRuntimeIndexOutOfBoundsException;
// `insertAt` at a negative position inserts at the front and beyond the end appends.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/runtime/Errors.h"
#include "platform/runtime/Types.h"

namespace FLQ {

template <class T>
class list : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  list() = default;
  list(std::initializer_list<T> init) : std::vector<T>(init) {}

  T& at(std::size_t i) {
    check(i);
    return (*this)[i];
  }
  const T& at(std::size_t i) const {
    check(i);
    return (*this)[i];
  }
  void insertAt(int64 position, const T& value) {
    if (position < 0) position = 0;
    if (static_cast<std::size_t>(position) > this->size()) position = this->size();
    this->insert(this->begin() + position, value);
  }

 private:
  void check(std::size_t i) const {
    if (i >= this->size()) {
      throw FLQRuntimeIndexOutOfBoundsException("list index " + std::to_string(i) +
                                                " is outside a list of " +
                                                std::to_string(this->size()) + " elements");
    }
  }
};

// List of at most N elements; adding beyond N is refused with FLQRuntimeIndexOutOfBoundsException.
template <class T, std::size_t N>
class blist : public list<T> {
 public:
  static constexpr std::size_t kBound = N;
  blist() = default;
  blist(std::initializer_list<T> init) {
    for (const T& v : init) push_back(v);
  }
  void push_back(const T& v) {
    if (this->size() >= N) {
      throw FLQRuntimeIndexOutOfBoundsException("bounded list holds at most " + std::to_string(N) +
                                                " elements");
    }
    list<T>::push_back(v);
  }
};

}  // namespace FLQ
