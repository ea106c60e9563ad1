/*
 * Forwards a broken invariant with its source location to the quorvane stop function.
 */
#include <dsp_protocol/invariant.hpp>
#include <quorvane/stop.hpp>

namespace dsp_protocol {

void stop_on_broken_invariant(std::string_view invariant, const char* file, unsigned line) {
    quorvane::stop_on_broken_invariant(invariant, file, line);
}

}  // namespace dsp_protocol
