// What the runtime knows of each value type, in one place: its type name, its text form, its binary
// form (see Serialization.h) and its hash. Records use these for every attribute, so no record type
// writes its own serialiser.
//
// Text forms (the runtime's literals):
//   integers         decimal                          -12
//   float32/float64  shortest round-trip form          0.1  1e+20  nan  inf
//   boolean          true | false
//   rstring/ustring  quoted, \" \\ \n \r \t \xHH       "Zürich \"Hbf\""
//   timestamp        (seconds,nanoseconds,machineId)  (1700000000,500,0)
//   blob             its bytes as a list              [1,255]
//   list, blist      [a,b]                            []
//   map              {key:value,...}
//   enumeration      the value's name                 info
//   record           {name=value,...}
// Readers skip blanks around fields, take unquoted strings up to the next delimiter, and give an empty
// field the type's default.
#pragma once

#include <charconv>
#include <concepts>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/runtime/Blob.h"
#include "platform/runtime/Enum.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Map.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace FLQ {

// Only the specialisations below are defined, so naming a type that has none fails to compile. The
// second parameter is the enable_if slot that lets the arithmetic and enumeration specialisations
// match whole families of types.
template <class T, class = void>
struct ValueTraits;

// Mixes h into seed using the golden-ratio constant and shifts of seed. The result depends on the
// order of combining, which ListTraits relies on when it folds elements from left to right.
inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Function-object form of ValueTraits<T>::hash, for places where a hasher type is expected.
template <class T>
struct ValueHash {
  std::size_t operator()(const T& v) const { return ValueTraits<T>::hash(v); }
};

// Type names of the ten arithmetic runtime types. Bool has its own specialisation and needs no
// entry here.
template <class T>
constexpr const char* kArithmeticName = nullptr;
template <> inline constexpr const char* kArithmeticName<int8> = "int8";
template <> inline constexpr const char* kArithmeticName<int16> = "int16";
template <> inline constexpr const char* kArithmeticName<int32> = "int32";
template <> inline constexpr const char* kArithmeticName<int64> = "int64";
template <> inline constexpr const char* kArithmeticName<uint8> = "uint8";
template <> inline constexpr const char* kArithmeticName<uint16> = "uint16";
template <> inline constexpr const char* kArithmeticName<uint32> = "uint32";
template <> inline constexpr const char* kArithmeticName<uint64> = "uint64";
template <> inline constexpr const char* kArithmeticName<float32> = "float32";
template <> inline constexpr const char* kArithmeticName<float64> = "float64";

// Matches every arithmetic type other than bool through the enable_if slot.
template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static std::string typeName() { return kArithmeticName<T>; }
  static void writeText(std::string& out, T v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same value, so 0.1f
    // is written as 0.1 and not as 0.100000001.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  static void readText(TextReader& in, T& v) {
    std::string_view t = in.token();
    // An empty field reads as zero, the type's default.
    if (t.empty()) {
      v = T{};
      return;
    }
    // from_chars refuses a leading plus sign, so it is dropped first: "+7" reads as 7.
    if (t.front() == '+') t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // Both a parse error and unread characters fail. So "12x" is refused, and "300" into a uint8
    // is refused as out of range rather than truncated.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      in.fail("'" + std::string(t) + "' is no " + typeName());
    }
  }
  static void write(ByteWriter& w, T v) { w.put(v); }
  static void read(ByteReader& r, T& v) { v = r.get<T>(); }
  // Uses std::hash of the arithmetic value itself.
  static std::size_t hash(T v) { return std::hash<T>()(v); }
};

template <>
struct ValueTraits<bool> {
  static std::string typeName() { return "boolean"; }
  static void writeText(std::string& out, bool v) { out += v ? "true" : "false"; }
  static void readText(TextReader& in, bool& v) {
    std::string_view t = in.token();
    // An empty field gives false, the default. Any other word, "True" or "1" included, fails.
    if (t == "true") v = true;
    else if (t == "false" || t.empty()) v = false;
    else in.fail("'" + std::string(t) + "' is no boolean");
  }
  // Stored as one uint8. read takes any nonzero byte as true.
  static void write(ByteWriter& w, bool v) { w.put<uint8>(v ? 1 : 0); }
  static void read(ByteReader& r, bool& v) { v = r.get<uint8>() != 0; }
  static std::size_t hash(bool v) { return v ? 1 : 0; }
};

