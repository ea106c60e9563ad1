#pragma once

#include <cstdint>
#include <variant>

// What the application menu asks for. Creating a demo unit is not among them: it has its own
// request in `Message::Menu`.
namespace quorvane {

enum class ZoomStep : std::uint8_t { In = 0, Out = 1 };

struct MenuAction {
    struct Preferences {};
    // Exactly as a close request of the main window.
    struct Quit {};
    struct Zoom {
        ZoomStep step = ZoomStep::In;
    };
    struct ResetZoom {};
    struct FitToContent {};
    struct ToggleShowNotes {};
    struct VisitHomepage {};
    struct CheckForUpdates {};
    struct SafetyMessage {};
    // Asks for the system information; the About dialog opens when it arrives.
    struct About {};

    std::variant<Preferences, Quit, Zoom, ResetZoom, FitToContent, ToggleShowNotes, VisitHomepage,
                 CheckForUpdates, SafetyMessage, About>
        value;
};

}  // namespace quorvane
