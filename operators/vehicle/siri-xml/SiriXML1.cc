// SIRI VehicleMonitoring elements read, below /Siri/ServiceDelivery/VehicleMonitoringDelivery
// (local names compared exactly, attributes ignored, anything else skipped with its subtree). An
// element is a SIRI element when it is in the namespace http://www.siri.org.uk/siri, written with
// any prefix or under a default namespace, or in no namespace at all; an element of another
// namespace is skipped with its subtree, and a document whose root is not the SIRI element Siri is
// refused whole.
//
//   VehicleActivity
//     RecordedAtTime, ValidUntilTime                       -> recordTime, validTime
//     MonitoredVehicleJourney
//       LineRef, DirectionRef                              -> lineRef, directionRef
//       JourneyPatternRef, VehicleRef                      -> journeyPatternRef, vehicle (UTF-8)
//       FramedVehicleJourneyRef
//         DatedVehicleJourneyRef                           -> datedVehicleJourneyRef (UTF-8)
//         DataFrameRef                 (each occurrence)   -> dataFrameRef (UTF-8)
//       InCongestion, Delay            (each occurrence)   -> inCongestion, delay
//       VehicleLocation/Longitude, /Latitude               -> longitude, latitude (float64)
//       MonitoredCall/VehicleAtStop                        -> atStop
//
// A value's text is all character data met while its element is the innermost recognised one: text
// inside a skipped child is left out, the text around it is kept. A repeated single value keeps the
// last occurrence.
#include "operators/vehicle/siri-xml/SiriXML1.h"

#include <string_view>

#include "operators/vehicle/records/SiriPost.h"
#include "platform/runtime/Cast.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RuntimeMessages.h"

