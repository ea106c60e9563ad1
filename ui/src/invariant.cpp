/*
 * Passes a broken invariant's text, file and line to stop_on_broken_invariant.
 */
#include <quorvane/stop.hpp>
#include <ui/message.hpp>

namespace ui {

void invariant_failed(const char* invariant, const char* file, unsigned line) {
    quorvane::stop_on_broken_invariant(invariant, file, line);
}

}  // namespace ui
