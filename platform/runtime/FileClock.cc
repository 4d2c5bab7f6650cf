// The clock file: one line, "SECONDS[.FRACTION]", the simulated UTC time since 1970-01-01, e.g.
// "1797206400.250\n". Only ASCII digits and one point; blanks, tabs and line ends around it.
#include "platform/runtime/FileClock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "platform/runtime/Log.h"
#include "platform/runtime/RegularFile.h"

namespace FLQ {
namespace {

constexpr int64 kNanos = 1000000000;
// The last whole second whose nanoseconds fit an int64 (2262-04-11).
constexpr int64 kLastSecond = 9223372035;
// More than any time line; a longer file is no clock file.
constexpr std::size_t kMaxBytes = 64;
// A simulation moves its time in small steps; a larger step forward is worth a log line.
constexpr int64 kJumpLogged = int64{3600} * kNanos;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

void logClock(const std::string& text) {
  write_log(L_ERROR, flqAppLogAspect("clock"), "FileClock", __FILE__, __LINE__, text);
}

// "2026-12-14T08:00:00.250Z": a clock time for a log line, to the millisecond.
std::string utcText(int64 nanos) {
  const std::time_t secs = static_cast<std::time_t>(nanos / kNanos);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char when[48];
  const std::size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(when + n, sizeof when - n, ".%03dZ", static_cast<int>(nanos % kNanos / 1000000));
  return when;
}

}  // namespace

FileClock::FileClock(std::string path, std::chrono::nanoseconds refresh, SteadyNow steady_now)
    : path_(std::move(path)),
      refresh_(refresh),
      steady_now_(steady_now ? std::move(steady_now)
                             : SteadyNow([] { return std::chrono::steady_clock::now(); })) {}

std::optional<int64> FileClock::parse(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  int64 seconds = 0;
  std::size_t i = begin;
  for (; i < end && digit(text[i]); ++i) {
    seconds = seconds * 10 + (text[i] - '0');
    if (seconds > kLastSecond) return std::nullopt;
  }
  if (i == begin) return std::nullopt;
  int64 fraction = 0;
  if (i < end) {
    if (text[i] != '.' || ++i == end) return std::nullopt;
    int64 scale = kNanos;
    for (; i < end && digit(text[i]); ++i) {
      if (scale > 1) {
        scale /= 10;
        fraction += (text[i] - '0') * scale;
      }
    }
    if (i != end) return std::nullopt;
  }
  return seconds * kNanos + fraction;
}

std::optional<int64> FileClock::read(const std::string& path, std::string& why) {
  const OpenedFile file = openRegularFile(path, O_RDONLY);
  if (!file.kind.empty()) {
    why = "clock file " + path + ": is " + file.kind + ", not a regular file";
    return std::nullopt;
  }
  if (file.fd < 0) {
    why = "clock file " + path + ": cannot be read: " + std::strerror(file.error);
    return std::nullopt;
  }
  const int fd = file.fd;
  char buffer[kMaxBytes + 1];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "clock file " + path + ": cannot be read: " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    size += static_cast<std::size_t>(n);
    if (n == 0 || size == sizeof buffer) break;
  }
  ::close(fd);
  const std::string text(buffer, size);
  std::optional<int64> nanos = size <= kMaxBytes ? parse(text) : std::nullopt;
  if (!nanos) {
    why = "clock file " + path + ": holds '" + text.substr(0, 40) + (size > 40 ? "...'" : "'") +
          ", not the UTC time in seconds since 1970-01-01 (e.g. 1797206400.250)";
  }
  return nanos;
}

void FileClock::waitUntilReadable(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::string why;
  for (;;) {
    if (std::optional<int64> nanos = read(path_, why)) {
      std::string jump;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jump = takeLocked(*nanos);
        read_at_ = steady_now_();
      }
      if (!jump.empty()) logClock(jump);
      return;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char waited[64];
  std::snprintf(waited, sizeof waited, " (waited %g s for a time)", timeout.count() / 1000.0);
  throw std::runtime_error(why + waited);
}

std::string FileClock::takeLocked(int64 nanos) const {
  std::string jump;
  if (has_time_ && (nanos < nanos_ || nanos - nanos_ > kJumpLogged)) {
    char by[32];
    std::snprintf(by, sizeof by, "%.3f s", std::abs(static_cast<double>(nanos - nanos_)) / kNanos);
    jump = "clock file " + path_ + ": the time " +
           (nanos < nanos_ ? "went back " : "jumped forward ") + "by " + by + ", from " +
           utcText(nanos_) + " to " + utcText(nanos);
    if (nanos < highest_nanos_) {
      jump +=
          "; the monotonic time holds at " + utcText(highest_nanos_) + " until the file passes it";
    }
  }
  has_time_ = true;
  nanos_ = nanos;
  highest_nanos_ = std::max(highest_nanos_, nanos);
  return jump;
}

bool FileClock::claimRefreshLocked() const {
  const auto real_now = steady_now_();
  if (reading_ || (read_at_ && real_now - *read_at_ < refresh_)) return false;
  read_at_ = real_now;
  reading_ = true;
  return true;
}

std::vector<std::string> FileClock::takeReadLocked(const std::optional<int64>& nanos,
                                                   const std::string& why) const {
  reading_ = false;
  std::vector<std::string> notes;
  if (nanos) {
    if (failing_) {
      failing_ = false;
      notes.push_back("clock file " + path_ + ": readable again");
    }
    if (std::string jump = takeLocked(*nanos); !jump.empty()) notes.push_back(std::move(jump));
    return notes;
  }
  if (!failing_) {
    failing_ = true;
    notes.push_back(why + "; the time stays at the last one read");
  }
  return notes;
}

timestamp FileClock::now() const {
  const int64 nanos = read(&FileClock::nanos_);
  return timestamp(nanos / kNanos, static_cast<uint32>(nanos % kNanos), 0);
}

int64 FileClock::monotonicNanos() const { return read(&FileClock::highest_nanos_); }

// The file is read outside the lock, so that a slow read holds up only the thread that reads it;
// the others take the last time read meanwhile.
int64 FileClock::read(int64 FileClock::*which) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!claimRefreshLocked()) return this->*which;
  }
  std::string why;
  const std::optional<int64> read_nanos = read(path_, why);
  std::vector<std::string> notes;
  int64 nanos = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notes = takeReadLocked(read_nanos, why);
    nanos = this->*which;
  }
  for (const std::string& note : notes) logClock(note);
  return nanos;
}

}  // namespace FLQ
