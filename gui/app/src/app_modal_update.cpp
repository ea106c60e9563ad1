/*
 * Applies the messages of the application dialogs to the state. apply_modal_message drops a
 * message whose dialog is not the open one, then hands it to that dialog's handler; the handlers
 * depend on this check, since several read the open dialog with std::get. A handler changes the
 * settings, closes or replaces the dialog, or returns a task for work such as saving the
 * configuration or filling the clipboard. Messages of the update dialog go on to
 * update_dialog_message.
 */
#include "app_modal_update.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <quorvane/app/clipboard.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/variant_index.hpp>

namespace quorvane {
namespace {

constexpr std::string_view target = "quorvane::quorvane";

// The dialog each message belongs to, named by type: pairs of (message, dialog) alternatives.
template <class Message, class Modal>
struct BelongsTo {};

// Turns the list of pairs into an array at compile time: the fold writes each dialog's variant
// number at the message's variant number. The order of the pairs therefore does not matter, but
// each message must appear exactly once.
template <class... Message, class... Modal>
consteval auto dialog_table(BelongsTo<Message, Modal>...) {
    using Messages = decltype(AppModalMessage::value);
    // Adding a message alternative without a pair stops the build here. Otherwise its entry would
    // stay 0 and point to the first AppModal alternative.
    static_assert(sizeof...(Message) == std::variant_size_v<Messages>,
                  "every dialog message names its dialog");
    std::array<std::size_t, sizeof...(Message)> table{};
    ((table[variant_index<Message, Messages>] = variant_index<Modal, decltype(AppModal::value)>),
     ...);
    return table;
}

// The `AppModal` variant number of each message's dialog, by the message's variant number.
constexpr auto dialog_of_message =
    dialog_table(BelongsTo<AppModalMessage::Preferences, AppModal::Preferences>{},
                 BelongsTo<AppModalMessage::About, AppModal::About>{},
                 BelongsTo<AppModalMessage::ThirdPartyLicenses, AppModal::ThirdPartyLicenses>{},
                 BelongsTo<AppModalMessage::SafetyMessage, AppModal::SafetyMessage>{},
                 BelongsTo<AppModalMessage::Update, AppModal::Update>{},
                 BelongsTo<AppModalMessage::DemoModified, AppModal::DemoModified>{},
                 BelongsTo<AppModalMessage::UnsavedChanges, AppModal::UnsavedChanges>{},
                 BelongsTo<AppModalMessage::ConnectionProblem, AppModal::ConnectionProblem>{},
                 BelongsTo<AppModalMessage::GraphicsProblem, AppModal::GraphicsProblem>{},
                 BelongsTo<AppModalMessage::AwaitingReconnect, AppModal::AwaitingReconnect>{});

// A file URL of the path: bytes outside the unreserved set and "/" are percent-encoded.
std::string file_url(const std::filesystem::path& path) {
    std::string url = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain =
            std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        url += plain ? std::string(1, c) : fmt::format("%{:02X}", byte);
    }
    return url;
}

// The desktop's "open" action on a folder.
tl::expected<void, std::string> open_folder(const std::filesystem::path& path) {
    // SDL_OpenURL returns 0 on success. The error text is copied at once because SDL may overwrite
    // its buffer at a later error.
    if (SDL_OpenURL(file_url(path).c_str()) != 0) {
        return tl::unexpected(std::string(SDL_GetError()));
    }
    return {};
}

// field must refer into state.config, because save_config is given the state alone. The dialog
// stays open and shows the new value at its next build.
ui::Task set_preference(AppState& state, bool& field, bool on, std::string_view event) {
    field = on;
    log::info(target, event, {{"value", on}});
    return save_config(state);
}

ui::Task close_modal(AppState& state) {
    state.modal.reset();
    return {};
}

// The change is logged before the new filter is set, so the old level decides whether this line is
// written. The level is then applied to the running program as well as saved.
ui::Task change_log_level(AppState& state, const PreferencesMessage::LogLevel& p) {
    state.config.app.log_level = p.level;
    log::info(target, "log_level changed", {{"value", config::to_string(p.level)}});
    set_log_level(config::filter_word(p.level));
    return save_config(state);
}

ui::Task preferences_message(AppState& state, PreferencesMessage& message) {
    auto& app = state.config.app;
    return std::visit(
        Overloaded{[&](PreferencesMessage::CheckForUpdatesOnStartup& p) {
                       return set_preference(state, app.check_for_updates_on_startup, p.on,
                                             "check_for_updates_on_startup changed");
                   },
                   [&](PreferencesMessage::ShowSafetyMessageOnStartup& p) {
                       return set_preference(state, app.show_safety_message_on_startup, p.on,
                                             "show_safety_message_on_startup changed");
                   },
                   [&](PreferencesMessage::LogLevel& p) { return change_log_level(state, p); },
                   [&](PreferencesMessage::Close&) { return close_modal(state); }},
        message.value);
}

ui::Task select_about_device(AboutDialog& about, const AboutDialogMessage::SelectDevice& s) {
    about.selected = s.device;
    return {};
}

// Closes the dialog, unlike the copy in the graphics dialog, which leaves it open. The text
// belongs to the message and not to the dialog, so it survives the reset.
ui::Task copy_about_text(AppState& state, AboutDialogMessage::CopyToClipboard& c) {
    state.modal.reset();
    return clipboard_copy(std::move(c.text), std::string(about_copy_label));
}

// A failure is both logged with its cause and shown as a toast; the About dialog stays open in
// either case.
ui::Task open_log_folder(AppState& state, const AboutDialogMessage::OpenLogFolder& o) {
    if (auto opened = open_folder(o.path); !opened) {
        log::warn(target, "Failed to open the log folder",
                  {{"error", opened.error()}, {"path", o.path}});
        push_toast(state, "There was an error when trying to open the log folder");
    }
    return {};
}

// Assigning here destroys the About dialog's data, so references into it must not be used
// afterwards.
ui::Task show_third_party_licenses(AppModal& modal) {
    modal = AppModal{AppModal::ThirdPartyLicenses{}};
    return {};
}

// Requires About to be the open dialog: an empty state.modal must not be dereferenced, and
// std::get throws for another alternative. The reference about dies as soon as a handler resets or
// replaces the dialog.
ui::Task about_message(AppState& state, AboutDialogMessage& message) {
    AppModal& modal = *state.modal;
    auto& about = std::get<AppModal::About>(modal.value).dialog;
    return std::visit(
        Overloaded{
            [&](AboutDialogMessage::SelectDevice& s) { return select_about_device(about, s); },
            [&](AboutDialogMessage::CopyToClipboard& c) { return copy_about_text(state, c); },
            [&](AboutDialogMessage::OpenLogFolder& o) { return open_log_folder(state, o); },
            [&](AboutDialogMessage::ShowThirdPartyLicenses&) {
                return show_third_party_licenses(modal);
            },
            [&](AboutDialogMessage::Close&) { return close_modal(state); }},
        message.value);
}

// Ticking the box saves the preference and leaves the dialog open; the other answer closes it.
ui::Task safety_message(AppState& state, const AppModalMessage::SafetyMessage& m) {
    if (const auto* box = std::get_if<SafetyAnswer::AlwaysShowOnStartup>(&m.answer.value)) {
        return set_preference(state, state.config.app.show_safety_message_on_startup, box->on,
                              "show_safety_message_on_startup changed");
    }
    return close_modal(state);
}

ui::Task demo_modified_answer(AppState& state, const AppModalMessage::DemoModified& m) {
    // The model is copied out before the reset destroys the dialog that holds it.
    const auto model = std::get<AppModal::DemoModified>(state.modal->value).model;
    state.modal.reset();
    if (m.answer == DemoModifiedAnswer::Close) {
        return close_demo_unit(state, model);
    }
    return {};
}

// Exit does not reset the prompt here but goes straight to closing the windows. Cancel uses
// cancel_quit rather than close_modal, because a waiting installer and a set-aside update dialog
// must be dealt with too.
ui::Task unsaved_changes_answer(AppState& state, const AppModalMessage::UnsavedChanges& m) {
    if (m.answer == UnsavedChangesAnswer::Exit) {
        return close_all_windows(state);
    }
    cancel_quit(state);
    return {};
}

ui::Task graphics_problem_message(AppState& state, AppModalMessage::GraphicsProblem& m) {
    if (auto* copy = std::get_if<GraphicsProblemMessage::CopyDetails>(&m.message.value)) {
        return clipboard_copy(std::move(copy->text), std::string(graphics_copy_label));
    }
    return close_modal(state);
}

// A close request counts just when the device has failed to reconnect. Until then the dialog
// stays, in line with the view, which offers no close action in that phase.
ui::Task awaiting_reconnect_message(AppState& state) {
    if (std::get<AppModal::AwaitingReconnect>(state.modal->value).not_reconnected) {
        state.modal.reset();
    }
    return {};
}

}  // namespace

