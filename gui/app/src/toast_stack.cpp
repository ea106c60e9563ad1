/*
 * Picks out the toasts that are not device notices and lays a toast stack over the window content,
 * turning each dismissal into an application message.
 */
#include <quorvane/app/message.hpp>
#include <quorvane/app/toast_stack.hpp>

namespace quorvane {

// The caller keeps the position in at, which moves past the toast returned. With notices 0, 1, 0
// and at 0, the calls return the first toast, then the third, then nothing.
std::optional<gui_widget::Toast> next_shown_toast(std::span<const gui_widget::Toast> toasts,
                                                  std::size_t& at) {
    while (at < toasts.size()) {
        const gui_widget::Toast& toast = toasts[at++];
        if (toast.device_notice == 0) {
            return toast;
        }
    }
    return std::nullopt;
}

gui_widget::ToastStack toast_stack_entries(ui::Element content,
                                           std::span<const gui_widget::Toast> toasts) {
    return std::move(gui_widget::ToastStack(
                         std::move(content), toasts,
                         [](gui_widget::ToastId id) { return Message{Message::DismissToast{id}}; }))
        .bottom_offset(gui_widget::ToastStack::default_bottom_offset);
}

}  // namespace quorvane
