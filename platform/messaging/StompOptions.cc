/*
 * Checks a StompOptions before a sender uses it and returns text naming the first problem found,
 * in the order the checks appear, or an empty string when none applies. Each check reads only the
 * options and the shared constants kLongestInterval and kMessageIdProperty.
 */
#include "platform/messaging/StompOptions.h"

#include <array>
#include <string_view>

namespace lumo::messaging {
namespace {

// CONNECT headers are not escaped, so they cannot carry a line break.
bool breaksLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // stop at the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string checkOptions(const StompOptions& o) {
  if (o.host.empty()) return "no broker host";
  if (o.port <= 0 || o.port > 65535)
    return "broker port " + std::to_string(o.port) + " out of range";
  if (breaksLine(o.login) || breaksLine(o.virtual_host) || breaksLine(o.host)) {
    return "login, host or virtual host with a line break or NUL";
  }
  if (breaksLine(o.passcode)) return "password with a line break or NUL";
  if (o.destination.rfind("/queue/", 0) != 0 && o.destination.rfind("/topic/", 0) != 0) {
    return "destination '" + o.destination + "' is neither /queue/<name> nor /topic/<name>";
  }
  // Both prefixes are 7 octets, so "/queue/" alone fails here while "/queue/a" (8) passes.
  if (o.destination.size() <= 7) return "destination without a name";
  if (o.buffer_messages == 0) return "a buffer of 0 messages";
  if (o.max_unconfirmed == 0) return "0 unconfirmed messages allowed";
  if (o.connect_timeout.count() <= 0 || o.receipt_timeout.count() <= 0) {
    return "a time-out that is not positive";
  }
  if (o.heart_beat_send.count() < 0 || o.heart_beat_receive.count() < 0) {
    return "a negative heart-beat";
  }
  if (o.heart_beat_send > kLongestInterval || o.heart_beat_receive > kLongestInterval) {
    return "a heart-beat longer than " + std::to_string(kLongestInterval.count()) + " ms (a day)";
  }
  // The second condition also requires reconnect_max to be at least reconnect_min.
  if (o.reconnect_min.count() <= 0 || o.reconnect_max < o.reconnect_min) {
    return "reconnect pauses must be positive, the longest at least the first";
  }
  if (o.connect_timeout > kLongestInterval || o.receipt_timeout > kLongestInterval ||
      o.reconnect_max > kLongestInterval) {
    return "a time-out or reconnect pause longer than " +
           std::to_string(kLongestInterval.count()) + " ms (a day)";
  }
  constexpr std::array<std::string_view, 8> kOwn = {
      "destination", "receipt",      "content-length", "content-type",
      "persistent",  "amq-msg-type", "transaction",    kMessageIdProperty};
  for (const auto& [name, value] : o.properties) {
    if (name.empty()) return "a property without a name";
    // Names match exactly and case-sensitively, so "Persistent" is accepted.
    for (std::string_view own : kOwn) {
      if (name == own) return "property '" + name + "' is a header the sender sets itself";
    }
  }
  return "";
}

}  // namespace lumo::messaging
