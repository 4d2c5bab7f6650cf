/*
 * Keeps held messages as a deque of entries with consecutive ids, so entry() finds one by
 * subtraction. push() appends unsent entries, takeUnsent() puts them in flight (from resend_
 * first, then at the cursor next_unsent_), and confirm() marks them done so popDone() drops the
 * done front. setAside() and release() take refused messages out of the send order and back, and
 * rewind() makes in-flight ones unsent again.
 */
#include "platform/messaging/SendBuffer.h"

#include <cassert>

namespace lumo::messaging {

SendBuffer::SendBuffer(std::size_t capacity) : capacity_(capacity) {
  assert(capacity >= 1 && "a send buffer holds at least one message");
}

std::uint64_t SendBuffer::push(std::string body, std::uint64_t key) {
  // Ids start at 1 and never repeat, so the front entry's id plus an offset finds any entry.
  const std::uint64_t id = next_id_++;
  entries_.push_back({{id, std::move(body), key}, State::kUnsent});
  ++held_;
  return id;
}

const SendBuffer::Message& SendBuffer::takeUnsent() {
  assert(hasUnsent());
  Entry* e = nullptr;
  if (!resend_.empty()) {
    e = entry(resend_.front());
    resend_.pop_front();
  } else {
    // With resend_ empty and hasUnsent() true, next_unsent_ is an unsent entry inside entries_.
    e = &entries_[next_unsent_];
    // A message confirmed on an earlier connection after an older one's receipt was lost is not
    // sent again, nor one set aside.
    seekUnsent(next_unsent_ + 1);
  }
  assert(e != nullptr && e->state == State::kUnsent);
  e->state = State::kInFlight;
  ++in_flight_;
  return e->message;
}

void SendBuffer::seekUnsent(std::size_t from) {
  next_unsent_ = from;
  while (next_unsent_ < entries_.size() && entries_[next_unsent_].state != State::kUnsent) {
    ++next_unsent_;
  }
}

SendBuffer::Entry* SendBuffer::entry(std::uint64_t id) {
  // Example: with front id 5, id 7 gives offset 2, entries_[2]; ids below 5 have left, and ids
  // past the end were never pushed.
  if (entries_.empty() || id < entries_.front().message.id) return nullptr;
  const std::uint64_t offset = id - entries_.front().message.id;
  return offset < entries_.size() ? &entries_[offset] : nullptr;
}

bool SendBuffer::confirm(std::uint64_t id) {
  Entry* e = entry(id);
  if (e == nullptr || e->state != State::kInFlight) return false;
  e->state = State::kDone;
  --in_flight_;
  --held_;
  popDone();
  return true;
}

const std::string* SendBuffer::find(std::uint64_t id) const {
  // entry() changes nothing, so it is reused here through the cast.
  auto* self = const_cast<SendBuffer*>(this);
  const Entry* e = self->entry(id);
  return e == nullptr || e->state != State::kInFlight ? nullptr : &e->message.body;
}

bool SendBuffer::setAside(std::uint64_t id) {
  Entry* e = entry(id);
  if (e == nullptr || e->state != State::kInFlight) return false;
  e->state = State::kAside;
  --in_flight_;
  ++aside_;
  return true;
}

std::vector<std::uint64_t> SendBuffer::asideIds() const {
  std::vector<std::uint64_t> ids;
  // Stops once aside_ ids are found, leaving the rest unscanned.
  for (std::size_t i = 0; i < entries_.size() && ids.size() < aside_; ++i) {
    if (entries_[i].state == State::kAside) ids.push_back(entries_[i].message.id);
  }
  return ids;
}

void SendBuffer::release(std::uint64_t id) {
  Entry* e = entry(id);
  assert(e != nullptr && e->state == State::kAside && "only a message set aside is released");
  e->state = State::kUnsent;
  --aside_;
  const std::size_t at = id - entries_.front().message.id;
  // Past the first unsent entry it is sent in its turn; before it, first.
  if (at < next_unsent_) resend_.push_back(id);
}

void SendBuffer::releaseAll() {
  // Most confirmations find none: the scan is paid once per refusal, not per receipt.
  for (std::size_t i = 0; i < entries_.size() && aside_ > 0; ++i) {
    if (entries_[i].state == State::kAside) release(entries_[i].message.id);
  }
}

std::optional<std::uint64_t> SendBuffer::oldestInFlight() const {
  // Scanning up to next_unsent_ is enough: every in-flight entry lies before it.
  for (std::size_t i = 0; i < next_unsent_; ++i) {
    if (entries_[i].state == State::kInFlight) return entries_[i].message.id;
  }
  return std::nullopt;
}

void SendBuffer::popDone() {
  while (!entries_.empty() && entries_.front().state == State::kDone) {
    // Key 0 marks a caller's message, so only stored messages move settledKey().
    if (entries_.front().message.key != 0) settled_key_ = entries_.front().message.key;
    entries_.pop_front();
    // Keeps next_unsent_ on the same entry as the front shifts.
    if (next_unsent_ > 0) --next_unsent_;
  }
}

void SendBuffer::rewind() {
  // Whatever is in flight lies before the first unsent entry.
  for (std::size_t i = 0; i < next_unsent_; ++i) {
    if (entries_[i].state == State::kInFlight) entries_[i].state = State::kUnsent;
  }
  // Released ids are unsent entries before the cursor, which seekUnsent(0) now reaches in order.
  resend_.clear();
  in_flight_ = 0;
  seekUnsent(0);
}

std::vector<SendBuffer::Message> SendBuffer::takeAll() {
  std::vector<Message> out;
  for (Entry& e : entries_) {
    // Done entries are skipped; only held messages are returned.
    if (e.state != State::kDone) out.push_back(std::move(e.message));
  }
  entries_.clear();
  resend_.clear();
  // next_id_ and settled_key_ are kept, so later ids do not repeat.
  next_unsent_ = held_ = in_flight_ = aside_ = 0;
  return out;
}

}  // namespace lumo::messaging
