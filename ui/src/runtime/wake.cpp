#include "wake.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <quorvane/stop.hpp>

namespace ui::runtime {

Wake::Wake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) {
        // Without it no other thread could reach the loop: nothing would ever arrive.
        const int error = errno;
        quorvane::stop_on_broken_invariant(fmt::format("the loop's wake-up eventfd opens ({})",
                                                       std::generic_category().message(error)));
    }
}

Wake::~Wake() {
    ::close(fd_);
}

bool Wake::signal() {
    if (pending_.exchange(true)) {
        return false;
    }
    // Only a full counter fails, and it is readable then.
    static_cast<void>(eventfd_write(fd_, 1));
    return true;
}

bool Wake::take() {
    eventfd_t count = 0;
    static_cast<void>(eventfd_read(fd_, &count));
    return pending_.exchange(false);
}

bool wait_readable(std::span<const int> fds, int timeout_ms, std::span<bool> readable) {
    // On the loop's path at every wake-up: no allocation.
    std::array<pollfd, max_waited> polled{};
    const std::size_t count = std::min(fds.size(), polled.size());
    for (std::size_t i = 0; i < count; ++i) {
        polled[i] = pollfd{fds[i], POLLIN, 0};
    }
    const int n = ::poll(polled.data(), count, timeout_ms);
    const bool interrupted = n < 0 && errno == EINTR;
    for (std::size_t i = 0; i < readable.size(); ++i) {
        readable[i] = interrupted || (i < count && polled[i].revents != 0);
    }
    return n > 0 || interrupted;
}

}  // namespace ui::runtime
