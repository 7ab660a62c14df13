#pragma once
// Counts every heap allocation of the program at the C library: operator new
// reaches it through malloc, and Qt's texts, lists and hashes call malloc and
// realloc directly, so counting operator new alone would miss every QString.
//
// It replaces the program's malloc, calloc and realloc: include it in one
// file of a benchmark only. Under AddressSanitizer the sanitizer's allocator
// must stay the program's malloc (a block from the C library's would reach
// its free), so there the count comes from the allocator's own hook instead,
// which it calls for every block it hands out, realloc's included.
#include <atomic>
#include <cstddef>

namespace kivora::bench {
inline std::atomic<long long> allocations{0};

inline long long allocationCount() { return allocations.load(std::memory_order_relaxed); }

// The allocations `work` makes.
inline long long counted(auto&& work) {
  const long long before = allocationCount();
  work();
  return allocationCount() - before;
}
}  // namespace kivora::bench

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));

namespace kivora::bench::detail {
inline void countAllocation(const volatile void*, std::size_t) {
  allocations.fetch_add(1, std::memory_order_relaxed);
}
// The sanitizer takes no hook pair with one half missing.
inline void ignoreRelease(const volatile void*) {}
// Installed before main, as the replaced malloc below counts from the start.
[[gnu::constructor]] static void installAllocationCounter() {
  __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreRelease);
}
}  // namespace kivora::bench::detail
#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n) {
  kivora::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  kivora::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  kivora::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
#endif