// Compares variant numbers through the table, so a dialog for which no message is listed, such as
// UpdateInProgress, matches none.
bool belongs_to(const AppModalMessage& message, const AppModal& modal) {
    return dialog_of_message.at(message.value.index()) == modal.value.index();
}

// A message can arrive after its dialog has closed or been replaced, for example from a second
// press of Close; it is then ignored. The message is held by value here, so handlers may move
// parts out of it and may reset the dialog while still using it.
ui::Task apply_modal_message(AppState& state, AppModalMessage message) {
    if (!state.modal || !belongs_to(message, *state.modal)) {
        return {};
    }
    using M = AppModalMessage;
    return std::visit(
        Overloaded{[&](M::Preferences& m) { return preferences_message(state, m.message); },
                   [&](M::About& m) { return about_message(state, m.message); },
                   [&](M::ThirdPartyLicenses&) { return close_modal(state); },
                   [&](M::SafetyMessage& m) { return safety_message(state, m); },
                   [&](M::Update& m) { return update_dialog_message(state, std::move(m.message)); },
                   [&](M::DemoModified& m) { return demo_modified_answer(state, m); },
                   [&](M::UnsavedChanges& m) { return unsaved_changes_answer(state, m); },
                   [&](M::ConnectionProblem&) { return close_modal(state); },
                   [&](M::GraphicsProblem& m) { return graphics_problem_message(state, m); },
                   [&](M::AwaitingReconnect&) { return awaiting_reconnect_message(state); }},
        message.value);
}

}  // namespace quorvane
