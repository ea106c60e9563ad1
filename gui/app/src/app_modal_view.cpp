/*
 * Turns the open application dialog into its on-screen card. app_modal_view picks the view for the
 * dialog and gives it current values from the state, such as the configuration or the connected
 * devices. Most views send a small message type of their own, which mapped wraps into
 * AppModalMessage so that apply_modal_message can route it; views with a single plain close action
 * build that message directly. Nothing here changes the state: a switch or list shows a new value
 * once the message has been applied and the view is built again.
 */
#include <fmt/format.h>

#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/app/app_modal_view.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/third_party_notices.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/update/update.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane {

// The log level as the Preferences list offers it.
struct LogLevelOption {
    // A type of its own gives the level a formatter and an equality test for the pick list without
    // adding either to the configuration's enum.
    config::LogLevel level = config::LogLevel::Default;
    friend bool operator==(LogLevelOption, LogLevelOption) = default;
};

}  // namespace quorvane

// The specialization has to stand in fmt's namespace and before its first use, which is why
// quorvane is closed and reopened around it. Inheriting from the string_view formatter brings its
// parsing of format specifications along.
template <>
struct fmt::formatter<quorvane::LogLevelOption> : fmt::formatter<std::string_view> {
    auto format(quorvane::LogLevelOption option, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(quorvane::log_level_label(option.level),
                                                        ctx);
    }
};