namespace siriHandler {

enum class SiriXML1::Element : FLQ::uint8 {
  Root,
  Siri,
  ServiceDelivery,
  VehicleMonitoringDelivery,
  VehicleActivity,
  MonitoredVehicleJourney,
  FramedVehicleJourneyRef,
  VehicleLocation,
  MonitoredCall,
  // Value elements: their children are all skipped.
  RecordedAtTime,
  ValidUntilTime,
  LineRef,
  DirectionRef,
  JourneyPatternRef,
  DatedVehicleJourneyRef,
  DataFrameRef,
  InCongestion,
  Longitude,
  Latitude,
  Delay,
  VehicleRef,
  VehicleAtStop,
  Skip,
};

namespace {

using Element = SiriXML1::Element;

struct Child {
  Element parent;
  const char* name;
  Element element;
};

const Child kChildren[] = {
    {Element::Root, "Siri", Element::Siri},
    {Element::Siri, "ServiceDelivery", Element::ServiceDelivery},
    {Element::ServiceDelivery, "VehicleMonitoringDelivery", Element::VehicleMonitoringDelivery},
    {Element::VehicleMonitoringDelivery, "VehicleActivity", Element::VehicleActivity},
    {Element::VehicleActivity, "RecordedAtTime", Element::RecordedAtTime},
    {Element::VehicleActivity, "ValidUntilTime", Element::ValidUntilTime},
    {Element::VehicleActivity, "MonitoredVehicleJourney", Element::MonitoredVehicleJourney},
    {Element::MonitoredVehicleJourney, "MonitoredCall", Element::MonitoredCall},
    {Element::MonitoredVehicleJourney, "LineRef", Element::LineRef},
    {Element::MonitoredVehicleJourney, "VehicleRef", Element::VehicleRef},
    {Element::MonitoredVehicleJourney, "Delay", Element::Delay},
    {Element::MonitoredVehicleJourney, "JourneyPatternRef", Element::JourneyPatternRef},
    {Element::MonitoredVehicleJourney, "InCongestion", Element::InCongestion},
    {Element::MonitoredVehicleJourney, "DirectionRef", Element::DirectionRef},
    {Element::MonitoredVehicleJourney, "FramedVehicleJourneyRef", Element::FramedVehicleJourneyRef},
    {Element::MonitoredVehicleJourney, "VehicleLocation", Element::VehicleLocation},
    {Element::FramedVehicleJourneyRef, "DatedVehicleJourneyRef", Element::DatedVehicleJourneyRef},
    {Element::FramedVehicleJourneyRef, "DataFrameRef", Element::DataFrameRef},
    {Element::VehicleLocation, "Longitude", Element::Longitude},
    {Element::VehicleLocation, "Latitude", Element::Latitude},
    {Element::MonitoredCall, "VehicleAtStop", Element::VehicleAtStop},
};

constexpr std::string_view kSiriNamespace = "http://www.siri.org.uk/siri";

Element childOf(Element parent, const char* name) {
  const FLQ::XMLParse::Name n = FLQ::XMLParse::splitName(name);
  if (!n.uri.empty() && n.uri != kSiriNamespace) return Element::Skip;
  for (const Child& c : kChildren) {
    if (c.parent == parent && n.local == c.name) return c.element;
  }
  return Element::Skip;
}

bool isValue(Element e) { return e >= Element::RecordedAtTime && e < Element::Skip; }

const char* nameOf(Element e) {
  for (const Child& c : kChildren) {
    if (c.element == e) return c.name;
  }
  return "?";
}

// Unicode characters in `length` bytes of UTF-8 (expat's output is well-formed): the bytes that do
// not continue a character.
std::size_t characters(const char* text, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return n;
}

}  // namespace

PostArchive::Settings SiriXML1::archiveSettings(const FLQ::OperatorContext& context) {
  PostArchive::Settings s;
  s.archiveRawPosts = context.optionalRTC<bool>("archiveRawPosts", false);
  s.archivePath = context.optionalRTC<FLQ::rstring>("archivePath", "");
  s.archiveOpenMode = context.optionalRTC<FLQ::rstring>("archiveOpenMode", "");
  s.unopenedFileHandle = context.optionalRTC<FLQ::uint64>("unopenedFileHandle", 0);
  s.closedFileHandle = context.optionalRTC<FLQ::uint64>("closedFileHandle", 0);
  s.closeArchiveOnFinal = context.optionalRTC<bool>("closeArchiveOnFinal", false);
  s.initialFileHandle = context.optionalRTC<FLQ::uint64>("initialFileHandle", 0);
  s.initialFileError = context.optionalRTC<FLQ::int32>("initialFileError", 0);
  if (s.archiveRawPosts) {
    if (s.archivePath.empty()) {
      context.refuseRTC("archivePath", "", "a file path, archiveRawPosts being true", " is empty");
    }
    if (s.archiveOpenMode.empty() || (s.archiveOpenMode[0] != 'w' && s.archiveOpenMode[0] != 'a')) {
      context.refuseRTC("archiveOpenMode", s.archiveOpenMode,
                        "a mode that writes ('w...' or 'a...')",
                        " must open the file for writing ('w...' or 'a...')");
    }
  }
  return s;
}

SiriXML1::SiriXML1(FLQ::OperatorContext& context)
    : Operator(context),
      archive_(archiveSettings(context)),
      n_invalid_tuples_(getCustomMetric("nInvalidTuples")),
      n_invalid_documents_(getCustomMetric("nInvalidDocuments")) {
  FLQ::XMLParse::Limits limits;
  limits.maxDocumentBytes =
      context.optionalRTC<FLQ::uint64>("maxDocumentBytes", limits.maxDocumentBytes, {.min = 1});
  limits.maxDepth =
      context.optionalRTC<FLQ::uint32>("maxNestingDepth", limits.maxDepth, {.min = 1});
  max_field_chars_ = context.optionalRTC<FLQ::uint32>("maxFieldCharacters", max_field_chars_,
                                                      {.min = 1, .max = kMaxFieldCharacters});
  parser_ = std::make_unique<FLQ::XMLParse>(static_cast<FLQ::XMLParseHandler&>(*this), limits);
  n_invalid_tuples_.setValue(0);
  n_invalid_documents_.setValue(0);
  // The archive handle itself is never checkpointed (see PostArchive).
  declareStateVariable("err", archive_.err());
}

SiriXML1::~SiriXML1() = default;

void SiriXML1::trace(int level, const std::string& text) const {
  FLQ::write_appmsg(level, "flq_operator", getName(), __FILE__, __LINE__, text);
}

void SiriXML1::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const FLQ::blob& post = tuple.as<SiriPost>().postData;
  {
    FLQ::AutoPortMutex lock(state_mutex_, *this);
    archive_.append(post);
  }
  std::lock_guard<FLQ::Mutex> lock(parse_mutex_);
  parser_->parse(reinterpret_cast<const char*>(post.getData()), post.getSize());
}

void SiriXML1::process(const FLQ::Punctuation& punct, FLQ::uint32) {
  {
    FLQ::AutoPortMutex lock(state_mutex_, *this);
    archive_.punctuation(punct);
  }
  std::lock_guard<FLQ::Mutex> lock(parse_mutex_);
  parser_->reset();
  stack_.clear();
  bad_ = false;
}

void SiriXML1::prepareToShutdown() {
  std::lock_guard<FLQ::Mutex> lock(parse_mutex_);
  parser_->shutdown();
}

void SiriXML1::doStartElement(const char* name, const char**) {
  // A failure here (out of memory) loses this element only; the parse goes on.
  try {
    Element parent = Element::Root;
    if (stack_.empty()) {
      bad_ = false;
    } else {
      Frame& top = stack_.back();
      if (top.element == Element::Skip) {
        ++top.skipped_depth;
        return;
      }
      parent = top.element;
    }
    const Element element = childOf(parent, name);
    if (parent == Element::Root && element == Element::Skip) {
      // Not a SIRI delivery: reading on could only skip it, and it must not pass in silence.
      parser_->stopDocument();
      refuseDocument("the document root " + std::string(name) + " is not the element Siri of " +
                     std::string(kSiriNamespace) + " or of no namespace");
      return;
    }
    if (element == Element::Skip) {
      stack_.push_back({Element::Skip, 1});
      return;
    }
    if (element == Element::VehicleActivity) {
      record_ = RawVehicleActivity();
      repeated_chars_ = {};
      long_said_ = false;
    }
    if (isValue(element)) {
      text_.clear();
      text_chars_ = 0;
    }
    stack_.push_back({element, 0});
  } catch (...) {
  }
}

