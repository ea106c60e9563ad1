#pragma once

#include <string>
#include <string_view>

#include <ui/task.hpp>

// The clipboard copies and the labels their confirmations name.
namespace quorvane {

inline constexpr std::string_view about_copy_label = "\"About\" text";
inline constexpr std::string_view graphics_copy_label = "Graphics details";
inline constexpr std::string_view upgrade_command_copy_label = "Upgrade command";

// The support address in double quotes.
std::string support_address_label();

// Writes the text to the standard clipboard; the result comes back as
// `Message::ClipboardWritten` with the label or the clipboard's error.
ui::Task clipboard_copy(std::string text, std::string label);

}  // namespace quorvane
