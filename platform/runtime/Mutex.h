// Mutexes of operators. FLQ::Mutex guards operator state; AutoPortMutex locks it for a scope, and
// only when the operator's inputs may be served on several threads, as the runtime tells it.
#pragma once

#include <mutex>

namespace FLQ {

class Mutex {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

class Operator;

class AutoPortMutex {
 public:
  AutoPortMutex(Mutex& m, const Operator& op);
  ~AutoPortMutex();
  AutoPortMutex(const AutoPortMutex&) = delete;
  AutoPortMutex& operator=(const AutoPortMutex&) = delete;

 private:
  Mutex* m_;
};

}  // namespace FLQ
