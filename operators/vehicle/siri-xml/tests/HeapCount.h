// The bytes this test process holds on the heap, counted at every allocation and release (malloc
// and its kin, which operator new, expat and the runtime all end in), with the peak since the last
// reset: a deterministic measure of what a piece of work costs, unlike the resident set.
//
// The count replaces the C library's allocation functions for the whole test binary, so it lives
// in a test binary of its own. Under AddressSanitizer or ThreadSanitizer, whose allocators must
// not be replaced, available() is false and nothing is counted.
#pragma once

#include <cstdint>

namespace lumotest {

struct HeapCount {
  static bool available();
  // Bytes held now (usable sizes of the live blocks).
  static std::int64_t live();
  // The largest live() since the last resetPeak().
  static std::int64_t peak();
  static void resetPeak();
};

}  // namespace lumotest
