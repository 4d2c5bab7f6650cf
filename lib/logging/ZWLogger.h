// Logging of the system: plain texts and catalogue messages, written to the runtime's application
// log (FLQ::Functions::Utility::log), and the printf-style entry ZWLogV (FLQ::write_log).
//
// A catalogue message is looked up by its id (BQRZW, four digits, I or E) in the message catalogue
// "zw_resources" that is linked into this library, in the process's default locale with ICU's
// fallback down to the English root, and written as
//   "[" source "] " msgID " - " text
// where the placeholders {0}, {1}, ... of the text are filled in order with the attribute values of
// a parameter record: their literal texts, string values without their quotes, so numbers carry no
// locale grouping. A record without attributes, and the forms without a record, write the text
// unformatted. An id the catalogue lacks still writes a line ending in msgID " - ".
//
// Levels are enumerations whose index runs error 0, info 1, debug 2, trace 3; only the index is
// read. A record is written when that index is at most FLQ::logger_max_level, and catalogue
// messages test this before any lookup, so suppressed messages cost one comparison.
//
// Threads: every function may be called from any thread. The Logger singleton is created once,
// under a lock, on first use; formatting shares only the read-only catalogue, and each thread keeps
// the formatters of the messages it wrote (built once per thread, catalogue and default locale).
// Nothing here throws on bad input.
//
// Location: every record names where it was logged, the caller's source file name (without its
// folders) and line, taken by the `where` parameter that each call fills in by default; so a log
// line points at the operator that wrote it, not at this library. ZWLogV, a C entry, names
// "g11n" and its own line.
//
// These names and signatures are linked symbols: libraries that do not link this one resolve them
// through the processing element that loads both, so they must stay as they are, and both must be
// built from this header.
#pragma once

#include <unicode/uversion.h>

#include <atomic>
#include <cstdarg>

#include "platform/runtime/Enum.h"
#include "platform/runtime/Mutex.h"
#include "platform/runtime/Tuple.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

U_NAMESPACE_BEGIN
class Formattable;
class ResourceBundle;
U_NAMESPACE_END

namespace ZWLogger {

// The caller's file and line, filled in by a default argument as SourceLocation is. The
// compiler builtins behind it exist in g++ and in every clang the project builds with, whereas
// SourceLocation needs a builtin that clang 14 lacks (its fuzz build uses libstdc++ 12).
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return SourceLocation(file, line);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

// The log levels: error (0), info (1), debug (2), trace (3).
class ZWLogLevel : public FLQ::Enum {
 public:
  // error
  ZWLogLevel();
  // Throws FLQRuntimeInvalidArgumentException for an index above 3.
  explicit ZWLogLevel(FLQ::uint32 index);
  ZWLogLevel(const ZWLogLevel& other);
  // Takes the index of `other`; throws as the index constructor does.
  explicit ZWLogLevel(const FLQ::Enum& other);
  // The value named by the handle's literal text; throws for a name that is not a level.
  explicit ZWLogLevel(const FLQ::ConstValueHandle& value);
  // "error", "info", "debug" or "trace"; any other name throws FLQRuntimeInvalidArgumentException
  // (type mismatch).
  explicit ZWLogLevel(const FLQ::rstring& name);
  ~ZWLogLevel() override;

  ZWLogLevel* clone() const override;

  ZWLogLevel& operator=(const ZWLogLevel& other);
  bool operator==(const ZWLogLevel& other) const { return getIndex() == other.getIndex(); }
  bool operator!=(const ZWLogLevel& other) const { return getIndex() != other.getIndex(); }

  static const ZWLogLevel error;
  static const ZWLogLevel info;
  static const ZWLogLevel debug;
  static const ZWLogLevel trace;

