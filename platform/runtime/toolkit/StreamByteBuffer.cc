/*
 * Implements the block reads by calling sgetn in a loop until the buffer is full or the stream
 * yields nothing more.
 */
#include "platform/runtime/toolkit/StreamByteBuffer.h"

#include <string>

namespace FLQ {

bool StreamByteBuffer::atEnd() {
  return std::char_traits<char>::eq_int_type(in_.sgetc(), std::char_traits<char>::eof());
}

void StreamByteBuffer::getFixedCharSequence(char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  while (count < size) {
    std::streamsize got = in_.sgetn(buffer + count, static_cast<std::streamsize>(size - count));
    // A short read is not the end of the stream: only a result of zero or less stops the loop.
    if (got <= 0) break;
    count += static_cast<std::size_t>(got);
  }
}

}  // namespace FLQ
