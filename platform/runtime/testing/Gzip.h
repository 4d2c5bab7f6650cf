// Gzip compression of a whole text in one piece, for tests and tools that play compressed feeds.
// Header-only; the user links zlib.
#pragma once

#include <zlib.h>

#include <string>

namespace FLQ::testing {

// `text` as one gzip member (RFC 1952).
inline std::string gzipCompress(const std::string& text, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace FLQ::testing