namespace quorvane {
namespace {

using namespace ui::widget;
using dsp_device::session::DeviceId;
using modal::body_text;
using modal::dialog_button;
using modal::dialog_card;
using modal::DialogButtonStyle;
using modal::ModalHeader;
using modal::short_button;

// Wraps a finished message in a factory. The factory can be copied, so a view can give one to both
// the header's close and a button.
template <class M>
MessageFactory send(M message) {
    return factory_of(std::move(message));
}

ui::Font semibold() {
    return ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
}

// The row adds no space between label and control. A control reaches the right edge by filling the
// remaining width and aligning itself to the end, as the switches and the log-level list do.
ui::Element labelled_row(std::string label, ui::Element control) {
    return row(elements(text(std::move(label)), std::move(control)))
        .align_items(ui::Alignment::Center)
        .width(ui::Length::fill());
}

// The switch's look: the off track is outlined so that it shows on the dialog's dark card.
ui::widget::TogglerStyle switch_style(const ui::Theme& theme, ui::widget::ToggleStatus status,
                                      bool on) {
    using ui::widget::ToggleStatus;
    const auto& p = theme.extended_palette();
    ui::widget::TogglerStyle s;
    // The on state sets no outline, since its primary colour stands out by itself; hovering
    // changes only the track colour in both states.
    if (on) {
        s.background =
            status == ToggleStatus::Hovered ? p.primary.strong.color : p.primary.base.color;
        s.foreground = p.primary.base.text;
    } else {
        s.background =
            status == ToggleStatus::Hovered ? p.background.neutral.color : p.background.weak.color;
        s.background_border_width = 1.0f;
        s.background_border_color = p.background.strongest.color;
        s.foreground = p.background.base.text;
    }
    // Runs last so that it halves the opacity of whichever colours were chosen above, on or off.
    if (status == ToggleStatus::Disabled) {
        s.background = s.background.scale_alpha(0.5f);
        s.foreground = s.foreground.scale_alpha(0.5f);
        s.background_border_color = s.background_border_color.scale_alpha(0.5f);
    }
    return s;
}

// The values come from the configuration and not from a draft in the dialog, so each change takes
// effect at once and Close has nothing to confirm or undo.
ui::Element preferences_view(const config::App& app) {
    using P = PreferencesMessage;
    // make turns the new switch position into one particular preference message, which lets both
    // switches share this code while each reports its own setting.
    const auto switch_for = [](bool on, auto make) {
        // The switch's wrapper takes the row's remaining width and puts the switch at its end,
        // in line with the log-level list.
        return container(
                   toggler("", on)
                       .size(16)
                       .toggler_style(switch_style)
                       .on_toggle([make](bool value) { return ui::Message::make(P{make(value)}); }))
            .width(ui::Length::fill())
            .align_x(ui::Alignment::End);
    };
    std::vector<LogLevelOption> levels;
    // Walks the enum by number from 0 up to and including Error. The levels must therefore be
    // numbered without gaps and Error must stay the highest; a level numbered above it would be
    // missing from the list.
    for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(config::LogLevel::Error); ++i) {
        levels.push_back({static_cast<config::LogLevel>(i)});
    }
    // The selected entry is found by the equality of LogLevelOption, so the current level has to
    // be among the levels collected above for the list to mark it.
    auto list = gui_widget::pick_list::PickList<LogLevelOption>(
                    std::move(levels), LogLevelOption{app.log_level},
                    [](const LogLevelOption& o) { return std::string(log_level_label(o.level)); },
                    [](LogLevelOption o) { return P{P::LogLevel{o.level}}; })
                    .width(ui::Length::fixed(100));
    Flex rows =
        column(
            elements(
                labelled_row("Check for updates on startup:",
                             switch_for(app.check_for_updates_on_startup,
                                        [](bool v) { return P::CheckForUpdatesOnStartup{v}; })),
                labelled_row("Show safety message on startup:",
                             switch_for(app.show_safety_message_on_startup,
                                        [](bool v) { return P::ShowSafetyMessageOnStartup{v}; })),
                labelled_row("Log level:", gui_widget::pick_list::WrappedPickList(std::move(list))
                                               .width(ui::Length::fill())
                                               .align_x(ui::Alignment::End))))
            .spacing(18)
            .width(ui::Length::fill());
    return dialog_card(400, 24, ui::Alignment::Start,
                       ModalHeader{"Application Preferences", send(P{P::Close{}}), std::nullopt},
                       elements(std::move(rows)));
}

// The text is one rich text whose line breaks are part of the spans: one break ends a heading, two
// leave a blank line before the next heading. The last span has none, so no gap is added above the
// controls.
ui::Element safety_message_view(bool always_show) {
    const auto span = [](std::string content, bool heading) {
        // A heading overrides just the font; an ordinary span leaves it empty and takes the font
        // of the surrounding text.
        return ui::text::Span{std::move(content),
                              std::nullopt,
                              heading ? std::optional<ui::Font>(semibold()) : std::nullopt,
                              std::nullopt,
                              false,
                              false};
    };
    std::vector<ui::text::Span> spans = {
        span("Tweeter Protection\n", true),
        span("Always use an in-line capacitor to protect your tweeter from potential damage. "
             "High-frequency drivers are particularly vulnerable to damage from power transients "
             "and misrouted audio signals when connected directly to power amplifiers.\n\n",
             false),
        span("Power Sequencing\n", true),
        span("Always follow the correct startup and shutdown procedure to prevent equipment "
             "damage.\n\n",
             false),
        span("Startup Sequence\n", true),
        span("1. Turn on your DSP device and source components first\n2. Turn on power "
             "amplifiers last\n\n",
             false),
        span("Shutdown Sequence\n", true),
        span("1. Turn off power amplifiers first\n2. Turn off your DSP device and source "
             "components last",
             false),
    };
    auto understood = button(text("I Understand"))
                          .padding(ui::Padding::symmetric(5, 10))
                          .style(button_style::primary)
                          .on_press(SafetyAnswer{SafetyAnswer::Understood{}});
    // Ticking the box sends its own answer and does not close the dialog, so the user still has to
    // press "I Understand".
    auto always =
        checkbox("Always show on startup", always_show).size(16).spacing(8).on_toggle([](bool on) {
            return ui::Message::make(SafetyAnswer{SafetyAnswer::AlwaysShowOnStartup{on}});
        });
    Flex controls = column(elements(Space(ui::Length::shrink(), ui::Length::fixed(5)),
                                    row(elements(std::move(understood),
                                                 Space(ui::Length::fill(), ui::Length::shrink()),
                                                 std::move(always)))
                                        .align_items(ui::Alignment::Center)
                                        .width(ui::Length::fill())))
                        .width(ui::Length::fill());
    // The header receives no close factory, which leaves "I Understand" as the control in this
    // card that dismisses it.
    return dialog_card(
        modal::wide_card, 16, ui::Alignment::Start, ModalHeader{"Caution", nullptr, std::nullopt},
        elements(rich_text(std::move(spans)).width(ui::Length::fill()), std::move(controls)));
}

// Two buttons of a notice, 64 apart.
ui::Element notice_pair(ui::Element first, ui::Element second) {
    return row(elements(std::move(first), std::move(second))).spacing(64);
}

// Without a close factory in the header, the card asks for one of its two answers. Cancel has the
// primary style and Exit the danger style, because Exit gives up the changes.
ui::Element unsaved_changes_view(std::span<const DeviceId> units) {
    using A = UnsavedChangesAnswer;
    return dialog_card(
        400, 24, ui::Alignment::Center, ModalHeader{"Unsaved Changes", nullptr, std::nullopt},
        elements(
            body_text(unsaved_changes_text(units)),
            notice_pair(
                dialog_button("Cancel", short_button, DialogButtonStyle::Primary, send(A::Cancel)),
                dialog_button("Exit", short_button, DialogButtonStyle::Danger, send(A::Exit)))));
}

// Built like the Unsaved Changes prompt, but about a single demo unit: Close gives up that unit's
// changes and leaves the program running.
ui::Element demo_modified_view(dsp_protocol::DeviceModel model) {
    using A = DemoModifiedAnswer;
    return dialog_card(
        400, 24, ui::Alignment::Center, ModalHeader{"Device Modified", nullptr, std::nullopt},
        elements(
            body_text(fmt::format("This demo {} has been modified.\n\nAre you sure wish to "
                                  "close it?",
                                  dsp_protocol::to_string(model))),
            notice_pair(
                dialog_button("Cancel", short_button, DialogButtonStyle::Primary, send(A::Cancel)),
                dialog_button("Close", short_button, DialogButtonStyle::Danger, send(A::Close)))));
}

// The text is whole as the device bookkeeping wrote it: one sentence per kind of failure, the
// unit's name in it.
ui::Element connection_problem_view(const std::string& text) {
    // Built as an AppModalMessage from the start, so app_modal_view shows this card without
    // mapped. The header's close and OK share the factory and do the same.
    const MessageFactory close = send(AppModalMessage{AppModalMessage::ConnectionProblem{}});
    return dialog_card(
        400, 24, ui::Alignment::Center, ModalHeader{"Connection Problem", close, std::nullopt},
        elements(body_text(text),
                 dialog_button("OK", short_button, DialogButtonStyle::Primary, close)));
}

ui::Element graphics_problem_view(const ui::SystemInformation& info,
                                  std::vector<ConnectedDevice> devices) {
    using G = GraphicsProblemMessage;
    const MessageFactory close = send(G{G::Close{}});
    // The factory keeps its own copies of the system information and the device list, because it
    // can run after this call has returned. The report is built when it runs, by the same function
    // that the About dialog uses for its copy.
    MessageFactory copy = [info, devices = std::move(devices)] {
        return ui::Message::make(G{G::CopyDetails{system_information_text(info, devices)}});
    };
    return dialog_card(
        400, 24, ui::Alignment::Center, ModalHeader{"Graphics driver problem", close, std::nullopt},
        elements(
            body_text(fmt::format(
                "Quorvane could not use this computer's graphics driver, so it is running in a "
                "slower compatibility mode. Everything works, but charts may feel less smooth. "
                "Updating your graphics driver usually fixes this, and Quorvane will try again "
                "by itself after a driver or app update.\n\nPlease tell us so we can look into "
                "it: Copy Details puts everything we need on the clipboard, to send to {}.",
                build_settings::support_address)),
            row(elements(dialog_button("Copy Details", std::nullopt, DialogButtonStyle::Primary,
                                       std::move(copy)),
                         dialog_button("OK", short_button, DialogButtonStyle::Primary, close)))
                .spacing(24)));
}

// Serves two dialogs: UpdateInProgress always passes false, AwaitingReconnect passes its flag. The
// card can be closed only when the flag is true, and awaiting_reconnect_message tests the same
// flag before it closes the dialog, so the two conditions must be changed together.
ui::Element update_in_progress_view(bool not_reconnected) {
    return dialog_card(
        modal::narrow_card, 24, ui::Alignment::Start,
        ModalHeader{
            "Update In Progress",
            not_reconnected ? send(AppModalMessage{AppModalMessage::AwaitingReconnect{}}) : nullptr,
            std::nullopt},
        elements(body_text(not_reconnected
                               ? "The device has not reconnected. Keep it powered and check its "
                                 "USB cable. If it still does not appear, contact support."
                               : "An update is in progress on this device. Keep it powered.")));
}

// From must be the message type the inner view sends; wrap_message puts such a message into the
// matching AppModalMessage alternative. The element is consumed, and the result sends
// AppModalMessage like the views that need no wrapping.
template <class From, class F>
ui::Element mapped(ui::Element element, F wrap_message) {
    return std::move(element).map<From>(
        [wrap_message](From m) { return AppModalMessage{wrap_message(std::move(m))}; });
}

}  // namespace

