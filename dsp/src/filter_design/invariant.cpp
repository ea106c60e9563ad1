/*
 * Passes the caller's file and line on, so the stop names the failed check.
 */
#include "filter_design/invariant.hpp"

#include <quorvane/stop.hpp>

namespace dsp::filter_design {

void stop_on_broken_invariant(std::string_view invariant, const char* file, unsigned line) {
    quorvane::stop_on_broken_invariant(invariant, file, line);
}

}  // namespace dsp::filter_design
