// Feeds any bytes to the frame reader in chunks whose size comes from the first input byte, then
// in one piece: both must give the same frames, heart-beats and verdict (a protocol error or
// not). Every frame takes octets off the stream, so there are fewer frames than octets; a frame of
// a command with escaped headers writes back to itself (when its escaped headers stay within the
// reader's bound). That a reader reads on from where it stopped, rather than searching an
// unfinished frame again on every chunk, is StompFrameTest's to show: it times the reader from
// outside, which a fuzz run cannot.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messaging/StompFrame.h"

namespace {

using lumo::messaging::StompFrame;
using lumo::messaging::StompFrameReader;
using lumo::messaging::StompProtocolError;

struct Outcome {
  std::vector<StompFrame> frames;
  std::size_t heart_beats = 0;
  bool refused = false;
};

bool same(const StompFrame& a, const StompFrame& b) {
  return a.command == b.command && a.headers == b.headers && a.body == b.body;
}

Outcome read(std::string_view stream, std::size_t chunk) {
  Outcome out;
  StompFrameReader reader;
  try {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      reader.feed(stream.substr(at, chunk));
      while (auto frame = reader.next()) {
        out.frames.push_back(std::move(*frame));
        if (out.frames.size() > stream.size()) std::abort();  // a frame that took no octets
      }
    }
  } catch (const StompProtocolError&) {
    out.refused = true;
  }
  out.heart_beats = reader.heartBeats();
  return out;
}

// Only frames whose text survives the wire: CONNECT and CONNECTED keep raw headers, where a
// value's trailing CR is taken for a CR LF line end, and so is a command's.
bool writesBack(const StompFrame& frame) {
  return frame.command != "CONNECT" && frame.command != "CONNECTED" && frame.command.back() != '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome pieces = read(stream, chunk);
  const Outcome whole = read(stream, stream.size() + 1);
  if (pieces.refused != whole.refused || pieces.frames.size() != whole.frames.size()) std::abort();
  if (!pieces.refused && pieces.heart_beats != whole.heart_beats) std::abort();
  for (std::size_t i = 0; i < whole.frames.size(); ++i) {
    if (!same(pieces.frames[i], whole.frames[i])) std::abort();
    if (!writesBack(whole.frames[i])) continue;
    std::string wire;
    lumo::messaging::appendFrame(wire, whole.frames[i]);
    // Escaping may lengthen the headers past the reader's bound: such a frame is refused, rightly.
    if (wire.size() - whole.frames[i].body.size() - 1 > StompFrameReader::kMaxHeaderBytes) continue;
    StompFrameReader again;
    again.feed(wire);
    const auto back = again.next();
    if (!back || !same(*back, whole.frames[i]) || again.next()) std::abort();
  }
  return 0;
}
