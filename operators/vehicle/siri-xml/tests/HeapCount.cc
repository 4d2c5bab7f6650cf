// Wraps glibc's allocation functions (its __libc_* entry points) with a count of the usable size of
// every live block. glibc documents replacing malloc, free, calloc and realloc in the program; the
// aligned forms are wrapped too, so that every block freed here was counted when it was made.
#include "operators/vehicle/siri-xml/tests/HeapCount.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMO_HEAP_COUNT_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMO_HEAP_COUNT_OFF 1
#endif

#ifndef LUMO_HEAP_COUNT_OFF

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void counted(void* block) {
  if (block == nullptr) return;
  const std::int64_t now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                           static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void released(void* block) {
  if (block != nullptr) g_live -= static_cast<std::int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  counted(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  counted(block);
  return block;
}

void* realloc(void* old, std::size_t size) {
  const std::size_t old_size = old ? malloc_usable_size(old) : 0;
  void* block = __libc_realloc(old, size);
  if (block != nullptr || size == 0) g_live -= static_cast<std::int64_t>(old_size);
  counted(block);
  return block;
}

void free(void* block) {
  released(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  counted(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"

namespace lumotest {
bool HeapCount::available() { return true; }
std::int64_t HeapCount::live() { return g_live.load(); }
std::int64_t HeapCount::peak() { return g_peak.load(); }
void HeapCount::resetPeak() { g_peak.store(g_live.load()); }
}  // namespace lumotest

#else

namespace lumotest {
bool HeapCount::available() { return false; }
std::int64_t HeapCount::live() { return 0; }
std::int64_t HeapCount::peak() { return 0; }
void HeapCount::resetPeak() {}
}  // namespace lumotest

#endif
