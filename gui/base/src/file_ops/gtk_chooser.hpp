// GTK 3's own file chooser, for desktops where no portal answers. GTK may only be used from the
// thread that initialised it, so one thread, started by the first dialog, runs GTK's main loop
// for the rest of the process and shows every chooser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quorvane/file_ops/dialog.hpp>

namespace quorvane::file_ops {

struct ChooserRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_name;  // a save dialog when set
};

// Whether a display is named for GTK to open on.
bool display_named();

// Shows the chooser on the GTK thread and returns at once; `done` runs on that thread with the
// answer. False when GTK could not open the display: `done` is then never called. The first call
// waits for GTK's start-up, so it belongs on a thread that may wait (never the window's).
bool show_gtk_chooser(ChooserRequest request, DialogDone done);

}  // namespace quorvane::file_ops
