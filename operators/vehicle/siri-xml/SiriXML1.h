// siriHandler::SiriXML1: turns the SiriPost blocks of the TCP sources into one RawVehicleActivity
// per /Siri/ServiceDelivery/VehicleMonitoringDelivery/VehicleActivity element.
//
// The blocks between two window markers are one XML document, fed to one incremental parser as they
// arrive (a block may end inside a tag or a UTF-8 character). Each activity is submitted at its end
// tag; a window marker is submitted when the document completes. An incoming window marker resets
// the parser, so a document cut short by its connection is abandoned with its unfinished activity;
// incoming window markers are not forwarded. The final marker is forwarded once.
//
// Names: elements are matched by local name when they are in the SIRI namespace
// (http://www.siri.org.uk/siri, with any prefix or as the default namespace) or in no namespace;
// elements of any other namespace are skipped with their subtree.
//
// Bad input: a reference that is not UTF-8 or a coordinate that is not a number (also an empty one)
// traces QDVMR5066E and marks the activity bad; a value whose text is longer than
// `maxFieldCharacters` (Unicode characters; the occurrences of a repeated DataFrameRef,
// InCongestion or Delay count together, one more for each after the first) traces QDVMR5067E naming
// the element, the length and the bound, once per activity, and marks the activity bad, the text
// beyond the bound never held; an XML error (also a DTD, an undeclared prefix, a document beyond
// `maxDocumentBytes` or nested deeper than `maxNestingDepth`) traces QDVMR5025E, marks the
// activity under construction bad and ends the document. A document whose root is not the
// SIRI element Siri (another name, or another namespace) traces QDVMR5025E naming the root and is
// ignored whole, without a window marker. A bad activity is suppressed at its end tag with
// QDVMR5024E and counted in the metric nInvalidTuples; the next activity is handled normally. Each
// document ended by an XML error or refused for its root is traced once and counted in the metric
// nInvalidDocuments.
//
// Memory: a document is never held whole. The parser holds the block being parsed and the markup
// token it ends inside (expat keeps an unfinished tag, comment or processing instruction until its
// end arrives in a buffer grown by doubling, and copies attribute values once more, so one huge tag
// costs up to four times its size), and one activity whose values hold at most
// `maxFieldCharacters` characters each; element text is read as it arrives, never held past the
// bound. Measured (siri-xml-memory-tests): 16 MiB of reports or a 16 MiB VehicleRef cost under
// 0.5 MiB.
//
// Runtime constants (all optional): `maxDocumentBytes` (uint64, 1 or more, default 67108864),
// `maxNestingDepth` (uint32, 1 or more, default 256) and `maxFieldCharacters` (from 1 to kMaxFieldCharacters,
// default 1024: references of real feeds run to tens of characters, so the bound is far from an
// honest value while a report's dozen values cost at most a few tens of KiB); the archive settings
// of PostArchive: `archiveRawPosts` and `closeArchiveOnFinal` (boolean texts, default false),
// `archivePath`, `archiveOpenMode`
// (required when archiving), `unopenedFileHandle`, `closedFileHandle`, `initialFileHandle` (uint64,
// default 0) and `initialFileError` (int32, default 0). A value of the wrong form or out of range
// is refused through OperatorContext::refuseRTC; other bad values fail construction naming the
// operator. State variable: `err` (the archive's last error number).
//
// Threads: the archive step runs under the state mutex when inputs are served on several threads;
// feeding the parser, its reset and its shutdown always run under the parse mutex, and records and
// markers are submitted from the parser's callbacks under it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "operators/vehicle/records/RawVehicleActivity.h"
#include "operators/vehicle/siri-xml/PostArchive.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/toolkit/XMLParse.h"

namespace siriHandler {

class SiriXML1 : public FLQ::Operator, private FLQ::XMLParseHandler {
 public:
  // The largest maxFieldCharacters: a value then holds at most 256 KiB of UTF-8, so the 13 values
  // of one activity stay below the 4 MiB that a connection between processing elements holds
  // (QueueConnection), and the copies the conversion, the rows and the sinks make of them cost a
  // few MiB. Measured on a source, this parser and a file sink: one 50 MB VehicleRef took the
  // process from 12 to 204 MB at a bound of 4294967295, to 13 MB at this one (the value dropped).
  static constexpr FLQ::uint32 kMaxFieldCharacters = 65536;

  explicit SiriXML1(FLQ::OperatorContext& context);
  ~SiriXML1() override;

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  void prepareToShutdown() override;
  using Operator::process;

  // The recognised positions of the document; Skip stands for an ignored subtree.
  enum class Element : FLQ::uint8;

 private:
  struct Frame {
    Element element;
    FLQ::uint32 skipped_depth;  // open elements inside a Skip frame
  };

  void doStartElement(const char* name, const char** attributes) override;
  void doCharacters(const char* text, int length) override;
  void doEndElement(const char* name) override;
  void error(const std::string& message) override;
  void finishedParse() override;
  // Traces QDVMR5025E with `why` and counts the document in nInvalidDocuments.
  void refuseDocument(const std::string& why);

  void storeValue(Element element);
  // The length in characters of the value element just closed, counted against
  // maxFieldCharacters: its text, or for a repeated element the text of all its occurrences.
  std::size_t valueLength(Element element);
  // Marks the activity bad and, the first time for it, traces QDVMR5067E.
  void refuseLongValue(Element element, std::size_t chars);
  FLQ::ustring toUstring(const std::string& text);
  FLQ::float64 toFloat64(const std::string& text);
  void trace(int level, const std::string& text) const;
  static PostArchive::Settings archiveSettings(const FLQ::OperatorContext& context);

  FLQ::Mutex state_mutex_;
  FLQ::Mutex parse_mutex_;
  PostArchive archive_;
  std::unique_ptr<FLQ::XMLParse> parser_;
  std::vector<Frame> stack_;
  std::string text_;            // text of the open value element, up to max_field_chars_ characters
  std::size_t text_chars_ = 0;  // characters of the open value element, also those not kept
  FLQ::uint32 max_field_chars_ = 1024;
  // Per activity: characters of DataFrameRef, InCongestion and Delay occurrences so far, each plus
  // one; whether QDVMR5067E was said for it.
  std::array<std::size_t, 3> repeated_chars_{};
  bool long_said_ = false;
  RawVehicleActivity record_;
  bool bad_ = false;
  FLQ::Metric& n_invalid_tuples_;
  FLQ::Metric& n_invalid_documents_;
};

}  // namespace siriHandler
