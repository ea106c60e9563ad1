// What a dialog shows, as its widgets report it: texts with their bounds, and the bounds of the
// containers that carry an id, where the window shows them (scrolled areas taken into account).
#pragma once

#include <ui/testing/shown.hpp>

namespace quorvane::testing {

using DialogReport = ui::testing::Shown;
using ui::testing::centre_of;
using ui::testing::keep_png;
using ui::testing::messages_of;
using ui::testing::ShownText;

inline DialogReport report_of(ui::testing::Harness& harness) {
    return ui::testing::shown_by(harness);
}

}  // namespace quorvane::testing
