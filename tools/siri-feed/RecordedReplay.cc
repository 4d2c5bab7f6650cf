// Recorded deliveries are read only for their times: every element named RecordedAtTime, with or
// without a namespace prefix (`<RecordedAtTime>`, `<siri:RecordedAtTime>`), its text taken up to
// the next `<`. The rest of a file is sent untouched; lumo's parser judges it.
#include "tools/siri-feed/RecordedReplay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runtime/testing/Gzip.h"
#include "tools/siri-feed/ClockFile.h"

namespace lumo::tools {
namespace {

namespace fs = std::filesystem;

// Takes the whole text as a number in [low, high]. Empty text fails, as do trailing characters
// ("7001x") and NaN, whose comparisons are false. `out` is written even when the check fails.
bool readNumber(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && out >= low && out <= high;
}

// `count` decimal digits at `at`, or -1.
int digits(const std::string& text, std::size_t at, int count) {
  // The bounds check comes first, so a text shorter than the field yields -1 instead of a read
  // past its end.
  if (at + static_cast<std::size_t>(count) > text.size()) return -1;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[at + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Reads the whole file as bytes. It is false when the file did not open or the stream went bad, so
// an empty file still reads.
bool readFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad() && in.is_open();
}

}  // namespace

// Any argument not starting with `--` is a path, wherever it stands. `--gzip` is the only option
// that takes no value.
bool parseReplayOptions(const std::vector<std::string>& args, ReplayOptions& o,
                        std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name.rfind("--", 0) != 0) {
      o.paths.push_back(name);
      continue;
    }
    if (name == "--gzip") {
      o.gzip = true;
      continue;
    }
    // Every other option takes the next argument, so a final `--x` may be either unknown or
    // missing its value; one message covers both.
    if (i + 1 >= args.size()) {
      error = "unknown option or missing value: " + name;
      return false;
    }
    // The pre-increment consumes the value, so the loop skips over it.
    const std::string& value = args[++i];
    double n = 0;
    bool ok = true;
    if (name == "--host") {
      o.host = value;
    } else if (name == "--port") {
      // Whole numbers only: "7001.5" is in range but fails the floor test.
      ok = readNumber(value, 1, 65535, n) && n == std::floor(n);
      o.port = static_cast<int>(n);
    } else if (name == "--order") {
      ok = value == "name" || value == "recorded";
      o.by_recorded_time = value == "recorded";
    } else if (name == "--speedup") {
      // 0 is allowed here and means no waiting in play().
      ok = readNumber(value, 0, 1e9, o.speedup);
    } else if (name == "--lead-s") {
      ok = readNumber(value, 0, 86400, o.lead_s);
    } else if (name == "--tick-ms") {
      ok = readNumber(value, 1, 10000, n) && n == std::floor(n);
      o.tick_ms = static_cast<int>(n);
    } else if (name == "--clock-file") {
      o.clock_file = value;
    } else if (name == "--connect-wait-s") {
      ok = readNumber(value, 0, 3600, o.connect_wait_s);
    } else {
      error = "unknown option: " + name;
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": '" + value + "'";
      return false;
    }
  }
  if (o.paths.empty()) {
    error = "no delivery file or directory given";
    return false;
  }
  return true;
}

const char* replayUsage() {
  return "usage: siri-feed replay [options] FILE|DIRECTORY...\n"
         "Sends each delivery file, a file named *.xml (any case), as one delivery; a\n"
         "directory stands for its delivery files. Other files (a manifest.csv, notes,\n"
         "*.xml.gz) are skipped and named once on standard error.\n"
         "  --host H              host of the SIRI source (127.0.0.1)\n"
         "  --port P              its port (7001)\n"
         "  --gzip                compress each delivery as one gzip stream (off)\n"
         "  --order name|recorded files in name order or by their latest RecordedAtTime (name)\n"
         "  --speedup X           recorded seconds per real second; 0: no waiting (1)\n"
         "  --lead-s S            the clock starts S seconds before the first file's time (60)\n"
         "  --tick-ms T           real milliseconds between clock file writes (100)\n"
         "  --clock-file PATH     the replay clock, for lumo run --clock-file PATH (none)\n"
         "  --connect-wait-s S    wait for the source to listen at first (30)\n";
}

