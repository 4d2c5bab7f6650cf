#include "platform/database/LockWaitAtStart.h"

#include <cstdio>
#include <thread>

#include "platform/database/TransientError.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

namespace lumo::database {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(d).count());
  return text;
}

}  // namespace

void LockWaitAtStart::log(bool error, const std::string& text) const {
  FLQ::write_log(error ? FLQ::L_ERROR : FLQ::L_INFO, FLQ::flqAppLogAspect("database"), who_,
                 __FILE__, __LINE__, who_ + ": " + text);
}

std::optional<std::string> LockWaitAtStart::tryOnce(const std::function<void()>& step,
                                                    GraceKeeper* keeper) {
  try {
    std::optional<GraceKeeper::Work> work;
    if (keeper != nullptr) work.emplace(*keeper);
    step();
    return std::nullopt;
  } catch (const std::exception& e) {
    // Cut or cancelled by the watcher: whatever the database says, the stop ended it.
    if (keeper != nullptr && pe_.getShutdownRequested()) {
      throw FLQ::FLQRuntimeStopDuringStartException(
          "shutdown requested while waiting for another session's lock", who_);
    }
    if (!isLockTimeout(e)) throw;
    return pool_.source().scrub(e.what());
  }
}

// The first try runs without a watcher: a start that meets no lock makes no thread.
void LockWaitAtStart::run(const std::string& what, const std::function<void()>& step) {
  std::optional<std::string> reason = tryOnce(step, nullptr);
  if (!reason) return;
  const std::string lock = pool_.source().backend() == Backend::kSqlite
                               ? "the lock of database file " + pool_.source().file()
                               : what;
  const Clock::time_point since = Clock::now();
  const std::string waiting = "waiting at start for " + lock +
                              ", which another session holds; said again at most once a minute";
  log(true, waiting + ": " + *reason);
  std::fprintf(stderr, "lumo: operator %s: %s\n", who_.c_str(), waiting.c_str());
  GraceKeeper keeper(pe_, pool_, 0);
  std::jthread watch([&keeper](std::stop_token done) { keeper.keep(done); });
  Clock::time_point next_say = since + kSayEvery;
  for (std::chrono::milliseconds pause(100);;
       pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
    if (pe_.blockUntilShutdownRequest(std::chrono::duration<double>(pause).count())) {
      throw FLQ::FLQRuntimeStopDuringStartException(
          "shutdown requested while waiting at start for " + lock, who_);
    }
    reason = tryOnce(step, &keeper);
    if (!reason) {
      log(false,
          "the wait at start for " + lock + " ended after " + seconds(Clock::now() - since) + " s");
      return;
    }
    if (Clock::now() >= next_say) {
      log(true, "still waiting at start for " + lock + ", for " + seconds(Clock::now() - since) +
                    " s: " + *reason);
      next_say = Clock::now() + kSayEvery;
    }
  }
}

}  // namespace lumo::database
