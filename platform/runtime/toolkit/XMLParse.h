// Incremental XML parser kind: one document fed in pieces of any size (a piece may end inside a
// tag, a name or a multi-byte character), reported through callbacks while parse() runs.
//
// Hardened for outside input: documents with a document type declaration are refused (so no DTD,
// no external entity and no entity expansion beyond the five predefined ones), and a document is
// refused once it grows beyond `maxDocumentBytes` or nests elements deeper than `maxDepth`.
// Refusals and well-formedness errors are reported once through error(); the rest of that document
// is ignored until reset().
//
// Names are reported with their namespace resolved, whatever prefix they were written with: a name
// in a namespace as its namespace name, kNamespaceSeparator and its local name (an element Siri in
// the namespace http://www.siri.org.uk/siri is "http://www.siri.org.uk/siri|Siri" written as
// <Siri xmlns="http://www.siri.org.uk/siri"> or as <s:Siri xmlns:s="http://www.siri.org.uk/siri">);
// a name in no namespace as its local name alone, so a document without namespaces is reported
// exactly as written. The same holds for attributes: an unprefixed attribute is in no namespace,
// and xml:lang is "http://www.w3.org/XML/1998/namespace|lang". Namespace declarations (xmlns,
// xmlns:p) are not reported as attributes. A prefix that is not declared is a well-formedness
// error.
//
// finishedParse() is called when the root element closes; anything after it (comments, blanks)
// is ignored until reset(). An exception thrown by a callback stops the parse and leaves parse(),
// and the rest of the document is ignored until reset().
//
// Not thread-safe: the caller serialises parse, reset and shutdown (callbacks run inside parse).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/Types.h"

namespace FLQ {

class XMLParseHandler {
 public:
  virtual ~XMLParseHandler() = default;
  // `name` and the attribute names as described above. `attributes` is a null-terminated array of
  // name, value, name, value, ...
  virtual void doStartElement(const char* name, const char** attributes) = 0;
  // Character data in UTF-8; one text node may arrive in several calls.
  virtual void doCharacters(const char* text, int length) = 0;
  virtual void doEndElement(const char* name) = 0;
  virtual void error(const std::string& message) = 0;
  virtual void finishedParse() = 0;
};

class XMLParse {
 public:
  struct Limits {
    uint64 maxDocumentBytes = 64ull << 20;
    uint32 maxDepth = 256;
  };

  // Stands between a namespace name and a local name in reported names; never part of a local name.
  static constexpr char kNamespaceSeparator = '|';
  // A reported name taken apart; `uri` is empty for a name in no namespace. Views into `name`.
  struct Name {
    std::string_view uri;
    std::string_view local;
  };
  static Name splitName(std::string_view name);

  XMLParse(XMLParseHandler& handler, Limits limits);
  ~XMLParse();
  XMLParse(const XMLParse&) = delete;
  XMLParse& operator=(const XMLParse&) = delete;

  // Feeds the next `length` bytes of the current document.
  void parse(const char* data, std::size_t length);
  // Abandons the current document; the next byte starts a new one.
  void reset();
  // Ignores the rest of the current document until reset(), reporting nothing more for it (neither
  // error() nor finishedParse()). May be called from a callback: the parse stops when it returns.
  void stopDocument();
  // Releases the parser; later calls to parse are ignored.
  void shutdown();

 private:
  class Expat;
  std::unique_ptr<Expat> expat_;
  XMLParseHandler& handler_;
  Limits limits_;
};

}  // namespace FLQ
