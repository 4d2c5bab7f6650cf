// Records (tuples): the one mechanism behind every record type of the system.
//
// A record type is a struct deriving from TupleBase<Self> whose attributes are plain members, listed
// once in declaration order by FLQ_TUPLE together with the exact type string:
//
//   struct StopOffset : FLQ::TupleBase<StopOffset> {
//     FLQ::ustring stopRef;
//     FLQ::float64 offset = 0;
//     FLQ_TUPLE(StopOffset, "tuple<ustring stopRef,float64 offset>", stopRef, offset)
//   };
//
// From that it gets its attribute table (access by position from 0 and by name), equality, hashing,
// copy, the literal text form, the binary form, and registration under its type string. The type
// string is checked against the members when the type is first used; a mismatch is a programmer
// error and aborts with both strings.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/runtime/ValueTraits.h"

namespace FLQ {

class Tuple;

// Type-erased operations of one value type, for access to attributes whose type is not known at
// compile time (logging parameters, notification lines, the application description).
class ValueType {
 public:
  virtual ~ValueType() = default;
  virtual std::string name() const = 0;
  virtual std::type_index type() const = 0;
  virtual void writeText(std::string& out, const void* v) const = 0;
  virtual void readText(TextReader& in, void* v) const = 0;
  virtual void write(ByteWriter& w, const void* v) const = 0;
  virtual void read(ByteReader& r, void* v) const = 0;
  // True for rstring and ustring, whose text form is quoted.
  virtual bool isString() const = 0;
};

template <class T>
class ValueTypeOf final : public ValueType {
 public:
  static const ValueType& instance() {
    static const ValueTypeOf kInstance;
    return kInstance;
  }
  std::string name() const override { return ValueTraits<T>::typeName(); }
  std::type_index type() const override { return typeid(T); }
  void writeText(std::string& out, const void* v) const override {
    ValueTraits<T>::writeText(out, *static_cast<const T*>(v));
  }
  void readText(TextReader& in, void* v) const override {
    ValueTraits<T>::readText(in, *static_cast<T*>(v));
  }
  void write(ByteWriter& w, const void* v) const override {
    ValueTraits<T>::write(w, *static_cast<const T*>(v));
  }
  void read(ByteReader& r, void* v) const override { ValueTraits<T>::read(r, *static_cast<T*>(v)); }
  bool isString() const override {
    return std::is_same_v<T, rstring> || std::is_same_v<T, ustring>;
  }
};

// A read-only view of one attribute.
class ConstValueHandle {
 public:
  ConstValueHandle(const void* value, const ValueType& type) : value_(value), type_(&type) {}
  const ValueType& getType() const { return *type_; }
  std::string toText() const {
    std::string s;
    appendText(s);
    return s;
  }
  void appendText(std::string& out) const { type_->writeText(out, value_); }
  // The value as T; throws FLQRuntimeInvalidArgumentException when the attribute is of another type.
  template <class T>
  const T& as() const {
    check(typeid(T));
    return *static_cast<const T*>(value_);
  }

 protected:
  void check(const std::type_info& wanted) const {
    if (type_->type() != std::type_index(wanted)) {
      throw FLQRuntimeInvalidArgumentException("attribute of type " + type_->name() +
                                               " read as another type");
    }
  }
  const void* value_;
  const ValueType* type_;
};

// A writable view of one attribute.
class ValueHandle : public ConstValueHandle {
 public:
  ValueHandle(void* value, const ValueType& type) : ConstValueHandle(value, type) {}
  template <class T>
  T& as() const {
    check(typeid(T));
    return *static_cast<T*>(const_cast<void*>(value_));
  }
  void fromText(TextReader& in) const { type_->readText(in, const_cast<void*>(value_)); }
};

// The attribute table of one record type.
class TupleDescriptor {
 public:
  using Factory = std::unique_ptr<Tuple> (*)();
  TupleDescriptor(std::string type_string, std::vector<std::string> names, Factory factory);

  const std::string& getTypeString() const { return type_string_; }
  std::size_t getNumberOfAttributes() const { return names_.size(); }
  const std::string& getAttributeName(std::size_t index) const { return names_.at(index); }
  // Position of the attribute called `name`, or -1.
  int getAttributeIndex(std::string_view name) const;
  std::unique_ptr<Tuple> create() const { return factory_(); }

