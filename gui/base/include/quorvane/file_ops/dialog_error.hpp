// Why no native file dialog could be shown. Every file flow carries it to the screen, which
// shows its sentence instead of silently doing nothing.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::file_ops {

struct DialogError {
    enum class Kind : std::uint8_t {
        // Neither kind below could fall back on GTK's chooser (no display, or GTK could not
        // open it).
        NoSessionBus,  // no desktop session bus to reach a portal over
        NoPortal,      // a bus, but no file chooser portal answered
        Failed,        // the chooser answered with an error (a file that is not local)
    };
    Kind kind = Kind::NoPortal;
    std::string detail;  // the system's own text, may be empty
    friend bool operator==(const DialogError&, const DialogError&) = default;
};

// "Couldn't show a file dialog: no desktop portal is available (is xdg-desktop-portal
// running?) and GTK's file chooser could not open on a display."
std::string dialog_error_text(const DialogError& error);

}  // namespace quorvane::file_ops
