#include "filter_design/invariant.hpp"

#include <quorvane/stop.hpp>

namespace dsp::filter_design {

void stop_on_broken_invariant(std::string_view invariant) {
    quorvane::stop_on_broken_invariant(invariant);
}

}  // namespace dsp::filter_design
