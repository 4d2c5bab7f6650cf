// Incremental XML parser kind: one document fed in pieces of any size (a piece may end inside a
// tag, a name or a multi-byte character), reported through callbacks while parse() runs.
//
// Hardened for outside input: documents with a document type declaration are refused (so no DTD,
// no external entity and no entity expansion beyond the five predefined ones), and a document is
// refused once it grows beyond `maxDocumentBytes` or nests elements deeper than `maxDepth`.
// Refusals and well-formedness errors are reported once through error(); the rest of that document
// is ignored until reset(). Namespaces are not processed: names are reported as written, prefix
// included.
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

#include "platform/runtime/Types.h"

namespace FLQ {

class XMLParseHandler {
 public:
  virtual ~XMLParseHandler() = default;
  // `attributes` is a null-terminated array of name, value, name, value, ...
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

  XMLParse(XMLParseHandler& handler, Limits limits);
  ~XMLParse();
  XMLParse(const XMLParse&) = delete;
  XMLParse& operator=(const XMLParse&) = delete;

  // Feeds the next `length` bytes of the current document.
  void parse(const char* data, std::size_t length);
  // Abandons the current document; the next byte starts a new one.
  void reset();
  // Releases the parser; later calls to parse are ignored.
  void shutdown();

 private:
  class Expat;
  std::unique_ptr<Expat> expat_;
  XMLParseHandler& handler_;
  Limits limits_;
};

}  // namespace FLQ
