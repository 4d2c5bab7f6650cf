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

std::vector<std::uint64_t> DeliveryRule::sessionBegan(TimePoint at, bool others_held) {
  began_ = at;
  session_confirmed_ = ended_by_refusal_ = false;
  if (others_held) return {};
  // The login is all there is to see of the broker; a message set aside is decided on its own.
  outage_ = false;
  return offerAllAgain();
}

std::vector<std::uint64_t> DeliveryRule::confirmed(std::uint64_t id) {
  refused_.erase(id);
  answered_ = confirmed_last_ = session_confirmed_ = true;
  outage_ = false;
  for (auto& [_, r] : refused_) r.shown = true;
  return offerAllAgain();
}

DeliveryRule::Refusal DeliveryRule::refused(std::uint64_t id) {
  const bool first_answer = !answered_;
  answered_ = true;
  const bool after_confirmation = confirmed_last_;
  confirmed_last_ = false;
  if (auto it = refused_.find(id); it != refused_.end() && it->second.shown) {
    refused_.erase(it);
    ended_by_refusal_ = true;
    return {Verdict::kGivenUp, {}};
  }
  if (after_confirmation || first_answer) {
    refused_[id] = Record{after_confirmation, true};
    ended_by_refusal_ = true;
    return {Verdict::kSetAside, {}};
  }
  // Nothing taken since the last refusal: what the broker showed of the messages set aside no
  // longer tells them from a destination that refuses everything.
  for (auto& [_, r] : refused_) r.shown = false;
  return {Verdict::kDestinationRefuses, offerAllAgain()};
}

DeliveryRule::SessionEnd DeliveryRule::sessionEnded(TimePoint at) {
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
    return {end, Millis(0)};
  }
  const Millis pause = pause_;
  pause_ = std::min(pause_ * 2, longest_);
  return {end, pause};
}

std::size_t DeliveryRule::setAside() const {
  return static_cast<std::size_t>(
      std::count_if(refused_.begin(), refused_.end(), [](const auto& r) { return r.second.aside; }));
}

std::vector<std::uint64_t> DeliveryRule::offerAllAgain() {
  std::vector<std::uint64_t> ids;
  for (auto& [id, r] : refused_) {
    if (!r.aside) continue;
    r.aside = false;
    ids.push_back(id);
  }
  return ids;
}

void DeliveryRule::failedAttempt() {
  if (!outage_) {
    outage_ = true;
    attempts_ = 0;
  }
  ++attempts_;
}

}  // namespace lumo::messaging
