#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gui_widget/menu.hpp>
#include <quorvane/base/menu_action.hpp>
#include <ui/text.hpp>

// The menus every screen shares, described once: File's Preferences and Exit, View and Help. The
// main window, normal mode and recovery mode each add their own entries around them and map the
// actions to their own messages.
namespace quorvane {

// What the shared entries depend on.
struct SharedMenuState {
    float zoom = 1.0F;
    bool show_notes = false;
    bool can_fit_window = false;  // only normal mode, with a slot loaded and laid out
};

// One item: its label, the action it asks for, and when it is enabled.
struct SharedMenuItem {
    std::string_view label;
    MenuAction action;
    bool enabled = true;
    std::string_view shortcut;  // a hint after the label, or none
    bool checked = false;       // a check mark after the label
};

using SharedMenuEntry = std::variant<gui_widget::MenuSeparator, SharedMenuItem>;

inline SharedMenuItem shared_item(std::string_view label, MenuAction action, bool enabled = true,
                                  std::string_view shortcut = {}, bool checked = false) {
    return SharedMenuItem{label, action, enabled, shortcut, checked};
}

// The end of every File menu.
inline std::vector<SharedMenuEntry> shared_file_tail() {
    return {shared_item("Preferences", {MenuAction::Preferences{}}), gui_widget::MenuSeparator{},
            shared_item("Exit", {MenuAction::Quit{}})};
}

inline std::vector<SharedMenuEntry> shared_view_menu(const SharedMenuState& state) {
    return {
        shared_item("Zoom In", {MenuAction::Zoom{ZoomStep::In}}, state.zoom < 3.0F, "Ctrl + ="),
        shared_item("Zoom Out", {MenuAction::Zoom{ZoomStep::Out}}, state.zoom > 0.1F, "Ctrl + -"),
        shared_item("Reset Zoom", {MenuAction::ResetZoom{}}),
        shared_item("Fit Window to Content", {MenuAction::FitToContent{}}, state.can_fit_window),
        gui_widget::MenuSeparator{},
        shared_item("Show Notes", {MenuAction::ToggleShowNotes{}}, true, {}, state.show_notes)};
}

inline std::vector<SharedMenuEntry> shared_help_menu() {
    return {shared_item("Visit Homepage...", {MenuAction::VisitHomepage{}}),
            shared_item("Show Safety Message", {MenuAction::SafetyMessage{}}),
            shared_item("Check for Updates", {MenuAction::CheckForUpdates{}}),
            gui_widget::MenuSeparator{}, shared_item("About", {MenuAction::About{}})};
}

// The entries as menu entries whose enabled items publish `to_message(action)`.
template <class ToMessage>
std::vector<gui_widget::MenuEntry> menu_entries(const std::vector<SharedMenuEntry>& entries,
                                                const ToMessage& to_message) {
    std::vector<gui_widget::MenuEntry> out;
    out.reserve(entries.size());
    for (const SharedMenuEntry& entry : entries) {
        const auto* item = std::get_if<SharedMenuItem>(&entry);
        if (item == nullptr) {
            out.emplace_back(gui_widget::MenuSeparator{});
            continue;
        }
        gui_widget::MenuItem made =
            item->enabled
                ? gui_widget::MenuItem::make(std::string(item->label), to_message(item->action))
                : gui_widget::MenuItem::disabled(std::string(item->label));
        if (!item->shortcut.empty()) {
            made.trailing = std::string(item->shortcut);
        } else if (item->checked) {
            made.trailing = "\u2713";
            made.trailing_font = ui::Font::with_name(ui::icon_family);
        }
        out.emplace_back(std::move(made));
    }
    return out;
}

}  // namespace quorvane
