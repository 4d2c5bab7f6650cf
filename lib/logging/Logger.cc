#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/resbund.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "lib/logging/ZWLogger.h"
#include "platform/runtime/Log.h"

// The message catalogue package, compiled from messages/ and linked into this library.
extern "C" const unsigned char zw_resources_dat[];

namespace ZWLogger {
namespace {

constexpr const char* kPackageName = "zw_resources";
constexpr const char* kSourceFile = "g11n";
// Argument slots of one formatting call; placeholders above {255} stay unfilled.
constexpr FLQ::int32 kMaxArguments = 256;

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// Untrusted bytes as Unicode: well-formed UTF-8 is decoded, anything else becomes U+FFFD, so texts
// outside ASCII (stop names) keep their characters.
icu::UnicodeString fromBytes(std::string_view bytes) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// The argument text of one attribute: its literal, with a string value read back from its quoted
// form (quotes removed, escapes resolved).
icu::UnicodeString argumentText(const FLQ::ConstValueHandle& value) {
  std::string literal = value.toText();
  if (value.getType().isString()) {
    try {
      return fromBytes(FLQ::fromText<FLQ::rstring>(literal));
    } catch (const std::exception&) {
      // The runtime writes every string in a form it reads back; keep the literal should it not.
    }
  }
  return fromBytes(literal);
}

// msgID " - " text, as UTF-8 in a Unicode string.
void assemble(FLQ::ustring& result, const char* msgID, const icu::UnicodeString& text) {
  icu::UnicodeString line = fromBytes(orEmpty(msgID));
  line += u" - ";
  line += text;
  std::string utf8;
  line.toUTF8String(utf8);
  result = FLQ::ustring(utf8);
}

// The pattern of msgID in the catalogue; empty when the id is unknown.
icu::UnicodeString lookUp(const icu::ResourceBundle& bundle, const char* msgID) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern = bundle.getStringEx(orEmpty(msgID), status);
  if (U_FAILURE(status)) pattern.remove();
  return pattern;
}

// The pattern formatted with `count` arguments in the default locale; empty when ICU refuses.
icu::UnicodeString formatPattern(const icu::UnicodeString& pattern,
                                 const icu::Formattable* arguments, int32_t count) {
  icu::UnicodeString text;
  if (pattern.isEmpty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat format(pattern, icu::Locale::getDefault(), status);
  icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
  format.format(arguments, count, text, ignore, status);
  if (U_FAILURE(status)) text.remove();
  return text;
}

}  // namespace

FLQ::Mutex Logger::_mutex;
std::atomic<Logger*> Logger::_logger{nullptr};
static LoggerCreator loggerCreator;

LoggerCreator::~LoggerCreator() { Logger::Destroy(); }

Logger::Logger() : _resourceBundle(nullptr) {
  UErrorCode status = U_ZERO_ERROR;
  // Every ICU datum of the process comes from linked-in packages from here on.
  udata_setFileAccess(UDATA_NO_FILES, &status);
  udata_setAppData(kPackageName, zw_resources_dat, &status);
  if (U_FAILURE(status)) {
    std::string text =
        std::string("udata_setAppData failed with error \"") + u_errorName(status) + "\"";
    Log("Logger::Logger", ZWLogLevel::error, text.c_str());
    return;
  }
  status = U_ZERO_ERROR;
  auto bundle =
      std::make_unique<icu::ResourceBundle>(kPackageName, icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) {
    std::string text =
        std::string("Unable to load the resource bundle: zw_resources ") + u_errorName(status);
    Log("Logger::Logger", ZWLogLevel::error, text.c_str());
  }
  _resourceBundle = bundle.release();
}

Logger::~Logger() { delete _resourceBundle; }

Logger* Logger::GetInstance() {
  Logger* logger = _logger.load(std::memory_order_acquire);
  if (logger != nullptr) return logger;
  std::lock_guard<FLQ::Mutex> lock(_mutex);
  logger = _logger.load(std::memory_order_relaxed);
  if (logger == nullptr) {
    logger = new Logger();
    _logger.store(logger, std::memory_order_release);
  }
  return logger;
}

void Logger::Destroy() {
  std::lock_guard<FLQ::Mutex> lock(_mutex);
  delete _logger.exchange(nullptr, std::memory_order_acq_rel);
}

icu::ResourceBundle* Logger::GetResourceBundle() { return _resourceBundle; }

bool Logger::CheckLogLevel(const FLQ::Enum& logLevel) {
  return static_cast<FLQ::int64>(logLevel.getIndex()) <= FLQ::logger_max_level.load();
}

void Logger::Log(const char* source, const FLQ::Enum& logLevel, const char* msg) {
  if (!CheckLogLevel(logLevel)) return;
  std::string text = std::string("[") + orEmpty(source) + "] " + orEmpty(msg);
  FLQ::Functions::Utility::log(logLevel, text, "", kSourceFile, __LINE__);
}

void Logger::Log(const char* source, const FLQ::Enum& logLevel, const FLQ::ustring& msg) {
  if (!CheckLogLevel(logLevel)) return;
  icu::UnicodeString text = u"[" + fromBytes(orEmpty(source)) + u"] " + fromBytes(msg.toUTF8());
  std::string utf8;
  text.toUTF8String(utf8);
  FLQ::Functions::Utility::log(logLevel, utf8, "", kSourceFile, __LINE__);
}

void Logger::Error(const char* source, const char* msg) { Log(source, ZWLogLevel::error, msg); }
void Logger::Error(const char* source, const FLQ::ustring& msg) {
  Log(source, ZWLogLevel::error, msg);
}
void Logger::Info(const char* source, const char* msg) { Log(source, ZWLogLevel::info, msg); }
void Logger::Info(const char* source, const FLQ::ustring& msg) {
  Log(source, ZWLogLevel::info, msg);
}
void Logger::Debug(const char* source, const char* msg) { Log(source, ZWLogLevel::debug, msg); }
void Logger::Trace(const char* source, const char* msg) { Log(source, ZWLogLevel::trace, msg); }

bool Logger::FormatMessage(FLQ::ustring& result, const char* msgID, const FLQ::Tuple& tuple) {
  if (_resourceBundle == nullptr) {
    Log("Logger::FormatMessage", ZWLogLevel::error, "The resource bundle is not initialized.");
    return false;
  }
  icu::UnicodeString pattern = lookUp(*_resourceBundle, msgID);
  icu::Formattable arguments[kMaxArguments];
  std::size_t n = tuple.getNumberOfAttributes();
  if (n == 0) {
    assemble(result, msgID, pattern);
    return true;
  }
  // Attributes beyond the slots are not read; their placeholders stay in the text.
  auto count = static_cast<int32_t>(std::min<std::size_t>(n, kMaxArguments));
  for (int32_t i = 0; i < count; ++i) {
    arguments[i].setString(argumentText(tuple.getAttributeValue(static_cast<std::size_t>(i))));
  }
  assemble(result, msgID, formatPattern(pattern, arguments, count));
  return true;
}

bool Logger::FormatMessage(FLQ::ustring& result, const char* msgID, const char* fmt,
                           va_list argptr) {
  if (_resourceBundle == nullptr) {
    Log("Logger::FormatMessage", ZWLogLevel::error, "The resource bundle is not initialized.");
    return false;
  }
  icu::UnicodeString pattern = lookUp(*_resourceBundle, msgID);
  icu::Formattable arguments[kMaxArguments];
  FLQ::int32 count = ParseArguments(fmt, arguments, kMaxArguments, argptr);
  if (count < 1) {
    assemble(result, msgID, pattern);
  } else {
    assemble(result, msgID, formatPattern(pattern, arguments, count));
  }
  return true;
}

}  // namespace ZWLogger
