// The clock file: one line, "SECONDS[.FRACTION]", the simulated UTC time since 1970-01-01, e.g.
// "1797206400.250\n". Only ASCII digits and one point; blanks, tabs and line ends around it.
// SECONDS up to 4102444799 (2099-12-31T23:59:59Z).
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
// The last second accepted: 2099-12-31T23:59:59Z. The time is used in int64 nanoseconds, which end
// in 2262, and its users add intervals to it (the waits on the runtime clock, periods, a day ahead
// for a schedule, lead and lag windows); a time near 2262 overflowed them into the past, and every
// wait on the clock ended at once. Up to 2100 leaves 162 years of headroom for any interval added,
// and no simulation of a service day has a reason to run later.
constexpr int64 kLastSecond = 4102444799;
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

// The file's text as nanoseconds since the epoch, or nothing; `past_last` tells a time in the
// format but past kLastSecond from any other refusal.
std::optional<int64> parseText(const std::string& text, bool& past_last) {
  past_last = false;
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  int64 seconds = 0;
  bool past = false;
  std::size_t i = begin;
  for (; i < end && digit(text[i]); ++i) {
    // Digits past the range are still read, so that the rest of the format is checked.
    if (!past) seconds = seconds * 10 + (text[i] - '0');
    past = past || seconds > kLastSecond;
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
  if (past) {
    past_last = true;
    return std::nullopt;
  }
  return seconds * kNanos + fraction;
}

// Clears the mark of a read under way (FileClock::reading_) on every path out of the read: a read
// that ends by an exception (a failed allocation, a throwing hook) would otherwise leave every later
// caller taking the last time read, for ever.
class ReadMark {
 public:
  // REQUIRES: `reading` set by the caller, under `mutex`.
  ReadMark(std::mutex& mutex, bool& reading) : mutex_(mutex), reading_(&reading) {}
  ReadMark(const ReadMark&) = delete;
  ReadMark& operator=(const ReadMark&) = delete;
  ~ReadMark() {
    if (!reading_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    *reading_ = false;
  }
  // Clears the mark where the read's outcome is taken. REQUIRES: mutex_ held.
  void clearLocked() {
    *reading_ = false;
    reading_ = nullptr;
  }

 private:
  std::mutex& mutex_;
  bool* reading_;
};

}  // namespace

FileClock::FileClock(std::string path, std::chrono::nanoseconds refresh, SteadyNow steady_now,
                     ReadFile read_file)
    : path_(std::move(path)),
      refresh_(refresh),
      steady_now_(steady_now ? std::move(steady_now)
                             : SteadyNow([] { return std::chrono::steady_clock::now(); })),
      read_file_(read_file ? std::move(read_file)
                           : ReadFile([](const std::string& path, std::string& why) {
                               return FileClock::read(path, why);
                             })) {}

std::optional<int64> FileClock::parse(const std::string& text) {
  bool past_last = false;
  return parseText(text, past_last);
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
  bool past_last = false;
  std::optional<int64> nanos = size <= kMaxBytes ? parseText(text, past_last) : std::nullopt;
  if (!nanos) {
    // Shown without the blanks and line end around it, so that the log line stays one line.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    const std::string shown = text.substr(begin, std::min<std::size_t>(end - begin, 40));
    why = "clock file " + path + ": holds '" + shown + (end - begin > 40 ? "...'" : "'") +
          (past_last ? ", a time past the last one accepted, " +
                           utcText(kLastSecond * kNanos + kNanos - 1) + " (" +
                           std::to_string(kLastSecond) + ".999999999)"
                     : ", not the UTC time in seconds since 1970-01-01 (e.g. 1797206400.250)");
  }
  return nanos;
}

// Each try takes the mark of a read under way, as read() does, so that one caller reads at a time;
// a try that finds another caller reading waits for the next one.
void FileClock::waitUntilReadable(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::string why = "clock file " + path_ + ": read by another caller";
  for (;;) {
    bool claimed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!reading_) reading_ = claimed = true;
    }
    if (claimed) {
      ReadMark mark(mutex_, reading_);
      if (std::optional<int64> nanos = read_file_(path_, why)) {
        std::string jump;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          jump = takeLocked(*nanos);
          read_at_ = steady_now_();
          mark.clearLocked();
        }
        if (!jump.empty()) logClock(jump);
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(claimed ? 20 : 1));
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
  ReadMark mark(mutex_, reading_);
  std::string why;
  const std::optional<int64> read_nanos = read_file_(path_, why);
  std::vector<std::string> notes;
  int64 nanos = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mark.clearLocked();
    notes = takeReadLocked(read_nanos, why);
    nanos = this->*which;
  }
  for (const std::string& note : notes) logClock(note);
  return nanos;
}

}  // namespace FLQ