// writeQuoted, with the common case of a string that needs no escape appended in one piece (the
// notification file writer formats millions of short references).
inline void appendQuoted(std::string& out, std::string_view bytes) {
  // Stops at the first control byte, DEL, quote or backslash and hands the whole string to
  // writeQuoted. Otherwise the bytes are appended between quotes as they are.
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      writeQuoted(out, bytes);
      return;
    }
  }
  out += '"';
  out.append(bytes);
  out += '"';
}

template <>
struct ValueTraits<rstring> {
  static std::string typeName() { return "rstring"; }
  static void writeText(std::string& out, const rstring& v) { appendQuoted(out, v); }
  static void readText(TextReader& in, rstring& v) {
    // Leading blanks are skipped so that a quote after spaces is still seen. An unquoted value is
    // taken as a plain token.
    in.skipSpace();
    v = in.peek() == '"' ? in.quoted() : std::string(in.token());
  }
  static void write(ByteWriter& w, const rstring& v) {
    // Binary form is a length prefix followed by the raw bytes; read takes the length, then
    // exactly that many bytes.
    w.putLength(v.size());
    w.putBytes(v.data(), v.size());
  }
  static void read(ByteReader& r, rstring& v) { v.assign(r.take(r.getLength())); }
  static std::size_t hash(const rstring& v) { return std::hash<rstring>()(v); }
};

template <>
struct ValueTraits<ustring> {
  static std::string typeName() { return "ustring"; }
  static void writeText(std::string& out, const ustring& v) { appendQuoted(out, v.toUTF8()); }
  static void readText(TextReader& in, ustring& v) {
    // Reads the field as an rstring first, then checks its bytes. Text that is not UTF-8 is
    // reported through in.fail, like other parse errors.
    std::string bytes;
    ValueTraits<rstring>::readText(in, bytes);
    if (!ustring::isValidUTF8(bytes)) in.fail("string is not valid UTF-8");
    v = ustring(bytes);
  }
  static void write(ByteWriter& w, const ustring& v) { ValueTraits<rstring>::write(w, v.toUTF8()); }
  static void read(ByteReader& r, ustring& v) {
    // Validates: a corrupt buffer must not yield invalid text.
    v.assign(r.take(r.getLength()));
  }
  static std::size_t hash(const ustring& v) { return std::hash<ustring>()(v); }
};

template <>
struct ValueTraits<timestamp> {
  static std::string typeName() { return "timestamp"; }
  static void writeText(std::string& out, const timestamp& v) {
    out += '(';
    out += std::to_string(v.getSeconds());
    out += ',';
    out += std::to_string(v.getNanoseconds());
    out += ',';
    out += std::to_string(v.getMachineId());
    out += ')';
  }
  static void readText(TextReader& in, timestamp& v) {
    // An empty field is the default timestamp. Otherwise the parentheses, both commas and all
    // three numbers are required.
    if (in.atFieldEnd()) {
      v = timestamp();
      return;
    }
    // Each part is read into a local, and the timestamp is built only after all three parse.
    int64 s;
    uint32 ns;
    int32 mid;
    in.expect('(');
    ValueTraits<int64>::readText(in, s);
    in.expect(',');
    ValueTraits<uint32>::readText(in, ns);
    in.expect(',');
    ValueTraits<int32>::readText(in, mid);
    in.expect(')');
    v = timestamp(s, ns, mid);
  }
  // Written as seconds, nanoseconds, machine id. read takes them back in the same order as int64,
  // uint32 and int32.
  static void write(ByteWriter& w, const timestamp& v) {
    w.put(v.getSeconds());
    w.put(v.getNanoseconds());
    w.put(v.getMachineId());
  }
  static void read(ByteReader& r, timestamp& v) {
    auto s = r.get<int64>();
    auto ns = r.get<uint32>();
    auto mid = r.get<int32>();
    v = timestamp(s, ns, mid);
  }
  static std::size_t hash(const timestamp& v) { return std::hash<timestamp>()(v); }
};

