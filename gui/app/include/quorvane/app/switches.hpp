#pragma once

#include <span>
#include <string_view>

// The process switches, read once on the main thread before the GUI runs.
namespace quorvane {

inline constexpr std::string_view no_usb_argument = "--no-usb";

// True when `QUORVANE_NO_USB` is present or any argument after the program path is exactly
// "--no-usb".
bool usb_switched_off(bool no_usb_variable_present, std::span<const std::string_view> arguments);

}  // namespace quorvane