std::optional<double> recordedTime(const std::string& text) {
  // YYYY-MM-DDThh:mm:ss
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  // All six fields are read before the length test. This is fine because digits() returns -1 past
  // the end, and the `||` chain below tests the size before it indexes text[4] and on.
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // Days are only checked against 1..31, so a date like February 31 passes here and timegm()
  // carries it into March.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::size_t at = 19;
  double fraction = 0;
  // Takes any number of fraction digits, each worth a tenth of the one before: ".25" gives 2*0.1 +
  // 5*0.01 = 0.25. A dot with no digit after it fails.
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    const std::size_t first = ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      fraction += (text[at] - '0') * scale;
    }
    if (at == first) return std::nullopt;
  }
  // With no `Z` and no offset the time is UTC, offset 0.
  int offset_s = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int h = digits(text, at + 1, 2), m = digits(text, at + 4, 2);
    // text[at + 3] is reached only when the minutes read, which needs at + 6 <= size, so the colon
    // test stays in range.
    if (h < 0 || h > 23 || m < 0 || m > 59 || text[at + 3] != ':') return std::nullopt;
    // The offset is subtracted below: 12:00:00+02:00 gives 7200, and so 10:00:00 UTC.
    offset_s = (text[at] == '-' ? -1 : 1) * (h * 3600 + m * 60);
    at += 6;
  }
  // Anything left after the zone makes the text unreadable.
  if (at != text.size()) return std::nullopt;
  // Zeroed so that the fields not set here start at 0; timegm() reads the rest as UTC.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<double>(timegm(&tm) - offset_s) + fraction;
}

std::optional<double> latestRecordedTime(const std::string& xml) {
  std::optional<double> latest;
  for (std::size_t open = xml.find('<'); open != std::string::npos;
       open = xml.find('<', open + 1)) {
    // A name ends at whitespace, `/` or `>`. A closing tag `</...` therefore yields an empty name
    // and is skipped.
    const std::size_t name_end = xml.find_first_of(" \t\r\n/>", open + 1);
    if (name_end == std::string::npos) break;
    std::string name = xml.substr(open + 1, name_end - open - 1);
    // With no colon, find() returns npos and npos + 1 wraps to 0, so nothing is erased;
    // "siri:RecordedAtTime" loses its first five characters.
    name.erase(0, name.find(':') + 1);  // the prefix, when there is one
    if (name != "RecordedAtTime") continue;
    const std::size_t close = xml.find('>', name_end);
    // The element text runs from the tag's `>` to the next `<`. When either is missing, no later
    // element can have text, so the scan stops.
    const std::size_t end = close == std::string::npos ? close : xml.find('<', close);
    if (end == std::string::npos) break;
    std::string text = xml.substr(close + 1, end - close - 1);
    // Trimming an all-blank text leaves it empty, which recordedTime() rejects.
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    const std::optional<double> t = recordedTime(text);
    // Unreadable times are passed over; the greatest readable one wins.
    if (t && (!latest || *t > *latest)) latest = t;
  }
  return latest;
}

bool isDeliveryFile(const std::string& path) {
  // Only the last path component counts, so a directory named *.xml higher up the path does not
  // matter.
  const std::string name = fs::path(path).filename().string();
  constexpr std::size_t kSuffix = 4;  // ".xml"
  // A name that is just ".xml" is not a delivery. "A.XML" is one; "a.xml.gz" is not.
  if (name.size() <= kSuffix) return false;
  std::string suffix = name.substr(name.size() - kSuffix);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".xml";
}

RecordedReplay::RecordedReplay(ReplayOptions options, Send send)
    : options_(std::move(options)), send_(std::move(send)) {
  if (!send_) {
    // The default captures `this` and reads host and port from options_ at each send.
    send_ = [this](const std::string& bytes, double wait_s) {
      return sendDeliveryWhenListening(options_.host, options_.port, bytes, wait_s);
    };
  }
}

