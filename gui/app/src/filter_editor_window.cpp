/*
 * Builds the filter editor window's view from the app state, layer by layer. The innermost layer
 * is the selected device's editor page, or an empty container when no device is selected. If the
 * unapplied-changes prompt is open, it is laid over that content, and the toast stack then wraps
 * the result. The prompt changes no state itself: its two buttons only emit an answer message.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include <gui_widget/toast.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/filter_editor_window.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/app/toast_stack.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "window_parts.hpp"

namespace quorvane {

namespace {

using namespace ui::widget;
using ui::Length;
using ui::Padding;

// The size, in interface units, the filter editor's layout is made for.
constexpr ui::Size filter_editor_content_minimum{1024, 768};

ui::Element unapplied_changes_prompt() {
    auto answer = [](bool cancel) {
        // The answer travels as a number: 1 for Cancel, which keeps the window, and 0 for Close.
        return Message{Message::UnappliedChangesAnswer{static_cast<std::uint8_t>(cancel ? 1 : 0)}};
    };
    // The filling space on the left and the filling container on the right share the leftover
    // width equally, which keeps the title centred.
    ui::Element head = column(elements(
        row(elements(horizontal_space(),
                     container(text("Unapplied Changes").size(16).font(semibold()))
                         .padding(Padding{5, 0, 5, 0}),
                     container(Space(Length::shrink(), Length::shrink())).width(Length::fill())))
            .align_items(ui::Alignment::Center),
        horizontal_rule(1).style(styles::prompt_rule_style)));
    auto prompt_button = [](std::string label) {
        return button(text(std::move(label)).width(Length::fill()).center())
            .width(Length::fixed(67))
            .padding(Padding{5, 10, 5, 10});
    };
    ui::Element buttons =
        row(elements(prompt_button("Cancel").style(button_style::primary).on_press(answer(true)),
                     prompt_button("Close").style(button_style::danger).on_press(answer(false))))
            .spacing(64);
    return container(
               column(elements(std::move(head),
                               text("One or more filters currently has unapplied changes.\n\nAre "
                                    "you sure you want to close this window?"),
                               std::move(buttons)))
                   .spacing(24)
                   .align_items(ui::Alignment::Center))
        .id(Id("modal-frame"))
        .width(Length::fixed(400))
        .style(styles::modal_frame_style);
}

}  // namespace

ui::Element filter_editor_window_view(const AppState& state) {
    ui::Element content = state.selected_device
                              ? scrolled_below(filter_editor_page(state, *state.selected_device),
                                               filter_editor_content_minimum)
                              : ui::Element(container(Space(Length::shrink(), Length::shrink())));
    // This check does not depend on a selected device, so the prompt can also appear over the
    // empty container.
    if (state.unapplied_prompt_open) {
        content = with_dialog_layer(std::move(content), unapplied_changes_prompt());
    }
    std::vector<gui_widget::Toast> quiet;
    std::size_t at = 0;
    // The position is handed to every call, and the first empty answer ends the loop.
    while (auto toast = next_shown_toast(state.toasts, at)) {
        quiet.push_back(std::move(*toast));
    }
    return toast_stack_entries(std::move(content), quiet).bottom_offset(20.0f);
}

}  // namespace quorvane
