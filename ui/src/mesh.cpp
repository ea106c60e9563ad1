/*
 * Hands out distinct mesh cache ids, starting at 1, on any thread.
 */
#include <atomic>
#include <cstdint>

#include <ui/mesh.hpp>

namespace ui {

std::uint64_t next_mesh_cache_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ui
