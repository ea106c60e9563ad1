#include <dsp_protocol/invariant.hpp>

#include <quorvane/stop.hpp>

namespace dsp_protocol {

void stop_on_broken_invariant(std::string_view invariant) {
    quorvane::stop_on_broken_invariant(invariant);
}

}  // namespace dsp_protocol
