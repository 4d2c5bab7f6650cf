#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/resbund.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "lib/logging/MessageCache.h"
#include "lib/logging/ZWLogger.h"
#include "platform/runtime/Log.h"

// The message catalogue package, compiled from messages/ and linked into this library.
extern "C" const unsigned char zw_resources_dat[];

namespace ZWLogger {
namespace {

constexpr const char* kPackageName = "zw_resources";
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
// form (quotes removed, escapes resolved), which is the string itself.
icu::UnicodeString argumentText(const FLQ::ConstValueHandle& value) {
  const std::type_index type = value.getType().type();
  if (type == typeid(FLQ::rstring)) return fromBytes(value.as<FLQ::rstring>());
  if (type == typeid(FLQ::ustring)) return fromBytes(value.as<FLQ::ustring>().toUTF8());
  return fromBytes(value.toText());
}

// "[" source "] " text when source is well-formed UTF-8 (then decoding and re-encoding it would
// change nothing); otherwise source is decoded as fromBytes does.
std::string bracketed(const char* source, const std::string& utf8_text) {
  const std::string_view s = orEmpty(source);
  std::string line = "[";
  if (FLQ::ustring::isValidUTF8(s)) {
    line += s;
  } else {
    fromBytes(s).toUTF8String(line);
  }
  line += "] ";
  line += utf8_text;
  return line;
}

// msgID " - " text, as UTF-8; an id that is not well-formed UTF-8 is decoded as fromBytes does.
void assemble(FLQ::ustring& result, const char* msgID, const icu::UnicodeString& text) {
  const std::string_view id = orEmpty(msgID);
  std::string utf8;
  if (FLQ::ustring::isValidUTF8(id)) {
    utf8 = id;
  } else {
    fromBytes(id).toUTF8String(utf8);
  }
  utf8 += " - ";
  text.toUTF8String(utf8);
  result = FLQ::ustring(utf8);
}

// Slots for the arguments of one call: no more than the call fills, so a message with one
// placeholder builds one Formattable, not kMaxArguments.
std::vector<icu::Formattable> argumentSlots(std::size_t wanted) {
  return std::vector<icu::Formattable>(std::min<std::size_t>(wanted, kMaxArguments));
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
  newCatalogue();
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

void Logger::Log(const char* source, const FLQ::Enum& logLevel, const char* msg,
                 SourceLocation where) {
  if (!CheckLogLevel(logLevel)) return;
  std::string text = std::string("[") + orEmpty(source) + "] " + orEmpty(msg);
  FLQ::Functions::Utility::log(logLevel, text, "", where.file_name(),
                               static_cast<FLQ::int32>(where.line()));
}

void Logger::Log(const char* source, const FLQ::Enum& logLevel, const FLQ::ustring& msg,
                 SourceLocation where) {
  if (!CheckLogLevel(logLevel)) return;
  // A ustring is well-formed UTF-8: decoding and re-encoding it would give the same bytes.
  FLQ::Functions::Utility::log(logLevel, bracketed(source, msg.toUTF8()), "", where.file_name(),
                               static_cast<FLQ::int32>(where.line()));
}

void Logger::Error(const char* source, const char* msg, SourceLocation where) {
  Log(source, ZWLogLevel::error, msg, where);
}
void Logger::Error(const char* source, const FLQ::ustring& msg, SourceLocation where) {
  Log(source, ZWLogLevel::error, msg, where);
}
void Logger::Info(const char* source, const char* msg, SourceLocation where) {
  Log(source, ZWLogLevel::info, msg, where);
}
void Logger::Info(const char* source, const FLQ::ustring& msg, SourceLocation where) {
  Log(source, ZWLogLevel::info, msg, where);
}
void Logger::Debug(const char* source, const char* msg, SourceLocation where) {
  Log(source, ZWLogLevel::debug, msg, where);
}
void Logger::Trace(const char* source, const char* msg, SourceLocation where) {
  Log(source, ZWLogLevel::trace, msg, where);
}

bool Logger::FormatMessage(FLQ::ustring& result, const char* msgID, const FLQ::Tuple& tuple) {
  if (_resourceBundle == nullptr) {
    Log("Logger::FormatMessage", ZWLogLevel::error, "The resource bundle is not initialized.");
    return false;
  }
  CachedMessage& message = cachedMessage(*_resourceBundle, msgID);
  const std::size_t n = tuple.getNumberOfAttributes();
  if (n == 0) {
    assemble(result, msgID, message.pattern());
    return true;
  }
  // Attributes beyond the slots are not read; their placeholders stay in the text.
  std::vector<icu::Formattable> arguments = argumentSlots(n);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    arguments[i].setString(argumentText(tuple.getAttributeValue(i)));
  }
  assemble(result, msgID, message.format(arguments.data(), static_cast<int32_t>(arguments.size())));
  return true;
}

bool Logger::FormatMessage(FLQ::ustring& result, const char* msgID, const char* fmt,
                           va_list argptr) {
  if (_resourceBundle == nullptr) {
    Log("Logger::FormatMessage", ZWLogLevel::error, "The resource bundle is not initialized.");
    return false;
  }
  CachedMessage& message = cachedMessage(*_resourceBundle, msgID);
  // Every token starts with '%', so there are no more arguments than percent signs.
  const std::string_view format = orEmpty(fmt);
  std::vector<icu::Formattable> arguments =
      argumentSlots(static_cast<std::size_t>(std::count(format.begin(), format.end(), '%')));
  FLQ::int32 count =
      ParseArguments(fmt, arguments.data(), static_cast<FLQ::int32>(arguments.size()), argptr);
  if (count < 1) {
    assemble(result, msgID, message.pattern());
  } else {
    assemble(result, msgID, message.format(arguments.data(), count));
  }
  return true;
}

}  // namespace ZWLogger
