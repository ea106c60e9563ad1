/*
 * Passes the invariant and the caller's file and line to the stop handler.
 */
#include "invariant.hpp"

#include <quorvane/stop.hpp>

namespace dsp {

void stop_on_broken_invariant_here(std::string_view invariant, const char* file, unsigned line) {
    quorvane::stop_on_broken_invariant(invariant, file, line);
}

}  // namespace dsp