// Reads "[e,e,...]" calling `element` for each; an empty field is an empty list.
template <class F>
void readListText(TextReader& in, F&& element) {
  // An empty field reads as an empty list, and "[]" returns before any element is read. The
  // callers clear their target first, so both leave it empty.
  if (in.atFieldEnd()) return;
  in.expect('[');
  if (in.accept(']')) return;
  do {
    element();
  } while (in.accept(','));
  in.expect(']');
}

template <>
struct ValueTraits<blob> {
  static std::string typeName() { return "blob"; }
  static void writeText(std::string& out, const blob& v) {
    out += '[';
    // Each byte is written as an unsigned decimal, so bytes 1 and 255 give [1,255].
    for (std::size_t i = 0; i < v.getSize(); ++i) {
      if (i) out += ',';
      out += std::to_string(v.getData()[i]);
    }
    out += ']';
  }
  static void readText(TextReader& in, blob& v) {
    // Each element is read as a uint8, so 256 fails.
    v.bytes().clear();
    readListText(in, [&] {
      uint8 b;
      ValueTraits<uint8>::readText(in, b);
      v.bytes().push_back(b);
    });
  }
  static void write(ByteWriter& w, const blob& v) {
    w.putLength(v.getSize());
    w.putBytes(v.getData(), v.getSize());
  }
  static void read(ByteReader& r, blob& v) {
    std::string_view bytes = r.take(r.getLength());
    // Hands the taken bytes to the blob together with their count.
    v.setData(reinterpret_cast<const uint8*>(bytes.data()), bytes.size());
  }
  // Hashes the bytes as a string_view, which gives the same hash as an rstring holding the same
  // bytes.
  static std::size_t hash(const blob& v) { return std::hash<std::string_view>()(v.view()); }
};

// Shared by list and blist. The text form is [a,b]; the binary form is a length followed by each
// element in its own form.
template <class L, class T>
struct ListTraits {
  static void writeText(std::string& out, const L& v) {
    out += '[';
    bool first = true;
    for (const T& e : v) {
      if (!first) out += ',';
      first = false;
      ValueTraits<T>::writeText(out, e);
    }
    out += ']';
  }
  static void readText(TextReader& in, L& v) {
    // Cleared first, so the result holds only the elements just parsed.
    v.clear();
    readListText(in, [&] {
      T e{};
      ValueTraits<T>::readText(in, e);
      v.push_back(std::move(e));
    });
  }
  static void write(ByteWriter& w, const L& v) {
    w.putLength(v.size());
    for (const T& e : v) ValueTraits<T>::write(w, e);
  }
  static void read(ByteReader& r, L& v) {
    // The length is read before v is cleared. Each element starts default-built and is then filled
    // and moved in.
    std::size_t n = r.getLength();
    v.clear();
    for (std::size_t i = 0; i < n; ++i) {
      T e{};
      ValueTraits<T>::read(r, e);
      v.push_back(std::move(e));
    }
  }
  static std::size_t hash(const L& v) {
    // Seeded with the size and folded in order, so [1,2] and [2,1] usually hash differently.
    std::size_t h = v.size();
    for (const T& e : v) h = hashCombine(h, ValueTraits<T>::hash(e));
    return h;
  }
};

template <class T>
struct ValueTraits<list<T>> : ListTraits<list<T>, T> {
  static std::string typeName() { return "list<" + ValueTraits<T>::typeName() + ">"; }
};

template <class T, std::size_t N>
struct ValueTraits<blist<T, N>> : ListTraits<blist<T, N>, T> {
  // The bound is part of the name: blist<int32,4> gives "list<int32>[4]".
  static std::string typeName() {
    return "list<" + ValueTraits<T>::typeName() + ">[" + std::to_string(N) + "]";
  }
};

