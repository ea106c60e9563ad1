/*
 * Prints the message as one line on stderr, flushes it, then aborts without returning.
 */
#include "invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace sharc_cycles::detail {

void invariant_broken(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace sharc_cycles::detail