 private:
  std::string type_string_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;
  Factory factory_;
};

// Every record type in the process, by type string. Types register themselves on first use and when
// the library that holds them is loaded.
class TupleRegistry {
 public:
  static TupleRegistry& instance();
  void add(const TupleDescriptor& descriptor);
  // The descriptor registered under `type_string`, or nullptr.
  const TupleDescriptor* find(std::string_view type_string) const;

 private:
  std::unordered_map<std::string, const TupleDescriptor*> types_;
};

class Tuple {
 public:
  virtual ~Tuple() = default;

  virtual const TupleDescriptor& getDescriptor() const = 0;
  const std::string& getTypeString() const { return getDescriptor().getTypeString(); }
  std::size_t getNumberOfAttributes() const { return getDescriptor().getNumberOfAttributes(); }
  const std::string& getAttributeName(std::size_t index) const {
    return getDescriptor().getAttributeName(index);
  }

  // Attribute at `index` (from 0); throws FLQRuntimeIndexOutOfBoundsException outside.
  virtual ConstValueHandle getAttributeValue(std::size_t index) const = 0;
  virtual ValueHandle getAttributeValue(std::size_t index) = 0;
  // Attribute called `name`; throws FLQRuntimeInvalidArgumentException when there is none.
  ConstValueHandle getAttributeValue(std::string_view name) const;
  ValueHandle getAttributeValue(std::string_view name);

  virtual std::unique_ptr<Tuple> clone() const = 0;
  // Equal when both are of one type and every attribute is equal.
  virtual bool equals(const Tuple& other) const = 0;
  virtual std::size_t hashCode() const = 0;

  virtual void serialize(ByteWriter& w) const = 0;
  virtual void deserialize(ByteReader& r) = 0;

  // Literal text form {name=value,...}.
  std::string toString() const;
  virtual void writeText(std::string& out) const;
  virtual void readText(TextReader& in);

  // This record as its concrete type; a record of another type is a programmer error (assert).
  template <class T>
  const T& as() const;
  template <class T>
  T& as();
};

namespace detail {
std::vector<std::string> splitAttributeNames(const char* names);
[[noreturn]] void typeStringMismatch(const std::string& declared, const std::string& derived);
}  // namespace detail

template <class Self>
class TupleBase : public Tuple {
 public:
  TupleBase() { (void)kRegistered; }
  TupleBase(const TupleBase&) = default;
  TupleBase& operator=(const TupleBase&) = default;

  static const TupleDescriptor& descriptor() {
    static const TupleDescriptor kDescriptor = makeDescriptor();
    return kDescriptor;
  }
  const TupleDescriptor& getDescriptor() const override { return descriptor(); }

  ConstValueHandle getAttributeValue(std::size_t index) const override {
    return std::apply(
        [index](const auto&... f) {
          std::array<ConstValueHandle, sizeof...(f)> all{handleOf(f)...};
          return all.at(checked(index, all.size()));
        },
        self().fields());
  }
  ValueHandle getAttributeValue(std::size_t index) override {
    return std::apply(
        [index](auto&... f) {
          std::array<ValueHandle, sizeof...(f)> all{mutableHandleOf(f)...};
          return all.at(checked(index, all.size()));
        },
        self().fields());
  }
  using Tuple::getAttributeValue;

  // Copies `other` into this record after testing its type. A record of another type throws
  // FLQRuntimeInvalidArgumentException naming both types, which stops the operator with its name
  // rather than the process (as as<T>() would).
  void assignFrom(const Tuple& other) {
    if (&other.getDescriptor() == &descriptor()) {
      self() = static_cast<const Self&>(other);
      return;
    }
    auto* o = dynamic_cast<const Self*>(&other);
    if (o == nullptr) {
      throw FLQRuntimeInvalidArgumentException("record of type " + other.getTypeString() +
                                               " assigned to a record of type " +
                                               std::string(Self::kTypeString));
    }
    self() = *o;
  }

