/*
 * Models a menu choice as a plain comparable value, one variant alternative per choice with data
 * only for zooming, which menu_entries passes to the caller's to_message to get a screen's own
 * message.
 */
#pragma once

#include <cstdint>
#include <variant>

// What an entry of the application menu asks for.
namespace quorvane {

enum class ZoomStep : std::uint8_t { In = 0, Out = 1 };

struct MenuAction {
    struct Preferences {
        // The variant's comparison needs an equality operator on every alternative; for an empty
        // one like this it is always true.
        friend bool operator==(Preferences, Preferences) = default;
    };
    struct Quit {
        friend bool operator==(Quit, Quit) = default;
    };
    struct Zoom {
        ZoomStep step = ZoomStep::In;
        friend bool operator==(Zoom, Zoom) = default;
    };
    struct ResetZoom {
        friend bool operator==(ResetZoom, ResetZoom) = default;
    };
    struct FitToContent {
        friend bool operator==(FitToContent, FitToContent) = default;
    };
    struct ToggleShowNotes {
        friend bool operator==(ToggleShowNotes, ToggleShowNotes) = default;
    };
    struct VisitHomepage {
        friend bool operator==(VisitHomepage, VisitHomepage) = default;
    };
    struct CheckForUpdates {
        friend bool operator==(CheckForUpdates, CheckForUpdates) = default;
    };
    struct SafetyMessage {
        friend bool operator==(SafetyMessage, SafetyMessage) = default;
    };
    struct About {
        friend bool operator==(About, About) = default;
    };
    // A default-made action holds Preferences, because a variant starts with its first
    // alternative.
    std::variant<Preferences, Quit, Zoom, ResetZoom, FitToContent, ToggleShowNotes, VisitHomepage,
                 CheckForUpdates, SafetyMessage, About>
        value;
    // Compares the alternative first, then its data: Zoom In differs from Zoom Out, while two Quit
    // actions are equal.
    friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

}  // namespace quorvane