std::string RecordedReplay::load() {
  std::vector<std::string> paths;
  for (const std::string& p : options_.paths) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable path from throwing; the problem is
    // reported instead.
    if (fs::is_directory(p, ec)) {
      // Not recursive: subdirectories are neither entered nor listed.
      for (const auto& entry : fs::directory_iterator(p, ec)) {
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
      }
      // The iterator stops at an error with `ec` set, so the check comes after the loop.
      if (ec) return "cannot list " + p + ": " + ec.message();
    } else if (fs::is_regular_file(p, ec)) {
      paths.push_back(p);
    } else {
      return p + ": no such file or directory";
    }
  }
  // Sorting before the split leaves both the deliveries and skipped_ in name order, and
  // stable_partition keeps that order.
  std::sort(paths.begin(), paths.end());
  // Only deliveries go out: a manifest or notes beside the recordings is no SIRI document.
  skipped_.clear();
  const auto others = std::stable_partition(paths.begin(), paths.end(), isDeliveryFile);
  skipped_.assign(others, paths.end());
  paths.erase(others, paths.end());
  if (paths.empty()) return "no delivery file (.xml) found";

  // Each file is read here only for its times; play() reads it again to send it.
  std::vector<std::optional<double>> times;
  for (const std::string& p : paths) {
    std::string bytes;
    if (!readFile(p, bytes)) return "cannot read " + p;
    times.push_back(latestRecordedTime(bytes));
  }
  // Seeded with the first readable time so that the files before it take that time: times (none,
  // 100, none, 90) become 100, 100, 100, 90.
  std::optional<double> previous;
  for (const auto& t : times) {
    if (t) {
      previous = t;
      break;
    }
  }
  files_.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (times[i]) previous = times[i];
    // The time is 0 only when no file holds a time at all.
    files_.push_back({paths[i], previous.value_or(0)});
  }
  // Without a clock file, such a replay still goes ahead and sends everything at once.
  if (!previous && !options_.clock_file.empty()) {
    return "no file holds a RecordedAtTime that reads, so there is no time for the clock file";
  }
  // Ties keep name order. In the example above, the file at 90 plays first, then the three at 100
  // in name order.
  if (options_.by_recorded_time) {
    std::stable_sort(files_.begin(), files_.end(),
                     [](const File& a, const File& b) { return a.time_s < b.time_s; });
  }
  return {};
}

// With no clock file nothing is written, and the result is success.
std::string RecordedReplay::writeClock(double unix_s) const {
  return options_.clock_file.empty() ? std::string() : writeClockFile(options_.clock_file, unix_s);
}

// The replay clock moves by the real time elapsed since its last move, at most five ticks' worth,
// so a stall (a slow receiver) slows the replay rather than bunching the files after it.
std::string RecordedReplay::play() {
  // load() must have succeeded first; files_ is empty before it runs.
  if (files_.empty()) return "no delivery file loaded";
  double clock_s = files_.front().time_s - options_.lead_s;
  // The clock is written before anything is sent, so the application sees the lead time first.
  if (std::string why = writeClock(clock_s); !why.empty()) return why;
  const auto tick = std::chrono::milliseconds(options_.tick_ms);
  auto last = std::chrono::steady_clock::now();
  for (const File& file : files_) {
    // max() keeps the clock from going back for a file whose time has already passed.
    const double due_s = std::max(clock_s, file.time_s);
    while (options_.speedup > 0 && clock_s < due_s) {
      // Each tick is paced from the previous wake rather than from the start, so missed time is
      // not made up.
      std::this_thread::sleep_until(last + tick);
      const auto real = std::chrono::steady_clock::now();
      const double real_dt =
          std::min(std::chrono::duration<double>(real - last).count(), 5 * options_.tick_ms / 1e3);
      last = real;
      // Clamped to the file's time, so the clock stops exactly there.
      clock_s = std::min(due_s, clock_s + real_dt * options_.speedup);
      // The write at the due time is left to the step after the loop.
      if (clock_s < due_s) {
        if (std::string why = writeClock(clock_s); !why.empty()) return why;
      }
    }
    clock_s = due_s;
    if (std::string why = writeClock(clock_s); !why.empty()) return why;

    std::string bytes;
    if (!readFile(file.path, bytes)) return "cannot read " + file.path;
    if (options_.gzip) bytes = FLQ::testing::gzipCompress(bytes);
    // While the first send waits for a listener, `last` stays put, so the next step is capped at
    // five ticks' worth instead of jumping by the whole wait.
    const DeliveryResult r = send_(bytes, sent_ == 0 ? options_.connect_wait_s : 0);
    if (!r.why.empty()) {
      return file.path + ": delivery to " + options_.host + " port " +
             std::to_string(options_.port) + " failed: " + r.why;
    }
    // Counts only deliveries that went out; the count also decides the connect wait above.
    ++sent_;
  }
  return {};
}

}  // namespace lumo::tools
