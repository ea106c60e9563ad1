// The firmware capability table: which requests and reply forms each model's firmware has.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol {

// One row of the table. Flag order is the table's.
struct CapabilityRow {
    std::optional<std::uint64_t> output_fir_tap_limit;
    FwVersion version;
    std::uint8_t settings_len = 0;     // settings reply length: 7, 10 or 11
    std::uint8_t calibration_len = 0;  // calibration record length: 68 or 100
    bool mode_query = false;
    bool telemetry_poll = false;
    bool full_dump = false;
    bool mute_control = false;
    bool settings_restore = false;
    bool settings_a = false;  // settings_a, _b and _c are always set and tested together
    bool settings_b = false;
    bool settings_c = false;
    bool two_part_upgrade = false;
    bool restarts_after_upgrade = false;
    bool signal_generator = false;
    bool connect_summary = false;
    bool restart = false;
    bool calibration_mode = false;
    bool legacy_calibration_block = false;
    bool reserved_16 = false;  // set only in the four-output row; nothing reads it
    bool reserved_17 = false;  // never set; nothing reads it
    bool overview_mode = false;
    bool upgrade_status = false;
    bool volume_with_mute = false;
    bool siggen_extended = false;
    bool profile_v2 = false;

    friend constexpr bool operator==(const CapabilityRow&, const CapabilityRow&) = default;
};

// What a unit's firmware supports, looked up once at open.
struct FirmwareCapabilities {
    std::optional<std::uint64_t> output_fir_tap_limit;
    FwVersion version;  // the unit's own version, not the row's
    DeviceModel model = DeviceModel::Ostrel;
    std::uint8_t settings_len = 0;
    std::uint8_t calibration_len = 0;
    bool mode_query = false;
    bool telemetry_poll = false;
    bool full_dump = false;
    bool mute_control = false;
    bool settings_restore = false;
    bool settings_a = false;
    bool settings_b = false;
    bool settings_c = false;
    bool two_part_upgrade = false;
    bool restarts_after_upgrade = false;
    bool signal_generator = false;
    bool connect_summary = false;
    bool restart = false;
    bool calibration_mode = false;
    bool legacy_calibration_block = false;
    bool reserved_16 = false;
    bool reserved_17 = false;
    bool overview_mode = false;
    bool upgrade_status = false;
    bool volume_with_mute = false;
    bool siggen_extended = false;
    bool profile_v2 = false;
    bool combined_upgrade = false;  // completed at open from the connect summary
    bool rebase = false;            // completed at open from the connect summary

    friend constexpr bool operator==(const FirmwareCapabilities&,
                                     const FirmwareCapabilities&) = default;
};

// The model's rows, newest first.
std::span<const CapabilityRow> capability_rows(DeviceModel model);

// The first row not newer than the version, else the oldest row; `version` and `model` are the
// unit's, `combined_upgrade` and `rebase` false.
FirmwareCapabilities capability_row(DeviceModel model, std::uint8_t major, std::uint8_t minor);
FirmwareCapabilities capability_row(DeviceModel model, FwVersion version);

// The upgrade flags completed from the connect summary's tail: with `upgrade_status` set in the
// row or bit 0 in the flag word, bits 1 and 2 add the combined path and the rebase; otherwise
// (also without a tail) all three are false.
FirmwareCapabilities complete_upgrade_flags(FirmwareCapabilities capabilities,
                                            const std::optional<SummaryTail>& tail);

}  // namespace dsp_protocol