 private:
  static const Names mappings_;
};

// Plain texts, written as "[" source "] " msg at the named level.
void Trace(const FLQ::rstring& source, const FLQ::rstring& msg,
           SourceLocation where = SourceLocation::current());
void Debug(const FLQ::rstring& source, const FLQ::rstring& msg,
           SourceLocation where = SourceLocation::current());
void Info(const FLQ::rstring& source, const FLQ::rstring& msg,
          SourceLocation where = SourceLocation::current());
void Error(const FLQ::rstring& source, const FLQ::rstring& msg,
           SourceLocation where = SourceLocation::current());

// Catalogue text of msgID, unformatted (placeholders included), at info / error.
void InfoMessage(const FLQ::rstring& source, const FLQ::rstring& msgID,
                 SourceLocation where = SourceLocation::current());
void ErrorMessage(const FLQ::rstring& source, const FLQ::rstring& msgID,
                  SourceLocation where = SourceLocation::current());
// Catalogue text of msgID formatted with the attributes of `tuple`, at info / error.
void InfoMessage(const FLQ::rstring& source, const FLQ::rstring& msgID, const FLQ::Tuple& tuple,
                 SourceLocation where = SourceLocation::current());
void ErrorMessage(const FLQ::rstring& source, const FLQ::rstring& msgID, const FLQ::Tuple& tuple,
                  SourceLocation where = SourceLocation::current());
// Catalogue text of msgID formatted with the attributes of `tuple`, at logLevel.
void ZWLog(const FLQ::rstring& source, const FLQ::Enum& logLevel, const FLQ::rstring& msgID,
           const FLQ::Tuple& tuple, SourceLocation where = SourceLocation::current());
// Catalogue text of msgID, unformatted, at logLevel.
void ZWLog(const FLQ::rstring& source, const FLQ::Enum& logLevel, const FLQ::rstring& msgID,
           SourceLocation where = SourceLocation::current());

// The singleton that holds the opened catalogue.
class Logger {
 public:
  // The single Logger, created on first use (thread-safe).
  static Logger* GetInstance();
  // Frees the singleton and its catalogue; a later GetInstance creates a new one. Callers must not
  // log concurrently with Destroy.
  static void Destroy();

  // The opened catalogue, or null when it could not be registered.
  icu::ResourceBundle* GetResourceBundle();

  // True when the index of logLevel is at most FLQ::logger_max_level.
  static bool CheckLogLevel(const FLQ::Enum& logLevel);

  // Writes "[" source "] " msg when the level passes.
  void Log(const char* source, const FLQ::Enum& logLevel, const char* msg,
           SourceLocation where = SourceLocation::current());
  void Log(const char* source, const FLQ::Enum& logLevel, const FLQ::ustring& msg,
           SourceLocation where = SourceLocation::current());

  void Error(const char* source, const char* msg,
             SourceLocation where = SourceLocation::current());
  void Error(const char* source, const FLQ::ustring& msg,
             SourceLocation where = SourceLocation::current());
  void Info(const char* source, const char* msg,
            SourceLocation where = SourceLocation::current());
  void Info(const char* source, const FLQ::ustring& msg,
            SourceLocation where = SourceLocation::current());
  void Debug(const char* source, const char* msg,
             SourceLocation where = SourceLocation::current());
  void Trace(const char* source, const char* msg,
             SourceLocation where = SourceLocation::current());

  // result = msgID " - " catalogue text formatted with the record's attributes (unformatted when
  // the record has none). False when the catalogue is not open (after logging that at error).
  bool FormatMessage(FLQ::ustring& result, const char* msgID, const FLQ::Tuple& tuple);
  // As above with arguments taken from a printf-style list; a null, empty or refused format gives
  // the text unformatted.
  bool FormatMessage(FLQ::ustring& result, const char* msgID, const char* fmt, va_list argptr);

 private:
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Fills at most targetSize slots from fmt (tokens %S %c %d %e %lu %lx %ld %llu %llx %lld %p %s
  // %u %x) and the list. Returns the number filled, 0 for a null or empty format, -1 when the
  // format is refused (not starting with '%', a blank, or an unknown token).
  static FLQ::int32 ParseArguments(const char* fmt, icu::Formattable* target, FLQ::int32 targetSize,
                                   va_list args);

  icu::ResourceBundle* _resourceBundle;
  static FLQ::Mutex _mutex;
  static std::atomic<Logger*> _logger;
};

// Tears the singleton down when the library is unloaded.
class LoggerCreator {
 public:
  ~LoggerCreator();
};

// Decimal texts of integers, written into `buffer` (at least 21 bytes) and ended with a zero byte;
// each returns buffer.
char* itoa(FLQ::int32 value, char* buffer);
char* uitoa(FLQ::uint32 value, char* buffer);
char* ltoa(FLQ::int64 value, char* buffer);
char* ultoa(FLQ::uint64 value, char* buffer);
// value in radix 2..36, digits above 9 as 'A'.., "0x" in front for radix 16, ended with a zero byte
// (buffer of at least 67 bytes). Returns the number of characters written. A radix outside 2..36
// writes an empty text and returns 0.
FLQ::int32 uitora(FLQ::uint64 value, char* buffer, FLQ::int32 radix);

}  // namespace ZWLogger

// printf-style logging: writes msgID ", " and the expansion of fmt (at most 1,023 characters in
// all) with FLQ::write_log at trace level under the aspect "ZWLogV", when FLQ::logger_level is
// above 2. source and logLevel are not used; no catalogue lookup.
extern "C" void ZWLogV(const char* source, const FLQ::Enum& logLevel, const char* msgID,
                       const char* fmt, ...) __attribute__((format(printf, 4, 5)));
