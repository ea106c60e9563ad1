#include "filter_design/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace dsp::filter_design {

void stop_on_broken_invariant(std::string_view invariant) {
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()),
                 invariant.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace dsp::filter_design
