#pragma once
// The runtime's pools without Asio in the header.

#include <functional>

namespace ui::runtime::detail {
// Runs `work` on the blocking pool.
void post_blocking(std::function<void()> work);
}  // namespace ui::runtime::detail