std::string_view log_level_label(config::LogLevel level) {
    // There is no default label, so compilers that check enum switches can report a newly added
    // level. Default leaves the switch and shares the final return with values outside the enum.
    // The results are string literals, so the returned views never dangle.
    switch (level) {
        case config::LogLevel::Trace:
            return "Trace";
        case config::LogLevel::Debug:
            return "Debug";
        case config::LogLevel::Info:
            return "Info";
        case config::LogLevel::Warn:
            return "Warn";
        case config::LogLevel::Error:
            return "Error";
        case config::LogLevel::Default:
            break;
    }
    return "Default";
}

// Names the units in the order given, with commas and a final "and". Two demo units A and B give
// "Your demo A and demo B have modifications."; a physical A with a demo B gives "You have unsaved
// changes for your A and demo B." An id that is not a demo must be Physical, or std::get throws.
std::string unsaved_changes_text(std::span<const DeviceId> units) {
    std::vector<std::string> labels;
    // Holds until the first physical unit is met; a single one is enough to switch the whole
    // sentence to the "unsaved changes" wording.
    bool all_demo = true;
    for (const DeviceId& id : units) {
        if (const auto* demo = std::get_if<DeviceId::Demo>(&id.value)) {
            labels.push_back(fmt::format("demo {}", dsp_protocol::to_string(demo->model)));
        } else {
            all_demo = false;
            labels.emplace_back(
                dsp_protocol::to_string(std::get<DeviceId::Physical>(id.value).model));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) {
            // Only the last label is preceded by "and": three labels A, B, C become "A, B and C",
            // and two become "A and B".
            joined += i + 1 == labels.size() ? " and " : ", ";
        }
        joined += labels[i];
    }
    const std::string sentence =
        all_demo
            ? fmt::format("Your {} {} modifications.", joined, units.size() == 1 ? "has" : "have")
            : fmt::format("You have unsaved changes for your {}.", joined);
    return sentence + "\n\nAre you sure you wish to exit Quorvane?";
}

