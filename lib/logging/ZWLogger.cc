/*
 * Forwards the plain free functions to the Logger singleton and routes every catalogue form
 * through logCatalogue. That function tests the level, formats through FormatMessage (with the
 * record, or with an empty printf list when there is none) and writes the result at the same level
 * and location. ZWLogV is separate: it writes msgID ", " and the printf expansion into a fixed
 * buffer, trims a UTF-8 sequence cut at the end, and writes at trace when the runtime level is
 * high enough.
 */
#include "lib/logging/ZWLogger.h"

#include <cstdio>
#include <cstring>

#include "platform/runtime/Log.h"

namespace ZWLogger {
namespace {

// The catalogue text of msgID without arguments: an empty printf-style list for FormatMessage.
bool formatUnformatted(Logger& logger, FLQ::ustring& result, const char* msgID, ...) {
  va_list none;
  va_start(none, msgID);
  // A null format makes ParseArguments return 0, so FormatMessage writes the pattern unformatted,
  // placeholders included.
  bool filled = logger.FormatMessage(result, msgID, nullptr, none);
  va_end(none);
  return filled;
}

void logCatalogue(const FLQ::rstring& source, const FLQ::Enum& level, const FLQ::rstring& msgID,
                  const FLQ::Tuple* tuple, const SourceLocation& where) {
  // Gate first: a suppressed message costs no lookup and no formatting.
  if (!Logger::CheckLogLevel(level)) return;
  Logger& logger = *Logger::GetInstance();
  FLQ::ustring result;
  bool filled = tuple != nullptr ? logger.FormatMessage(result, msgID.c_str(), *tuple)
                                 : formatUnformatted(logger, result, msgID.c_str());
  // filled is false only when the catalogue is not open, which FormatMessage has already logged.
  if (filled) logger.Log(source.c_str(), level, result, where);
}

}  // namespace

// These test the level inside Logger::Log, so even a suppressed call creates the singleton first.
void Trace(const FLQ::rstring& source, const FLQ::rstring& msg, SourceLocation where) {
  Logger::GetInstance()->Trace(source.c_str(), msg.c_str(), where);
}
void Debug(const FLQ::rstring& source, const FLQ::rstring& msg, SourceLocation where) {
  Logger::GetInstance()->Debug(source.c_str(), msg.c_str(), where);
}
void Info(const FLQ::rstring& source, const FLQ::rstring& msg, SourceLocation where) {
  Logger::GetInstance()->Info(source.c_str(), msg.c_str(), where);
}
void Error(const FLQ::rstring& source, const FLQ::rstring& msg, SourceLocation where) {
  Logger::GetInstance()->Error(source.c_str(), msg.c_str(), where);
}

void InfoMessage(const FLQ::rstring& source, const FLQ::rstring& msgID,
                 SourceLocation where) {
  logCatalogue(source, ZWLogLevel::info, msgID, nullptr, where);
}
void ErrorMessage(const FLQ::rstring& source, const FLQ::rstring& msgID,
                  SourceLocation where) {
  logCatalogue(source, ZWLogLevel::error, msgID, nullptr, where);
}
void InfoMessage(const FLQ::rstring& source, const FLQ::rstring& msgID, const FLQ::Tuple& tuple,
                 SourceLocation where) {
  logCatalogue(source, ZWLogLevel::info, msgID, &tuple, where);
}
void ErrorMessage(const FLQ::rstring& source, const FLQ::rstring& msgID, const FLQ::Tuple& tuple,
                  SourceLocation where) {
  logCatalogue(source, ZWLogLevel::error, msgID, &tuple, where);
}
void ZWLog(const FLQ::rstring& source, const FLQ::Enum& logLevel, const FLQ::rstring& msgID,
           const FLQ::Tuple& tuple, SourceLocation where) {
  logCatalogue(source, logLevel, msgID, &tuple, where);
}
void ZWLog(const FLQ::rstring& source, const FLQ::Enum& logLevel, const FLQ::rstring& msgID,
           SourceLocation where) {
  logCatalogue(source, logLevel, msgID, nullptr, where);
}

}  // namespace ZWLogger

namespace {

// Includes the terminating zero byte, so at most 1,023 characters are written.
constexpr std::size_t kZWLogVBuffer = 1024;

// Length of text[0, length) without a UTF-8 sequence cut off at its end.
std::size_t wholeCharacters(const char* text, std::size_t length) {
  std::size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  // When only continuation bytes precede length, there is no lead byte to judge, and the text is
  // kept as is.
  if (start == 0) return length;
  auto lead = static_cast<unsigned char>(text[start - 1]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Example: text ends E2 82; start stops after E2, which needs 3 bytes, but only 2 are present,
  // so both are dropped.
  return length - (start - 1) < need ? start - 1 : length;
}

}  // namespace

extern "C" void ZWLogV(const char* /*source*/, const FLQ::Enum& /*logLevel*/, const char* msgID,
                       const char* fmt, ...) {
  char text[kZWLogVBuffer];
  std::size_t length = 0;
  if (msgID != nullptr) {
    // An id longer than the buffer is cut to 1,023 bytes, leaving no room for the separator or the
    // expansion.
    length = std::min(std::strlen(msgID), kZWLogVBuffer - 1);
    std::memcpy(text, msgID, length);
  }
  for (char c : {',', ' '}) {
    // Each separator character is added only while room remains.
    if (length < kZWLogVBuffer - 1) text[length++] = c;
  }
  text[length] = '\0';
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf gets all the remaining space, terminator included, and returns the full length it
    // wanted, which may exceed that space.
    int written = std::vsnprintf(text + length, kZWLogVBuffer - length, fmt, args);
    va_end(args);
    if (written > 0) {
      std::size_t expanded = length + static_cast<std::size_t>(written);
      // Example: length 10, written 2000 gives 2010, so the text is cut at 1,023 and trimmed back
      // to whole characters. A zero or negative written keeps just the prefix.
      length = expanded < kZWLogVBuffer ? expanded : wholeCharacters(text, kZWLogVBuffer - 1);
    }
  }
  // The expansion above is done before this test, even when nothing is written.
  if (FLQ::logger_level.load() > FLQ::L_DEBUG) {
    // This file's __FILE__ and __LINE__ name the record, not the caller.
    FLQ::write_log(FLQ::L_TRACE, FLQ::flqAppLogAspect("ZWLogV"), "ZWLogV", __FILE__, __LINE__,
                   std::string(text, length));
  }
}
