// Block reads over a stream buffer: fills a caller's buffer with up to a fixed number of bytes,
// reading until it is full or the stream ends. Exceptions of the underlying stream (a corrupt gzip
// stream, for example) pass through to the caller. Not thread-safe.
#pragma once

#include <cstddef>
#include <streambuf>

namespace FLQ {

class StreamByteBuffer {
 public:
  explicit StreamByteBuffer(std::streambuf& in) : in_(in) {}

  // True when no further byte can be read; looks ahead by one byte without consuming it.
  bool atEnd();
  // Reads up to `size` bytes into `buffer`; `count` is set to the number read, fewer than `size`
  // only at the end of the stream.
  void getFixedCharSequence(char* buffer, std::size_t size, std::size_t& count);

 private:
  std::streambuf& in_;
};

}  // namespace FLQ
