/*
 * Exercises the streaming XML parser through a handler that turns each callback into one trace
 * string, then compares that trace with an expected one. The cases cover input split at any byte,
 * reset after a half-read or failed document, and a single error report after which input is
 * ignored. They also cover refused document types, size and depth limits, exceptions from
 * callbacks, names given as namespace, bar and local name, stopping from a callback, and shutdown.
 * A parser is built on a handler and limits, fed through parse in any number of pieces, and
 * readied for a new document by reset.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/runtime/toolkit/XMLParse.h"

namespace {

using ::testing::HasSubstr;

// Writes every callback into one text: <name a=v>, text in [...], </name>, !error, $ at the end of
// the document. Adjacent character pieces are joined, so the trace does not depend on how the
// parser splits text.
class Recorder : public FLQ::XMLParseHandler {
 public:
  // The attributes come as name, value pairs closed by a null pointer. The element is written
  // before any throw, so a trace shows how far the parse got.
  void doStartElement(const char* name, const char** attributes) override {
    flushText();
    trace += "<" + std::string(name);
    for (const char** a = attributes; *a; a += 2) trace += " " + std::string(a[0]) + "=" + a[1];
    trace += ">";
    if (throw_on_ && std::string(name) == throw_on_) throw std::runtime_error("downstream failed");
  }
  // The text is not null-terminated, so only length bytes are taken. Pieces are kept until the
  // next callback.
  void doCharacters(const char* text, int length) override { text_.append(text, length); }
  void doEndElement(const char* name) override {
    flushText();
    trace += "</" + std::string(name) + ">";
  }
  void error(const std::string& message) override {
    flushText();
    trace += "!" + message;
  }
  void finishedParse() override {
    flushText();
    trace += "$";
  }
  // Public so that a test can write out text still pending when the input ends inside an element,
  // where no further callback would flush it.
  void flushText() {
    if (!text_.empty()) trace += "[" + text_ + "]";
    text_.clear();
  }

  std::string trace;
  const char* throw_on_ = nullptr;

 private:
  std::string text_;
};

// Touches a declaration, comments before and after the root, an entity, multibyte UTF-8 text, an
// empty element, CDATA and a prefixed namespace. In the trace, the declaration and comments leave
// nothing, CDATA becomes plain text and prefixed names become namespace, bar, local name.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Siri version=\"2.1\"><!-- c --><A x=\"1\">Zürich &amp; Genève €<B/>tail</A>"
    "<C><![CDATA[<raw>]]></C><n:D xmlns:n=\"urn:n\" n:y=\"2\"/></Siri>\n<!-- after -->";
const std::string kTrace =
    "<Siri version=2.1><A x=1>[Zürich & Genève €]<B></B>[tail]</A><C>[<raw>]</C>"
    "<urn:n|D urn:n|y=2></urn:n|D></Siri>$";

std::string parseWhole(const std::string& doc, FLQ::XMLParse::Limits limits = {}) {
  Recorder r;
  FLQ::XMLParse parser(r, limits);
  parser.parse(doc.data(), doc.size());
  r.flushText();
  return r.trace;
}

// Every cut from 0 to the full size, including empty first and last pieces, must give the trace of
// an unsplit parse. So must feeding one byte at a time, which also splits the two- and three-byte
// UTF-8 characters.
TEST(XMLParse, SplitAtEveryByteGivesTheSameCallbacks) {
  for (std::size_t cut = 0; cut <= kDocument.size(); ++cut) {
    SCOPED_TRACE(cut);
    Recorder r;
    FLQ::XMLParse parser(r, {});
    parser.parse(kDocument.data(), cut);
    parser.parse(kDocument.data() + cut, kDocument.size() - cut);
    r.flushText();
    EXPECT_EQ(r.trace, kTrace);
  }
  Recorder r;
  FLQ::XMLParse parser(r, {});
  for (char c : kDocument) parser.parse(&c, 1);
  r.flushText();
  EXPECT_EQ(r.trace, kTrace);
}

// The half-read <B gets no callback, no end tags and no error. Starts already reported stay in the
// trace.
TEST(XMLParse, ResetStartsANewDocumentAndAbandonsTheOldOne) {
  Recorder r;
  FLQ::XMLParse parser(r, {});
  const std::string cut = "<Siri><A><B";
  parser.parse(cut.data(), cut.size());
  parser.reset();
  const std::string next = "<Siri><A>whole</A></Siri>";
  parser.parse(next.data(), next.size());
  r.flushText();
  EXPECT_EQ(r.trace, "<Siri><A><Siri><A>[whole]</A></Siri>$");
}

// The same bad input is fed twice, yet only one ! appears and the following <C> never does.
TEST(XMLParse, ErrorsAreReportedOnceAndTheRestIsIgnoredUntilReset) {
  Recorder r;
  FLQ::XMLParse parser(r, {});
  const std::string bad = "<Siri><A>x</B><C>more</C>";
  parser.parse(bad.data(), bad.size());
  parser.parse(bad.data(), bad.size());
  EXPECT_THAT(r.trace, HasSubstr("<Siri><A>[x]!mismatched tag at line 1"));
  EXPECT_EQ(r.trace.find("<C>"), std::string::npos);
  EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), '!'), 1);
  parser.reset();
  r.trace.clear();
  parser.parse("<Siri/>", 7);
  EXPECT_EQ(r.trace, "<Siri></Siri>$");
}

// A document type declaration is refused before any element is reported, whatever it declares. An
// entity that was never declared fails only once its element has started.
TEST(XMLParse, DocumentTypesAndEntitiesAreRefused) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
      "<lolz>&lol2;</lolz>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>";
  const std::string undeclared = "<r>&e;</r>";
  EXPECT_EQ(parseWhole(laughs), "!document type declarations are not accepted");
  EXPECT_EQ(parseWhole(external), "!document type declarations are not accepted");
  EXPECT_THAT(parseWhole(undeclared), HasSubstr("<r>!undefined entity"));
}

// Five nested starts against a depth of 4 report four starts and then the error. The size limit is
// checked before any callback and includes its bound: the 11 bytes of <e>1234</e> are refused,
// while the 10 bytes of <e>123</e> parse.
TEST(XMLParse, SizeAndDepthAreLimited) {
  std::string deep;
  for (int i = 0; i < 5; ++i) deep += "<e>";
  EXPECT_EQ(parseWhole(deep, {.maxDocumentBytes = 1000, .maxDepth = 4}),
            "<e><e><e><e>!elements are nested deeper than 4");
  EXPECT_EQ(parseWhole("<e>1234</e>", {.maxDocumentBytes = 10, .maxDepth = 4}),
            "!the document is larger than 10 bytes");
  EXPECT_EQ(parseWhole("<e>123</e>", {.maxDocumentBytes = 10, .maxDepth = 4}), "<e>[123]</e>$");
}

// The exception leaves parse after <B> was recorded. Later input gives nothing until reset.
TEST(XMLParse, ACallbackExceptionLeavesParseAndStopsTheDocument) {
  Recorder r;
  r.throw_on_ = "B";
  FLQ::XMLParse parser(r, {});
  const std::string doc = "<A><B/><C/></A>";
  EXPECT_THROW(parser.parse(doc.data(), doc.size()), std::runtime_error);
  parser.parse("<D/>", 4);
  EXPECT_EQ(r.trace, "<A><B>");
  r.throw_on_ = nullptr;
  parser.reset();
  parser.parse(doc.data(), doc.size());
  EXPECT_EQ(r.trace, "<A><B><A><B></B><C></C></A>$");
}

// The xml prefix is bound without a declaration. An element in no namespace keeps its bare name,
// even under a prefixed root.
TEST(XMLParse, NamesAreReportedWithTheirNamespaceWhateverThePrefix) {
  struct Case {
    const char* name;
    std::string document;
    std::string trace;
  };
  const std::string siri = "http://www.siri.org.uk/siri";
  const Case cases[] = {
      {"no namespace", "<Siri v=\"1\"><A/></Siri>", "<Siri v=1><A></A></Siri>$"},
      {"default namespace", "<Siri xmlns=\"" + siri + "\" v=\"1\"><A/></Siri>",
       "<" + siri + "|Siri v=1><" + siri + "|A></" + siri + "|A></" + siri + "|Siri>$"},
      {"prefix", "<siril:Siri xmlns:siril=\"" + siri + "\" v=\"1\"><siril:A/></siril:Siri>",
       "<" + siri + "|Siri v=1><" + siri + "|A></" + siri + "|A></" + siri + "|Siri>$"},
      {"prefixed root, child in no namespace", "<s:R xmlns:s=\"urn:s\"><A/></s:R>",
       "<urn:s|R><A></A></urn:s|R>$"},
      {"default namespace undeclared below", "<R xmlns=\"urn:s\"><A xmlns=\"\"/></R>",
       "<urn:s|R><A></A></urn:s|R>$"},
      {"attributes", "<R xmlns:p=\"urn:p\" p:a=\"1\" b=\"2\" xml:lang=\"fr\"/>",
       "<R urn:p|a=1 b=2 http://www.w3.org/XML/1998/namespace|lang=fr></R>$"},
      {"undeclared prefix", "<p:R/>", "!unbound prefix at line 1, column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseWhole(c.document), c.trace);
  }
}

// The split is at the last bar, so a namespace may itself hold bars. A name without a bar has an
// empty namespace.
TEST(XMLParse, SplitNameSeparatesNamespaceAndLocalName) {
  const auto n = FLQ::XMLParse::splitName("http://www.siri.org.uk/siri|Siri");
  EXPECT_EQ(n.uri, "http://www.siri.org.uk/siri");
  EXPECT_EQ(n.local, "Siri");
  EXPECT_EQ(FLQ::XMLParse::splitName("urn:a|b|Siri").uri, "urn:a|b");
  EXPECT_EQ(FLQ::XMLParse::splitName("Siri").uri, "");
  EXPECT_EQ(FLQ::XMLParse::splitName("Siri").local, "Siri");
}

// Stops the document at the element named `stop_at`, from inside the callback.
class Stopper : public Recorder {
 public:
  void doStartElement(const char* name, const char** attributes) override {
    Recorder::doStartElement(name, attributes);
    // Recorded first, so the stopping element shows in the trace.
    if (std::string(name) == stop_at) parser->stopDocument();
  }
  FLQ::XMLParse* parser = nullptr;
  std::string stop_at;
};

// A stopped document, unlike an error, adds neither ! nor $. Reset makes the parser take a new
// document.
TEST(XMLParse, StopDocumentFromACallbackEndsTheDocumentWithoutAReport) {
  Stopper r;
  FLQ::XMLParse parser(r, {});
  r.parser = &parser;
  r.stop_at = "B";
  // After the stop: a sibling, a malformed end tag and the end of the root; none is reported.
  parser.parse("<A><B/><C/></D></A>", 19);
  parser.parse("<E/>", 4);
  EXPECT_EQ(r.trace, "<A><B>");
  r.stop_at = "A";
  parser.reset();
  parser.parse("<A/>", 4);
  EXPECT_EQ(r.trace, "<A><B><A>");  // an empty root stopped at its start: no end, no finish
  r.stop_at.clear();
  parser.reset();
  parser.parse("<A><B></B></A>", 14);
  EXPECT_EQ(r.trace, "<A><B><A><A><B></B></A>$");
}

// After shutdown, parse reports nothing, not even an error.
TEST(XMLParse, ShutdownIgnoresFurtherInput) {
  Recorder r;
  FLQ::XMLParse parser(r, {});
  parser.shutdown();
  parser.parse("<A/>", 4);
  EXPECT_EQ(r.trace, "");
}

}  // namespace
