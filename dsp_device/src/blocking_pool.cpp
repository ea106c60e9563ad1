/*
 * Hands out one two-thread pool for blocking calls, created on first use.
 */
#include <dsp_device/async/blocking_pool.hpp>

namespace dsp_device::async {

asio::thread_pool& blocking_pool() {
    static asio::thread_pool pool(2);
    return pool;
}

}  // namespace dsp_device::async
