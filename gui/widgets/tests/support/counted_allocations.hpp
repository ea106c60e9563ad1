#pragma once
// Counts every heap allocation of the test program that includes this header. It replaces the
// global operator new, so include it from exactly one source file of a test program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counted_allocations {
inline std::atomic<std::size_t> allocations{0};
inline std::atomic<std::size_t> largest{0};  // the largest single request seen
}  // namespace counted_allocations

// The replacements pair malloc with free; GCC takes the inlined pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    using namespace counted_allocations;
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