  std::unique_ptr<Tuple> clone() const override { return std::make_unique<Self>(self()); }
  bool equals(const Tuple& other) const override {
    auto* o = dynamic_cast<const Self*>(&other);
    return o != nullptr && self().fields() == o->fields();
  }
  std::size_t hashCode() const override {
    std::size_t h = 0;
    std::apply(
        [&h](const auto&... f) {
          ((h = hashCombine(h, ValueTraits<std::decay_t<decltype(f)>>::hash(f))), ...);
        },
        self().fields());
    return h;
  }
  void serialize(ByteWriter& w) const override {
    std::apply([&w](const auto&... f) { (ValueTraits<std::decay_t<decltype(f)>>::write(w, f), ...); },
               self().fields());
  }
  void deserialize(ByteReader& r) override {
    std::apply([&r](auto&... f) { (ValueTraits<std::decay_t<decltype(f)>>::read(r, f), ...); },
               self().fields());
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
  Self& self() { return static_cast<Self&>(*this); }

  static std::size_t checked(std::size_t index, std::size_t size) {
    if (index >= size) {
      throw FLQRuntimeIndexOutOfBoundsException("attribute index " + std::to_string(index) +
                                                " outside a record of " + std::to_string(size));
    }
    return index;
  }
  template <class T>
  static ConstValueHandle handleOf(const T& v) {
    return ConstValueHandle(&v, ValueTypeOf<T>::instance());
  }
  template <class T>
  static ValueHandle mutableHandleOf(T& v) {
    return ValueHandle(&v, ValueTypeOf<T>::instance());
  }

  static TupleDescriptor makeDescriptor() {
    std::vector<std::string> names = detail::splitAttributeNames(Self::kAttributeNames);
    std::vector<std::string> types;
    std::apply([&types](const auto&... f) {
      (types.push_back(ValueTraits<std::decay_t<decltype(f)>>::typeName()), ...);
    }, Self().fields());
    std::string derived = "tuple<";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) derived += ',';
      derived += types[i] + " " + names[i];
    }
    derived += ">";
    if (derived != Self::kTypeString) detail::typeStringMismatch(Self::kTypeString, derived);
    return TupleDescriptor(Self::kTypeString, std::move(names),
                           []() -> std::unique_ptr<Tuple> { return std::make_unique<Self>(); });
  }

  static inline const bool kRegistered = [] {
    TupleRegistry::instance().add(descriptor());
    return true;
  }();
};

// Record types as values: type name is the type string, the text form is the record's literal.
template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_base_of_v<Tuple, T>>> {
  static std::string typeName() { return T::kTypeString; }
  static void writeText(std::string& out, const T& v) { v.writeText(out); }
  static void readText(TextReader& in, T& v) { v.readText(in); }
  static void write(ByteWriter& w, const T& v) { v.serialize(w); }
  static void read(ByteReader& r, T& v) { v.deserialize(r); }
  static std::size_t hash(const T& v) { return v.hashCode(); }
};

// Every record passes here at every hop: one descriptor comparison settles the usual case before
// the dynamic_cast that a record of a type derived from T needs.
template <class T>
const T& Tuple::as() const {
  if constexpr (requires { T::descriptor(); }) {
    if (&getDescriptor() == &T::descriptor()) return static_cast<const T&>(*this);
  }
  auto* t = dynamic_cast<const T*>(this);
  if (t == nullptr) {
    std::fprintf(stderr, "record of type %s used as %s\n", getTypeString().c_str(), T::kTypeString);
    std::abort();
  }
  return *t;
}

template <class T>
T& Tuple::as() {
  return const_cast<T&>(static_cast<const Tuple*>(this)->as<T>());
}

}  // namespace FLQ

// Declares the attributes of a record type in order, with its exact type string. Used inside the
// struct body, after the members.
#define FLQ_TUPLE(Type, TypeString, ...)                                            \
 public:                                                                            \
  static constexpr const char* kTypeString = TypeString;                            \
  static constexpr const char* kAttributeNames = #__VA_ARGS__;                      \
  auto fields() { return std::tie(__VA_ARGS__); }                                   \
  auto fields() const { return std::tie(__VA_ARGS__); }                             \
  friend bool operator==(const Type& a, const Type& b) { return a.fields() == b.fields(); }

// Records as keys of unordered containers.
template <class T>
  requires std::is_base_of_v<FLQ::Tuple, T>
struct std::hash<T> {
  std::size_t operator()(const T& v) const { return v.hashCode(); }
};
