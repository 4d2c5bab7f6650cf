#include "platform/messaging/SendBuffer.h"

#include <cassert>

namespace lumo::messaging {

SendBuffer::SendBuffer(std::size_t capacity) : capacity_(capacity) {
  assert(capacity >= 1 && "a send buffer holds at least one message");
}

std::uint64_t SendBuffer::push(std::string body, std::uint64_t key) {
  const std::uint64_t id = next_id_++;
  entries_.push_back({{id, std::move(body), key}, false});
  ++held_;
  return id;
}

const SendBuffer::Message& SendBuffer::takeUnsent() {
  assert(hasUnsent());
  Entry& e = entries_[next_unsent_++];
  ++in_flight_;
  // A message confirmed on an earlier connection after an older one's receipt was lost is not sent
  // again; the front is never confirmed (popDone).
  while (next_unsent_ < entries_.size() && entries_[next_unsent_].done) ++next_unsent_;
  return e.message;
}

SendBuffer::Entry* SendBuffer::entry(std::uint64_t id) {
  if (entries_.empty() || id < entries_.front().message.id) return nullptr;
  const std::uint64_t offset = id - entries_.front().message.id;
  if (offset >= next_unsent_) return nullptr;  // not sent on this connection
  return &entries_[offset];
}

bool SendBuffer::confirm(std::uint64_t id) {
  Entry* e = entry(id);
  if (e == nullptr || e->done) return false;
  e->done = true;
  --in_flight_;
  --held_;
  popDone();
  return true;
}

const std::string* SendBuffer::find(std::uint64_t id) const {
  auto* self = const_cast<SendBuffer*>(this);
  const Entry* e = self->entry(id);
  return e == nullptr || e->done ? nullptr : &e->message.body;
}

std::optional<std::uint64_t> SendBuffer::oldestInFlight() const {
  // The front is never confirmed (popDone).
  if (next_unsent_ == 0) return std::nullopt;
  return entries_.front().message.id;
}

void SendBuffer::popDone() {
  while (!entries_.empty() && entries_.front().done) {
    if (entries_.front().message.key != 0) settled_key_ = entries_.front().message.key;
    entries_.pop_front();
    if (next_unsent_ > 0) --next_unsent_;
  }
}

void SendBuffer::rewind() {
  next_unsent_ = 0;
  in_flight_ = 0;
}

std::vector<SendBuffer::Message> SendBuffer::takeAll() {
  std::vector<Message> out;
  for (Entry& e : entries_) {
    if (!e.done) out.push_back(std::move(e.message));
  }
  entries_.clear();
  next_unsent_ = held_ = in_flight_ = 0;
  return out;
}

}  // namespace lumo::messaging
