// Where a sender's messages are stored before it is given them: a table whose rows are numbered in
// the order they were stored. A sender with a backlog holds only a window of it in memory and reads
// the rest back in order of id, so an outage of any length costs no memory and loses nothing, and a
// sender started again resumes after the last message it recorded as confirmed.
//
// Called from one thread at a time (the sender's I/O thread, its constructor and close()). Each
// method throws std::exception when the store cannot be used now; the sender logs that and tries
// again later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::messaging {

struct StoredMessage {
  std::uint64_t id;  // above 0, growing in the order stored
  std::string body;
};

class SenderBacklog {
 public:
  virtual ~SenderBacklog() = default;
  // The id through which every stored message is recorded as confirmed (or refused); 0 for none.
  virtual std::uint64_t confirmedThrough() = 0;
  // Up to `limit` stored messages with ids above `after`, in ascending order of id.
  virtual std::vector<StoredMessage> readAfter(std::uint64_t after, std::size_t limit) = 0;
  // Records that every stored message through `id` is confirmed (or refused).
  virtual void recordConfirmed(std::uint64_t id) = 0;
};

}  // namespace lumo::messaging