template <class K, class V>
struct ValueTraits<map<K, V>> {
  using M = map<K, V>;
  static std::string typeName() {
    return "map<" + ValueTraits<K>::typeName() + "," + ValueTraits<V>::typeName() + ">";
  }
  static void writeText(std::string& out, const M& v) {
    out += '{';
    bool first = true;
    // Entries are written in the map's iteration order.
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      ValueTraits<K>::writeText(out, k);
      out += ':';
      ValueTraits<V>::writeText(out, e);
    }
    out += '}';
  }
  static void readText(TextReader& in, M& v) {
    v.clear();
    if (in.atFieldEnd()) return;
    in.expect('{');
    if (in.accept('}')) return;
    do {
      K k{};
      V e{};
      ValueTraits<K>::readText(in, k);
      in.expect(':');
      ValueTraits<V>::readText(in, e);
      // Assignment by key means a repeated key keeps its last value: {"a":1,"a":2} reads as a map
      // of one entry whose value is 2.
      v[std::move(k)] = std::move(e);
    } while (in.accept(','));
    in.expect('}');
  }
  static void write(ByteWriter& w, const M& v) {
    w.putLength(v.size());
    for (const auto& [k, e] : v) {
      ValueTraits<K>::write(w, k);
      ValueTraits<V>::write(w, e);
    }
  }
  static void read(ByteReader& r, M& v) {
    std::size_t n = r.getLength();
    v.clear();
    for (std::size_t i = 0; i < n; ++i) {
      K k{};
      V e{};
      ValueTraits<K>::read(r, k);
      ValueTraits<V>::read(r, e);
      // The binary form follows the same rule, so a repeated key overwrites the earlier value.
      v[std::move(k)] = std::move(e);
    }
  }
  // Order-independent, as the map is unordered.
  static std::size_t hash(const M& v) {
    std::size_t h = v.size();
    for (const auto& [k, e] : v) {
      // Each entry hashes its key and value together. The entries are summed, and since addition
      // is commutative, every iteration order gives the same total.
      h += hashCombine(ValueTraits<K>::hash(k), ValueTraits<V>::hash(e));
    }
    return h;
  }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_base_of_v<Enum, T>>> {
  static std::string typeName() {
    std::string s = "enum{";
    // Lists the names of a default-built value in getNames order, for example enum{info,warn}.
    const auto& names = T().getNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s += ',';
      s += names[i];
    }
    return s + "}";
  }
  // The text form is the name from getValue; the binary form is the index.
  static void writeText(std::string& out, const T& v) { out += v.getValue(); }
  static void readText(TextReader& in, T& v) {
    std::string_view t = in.token();
    try {
      // An invalid name's exception becomes a reader failure that carries its message, so it is
      // reported the way other parse errors are.
      v.setValue(t);
    } catch (const FLQRuntimeInvalidArgumentException& e) {
      in.fail(e.what());
    }
  }
  static void write(ByteWriter& w, const T& v) { w.put(v.getIndex()); }
  static void read(ByteReader& r, T& v) { v.setIndex(r.get<uint32>()); }
  // The index itself serves as the hash.
  static std::size_t hash(const T& v) { return v.getIndex(); }
};

// Text form of any runtime value.
template <class T>
std::string toText(const T& v) {
  std::string s;
  ValueTraits<T>::writeText(s, v);
  return s;
}

// Parses a whole text as a value of T; anything left over is an error.
template <class T>
T fromText(std::string_view text) {
  TextReader in(text);
  // Starting from T{} means an empty text yields the default value.
  T v{};
  ValueTraits<T>::readText(in, v);
  // Trailing blanks are skipped, so " 7 " reads as 7. Any other leftover text fails.
  in.skipSpace();
  if (!in.atEnd()) in.fail("unexpected text after the value");
  return v;
}

}  // namespace FLQ
