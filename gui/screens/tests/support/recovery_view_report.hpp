// What a headless view shows, as its widgets report it (texts with their bounds), and the
// messages of one type it published.
#pragma once

#include <ui/testing/shown.hpp>

namespace quorvane::screen::recovery_mode::testing {

using ViewReport = ui::testing::Shown;
using ui::testing::keep_png;
using ui::testing::messages_of;

inline ViewReport report_of(ui::testing::Harness& harness) {
    return ui::testing::shown_by(harness);
}

}  // namespace quorvane::screen::recovery_mode::testing
