// CSV notification lines, as read here:
//
//   line    := field ("," field)* (CR | LF | end)
//   field   := blanks (empty | integer | string | timestamp | list)
//   integer := [+-] digit+                        17   -1   +3   007
//   string  := '...' | "..." | bare               "P1"  'P1'  P1
//   time    := "(" int64 "," uint32 "," int32 ")"  (86400,0,0)
//   list    := "[" [integer ("," integer)*] "]"   [0,35,80]  []
//
// The buffer keeps every byte from the start of the current record line, so a rejected line can be
// quoted whole whatever the number of reads it arrived in; the line limit bounds what is kept.
// Blank and comment lines are skipped without keeping their bytes.
#include "platform/runtime/CsvReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeindex>

#include "platform/runtime/RuntimeMessages.h"

namespace FLQ {

namespace {

constexpr std::size_t kInitialBuffer = 64 * 1024;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The character a separator test found, for a message: printable ASCII as it stands, control bytes
// and the end of input (the byte 0xFF) as escapes, so that a message stays on one line.
std::string describeFound(int c) {
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '\t') return "\\t";
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  static const char kHex[] = "0123456789abcdef";
  unsigned v = c < 0 ? 0xFF : static_cast<unsigned>(c);
  return std::string("\\x") + kHex[v >> 4] + kHex[v & 15];
}

}  // namespace

long StringByteSource::read(char* buffer, std::size_t n) {
  std::size_t count = std::min({n, chunk_, bytes_.size() - pos_});
  std::memcpy(buffer, bytes_.data() + pos_, count);
  pos_ += count;
  return static_cast<long>(count);
}

CsvReader::CsvReader(ByteSource& source, Tuple& record, std::size_t max_line_bytes)
    : source_(source),
      type_string_(record.getTypeString()),
      buffer_(kInitialBuffer),
      max_line_bytes_(max_line_bytes) {
  for (std::size_t i = 0; i < record.getNumberOfAttributes(); ++i) {
    ValueHandle h = record.getAttributeValue(i);
    std::type_index type = h.getType().type();
    FieldReader read = nullptr;
    void* target = nullptr;
    auto bind = [&]<class T>(FieldReader fn) {
      if (read != nullptr || type != std::type_index(typeid(T))) return;
      read = fn;
      target = &h.as<T>();
    };
    bind.operator()<int8>(&readInteger<int8>);
    bind.operator()<int16>(&readInteger<int16>);
    bind.operator()<int32>(&readInteger<int32>);
    bind.operator()<int64>(&readInteger<int64>);
    bind.operator()<uint8>(&readInteger<uint8>);
    bind.operator()<uint16>(&readInteger<uint16>);
    bind.operator()<uint32>(&readInteger<uint32>);
    bind.operator()<uint64>(&readInteger<uint64>);
    bind.operator()<list<int32>>(&readIntegerList<int32>);
    bind.operator()<list<int64>>(&readIntegerList<int64>);
    bind.operator()<rstring>(&readRstring);
    bind.operator()<ustring>(&readUstring);
    bind.operator()<timestamp>(&readTimestamp);
    if (read == nullptr) {
      throw FLQRuntimeInvalidArgumentException("attribute " + record.getAttributeName(i) + " of " +
                                               type_string_ + ": type " + h.getType().name() +
                                               " is not carried by notification lines");
    }
    // The record object is reused for every line, so its attributes stay where they are.
    fields_.push_back({read, target});
  }
}

CsvReader::Status CsvReader::next() {
  message_id_.clear();
  skipToRecord();
  while (fresh_bytes_ > 0) {
    takeFreshBytes();  // only blanks or a comment were unfinished
    skipToRecord();
  }
  if (peek() == kEnd) return Status::kEnd;
  ++tuple_number_;
  Status status = readRecord();
  if (fresh_bytes_ > 0) {
    message_id_.clear();
    message_ = "the input started anew before the line ended";
    line_text_.assign(buffer_.data() + line_start_, end_ - line_start_);
    takeFreshBytes();
    return Status::kCut;
  }
  if (too_long_) {
    message_id_.clear();
    message_ = "the line is longer than " + std::to_string(max_line_bytes_) + " bytes";
    line_text_.assign(buffer_.data() + line_start_, std::min(pos_ - line_start_, kQuotedBytes));
    too_long_ = false;
    discardRestOfLine();
    return Status::kTooLong;
  }
  return status;
}

