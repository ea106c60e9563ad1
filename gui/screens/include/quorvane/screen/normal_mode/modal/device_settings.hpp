// The Device Settings dialog of a normal-mode unit: display brightness and timeout, overview
// layout, full-scale voltage and the volume mode (chosen, then applied).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::normal_mode::modal {

enum class VolumeMode : std::uint8_t { Dynamic = 0, Fixed = 1 };
enum class OverviewMode : std::uint8_t { Combined = 0, VolumeOnly = 1 };
// A full-scale voltage code, 0..10.
struct TargetFsVoltage {
    std::uint8_t code = 10;
    friend constexpr bool operator==(TargetFsVoltage, TargetFsVoltage) = default;
};

// `pending` is the volume mode chosen in the dialog and not yet applied.
[[nodiscard]] ui::Element device_settings_view(VolumeMode pending,
                                               const DisplayedSettings& settings);

// A label with a "?" badge whose tooltip shows `description`.
[[nodiscard]] ui::Element labelled_help_row(std::string_view label, ui::Element description);

// "Min", "2" .. "5", "Max" by raw code 0, 3 .. 15.
[[nodiscard]] std::string_view display_brightness_label(std::uint8_t raw);
// "30s", "60s", "120s", "Never" by raw code 1, 2, 3, 0.
[[nodiscard]] std::string_view display_timeout_label(std::uint8_t raw);
[[nodiscard]] std::string_view target_fs_voltage_label(TargetFsVoltage voltage);
[[nodiscard]] std::string_view volume_mode_label(VolumeMode mode);
[[nodiscard]] std::string_view overview_mode_label(OverviewMode mode);

// Slider positions and raw codes: brightness position × 3; timeout positions 0..3 are the codes
// 1, 2, 3, 0. A position outside the slider stops the process.
[[nodiscard]] std::uint8_t brightness_position(std::uint8_t raw);
[[nodiscard]] std::uint8_t brightness_raw(std::uint8_t position);
[[nodiscard]] std::uint8_t timeout_position(std::uint8_t raw);
[[nodiscard]] std::uint8_t timeout_raw(std::uint8_t position);

// The brightness slider's change: position 0..5 gives the brightness message with 3 × position.
[[nodiscard]] DeviceSettingsMessage select_display_brightness(std::uint8_t position);

}  // namespace quorvane::screen::normal_mode::modal

template <>
struct fmt::formatter<quorvane::screen::normal_mode::modal::VolumeMode>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::normal_mode::modal::VolumeMode v,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::normal_mode::modal::volume_mode_label(v), ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::normal_mode::modal::OverviewMode>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::normal_mode::modal::OverviewMode v,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::normal_mode::modal::overview_mode_label(v), ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::normal_mode::modal::TargetFsVoltage>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::normal_mode::modal::TargetFsVoltage v,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::normal_mode::modal::target_fs_voltage_label(v), ctx);
    }
};
