// Unicode string: a sequence of code points, held as validated UTF-8.
//
// UTF-8 byte order equals code-point order, so comparison and hashing work on the bytes. Text that
// is not well-formed UTF-8 (overlong forms, surrogates, values above U+10FFFF, truncated sequences)
// is refused with FLQRuntimeInvalidArgumentException; an ustring never holds invalid text.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace FLQ {

class ustring {
 public:
  ustring() = default;
  // Throws FLQRuntimeInvalidArgumentException when `utf8` is not well-formed UTF-8.
  ustring(const char* utf8) : ustring(std::string_view(utf8)) {}  // NOLINT: literal convenience
  ustring(std::string_view utf8);                                 // NOLINT: literal convenience
  ustring(const std::string& utf8) : ustring(std::string_view(utf8)) {}  // NOLINT

  static ustring fromUTF8(std::string_view utf8) { return ustring(utf8); }
  static bool isValidUTF8(std::string_view bytes);
  // The length of the longest well-formed UTF-8 start of `bytes`: where the first byte that is
  // no part of a character lies, or bytes.size() when every byte is.
  static std::size_t validUTF8Prefix(std::string_view bytes);

  const std::string& toUTF8() const { return utf8_; }
  // Replaces the text with `utf8` in this string's own buffer. Throws as the constructor does, and
  // then keeps the text it had.
  void assign(std::string_view utf8);
  bool empty() const { return utf8_.empty(); }
  // Number of code points.
  std::size_t length() const;

  ustring& operator+=(const ustring& other) {
    utf8_ += other.utf8_;
    return *this;
  }
  friend ustring operator+(ustring a, const ustring& b) { return a += b; }

  friend bool operator==(const ustring&, const ustring&) = default;
  friend std::strong_ordering operator<=>(const ustring& a, const ustring& b) {
    return a.utf8_.compare(b.utf8_) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& out, const ustring& s) { return out << s.utf8_; }

 private:
  std::string utf8_;
};

}  // namespace FLQ

template <>
struct std::hash<FLQ::ustring> {
  std::size_t operator()(const FLQ::ustring& s) const noexcept {
    return std::hash<std::string>()(s.toUTF8());
  }
};