CsvReader::Status CsvReader::readRecord() {
  std::size_t n = fields_.size();
  for (std::size_t i = 0; i < n; ++i) {
    skipBlanks();
    bool ok = fields_[i].read(*this, fields_[i].value);
    if (i + 1 == n) {
      if (!ok) {
        malformed("QDVMR5028E", {type_string_, std::to_string(tuple_number_)});
        return Status::kMalformed;
      }
      break;
    }
    if (ok) skipBlanks();
    int c = ok ? peek() : kEnd;
    if (c != ',') {
      malformed("QDVMR5029E", {",", describeFound(c), std::to_string(tuple_number_)});
      return Status::kMalformed;
    }
    ++pos_;
  }
  int c = peek();
  if (c == '\r' || c == '\n') {
    ++pos_;
  } else if (c != kEnd) {
    malformed("QDVMR5029E", {"\\n", describeFound(c), std::to_string(tuple_number_)});
    return Status::kMalformed;
  }
  return Status::kRecord;
}

// Keeps the bytes from the start of the current line; grows when one line fills the buffer. Gives
// nothing more once the line has run past the limit, or when the source started anew (the new
// bytes wait after end_ until next() has dropped the unfinished line).
bool CsvReader::fill() {
  if (at_end_ || too_long_ || fresh_bytes_ > 0) return false;
  if (end_ - line_start_ > max_line_bytes_) {
    too_long_ = true;
    return false;
  }
  if (line_start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + line_start_, end_ - line_start_);
    pos_ -= line_start_;
    end_ -= line_start_;
    line_start_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  long got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  if (source_.startedAnew()) {
    fresh_bytes_ = static_cast<std::size_t>(got);
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

// Skips white space, blank lines and comment lines.
void CsvReader::skipToRecord() {
  while (true) {
    line_start_ = pos_;
    int c = peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos_;
    } else if (c == '#') {
      discardRestOfLine();
    } else {
      return;
    }
  }
}

// Consumes the bytes up to and including the next line feed without keeping them.
void CsvReader::discardRestOfLine() {
  line_start_ = pos_;
  while (pos_ < end_ || fill()) {
    const void* lf = std::memchr(buffer_.data() + pos_, '\n', end_ - pos_);
    pos_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1 : end_;
    line_start_ = pos_;
    if (lf) return;
  }
}

// Leaves what remains of the old stream for the parked bytes of the new one.
void CsvReader::takeFreshBytes() {
  line_start_ = pos_ = end_;
  end_ += fresh_bytes_;
  fresh_bytes_ = 0;
}

void CsvReader::skipBlanks() {
  for (int c = peek(); c == ' ' || c == '\t'; c = peek()) ++pos_;
}

// White space inside a list: line ends, vertical tabs and form feeds too.
void CsvReader::skipWhiteSpace() {
  for (int c = peek();; c = peek()) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      ++pos_;
    } else {
      return;
    }
  }
}

bool CsvReader::atFieldEnd() {
  int c = peek();
  return c == ',' || c == '\r' || c == '\n' || c == kEnd;
}

template <class T>
bool CsvReader::integer(T& value) {
  int c = peek();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++pos_;
    c = peek();
  }
  if (!isDigit(c)) return false;
  uint64 magnitude = 0;
  bool overflow = false;
  constexpr uint64 kMax = std::numeric_limits<uint64>::max();
  for (; isDigit(c); c = peek()) {
    auto digit = static_cast<uint64>(c - '0');
    if (magnitude > (kMax - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
    ++pos_;
  }
  if (overflow) return false;
  if constexpr (std::is_signed_v<T>) {
    uint64 limit = static_cast<uint64>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return false;
    value =
        negative ? static_cast<T>(static_cast<int64>(0 - magnitude)) : static_cast<T>(magnitude);
  } else {
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max()) return false;
    value = static_cast<T>(magnitude);
  }
  return true;
}

template <class T>
bool CsvReader::readInteger(CsvReader& r, void* value) {
  T& v = *static_cast<T*>(value);
  if (r.atFieldEnd()) {
    v = T{};
    return true;
  }
  return r.integer(v);
}

template <class T>
bool CsvReader::readIntegerList(CsvReader& r, void* value) {
  auto& v = *static_cast<list<T>*>(value);
  v.clear();
  if (r.atFieldEnd()) return true;
  r.skipWhiteSpace();
  if (r.peek() != '[') return false;
  ++r.pos_;
  r.skipWhiteSpace();
  if (r.peek() == ']') {
    ++r.pos_;
    return true;
  }
  while (true) {
    r.skipWhiteSpace();
    T e{};
    if (!r.integer(e)) return false;
    v.push_back(e);
    r.skipWhiteSpace();
    int c = r.peek();
    if (c != ']' && c != ',') return false;
    ++r.pos_;
    if (c == ']') return true;
  }
}

bool CsvReader::readRstring(CsvReader& r, void* value) {
  return r.stringBytes(*static_cast<rstring*>(value));
}

