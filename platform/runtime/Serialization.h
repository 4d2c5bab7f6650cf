// Cursors for the two serialised forms of values.
//
// Binary form (connections between processing elements, checkpoints): numbers in the machine's byte
// order, strings and blobs as a uint32 length and the bytes, lists and maps as a uint32 count and the
// elements, timestamps as int64 seconds, uint32 nanoseconds, int32 machine id, enumerations as their
// uint32 index, records as their attributes in declaration order.
//
// Text form (literals, notification lines, runtime constants): see ValueTraits.h.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Errors.h"
#include "platform/runtime/Types.h"

namespace FLQ {

class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}
  void putBytes(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
  }
  template <class T>
  void put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    putBytes(&value, sizeof value);
  }
  void putLength(std::size_t n) { put(static_cast<uint32>(n)); }

 private:
  std::string& out_;
};

// Reads what ByteWriter wrote; running past the end raises FLQRuntimeException.
class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  void getBytes(void* data, std::size_t size) {
    need(size);
    std::memcpy(data, p_, size);
    p_ += size;
  }
  std::string_view take(std::size_t size) {
    need(size);
    std::string_view v(p_, size);
    p_ += size;
    return v;
  }
  template <class T>
  T get() {
    T value;
    getBytes(&value, sizeof value);
    return value;
  }
  std::size_t getLength() { return get<uint32>(); }
  bool atEnd() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  void need(std::size_t size) const {
    if (static_cast<std::size_t>(end_ - p_) < size) {
      throw FLQRuntimeException("serialised record is truncated");
    }
  }
  const char* p_;
  const char* end_;
};

// Cursor over a text form. Errors raise FLQRuntimeInvalidArgumentException with the column.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  // Consumes `c` (after blanks) if it is next.
  bool accept(char c) {
    skipSpace();
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!accept(c)) fail(std::string("expected '") + c + "'");
  }
  // The characters up to the next delimiter (, ] } ) : or end), blanks around it removed.
  std::string_view token() {
    skipSpace();
    std::size_t start = pos_;
    while (pos_ < text_.size() && std::strchr(",]}):", text_[pos_]) == nullptr) ++pos_;
    std::size_t end = pos_;
    while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    return text_.substr(start, end - start);
  }
  // Reads a quoted string literal (the opening quote is next) and returns its bytes.
  std::string quoted();
  // True when no field text follows: the next character is a delimiter or the end.
  bool atFieldEnd() {
    skipSpace();
    return atEnd() || std::strchr(",]})", peek()) != nullptr;
  }
  std::size_t position() const { return pos_; }
  [[noreturn]] void fail(const std::string& what) const {
    throw FLQRuntimeInvalidArgumentException(what + " at column " + std::to_string(pos_ + 1) +
                                             " of '" + std::string(text_) + "'");
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Appends `bytes` as a quoted string literal: " and \ escaped, control bytes as \n \r \t or \xHH.
void writeQuoted(std::string& out, std::string_view bytes);

}  // namespace FLQ
