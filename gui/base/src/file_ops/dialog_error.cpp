/*
 * Builds the sentence that explains why no file dialog could be shown: fixed text when the session
 * bus or the portal is missing, otherwise the error's own detail.
 */
#include <fmt/format.h>

#include <quorvane/file_ops/dialog_error.hpp>

namespace quorvane::file_ops {

std::string dialog_error_text(const DialogError& error) {
    switch (error.kind) {
        case DialogError::Kind::NoSessionBus:
            return "Couldn't show a file dialog: there is no desktop session bus to reach a "
                   "file chooser portal over, and GTK's file chooser could not open on a "
                   "display.";
        case DialogError::Kind::NoPortal:
            return "Couldn't show a file dialog: no desktop portal is available (is "
                   "xdg-desktop-portal running?) and GTK's file chooser could not open on a "
                   "display.";
        case DialogError::Kind::Failed:
            break;
    }
    // An empty detail gets a complete sentence of its own, so the message doesn't end in a bare
    // colon.
    if (error.detail.empty()) {
        return "Couldn't show a file dialog.";
    }
    return fmt::format("Couldn't show a file dialog: {}", error.detail);
}

}  // namespace quorvane::file_ops
