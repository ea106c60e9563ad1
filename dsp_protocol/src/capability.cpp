/*
 * Resolves a device model and firmware version to the features and block lengths the host may use.
 * Constant tables hold one row per version at which something changed, and a lookup copies the
 * matching row into a FirmwareCapabilities under the version that was asked for. The table cannot
 * settle the upgrade flags alone, so complete_upgrade_flags merges in the tail of a parsed connect
 * summary afterwards.
 */
#include <array>

#include <dsp_protocol/capability.hpp>

namespace dsp_protocol {
namespace {

// Flags 1..22 as a bit set: bit n-1 is flag n.
constexpr std::uint32_t all_flags = (1U << 22) - 1;
// Flag numbers start at 1, so flag(9) is 1 << 8 = 0x100. Passing 0 would wrap the shift count and
// is not a valid call.
constexpr std::uint32_t flag(unsigned n) {
    return 1U << (n - 1);
}

// Unpacks the bit set into named fields. The numbers given to has() fix what each flag number in
// the tables means, so renumbering one here changes the rows that use it.
constexpr CapabilityRow make_row(std::optional<std::uint64_t> tap_limit, FwVersion version,
                                 std::uint8_t settings_len, std::uint8_t calibration_len,
                                 std::uint32_t flags) {
    const auto has = [flags](unsigned n) { return (flags & flag(n)) != 0; };
    return CapabilityRow{
        .output_fir_tap_limit = tap_limit,
        .version = version,
        .settings_len = settings_len,
        .calibration_len = calibration_len,
        .mode_query = has(1),
        .telemetry_poll = has(2),
        .full_dump = has(3),
        .mute_control = has(4),
        .settings_restore = has(5),
        .settings_a = has(6),
        .settings_b = has(7),
        .settings_c = has(8),
        .two_part_upgrade = has(9),
        .restarts_after_upgrade = has(10),
        .signal_generator = has(11),
        .connect_summary = has(12),
        .restart = has(13),
        .calibration_mode = has(14),
        .legacy_calibration_block = has(15),
        .reserved_16 = has(16),
        .reserved_17 = has(17),
        .overview_mode = has(18),
        .upgrade_status = has(19),
        .volume_with_mute = has(20),
        .siggen_extended = has(21),
        .profile_v2 = has(22),
    };
}

constexpr std::optional<std::uint64_t> tap_limit_4096 = 4096;
// Upgrade status (19) stays clear here, so for these rows it can come only from the summary tail.
constexpr std::uint32_t ostrel_current = all_flags & ~(flag(16) | flag(17) | flag(19));
constexpr std::uint32_t ostrel_1_6 =
    all_flags & ~(flag(15) | flag(16) | flag(17) | flag(18) | flag(19));

// Rows must stay newest first, because the lookup stops at the first row that is not newer than
// the firmware. Versions without a row use the next older one: 1.5 gets the 1.4 row, and 1.3 gets
// the 1.1 row.
constexpr std::array<CapabilityRow, 8> ostrel_rows{
    make_row(std::nullopt, {1, 10}, 11, 100, ostrel_current),
    make_row(std::nullopt, {1, 9}, 11, 100, ostrel_current),
    make_row(std::nullopt, {1, 8}, 11, 100, ostrel_current),
    make_row(std::nullopt, {1, 7}, 11, 100, ostrel_current),
    make_row(std::nullopt, {1, 6}, 10, 100, ostrel_1_6),
    make_row(tap_limit_4096, {1, 4}, 7, 68, flag(9) | flag(22)),
    make_row(tap_limit_4096, {1, 1}, 7, 68, flag(9)),
    make_row(tap_limit_4096, {1, 0}, 7, 68, 0),
};

constexpr std::array<CapabilityRow, 1> pellow_rows{
    make_row(std::nullopt, {1, 0}, 11, 100, all_flags & ~(flag(17) | flag(19))),
};

}  // namespace

// The spans view constants with static lifetime, so callers may keep them. A model other than
// Ostrel gets the Pellow table.
std::span<const CapabilityRow> capability_rows(DeviceModel model) {
    if (model == DeviceModel::Ostrel) {
        return ostrel_rows;
    }
    return pellow_rows;
}

FirmwareCapabilities capability_row(DeviceModel model, FwVersion version) {
    const auto rows = capability_rows(model);
    // Starts at the oldest row, which therefore also serves firmware older than the whole table:
    // 0.9 gets the 1.0 row.
    const CapabilityRow* chosen = &rows.back();
    for (const auto& row : rows) {
        if (row.version <= version) {
            chosen = &row;
            break;
        }
    }
    const CapabilityRow& r = *chosen;
    // The version reported is the requested one, not the row's: 1.12 on an Ostrel takes the 1.10
    // features but still reads as 1.12.
    return FirmwareCapabilities{
        .output_fir_tap_limit = r.output_fir_tap_limit,
        .version = version,
        .model = model,
        .settings_len = r.settings_len,
        .calibration_len = r.calibration_len,
        .mode_query = r.mode_query,
        .telemetry_poll = r.telemetry_poll,
        .full_dump = r.full_dump,
        .mute_control = r.mute_control,
        .settings_restore = r.settings_restore,
        .settings_a = r.settings_a,
        .settings_b = r.settings_b,
        .settings_c = r.settings_c,
        .two_part_upgrade = r.two_part_upgrade,
        .restarts_after_upgrade = r.restarts_after_upgrade,
        .signal_generator = r.signal_generator,
        .connect_summary = r.connect_summary,
        .restart = r.restart,
        .calibration_mode = r.calibration_mode,
        .legacy_calibration_block = r.legacy_calibration_block,
        .reserved_16 = r.reserved_16,
        .reserved_17 = r.reserved_17,
        .overview_mode = r.overview_mode,
        .upgrade_status = r.upgrade_status,
        .volume_with_mute = r.volume_with_mute,
        .siggen_extended = r.siggen_extended,
        .profile_v2 = r.profile_v2,
        .combined_upgrade = false,
        .rebase = false,
    };
}

FirmwareCapabilities capability_row(DeviceModel model, std::uint8_t major, std::uint8_t minor) {
    return capability_row(model, FwVersion{major, minor});
}

FirmwareCapabilities complete_upgrade_flags(FirmwareCapabilities capabilities,
                                            const std::optional<SummaryTail>& tail) {
    const bool reports = capabilities.upgrade_status || (tail && tail->upgrade_status);
    // Without upgrade status the two dependent flags are cleared as well, so neither can be set on
    // its own.
    if (!reports) {
        capabilities.upgrade_status = false;
        capabilities.combined_upgrade = false;
        capabilities.rebase = false;
        return capabilities;
    }
    capabilities.upgrade_status = true;
    // Merging with "or" keeps a flag that was already set, and a missing tail adds nothing.
    capabilities.combined_upgrade =
        capabilities.combined_upgrade || (tail && tail->combined_upgrade);
    capabilities.rebase = capabilities.rebase || (tail && tail->rebase);
    return capabilities;
}

}  // namespace dsp_protocol
