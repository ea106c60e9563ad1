// The information rows of the recovery-mode screen: what is known of the unit, worded for the
// user. Pure: state in, texts out, derived again on every redraw.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>

namespace quorvane::screen::recovery_mode {

struct InfoRow {
    std::string_view label;
    std::string value;
    bool danger = false;  // drawn in the theme's danger colour
    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};

// Model, serial number, encoder version and DSP feedback.
[[nodiscard]] std::vector<InfoRow> hardware_rows(const RecoveryMode& state);

// "v1.10".
[[nodiscard]] std::string firmware_version_text(dsp_protocol::FwVersion version);

// Active bootstream, boot metadata page state and the two bootstreams; the telemetry window's
// board page shows the same rows.
[[nodiscard]] std::vector<InfoRow> adsp_boot_rows(const dsp_protocol::BootMetadata& boot);

// The Settings card: a note, rows, or both.
struct SettingsCard {
    std::optional<std::string_view> note;
    std::vector<InfoRow> rows;
};
[[nodiscard]] SettingsCard settings_card(const RecoveryMode& state);

// "Profile 1:" to "Profile 4:" with the state of each slot.
[[nodiscard]] std::vector<InfoRow> profile_rows(const RecoveryMode& state);

// "a", "a and b", "a, b and c".
[[nodiscard]] std::string join_with_and(std::span<const std::string> items);

// "Profile 3".
[[nodiscard]] std::string profile_text(ProfileId slot);
[[nodiscard]] std::string profile_text(std::uint8_t slot);

// The names of setting values as the recovery screen and the factory-reset dialog show them;
// none for a value outside the named ones.
[[nodiscard]] std::optional<std::string_view> brightness_name(std::uint8_t raw);
[[nodiscard]] std::optional<std::string_view> timeout_name(std::uint8_t raw);
[[nodiscard]] std::optional<std::string_view> fs_voltage_name(std::uint8_t raw);
[[nodiscard]] std::optional<std::string_view> audio_source_name(std::uint8_t raw);
[[nodiscard]] std::optional<std::string_view> volume_mode_name(std::uint8_t raw);
// "-6.0dB" for 12 (steps of 0.5 dB of attenuation).
[[nodiscard]] std::string master_volume_text(std::uint8_t raw);
// "Invalid (7)".
[[nodiscard]] std::string invalid_text(std::uint8_t raw);

// Whether slot n is written in the flash image (marker 0, version byte 0 or 1, a header byte
// that is not zero).
[[nodiscard]] bool slot_present(std::span<const std::uint8_t> flash, ProfileId slot);

}  // namespace quorvane::screen::recovery_mode
