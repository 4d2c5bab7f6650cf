/*
 * Registers, for as long as the hook lives, an SQLite automatic extension whose entry point adds
 * the zero-argument `row_started` function to each new connection, with the active hook as its
 * user data. The function's body is `call()`: it counts the row, wakes `waitForFirst()` and blocks
 * the connection's thread until `release()`.
 */
#include "platform/hosted/tests/RowStartHook.h"

#include <sqlite3.h>

#include <cassert>

namespace FLQ::JNI {
namespace {

// Read by `addFunction` on every connection opening, so it is set before the extension is
// registered and cleared only after it is cancelled.
RowStartHook* active = nullptr;  // set and cleared by the test's thread, with no connection opening

void rowStarted(sqlite3_context* context, int, sqlite3_value**) {
  static_cast<RowStartHook*>(sqlite3_user_data(context))->call();
  sqlite3_result_null(context);
}

int addFunction(sqlite3* db, const char**, const sqlite3_api_routines*) {
  // The result code is the entry point's return value, so a failed registration makes SQLite fail
  // the connection's opening.
  return sqlite3_create_function(db, "row_started", 0, SQLITE_UTF8, active, &rowStarted, nullptr,
                                 nullptr);
}

using EntryPoint = void (*)();

}  // namespace

RowStartHook::RowStartHook() {
  assert(active == nullptr && "one RowStartHook at a time");
  active = this;
  // `sqlite3_auto_extension` takes a plain `void (*)()`, hence the cast of the real three-argument
  // entry point.
  sqlite3_auto_extension(reinterpret_cast<EntryPoint>(&addFunction));
}

RowStartHook::~RowStartHook() {
  // Lets any held call return before the extension is cancelled and `active` cleared.
  release();
  sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(&addFunction));
  active = nullptr;
}

bool RowStartHook::waitForFirst(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return started_ > 0; });
}

void RowStartHook::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

int RowStartHook::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void RowStartHook::call() {
  std::unique_lock lock(mutex_);
  ++started_;
  changed_.notify_all();
  // `started_` rises before the wait, so `waitForFirst()` sees this call while it is still held.
  changed_.wait(lock, [this] { return released_; });
}

}  // namespace FLQ::JNI
