/*
 * Writes text to the standard clipboard and answers with a ClipboardWritten message, which holds
 * the label on success and the error text on failure.
 */
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/clipboard.hpp>
#include <quorvane/build_settings.hpp>

namespace quorvane {

std::string support_address_label() {
    return "\"" + std::string(build_settings::support_address) + "\"";
}

// The callback owns the label, so it stays valid however late the write reports.
ui::Task clipboard_copy(std::string text, std::string label) {
    return ui::clipboard::write(
        ui::clipboard::Kind::Standard, std::move(text),
        [label = std::move(label)](std::optional<std::string> error) {
            if (error) {
                return wrap({Message::ClipboardWritten{tl::unexpected(std::move(*error))}});
            }
            return wrap({Message::ClipboardWritten{label}});
        });
}

}  // namespace quorvane
