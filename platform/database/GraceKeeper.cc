#include "platform/database/GraceKeeper.h"

#include "platform/runtime/ShutdownGrace.h"

namespace lumo::database {

// The sessions look at the grace from the processing element itself, not through the keeper: its
// thread may see the request late (it looks every kLookEvery), and the keeper may be gone before
// the pool's last session.
GraceKeeper::GraceKeeper(const FLQ::ProcessingElement& pe, ConnectionPool& pool, double grace_s)
    : pe_(pe), pool_(pool), grace_s_(grace_s) {
  // The flag first: it is one atomic load, and the look runs every few thousand steps of SQLite.
  pool_.interruptStatementsWhen([&pe, grace_s] {
    return pe.getShutdownRequested() && FLQ::ShutdownGrace(pe, grace_s).over();
  });
}

GraceKeeper::Work::Work(GraceKeeper& keeper) : keeper_(keeper) {
  bool cancelling = false;
  {
    std::lock_guard lock(keeper_.mutex_);
    ++keeper_.running_;
    ++keeper_.started_;
    cancelling = keeper_.cancelling_;
  }
  // Only the keeper's last phase waits for work: waking it for every transaction before would cost
  // a thread switch per batch, and a sink's batches are single rows while its writer keeps up.
  if (cancelling) keeper_.changed_.notify_all();
}

GraceKeeper::Work::~Work() {
  std::lock_guard lock(keeper_.mutex_);
  --keeper_.running_;
}

// A cancel that reaches the server between two statements of one piece of work cancels nothing, so
// each piece started after the grace's end is cancelled once more as it starts (a write narrowed
// to the rows refused, a method of several statements). Once the grace is over and no work has been
// under way for kLookEvery, none will start (the operator looks at its grace before it starts any),
// so the keeper ends even when `done` never comes: an operator whose input is never closed must not
// hold the stop up.
void GraceKeeper::keep(std::stop_token done) {
  FLQ::ShutdownGrace grace(pe_, grace_s_);
  std::unique_lock lock(mutex_);
  auto never = [] { return false; };
  for (grace.secondsLeft(); !grace.ends(); grace.secondsLeft()) {
    changed_.wait_for(lock, done, kLookEvery, never);
    if (done.stop_requested()) return;
  }
  pool_.cutWaitsAt(*grace.ends());
  changed_.wait_until(lock, done, *grace.ends(), never);
  cancelling_ = true;
  for (std::uint64_t cancelled = 0; !done.stop_requested();) {
    if (running_ > 0 && started_ != cancelled) {
      pool_.cancelStatements();
      cancelled = started_;
    }
    const std::uint64_t seen = started_;
    const bool changed = changed_.wait_for(lock, done, kLookEvery, [&] {
      return (running_ > 0 && started_ != cancelled) || started_ != seen;
    });
    if (!changed && running_ == 0) return;
  }
}

}  // namespace lumo::database
