#pragma once
// Counts the bytes the program holds on the heap, at the C library: every
// block malloc, calloc, realloc and the aligned allocators hand out, large
// ones the library maps on their own included, less every block freed.
// Qt's texts and lists call malloc directly and operator new reaches it too,
// so nothing is missed. A block counts at its usable size.
//
// It replaces the program's allocator entry points: include it in one file
// of a benchmark only, and not with counted_malloc.h. Under
// AddressSanitizer the sanitizer's allocator stays in place and nothing is
// counted (heapInUse stays 0).
#include <atomic>
#include <cstddef>

namespace kivora::bench {
inline std::atomic<long long> heapBytes{0};

inline long long heapInUse() { return heapBytes.load(std::memory_order_relaxed); }
}  // namespace kivora::bench

#if !defined(__SANITIZE_ADDRESS__)
#include <cerrno>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

namespace {
inline void* noteBlock(void* p) {
  if (p) kivora::bench::heapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
inline void forgetBlock(void* p) {
  if (p) kivora::bench::heapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

void* malloc(std::size_t n) { return noteBlock(__libc_malloc(n)); }
void* calloc(std::size_t count, std::size_t n) { return noteBlock(__libc_calloc(count, n)); }
void* realloc(void* p, std::size_t n) {
  const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, n);
  // A failed realloc keeps the old block; a size of 0 frees it.
  if (!q && n != 0) return q;
  kivora::bench::heapBytes.fetch_sub(before, std::memory_order_relaxed);
  return noteBlock(q);
}
void free(void* p) {
  forgetBlock(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) { return noteBlock(__libc_memalign(alignment, n)); }
void* aligned_alloc(std::size_t alignment, std::size_t n) { return noteBlock(__libc_memalign(alignment, n)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = noteBlock(p);
  return 0;
}
}
#endif
