#include "platform/messaging/DeliveryRule.h"

#include <algorithm>
#include <cassert>

namespace lumo::messaging {

DeliveryRule::DeliveryRule(Millis first, Millis longest)
    : first_(first), longest_(longest), pause_(first) {
  assert(first.count() > 0 && first <= longest && "pauses from first up to longest");
}

DeliveryRule::Millis DeliveryRule::connectFailed() {
  failedAttempt();
  const Millis pause = pause_;
  pause_ = std::min(pause_ * 2, longest_);
  return pause;
}

std::optional<std::uint64_t> DeliveryRule::sessionBegan(TimePoint at, bool others_held,
                                                        const std::vector<std::uint64_t>& aside) {
  began_ = at;
  session_confirmed_ = ended_by_refusal_ = false;
  if (others_held) return std::nullopt;
  // The login is all there is to see of a broker that was not reached, when nothing is held; of a
  // destination that refuses, or of a message that may be refused again, it shows nothing.
  if (!destination_refuses_ && aside.empty()) outage_ = false;
  // One message at a time: offered in id order, a message refused for its own sake would be the
  // first SEND of every session, and the broker would never be seen taking the others.
  std::optional<std::uint64_t> oldest;
  std::uint64_t oldest_refusal = 0;
  for (std::uint64_t id : aside) {
    const auto it = refused_held_.find(id);
    assert(it != refused_held_.end() && "a message set aside was refused");
    if (!oldest || it->second.last < oldest_refusal) {
      oldest = id;
      oldest_refusal = it->second.last;
    }
  }
  return oldest;
}

void DeliveryRule::confirmed(std::uint64_t id) {
  refused_held_.erase(id);
  refused_since_confirmation_ = destination_refuses_ = false;
  session_confirmed_ = true;
  outage_ = false;
}

DeliveryRule::Refusal DeliveryRule::refused(std::uint64_t id) {
  RefusedMessage& message = refused_held_[id];
  const bool refused_before = message.times > 0;
  ++message.times;
  message.last = ++refusals_;
  const Refusal refusal{Verdict::kSetAside, message.times};
  if (refused_since_confirmation_) {
    // Nothing taken since the last refusal: no message can be told from a destination that
    // refuses everything.
    destination_refuses_ = true;
    return {Verdict::kDestinationRefuses, refusal.times};
  }
  refused_since_confirmation_ = true;
  ended_by_refusal_ = true;
  // Its earlier refusal came before the broker's last answer, a confirmation of another message
  // (a message confirmed is no longer held).
  if (refused_before) {
    refused_held_.erase(id);
    return {Verdict::kGivenUp, refusal.times};
  }
  return refusal;
}

DeliveryRule::SessionEnd DeliveryRule::sessionEnded(TimePoint at, bool others_held) {
  End end = End::kLost;
  if (ended_by_refusal_) {
    end = End::kMessageRefused;
  } else if (!session_confirmed_) {
    end = End::kFailedAttempt;
    failedAttempt();
  }
  // Only a session that stayed up proves the broker keeps one: a confirmation alone does not,
  // or a broker that closes after each one would be reconnected to at once, for ever.
  if (at - began_ >= longest_) {
    pause_ = first_;
    // A lone message offered again at once would meet a refusal that lasts a moment again.
    if (!ended_by_refusal_ || others_held) return {end, Millis(0)};
  }
  const Millis pause = pause_;
  pause_ = std::min(pause_ * 2, longest_);
  return {end, pause};
}

void DeliveryRule::failedAttempt() {
  if (!outage_) {
    outage_ = true;
    attempts_ = 0;
  }
  ++attempts_;
}

}  // namespace lumo::messaging
