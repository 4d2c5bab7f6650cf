// A SQL function `row_started()` in every SQLite connection the test process opens while a
// RowStartHook lives (SQLite's automatic extensions), the database operators' own sessions
// included: a trigger that calls it tells the test when each row's insert starts. It counts its
// calls and holds them until release(), so that a test can act while a write is under way at a
// place it knows, however fast the machine is. One hook at a time; it outlives the connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace FLQ::JNI {

class RowStartHook {
 public:
  RowStartHook();
  // Releases a call held and stops adding the function to new connections.
  ~RowStartHook();
  RowStartHook(const RowStartHook&) = delete;
  RowStartHook& operator=(const RowStartHook&) = delete;

  // Whether a call has come within `limit`; it is held then.
  bool waitForFirst(std::chrono::milliseconds limit);
  // Lets the calls held return; later calls never wait.
  void release();
  // Calls so far.
  int started() const;

  // The function's body, for the connection's registration. Not for the test.
  void call();

 private:
  mutable std::mutex mutex_;  // guards started_ and released_
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

}  // namespace FLQ::JNI
