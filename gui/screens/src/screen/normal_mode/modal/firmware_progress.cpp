/*
 * Builds the card that reports a firmware notice, such as a pending restart, an install result or
 * an update that did not finish. notice_of turns a notice kind and two booleans into plain data,
 * and firmware_progress_view lays that data out and then adds the buttons that suit the kind. Text
 * and buttons are chosen by two separate switches over the same kind, so a body that tells the
 * user to retry needs a matching case in the second one. No state is kept here; presses leave as
 * FirmwareProgressMessage values.
 */
#include <optional>
#include <string>
#include <vector>

#include <quorvane/modal/modal_card.hpp>
#include <quorvane/screen/normal_mode/modal/firmware_progress.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;

using Kind = screen::modal::ResetRequired::Kind;
using Message = FirmwareProgressMessage;

// The fixed label width gives Cancel and Retry the same size although their texts differ, so they
// match when they stand side by side.
ui::Element labelled_button(std::string_view label, Message message) {
    return button(text(std::string(label)).width(ui::Length::fixed(67)).center())
        .padding(ui::Padding{5, 10, 5, 10})
        .style(button_style::primary)
        .on_press(message);
}

ui::Element centred(ui::Element content) {
    return container(std::move(content)).width(ui::Length::fill()).align_x(ui::Alignment::Center);
}

// Without a title no header is built, so close has an effect only when title is set. Both texts
// are views that own nothing: notice_of fills them from string literals, and a view of a temporary
// string would dangle once the function returned.
struct Notice {
    float width = 350;
    std::optional<std::string_view> title;
    bool close = false;
    std::string_view body;
};

// The meaning of flag depends on the kind. For Installed it selects the text that asks for a power
// cycle, for RebaseInterrupted it means a retry can be offered, and the other kinds ignore it.
// recovery matters to RestartPending and RebaseInterrupted alone.
Notice notice_of(Kind kind, bool flag, bool recovery) {
    switch (kind) {
        case Kind::RestartPending:
            return {350,
                    recovery ? std::optional<std::string_view>("Restart Required") : std::nullopt,
                    recovery,
                    "Your device is pending a restart following a firmware upgrade.\n\nPlease turn "
                    "your device off and then on again for the process to complete."};
        case Kind::Installed:
            return {350, std::nullopt, false,
                    flag ? "Firmware installed. Please turn your device off and then on again, and "
                           "keep it connected to Quorvane to finish the upgrade."
                         : "Firmware installed. Your device is restarting itself and will "
                           "reconnect in a moment to finish the upgrade. Keep it connected."};
        case Kind::UpgradeFailed:
            return {350, std::nullopt, false,
                    "There was an error whilst upgrading the firmware.\n\nDo not turn your DSP off "
                    "- it is still running its previous firmware. Retry the upgrade from "
                    "Quorvane."};
        case Kind::UpgradeInterrupted:
            return {350, "Upgrade Interrupted", false,
                    "The last upgrade was interrupted. Retry now. Do not turn the device off."};
        case Kind::RebaseInterrupted:
            // Without the image nothing here can finish it; on the recovery screen, whose dialog
            // covers everything, the close button is the way back to Export and the menu.
            return {350, "Update Not Finished", recovery && !flag,
                    flag ? "The last update did not finish. Retry now. Do not turn the device off."
                         : "This version of Quorvane cannot finish it. Update Quorvane, then "
                           "reconnect the device."};
        case Kind::FinishFailed:
            return {400, "Update Not Finished", false,
                    "The update could not be finished. The device is running normally. Retry now, "
                    "or leave it and Quorvane will finish it next time the device connects. Do "
                    "not turn the device off."};
        case Kind::UpgradeNeeded:
            return {350, "Firmware Upgrade Needed", false,
                    "The last update did not finish, and the firmware needs installing again "
                    "first. Retry the upgrade now. Do not turn the device off."};
        case Kind::UpdateInProgress:
            return {350, "Update In Progress", false,
                    "An update is in progress on this device. Keep it powered."};
    }
    // Reached only by a value outside the cases above; it yields an untitled card with an empty
    // body.
    return {350, std::nullopt, false, ""};
}

}  // namespace

ui::Element retry_button() {
    return centred(labelled_button("Retry", Message::RetryUpgrade));
}

ui::Element firmware_progress_view(Kind kind, bool flag, bool recovery) {
    const Notice notice = notice_of(kind, flag, recovery);
    // An untitled notice starts from a bare column with the same spacing, so the body and buttons
    // below can be pushed the same way in both cases.
    Flex card =
        notice.title
            ? quorvane::modal::modal_card(
                  column().spacing(24),
                  {std::string(*notice.title),
                   notice.close ? factory_of(Message::Close) : MessageFactory{}, std::nullopt})
            : column().spacing(24);
    card.push(text(std::string(notice.body)));
    switch (kind) {
        case Kind::UpgradeFailed:
        case Kind::UpgradeInterrupted:
        case Kind::UpgradeNeeded:
            card.push(retry_button());
            break;
        // Uses the same flag test as notice_of, so the button appears exactly when the text says
        // to retry. It sends RetryFinish, not the RetryUpgrade that retry_button sends. With flag
        // false and recovery true the card has a header close button and no Retry.
        case Kind::RebaseInterrupted:
            if (flag) {
                card.push(centred(labelled_button("Retry", Message::RetryFinish)));
            }
            break;
        case Kind::FinishFailed:
            card.push(row(elements(labelled_button("Cancel", Message::Cancel),
                                   labelled_button("Retry", Message::RetryFinish)))
                          .spacing(64));
            break;
        // The remaining kinds ask for a power cycle or for patience, so nothing goes under their
        // text.
        default:
            break;
    }
    return quorvane::modal::modal_frame(std::move(card), notice.width);
}

}  // namespace quorvane::screen::normal_mode::modal
