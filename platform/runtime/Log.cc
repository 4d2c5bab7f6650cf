#include "platform/runtime/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace FLQ {

std::atomic<int> logger_max_level{L_INFO};
std::atomic<int> logger_level{L_INFO};
std::atomic<int> app_trace_level{T_ERROR};

namespace {

std::mutex& outputMutex() {
  static std::mutex m;
  return m;
}
LogHandler& handler() {
  static LogHandler h;
  return h;
}
// The log file, when one is set, and how its writes fare. Guarded by outputMutex().
struct LogFile {
  std::string path;  // empty: lines go to standard error
  int fd = -1;
  bool failing = false;        // the last line could not be written; reported on stderr
  bool partial = false;        // and part of it is in the file
  std::uint64_t lost_now = 0;  // lines lost since the writes began to fail
};
LogFile& logFile() {
  static LogFile f;
  return f;
}
std::atomic<std::uint64_t> lines_lost{0};

const char* levelName(const LogRecord& r) {
  static const char* kLog[] = {"ERROR", "INFO", "DEBUG", "TRACE"};
  static const char* kTrace[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  if (r.trace) return r.level >= 0 && r.level <= 5 ? kTrace[r.level] : "TRACE";
  return r.level >= 0 && r.level <= 3 ? kLog[r.level] : "TRACE";
}

// One record is one line whatever its texts hold: SIRI text is logged as received, and an encoded
// line feed in it must not forge a line of its own. Line feed, carriage return and tab become \n,
// \r and \t, the other control bytes (0x00-0x1f, 0x7f) \xHH, and a backslash \\ so that the
// escaped form reads back unambiguously. Tab too: readers that split the line into fields must
// not meet one inside a text. Other bytes, UTF-8 included, pass unchanged.
std::string escaped(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Line layout: ISO time, channel, level, aspect, function, file:line, text; the texts escaped.
std::string formatLine(const LogRecord& r) {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%s.%03lldZ ", when, static_cast<long long>(ms));
  return stamp + std::string(r.trace ? "trace" : "log") + " " + levelName(r) + " " +
         (r.aspect.empty() ? "-" : escaped(r.aspect)) + " " +
         (r.function.empty() ? "-" : escaped(r.function)) + " " + escaped(r.file) + ":" +
         std::to_string(r.line) + " " + escaped(r.text) + "\n";
}

// Writes all of `text` to `fd`; the errno of the write that failed, or 0. `written` counts the
// bytes that got through.
int writeAll(int fd, const std::string& text, std::size_t& written) {
  written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

// A line the file does not take (disk full, file too large, I/O error) is dropped and counted; the
// first of a run of such lines is reported on standard error, the only place left to say it. Each
// later line is tried again, and the first that gets through is preceded by the count of those
// lost, starting on a line of its own.
void writeDefault(const LogRecord& r) {
  LogFile& file = logFile();
  std::string text = formatLine(r);
  std::size_t written = 0;
  if (file.fd < 0) {
    writeAll(STDERR_FILENO, text, written);
    return;
  }
  if (file.failing) {
    text = (file.partial ? "\n" : "") +
           formatLine({false, L_ERROR, "lumo", "log", __FILE__, __LINE__,
                       std::to_string(file.lost_now) +
                           " log lines lost while the log file could not be written"}) +
           text;
  }
  const int error = writeAll(file.fd, text, written);
  if (error == 0) {
    file.failing = file.partial = false;
    file.lost_now = 0;
    return;
  }
  lines_lost.fetch_add(1, std::memory_order_relaxed);
  ++file.lost_now;
  file.partial = file.partial || written > 0;
  if (!file.failing) {
    file.failing = true;
    const std::string report = "lumo: cannot write the log file " + file.path + ": " +
                               std::strerror(error) +
                               "; its lines are counted as lost until it can be written again\n";
    writeAll(STDERR_FILENO, report, written);
  }
}

int openLogFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// A line names its source by the file's name alone: __FILE__ gives the build machine's whole path.
std::string withoutFolders(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

void emit(LogRecord record) {
  record.file = withoutFolders(record.file);
  std::lock_guard<std::mutex> lock(outputMutex());
  if (handler()) {
    handler()(record);
  } else {
    writeDefault(record);
  }
}

}  // namespace

LogHandler setLogHandler(LogHandler h) {
  std::lock_guard<std::mutex> lock(outputMutex());
  LogHandler previous = std::move(handler());
  handler() = std::move(h);
  return previous;
}

void setLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(outputMutex());
  LogFile& file = logFile();
  if (file.fd >= 0) ::close(file.fd);
  file = LogFile{};
  file.fd = path.empty() ? -1 : openLogFile(path);
  if (file.fd >= 0) file.path = path;
}

std::optional<std::string> reopenLogFile() {
  std::lock_guard<std::mutex> lock(outputMutex());
  LogFile& file = logFile();
  if (file.fd < 0) return std::nullopt;
  const int fd = openLogFile(file.path);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(file.fd);
  file.fd = fd;
  return std::nullopt;
}

std::uint64_t logLinesLost() { return lines_lost.load(std::memory_order_relaxed); }

std::string flqAppLogAspect(const std::string& name) { return name; }
std::string flqAppTrcAspect(const std::string& name) { return name; }
std::string flqlogAspect(const std::string& name) { return name; }

void write_appmsg(int level, const std::string& aspect, const std::string& function,
                  const std::string& file, int line, const std::string& text) {
  if (level > app_trace_level.load(std::memory_order_relaxed)) return;
  emit({true, level, aspect, function, file, line, text});
}

void write_log(int level, const std::string& aspect, const std::string& function,
               const std::string& file, int line, const std::string& text) {
  if (level > logger_max_level.load(std::memory_order_relaxed)) return;
  emit({false, level, aspect, function, file, line, text});
}

namespace Functions::Utility {
void log(const Enum& level, const rstring& text, const rstring& aspect, const rstring& file,
         int32 line) {
  write_log(static_cast<int>(level.getIndex()), aspect, "", file, line, text);
}
}  // namespace Functions::Utility

}  // namespace FLQ
