// Dimmed covers over a page: one that holds a dialog, one that only blocks a busy unit's
// controls. Both absorb every pointer event meant for the page below.
#pragma once

#include <ui/element.hpp>

namespace quorvane {

// A page covered by a dimmed layer that absorbs every pointer event and centres `dialog`; a
// dialog taller than the layer scrolls as a whole.
[[nodiscard]] ui::Element with_dialog_layer(ui::Element page, ui::Element dialog);
// The same cover without a dialog, over a busy unit's controls.
[[nodiscard]] ui::Element with_busy_cover(ui::Element page);

}  // namespace quorvane
