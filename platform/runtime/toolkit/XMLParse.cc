#include "platform/runtime/toolkit/XMLParse.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace FLQ {

// One expat parser for one document, with the trampolines from its C callbacks to the handler.
class XMLParse::Expat {
 public:
  Expat(XMLParseHandler& handler, const Limits& limits) : handler_(handler), limits_(limits) {
    parser_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Expat::onStart, &Expat::onEnd);
    XML_SetCharacterDataHandler(parser_, &Expat::onCharacters);
    XML_SetStartDoctypeDeclHandler(parser_, &Expat::onDoctype);
    XML_SetEntityDeclHandler(parser_, &Expat::onEntityDecl);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Expat() { XML_ParserFree(parser_); }

  void parse(const char* data, std::size_t length) {
    if (stopped_) return;
    if (length > limits_.maxDocumentBytes - fed_) {
      fail("the document is larger than " + std::to_string(limits_.maxDocumentBytes) + " bytes");
      return;
    }
    fed_ += length;
    while (length > 0 && !stopped_) {
      // expat takes an int length; feed very large pieces in parts.
      const int piece = static_cast<int>(
          std::min<std::size_t>(length, static_cast<std::size_t>(std::numeric_limits<int>::max())));
      if (XML_Parse(parser_, data, piece, XML_FALSE) == XML_STATUS_ERROR && !stopped_) {
        fail(describeError());
      }
      data += piece;
      length -= static_cast<std::size_t>(piece);
    }
    if (pending_) {
      std::exception_ptr e = std::move(pending_);
      pending_ = nullptr;
      std::rethrow_exception(e);
    }
  }

  // Ends the document without a report; also from inside a callback, where expat stops once the
  // callback returns (for an empty element it may still deliver the end tag, which is dropped).
  void stop() {
    if (!stopped_) XML_StopParser(parser_, XML_FALSE);
    stopped_ = true;
  }

 private:
  std::string describeError() const {
    return std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_));
  }

  // Reports `message` and ignores the rest of the document.
  void fail(const std::string& message) {
    stop();
    handler_.error(message);
  }

  // Runs a handler callback; an exception is kept for parse() to rethrow and stops the document.
  template <class F>
  void guarded(F&& f) {
    if (stopped_) return;
    try {
      f();
    } catch (...) {
      pending_ = std::current_exception();
      stop();
    }
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* e = static_cast<Expat*>(self);
    if (++e->depth_ > e->limits_.maxDepth) {
      e->guarded([&] {
        e->fail("elements are nested deeper than " + std::to_string(e->limits_.maxDepth));
      });
      return;
    }
    e->guarded([&] { e->handler_.doStartElement(name, attributes); });
  }

  static void onEnd(void* self, const XML_Char* name) {
    auto* e = static_cast<Expat*>(self);
    e->guarded([&] { e->handler_.doEndElement(name); });
    if (--e->depth_ == 0 && !e->stopped_) {
      e->stop();  // the document is complete: what follows the root element is not read
      try {
        e->handler_.finishedParse();
      } catch (...) {
        e->pending_ = std::current_exception();
      }
    }
  }

  static void onCharacters(void* self, const XML_Char* text, int length) {
    auto* e = static_cast<Expat*>(self);
    e->guarded([&] { e->handler_.doCharacters(text, length); });
  }

  static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* e = static_cast<Expat*>(self);
    e->guarded([&] { e->fail("document type declarations are not accepted"); });
  }

  static void onEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                           const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* e = static_cast<Expat*>(self);
    e->guarded([&] { e->fail("entity declarations are not accepted"); });
  }

  XMLParseHandler& handler_;
  const Limits& limits_;
  XML_Parser parser_ = nullptr;
  uint64 fed_ = 0;
  uint32 depth_ = 0;
  bool stopped_ = false;
  std::exception_ptr pending_;
};

XMLParse::XMLParse(XMLParseHandler& handler, Limits limits) : handler_(handler), limits_(limits) {
  reset();
}

XMLParse::~XMLParse() = default;

void XMLParse::parse(const char* data, std::size_t length) {
  if (expat_) expat_->parse(data, length);
}

void XMLParse::reset() { expat_ = std::make_unique<Expat>(handler_, limits_); }

void XMLParse::stopDocument() {
  if (expat_) expat_->stop();
}

XMLParse::Name XMLParse::splitName(std::string_view name) {
  // The last separator: a namespace name may hold one, a local name never does.
  const std::size_t at = name.rfind(kNamespaceSeparator);
  if (at == std::string_view::npos) return {{}, name};
  return {name.substr(0, at), name.substr(at + 1)};
}

void XMLParse::shutdown() { expat_.reset(); }

}  // namespace FLQ
