/*
 * Passes a broken invariant's text on to stop_on_broken_invariant.
 */
#include <quorvane/stop.hpp>
#include <ui/message.hpp>

namespace ui {

void invariant_failed(const char* invariant) {
    quorvane::stop_on_broken_invariant(invariant);
}

}  // namespace ui
