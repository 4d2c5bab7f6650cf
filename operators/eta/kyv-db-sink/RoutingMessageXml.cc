/*
 * Renders a DenormalizedForecast as a one-line XML routing message. A small Writer holds the
 * document. routingMessageXml appends tag openings and closings to its buffer directly and uses
 * chained text, real and time calls for attributes. Those calls escape text, format doubles and
 * turn timestamps into ISO text through isoUtc.
 */
#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace kyv {
namespace {

// Works byte by byte. Bytes of multi-byte UTF-8 characters are 0x80 or above and fall through
// unchanged; "a<b" becomes "a&lt;b".
void appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        // Tab, line feed and carriage return become references because a parser normalizes them to
        // spaces inside attribute values.
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // The unsigned cast matters: a UTF-8 continuation byte is negative as a signed char and
        // would otherwise count as a control.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
          out += "\xEF\xBF\xBD";
        } else {
          out += ch;
        }
    }
  }
}

// NaN and infinities are caught first. Finite values use to_chars without a format, so 0.1 gives
// "0.1" and 1e300 gives "1e+300".
void appendReal(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "INF" : "-INF";
  } else {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
  }
}

// Each attribute call writes a leading space and leaves the element open, so the caller writes the
// tag name before it and the closing > or /> after it.
class Writer {
 public:
  std::string& out() { return out_; }
  Writer& text(const char* name, std::string_view v) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendEscaped(out_, v);
    out_ += '"';
    return *this;
  }
  Writer& real(const char* name, double v) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendReal(out_, v);
    out_ += '"';
    return *this;
  }
  Writer& time(const char* name, const FLQ::timestamp& t) { return text(name, isoUtc(t)); }

 private:
  std::string out_;
};

}  // namespace

// gmtime_r makes the result UTC whatever the local zone is. The fraction is truncated, not
// rounded, so 250999999 ns give ".250Z".
std::string isoUtc(const FLQ::timestamp& t) {
  const std::time_t secs = static_cast<std::time_t>(t.getSeconds());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[48];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03uZ", static_cast<unsigned>(t.getNanoseconds() / 1000000));
  return std::string(buf, n) + ms;
}

std::string routingMessageXml(const com::orvik::qrl::pendar::lumo::main::DenormalizedForecast& f) {
  Writer w;
  w.out() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><routingMessage version=\"1\"";
  w.text("vehicle", f.vehicle.toUTF8())
      .text("datedVehicleJourneyRef", f.datedVehicleJourneyRef.toUTF8())
      .text("dataFrameRef", f.dataFrameRef.toUTF8());
  // position closes itself with "/>"; forecast stays open until after its stops.
  w.out() += "><position";
  w.time("recordTime", f.recordTime)
      .real("latitude", f.rawLatitude)
      .real("longitude", f.rawLongitude)
      .real("projectedLatitude", f.projectedLatitude)
      .real("projectedLongitude", f.projectedLongitude)
      .real("offset", f.projectedOffset)
      .real("distance", f.distance)
      .real("speed", f.speed)
      .text("atStop", f.atStop)
      .text("onRoute", f.onRoute)
      .text("delay", f.delay)
      .text("nearestStop", f.nearestStopID.toUTF8());
  w.out() += "/><forecast";
  w.time("time", f.time).real("offset", f.offset).time("forecastTime", f.forecastTime);
  w.out() += '>';
  // Stops follow eta's order; an empty eta leaves an empty forecast element.
  for (const auto& s : f.eta) {
    w.out() += "<stop";
    w.text("ref", s.stop.toUTF8())
        .text("seq", std::to_string(s.seq))
        .time("arrival", s.arrive)
        .time("departure", s.depart)
        .real("confidence", s.confidence);
    w.out() += "/>";
  }
  w.out() += "</forecast></routingMessage>";
  // Moving the buffer out avoids copying the whole document.
  return std::move(w.out());
}

}  // namespace kyv
