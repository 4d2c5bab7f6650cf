/*
 * Implements the runtime parts of records that do not depend on the concrete type. TupleDescriptor
 * maps attribute names to positions, and TupleRegistry maps type strings to descriptors. Tuple's
 * name-based access resolves a position through the descriptor and then uses the virtual
 * positional access. writeText and readText produce and parse the {name=value,...} literal, and
 * the detail helpers serve TupleBase::makeDescriptor.
 */
#include "platform/runtime/Tuple.h"

#include <cctype>

namespace FLQ {

TupleDescriptor::TupleDescriptor(std::string type_string, std::vector<std::string> names,
                                 Factory factory)
    : type_string_(std::move(type_string)), names_(std::move(names)), factory_(factory) {
  // emplace keeps the first entry of a repeated name, so getAttributeIndex returns its first
  // position.
  for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], static_cast<int>(i));
}

int TupleDescriptor::getAttributeIndex(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : it->second;
}

TupleRegistry& TupleRegistry::instance() {
  static TupleRegistry registry;
  return registry;
}

void TupleRegistry::add(const TupleDescriptor& descriptor) {
  // A second descriptor under a type string already present does not replace the first; find keeps
  // returning the earlier one.
  types_.emplace(descriptor.getTypeString(), &descriptor);
}

const TupleDescriptor* TupleRegistry::find(std::string_view type_string) const {
  auto it = types_.find(std::string(type_string));
  return it == types_.end() ? nullptr : it->second;
}

ConstValueHandle Tuple::getAttributeValue(std::string_view name) const {
  int index = getDescriptor().getAttributeIndex(name);
  // Unlike getAttributeIndex's -1, name lookups here throw, and the message includes the record's
  // type string.
  if (index < 0) {
    throw FLQRuntimeInvalidArgumentException("no attribute '" + std::string(name) + "' in " +
                                             getTypeString());
  }
  return getAttributeValue(static_cast<std::size_t>(index));
}

ValueHandle Tuple::getAttributeValue(std::string_view name) {
  int index = getDescriptor().getAttributeIndex(name);
  if (index < 0) {
    throw FLQRuntimeInvalidArgumentException("no attribute '" + std::string(name) + "' in " +
                                             getTypeString());
  }
  return getAttributeValue(static_cast<std::size_t>(index));
}

std::string Tuple::toString() const {
  std::string s;
  writeText(s);
  return s;
}

void Tuple::writeText(std::string& out) const {
  out += '{';
  // Attributes come in declaration order, separated by bare commas: a two-attribute record writes
  // "{a=...,b=...}", each value in its own type's text form.
  for (std::size_t i = 0; i < getNumberOfAttributes(); ++i) {
    if (i) out += ',';
    out += getAttributeName(i);
    out += '=';
    getAttributeValue(i).appendText(out);
  }
  out += '}';
}

void Tuple::readText(TextReader& in) {
  // A field with no text, such as the gap in ",," of a line, leaves every attribute as it was.
  if (in.atFieldEnd()) return;  // an empty field leaves the defaults
  in.expect('{');
  // "{}" is accepted and changes nothing.
  if (in.accept('}')) return;
  do {
    in.skipSpace();
    std::string name;
    // Names are letters, digits and underscores only; an empty name gets past expect('=') only
    // when '=' comes next and then fails the lookup below.
    while (!in.atEnd() && (std::isalnum(static_cast<unsigned char>(in.peek())) || in.peek() == '_')) {
      name += in.peek();
      in.advance();
    }
    in.expect('=');
    int index = getDescriptor().getAttributeIndex(name);
    // Attributes may come in any order, omitted ones keep their values, and a repeated name
    // overwrites the earlier value.
    if (index < 0) in.fail("no attribute '" + name + "' in " + getTypeString());
    getAttributeValue(static_cast<std::size_t>(index)).fromText(in);
  } while (in.accept(','));
  in.expect('}');
}

namespace detail {

std::vector<std::string> splitAttributeNames(const char* names) {
  std::vector<std::string> out;
  std::string current;
  // Whitespace is dropped everywhere, so "stopRef, offset" gives "stopRef" and "offset", as the
  // stringised macro arguments need.
  for (const char* p = names; *p; ++p) {
    if (*p == ',') {
      out.push_back(current);
      current.clear();
    } else if (!std::isspace(static_cast<unsigned char>(*p))) {
      current += *p;
    }
  }
  // Only a trailing empty piece is dropped; "a,,b" still gives an empty middle name, which then
  // fails the type string comparison.
  if (!current.empty()) out.push_back(current);
  return out;
}

// Called when a type is first used, before any record of it exists, so a mismatch stops the
// process at once with both strings on stderr.
void typeStringMismatch(const std::string& declared, const std::string& derived) {
  std::fprintf(stderr, "record type string \"%s\" does not match its attributes \"%s\"\n",
               declared.c_str(), derived.c_str());
  std::abort();
}

}  // namespace detail
}  // namespace FLQ