// A value past its bound is only counted: a text of 60 MB must cost no more than one of the bound.
void SiriXML1::doCharacters(const char* text, int length) {
  if (stack_.empty() || !isValue(stack_.back().element)) return;
  const std::size_t bytes = static_cast<std::size_t>(length);
  text_chars_ += characters(text, bytes);
  if (text_chars_ > max_field_chars_) return;
  try {
    text_.append(text, bytes);
  } catch (...) {
  }
}

void SiriXML1::doEndElement(const char*) {
  if (stack_.empty()) return;
  Frame& top = stack_.back();
  if (top.element == Element::Skip) {
    if (--top.skipped_depth == 0) stack_.pop_back();
    return;
  }
  const Element element = top.element;
  stack_.pop_back();
  if (isValue(element)) {
    const std::size_t chars = valueLength(element);
    if (chars > max_field_chars_) {
      refuseLongValue(element, chars);
    } else {
      storeValue(element);
    }
  } else if (element == Element::VehicleActivity) {
    if (bad_) {
      bad_ = false;
      trace(FLQ::T_ERROR, FLQ::runtimeMessage("QDVMR5024E", {"0"}));
      n_invalid_tuples_.incrementValue();
    } else {
      submit(record_, 0);
    }
  }
}

void SiriXML1::storeValue(Element element) {
  switch (element) {
    case Element::RecordedAtTime:
      record_.recordTime = text_;
      break;
    case Element::ValidUntilTime:
      record_.validTime = text_;
      break;
    case Element::LineRef:
      record_.lineRef = text_;
      break;
    case Element::DirectionRef:
      record_.directionRef = text_;
      break;
    case Element::VehicleAtStop:
      record_.atStop = text_;
      break;
    case Element::JourneyPatternRef:
      record_.journeyPatternRef = toUstring(text_);
      break;
    case Element::DatedVehicleJourneyRef:
      record_.datedVehicleJourneyRef = toUstring(text_);
      break;
    case Element::VehicleRef:
      record_.vehicle = toUstring(text_);
      break;
    case Element::DataFrameRef:
      record_.dataFrameRef.push_back(toUstring(text_));
      break;
    case Element::InCongestion:
      record_.inCongestion.push_back(text_);
      break;
    case Element::Delay:
      record_.delay.push_back(text_);
      break;
    case Element::Longitude:
      record_.longitude = toFloat64(text_);
      break;
    case Element::Latitude:
      record_.latitude = toFloat64(text_);
      break;
    default:
      break;
  }
}

// A repeated element's occurrences count together, one character more for each after the first,
// so that a report of a million empty Delay elements is as long as its text says.
std::size_t SiriXML1::valueLength(Element element) {
  std::size_t slot = 0;
  switch (element) {
    case Element::DataFrameRef:
      slot = 0;
      break;
    case Element::InCongestion:
      slot = 1;
      break;
    case Element::Delay:
      slot = 2;
      break;
    default:
      return text_chars_;
  }
  repeated_chars_[slot] += text_chars_ + 1;
  return repeated_chars_[slot] - 1;
}

void SiriXML1::refuseLongValue(Element element, std::size_t chars) {
  bad_ = true;
  if (long_said_) return;  // once per activity: its repeated elements would say it again each
  long_said_ = true;
  trace(FLQ::T_ERROR, FLQ::runtimeMessage(
                          "QDVMR5067E", {nameOf(element), std::to_string(chars),
                                         std::to_string(max_field_chars_), "maxFieldCharacters"}));
}

FLQ::ustring SiriXML1::toUstring(const std::string& text) {
  try {
    return FLQ::ustring(text);
  } catch (const FLQ::FLQRuntimeException&) {
    trace(FLQ::T_ERROR, FLQ::runtimeMessage("QDVMR5066E", {text, "ustring"}));
    bad_ = true;
    return {};
  }
}

FLQ::float64 SiriXML1::toFloat64(const std::string& text) {
  // An empty coordinate is no coordinate: it must not pass as 0.0.
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
    try {
      return FLQ::flq_cast<FLQ::float64>(text);
    } catch (const FLQ::FLQRuntimeException&) {
    }
  }
  trace(FLQ::T_ERROR, FLQ::runtimeMessage("QDVMR5066E", {text, "float64"}));
  bad_ = true;
  return 0;
}

void SiriXML1::error(const std::string& message) {
  refuseDocument(message);
  bad_ = true;
}

void SiriXML1::refuseDocument(const std::string& why) {
  std::string text;
  for (char c : why) {
    if (c != '\n') text += c;
  }
  trace(FLQ::T_ERROR, FLQ::runtimeMessage("QDVMR5025E", {text}));
  n_invalid_documents_.incrementValue();
}

void SiriXML1::finishedParse() { submit(FLQ::Punctuation::WindowMarker, 0); }

FLQ_REGISTER_OPERATOR("siriHandler::SiriXML1", siriHandler::SiriXML1);

}  // namespace siriHandler
