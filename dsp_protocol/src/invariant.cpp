#include <cstdio>
#include <cstdlib>

#include <dsp_protocol/invariant.hpp>

namespace dsp_protocol {

void stop_on_broken_invariant(std::string_view invariant) {
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()),
                 invariant.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace dsp_protocol
