#include "platform/runtime/Log.h"

#include <chrono>
#include <cstdio>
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
std::FILE*& logFile() {
  static std::FILE* f = nullptr;
  return f;
}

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
void writeDefault(const LogRecord& r) {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  std::FILE* out = logFile() ? logFile() : stderr;
  // Escaped texts hold no zero byte either, so %s writes them whole.
  std::fprintf(out, "%s.%03lldZ %s %s %s %s %s:%d %s\n", when, static_cast<long long>(ms),
               r.trace ? "trace" : "log", levelName(r),
               r.aspect.empty() ? "-" : escaped(r.aspect).c_str(),
               r.function.empty() ? "-" : escaped(r.function).c_str(), escaped(r.file).c_str(),
               r.line, escaped(r.text).c_str());
  std::fflush(out);
}

void emit(LogRecord record) {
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
  if (logFile()) std::fclose(logFile());
  logFile() = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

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
