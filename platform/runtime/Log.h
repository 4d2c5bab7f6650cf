// Application log and trace of the runtime.
//
// Two channels: the log (write_log, Functions::Utility::log) and the application trace
// (write_appmsg). A record is written when its level is at or below the channel's level variable.
// Log levels: 0 error, 1 info, 2 debug, 3 trace. Trace levels: 0 off, 1 error, 2 warning, 3 info,
// 4 debug, 5 trace. The host sets the variables from the application description and chooses where
// lines go (a file or standard error); tests can capture records with setLogHandler. All functions
// may be called from any thread.
//
// The default writer puts each record on exactly one line: control characters, DEL and backslash
// in its texts are written escaped (\n, \r, \t, \xHH, \\), so text from outside (SIRI) cannot
// forge a line. A LogHandler receives the texts unescaped, as the caller gave them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/Enum.h"
#include "platform/runtime/Types.h"

namespace FLQ {

// Records at or below this log level are written.
extern std::atomic<int> logger_max_level;
// The level of the log channel as configured; equal to logger_max_level unless a host sets them apart.
extern std::atomic<int> logger_level;
// Trace records at or below this level are written.
extern std::atomic<int> app_trace_level;

enum LogLevelValue { L_ERROR = 0, L_INFO = 1, L_DEBUG = 2, L_TRACE = 3 };
enum TraceLevelValue { T_OFF = 0, T_ERROR = 1, T_WARN = 2, T_INFO = 3, T_DEBUG = 4, T_TRACE = 5 };

struct LogRecord {
  bool trace;  // application trace rather than log
  int level;
  std::string aspect;
  std::string function;
  std::string file;
  int line;
  std::string text;
};

// Replaces where records go; an empty handler restores the default writer (standard error, or the
// file chosen with setLogFile). Returns the previous handler.
using LogHandler = std::function<void(const LogRecord&)>;
LogHandler setLogHandler(LogHandler handler);
// Sends default output to `path` (appended); an empty path means standard error.
void setLogFile(const std::string& path);
// Opens the file set with setLogFile again at its path, so that after the file was moved away (log
// rotation) lines go to a new file there. On failure the reason is returned and lines keep going
// to the file open until then. Nothing to do, and no error, when the log is standard error.
std::optional<std::string> reopenLogFile();
// Lines of the default writer that the log file did not take (full disk, I/O error) since start.
// The first of each run of such lines is reported on standard error; the first line written again
// is preceded in the file by the count of those lost.
std::uint64_t logLinesLost();

// Aspect texts of the runtime's channels.
std::string flqAppLogAspect(const std::string& name);
std::string flqAppTrcAspect(const std::string& name);
std::string flqlogAspect(const std::string& name);

void write_appmsg(int level, const std::string& aspect, const std::string& function,
                  const std::string& file, int line, const std::string& text);
void write_log(int level, const std::string& aspect, const std::string& function,
               const std::string& file, int line, const std::string& text);

namespace Functions::Utility {
// Writes `text` to the application log at the enumeration index of `level`.
void log(const Enum& level, const rstring& text, const rstring& aspect, const rstring& file,
         int32 line);
}  // namespace Functions::Utility

}  // namespace FLQ