bool CsvReader::readUstring(CsvReader& r, void* value) {
  std::string_view bytes;
  if (!r.bufferedString(bytes)) {
    if (!r.stringBytes(r.scratch_)) return false;
    bytes = r.scratch_;
  }
  try {
    static_cast<ustring*>(value)->assign(bytes);
  } catch (const FLQRuntimeInvalidArgumentException&) {
    return false;
  }
  return true;
}

bool CsvReader::readTimestamp(CsvReader& r, void* value) {
  auto& v = *static_cast<timestamp*>(value);
  if (r.atFieldEnd()) {
    v = timestamp();
    return true;
  }
  int64 seconds = 0;
  uint32 nanos = 0;
  int32 machine = 0;
  auto separator = [&r](char c) {
    r.skipBlanks();
    if (r.peek() != c) return false;
    ++r.pos_;
    r.skipBlanks();
    return true;
  };
  if (r.peek() != '(') return false;
  ++r.pos_;
  r.skipBlanks();
  if (!r.integer(seconds) || !separator(',') || !r.integer(nanos) || !separator(',') ||
      !r.integer(machine)) {
    return false;
  }
  r.skipBlanks();
  if (r.peek() != ')') return false;
  ++r.pos_;
  v = timestamp(seconds, nanos, machine);
  return true;
}

// The common case without a copy: a literal without escapes, or a bare string, whose end is already
// in the buffer. Consumes it and gives its bytes; false (nothing consumed) otherwise.
bool CsvReader::bufferedString(std::string_view& bytes) {
  int c = peek();
  if (c == kEnd) return false;
  const char* begin = buffer_.data() + pos_;
  const char* end = buffer_.data() + end_;
  if (c == '"' || c == '\'') {
    for (const char* p = begin + 1; p < end; ++p) {
      if (*p == '\\' || *p == '\n') return false;
      if (*p == c) {
        bytes = std::string_view(begin + 1, p - begin - 1);
        pos_ += p + 1 - begin;
        return true;
      }
    }
    return false;
  }
  for (const char* p = begin; p < end; ++p) {
    if (*p == ',' || *p == '\r' || *p == '\n') {
      bytes = std::string_view(begin, p - begin);
      pos_ += p - begin;
      return true;
    }
  }
  return false;
}

// A string field's bytes: a literal, or the bare bytes up to the next comma or line end.
bool CsvReader::stringBytes(std::string& out) {
  out.clear();
  int c = peek();
  if (c == '"' || c == '\'') return literal(out);
  takeUntil(out, [](char ch) { return ch == ',' || ch == '\r' || ch == '\n'; });
  return true;
}

// Appends the bytes before the next one that `stop` accepts (or the end of data), a buffer's worth
// at a time.
template <class Stop>
void CsvReader::takeUntil(std::string& out, Stop stop) {
  while (pos_ < end_ || fill()) {
    std::size_t from = pos_;
    while (pos_ < end_ && !stop(buffer_[pos_])) ++pos_;
    out.append(buffer_.data() + from, pos_ - from);
    if (pos_ < end_) return;
  }
}

// The writer escapes every line break, so a raw line feed inside a literal ends it as malformed
// rather than swallowing the next line.
bool CsvReader::literal(std::string& out) {
  const char quote = static_cast<char>(peek());
  ++pos_;
  while (true) {
    takeUntil(out, [quote](char ch) { return ch == quote || ch == '\\' || ch == '\n'; });
    int c = peek();
    if (c == kEnd || c == '\n') return false;
    ++pos_;
    if (c == quote) return true;
    int e = peek();
    if (e == kEnd || e == '\n') return false;
    ++pos_;
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '0':
        out.push_back('\0');
        break;
      case '"':
      case '\'':
      case '\\':
        out.push_back(static_cast<char>(e));
        break;
      case 'x': {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
          int h = peek();
          if (isDigit(h))
            v = v * 16 + (h - '0');
          else if (h >= 'a' && h <= 'f')
            v = v * 16 + (h - 'a' + 10);
          else if (h >= 'A' && h <= 'F')
            v = v * 16 + (h - 'A' + 10);
          else
            return false;
          ++pos_;
        }
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        return false;
    }
  }
}

void CsvReader::malformed(const std::string& id, std::vector<std::string> args) {
  message_id_ = id;
  message_ = runtimeMessage(id, args);
  for (int c = peek(); c != kEnd && c != '\n'; c = peek()) ++pos_;
  std::size_t end = pos_;
  if (end > line_start_ && buffer_[end - 1] == '\r') --end;
  line_text_.assign(buffer_.data() + line_start_, end - line_start_);
  if (peek() == '\n') ++pos_;
}

}  // namespace FLQ