// Each branch must return an element that sends AppModalMessage, either through mapped or because
// the view builds that type itself. The visitor has no catch-all, so a new dialog alternative
// fails to compile until it gets a branch here.
ui::Element app_modal_view(const AppModal& modal, const AppState& state) {
    using M = AppModalMessage;
    return std::visit(
        Overloaded{
            [&](const AppModal::Preferences&) {
                return mapped<PreferencesMessage>(preferences_view(state.config.app),
                                                  [](auto m) { return M::Preferences{m}; });
            },
            [&](const AppModal::About& about) {
                // The device list is gathered anew at each build, so a unit that connects or
                // leaves while the dialog is open changes the tabs. The main window's selection
                // serves as the fallback when no listed device is chosen in the dialog.
                return mapped<AboutDialogMessage>(
                    about_view(about.dialog, connected_device_list(state), state.selected_device),
                    [](auto m) { return M::About{std::move(m)}; });
            },
            [&](const AppModal::ThirdPartyLicenses&) {
                return modal::third_party_licenses_view(send(M{M::ThirdPartyLicenses{}}));
            },
            [&](const AppModal::SafetyMessage&) {
                // The checkbox starts from the saved preference, the same one the Preferences
                // dialog switches.
                return mapped<SafetyAnswer>(
                    safety_message_view(state.config.app.show_safety_message_on_startup),
                    [](auto m) { return M::SafetyMessage{m}; });
            },
            [&](const AppModal::Update& update) {
                return mapped<update::UpdateDialogMessage>(
                    update::update_view(update.dialog),
                    [](auto m) { return M::Update{std::move(m)}; });
            },
            [&](const AppModal::DemoModified& demo) {
                return mapped<DemoModifiedAnswer>(demo_modified_view(demo.model),
                                                  [](auto m) { return M::DemoModified{m}; });
            },
            [&](const AppModal::UnsavedChanges& unsaved) {
                return mapped<UnsavedChangesAnswer>(unsaved_changes_view(unsaved.units),
                                                    [](auto m) { return M::UnsavedChanges{m}; });
            },
            [&](const AppModal::ConnectionProblem& problem) {
                return connection_problem_view(problem.text);
            },
            [&](const AppModal::GraphicsProblem& problem) {
                // The system information is the copy stored in the dialog when it was created,
                // while the devices are those connected at this build.
                return mapped<GraphicsProblemMessage>(
                    graphics_problem_view(problem.details, connected_device_list(state)),
                    [](auto m) { return M::GraphicsProblem{std::move(m)}; });
            },
            [&](const AppModal::UpdateInProgress&) { return update_in_progress_view(false); },
            [&](const AppModal::AwaitingReconnect& awaiting) {
                return update_in_progress_view(awaiting.not_reconnected);
            }},
        modal.value);
}

}  // namespace quorvane
