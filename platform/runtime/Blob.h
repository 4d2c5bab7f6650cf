// Opaque sequence of bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

// Owns a copy of its bytes, so a blob stays valid after the source buffer is gone.
class blob {
 public:
  blob() = default;
  blob(const uint8* data, std::size_t size) : bytes_(data, data + size) {}
  explicit blob(std::string_view bytes)
      : bytes_(reinterpret_cast<const uint8*>(bytes.data()),
               reinterpret_cast<const uint8*>(bytes.data()) + bytes.size()) {}

  // The pointer may be null when empty, and is invalidated by setData or by growing through
  // bytes().
  const uint8* getData() const { return bytes_.data(); }
  std::size_t getSize() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void setData(const uint8* data, std::size_t size) { bytes_.assign(data, data + size); }
  // Shares the blob's buffer rather than copying, so it dangles once the blob changes or is
  // destroyed.
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  std::vector<uint8>& bytes() { return bytes_; }
  const std::vector<uint8>& bytes() const { return bytes_; }

  // Blobs are equal when they hold the same bytes in the same order, sizes included.
  friend bool operator==(const blob&, const blob&) = default;

 private:
  std::vector<uint8> bytes_;
};

}  // namespace FLQ
