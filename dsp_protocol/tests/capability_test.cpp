/*
 * Checks which capability row a model and firmware version get, and how the tail of a connect
 * summary completes the upgrade flags. The expected rows are written out by hand as RowFacts, with
 * the flags as a bit set built from flag numbers. flags() brings a looked-up result into the same
 * form, so one comparison covers 22 flags at once. facts() then finds the expected row for each
 * lookup case.
 */
#include <bitset>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/capability.hpp>

namespace {

using namespace dsp_protocol;

// The 22 flags of a result in table order, as a bit set (bit n-1 is flag n).
std::bitset<22> flags(const FirmwareCapabilities& c) {
    // The position in this list is what gives a flag its number, so the order must agree with the
    // numbers passed to all_except and only. two_part_upgrade stands ninth and is flag 9;
    // profile_v2 is flag 22. combined_upgrade and rebase are not in the list and are checked on
    // their own.
    const std::array<bool, 22> f{c.mode_query,
                                 c.telemetry_poll,
                                 c.full_dump,
                                 c.mute_control,
                                 c.settings_restore,
                                 c.settings_a,
                                 c.settings_b,
                                 c.settings_c,
                                 c.two_part_upgrade,
                                 c.restarts_after_upgrade,
                                 c.signal_generator,
                                 c.connect_summary,
                                 c.restart,
                                 c.calibration_mode,
                                 c.legacy_calibration_block,
                                 c.reserved_16,
                                 c.reserved_17,
                                 c.overview_mode,
                                 c.upgrade_status,
                                 c.volume_with_mute,
                                 c.siggen_extended,
                                 c.profile_v2};
    std::bitset<22> bits;
    for (std::size_t i = 0; i < f.size(); ++i) {
        bits[i] = f[i];
    }
    return bits;
}

// Takes flag numbers from 1 to 22. all_except({17, 19}) clears bits 16 and 18, which are
// reserved_17 and upgrade_status. A number outside the range would index past the bit set.
std::bitset<22> all_except(std::initializer_list<int> off) {
    std::bitset<22> bits;
    bits.set();
    for (const int n : off) {
        bits[static_cast<std::size_t>(n - 1)] = false;
    }
    return bits;
}

// The counterpart for rows with few flags, using the same numbering. An empty list gives a set
// with no flags, as the oldest Ostrel row needs.
std::bitset<22> only(std::initializer_list<int> on) {
    std::bitset<22> bits;
    for (const int n : on) {
        bits[static_cast<std::size_t>(n - 1)] = true;
    }
    return bits;
}

// Pairs a version to look up with the row expected for it; they differ where the table has no row
// of that exact version.
struct RowCase {
    DeviceModel model;
    FwVersion version;
    FwVersion row;  // the row the lookup must choose
};

// What one row must contain. An empty tap_limit means the result must have no limit either, which
// is not the same as a limit of 0.
struct RowFacts {
    FwVersion version;
    std::optional<std::uint64_t> tap_limit;
    std::uint8_t settings_len;
    std::uint8_t calibration_len;
    std::bitset<22> flags;
};

// The table as the firmware history gives it.
const std::vector<RowFacts> ostrel{
    {{1, 10}, std::nullopt, 11, 100, all_except({16, 17, 19})},
    {{1, 9}, std::nullopt, 11, 100, all_except({16, 17, 19})},
    {{1, 8}, std::nullopt, 11, 100, all_except({16, 17, 19})},
    {{1, 7}, std::nullopt, 11, 100, all_except({16, 17, 19})},
    {{1, 6}, std::nullopt, 10, 100, all_except({15, 16, 17, 18, 19})},
    {{1, 4}, 4096, 7, 68, only({9, 22})},
    {{1, 1}, 4096, 7, 68, only({9})},
    {{1, 0}, 4096, 7, 68, only({})},
};
// The only row for this model. Unlike the Ostrel rows, it has flag 16 set.
const RowFacts pellow{{1, 0}, std::nullopt, 11, 100, all_except({17, 19})};

// Needs an exact row version for Ostrel and ignores it for Pellow, which has one row. Throwing
// makes a case that names a row not listed here fail, where a fallback could hide the mistake. The
// returned reference stays valid because the rows live at namespace scope.
const RowFacts& facts(DeviceModel model, FwVersion row) {
    if (model == DeviceModel::Pellow) {
        return pellow;
    }
    for (const auto& r : ostrel) {
        if (r.version == row) {
            return r;
        }
    }
    throw std::logic_error("no such row");
}

TEST(CapabilityTable, RowsAreNewestFirst) {
    const auto rows = capability_rows(DeviceModel::Ostrel);
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(rows.size(), 8U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].version, ostrel[i].version);
    }
    ASSERT_EQ(capability_rows(DeviceModel::Pellow).size(), 1U);
}

TEST(CapabilityTable, ChoosesTheNewestRowNotNewerThanTheVersionElseTheOldest) {
    // Covers exact hits, the gaps and both ends. 1.5 falls back to 1.4, and 1.3 and 1.2 to 1.1.
    // Versions above 1.10 get the 1.10 row, while 0.9 and 0.0, which are older than all rows, get
    // the oldest one, 1.0.
    const std::vector<RowCase> cases{
        {DeviceModel::Ostrel, {1, 10}, {1, 10}}, {DeviceModel::Ostrel, {1, 12}, {1, 10}},
        {DeviceModel::Ostrel, {2, 0}, {1, 10}},  {DeviceModel::Ostrel, {255, 255}, {1, 10}},
        {DeviceModel::Ostrel, {1, 9}, {1, 9}},   {DeviceModel::Ostrel, {1, 8}, {1, 8}},
        {DeviceModel::Ostrel, {1, 7}, {1, 7}},   {DeviceModel::Ostrel, {1, 6}, {1, 6}},
        {DeviceModel::Ostrel, {1, 5}, {1, 4}},   {DeviceModel::Ostrel, {1, 4}, {1, 4}},
        {DeviceModel::Ostrel, {1, 3}, {1, 1}},   {DeviceModel::Ostrel, {1, 2}, {1, 1}},
        {DeviceModel::Ostrel, {1, 1}, {1, 1}},   {DeviceModel::Ostrel, {1, 0}, {1, 0}},
        {DeviceModel::Ostrel, {0, 9}, {1, 0}},   {DeviceModel::Ostrel, {0, 0}, {1, 0}},
        {DeviceModel::Pellow, {1, 0}, {1, 0}},   {DeviceModel::Pellow, {2, 3}, {1, 0}},
        {DeviceModel::Pellow, {0, 1}, {1, 0}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(to_string(c.model)) + " " + to_string(c.version);
        const auto caps = capability_row(c.model, c.version.major, c.version.minor);
        const RowFacts& expected = facts(c.model, c.row);
        EXPECT_EQ(caps.version, c.version) << what;  // the unit's version, not the row's
        EXPECT_EQ(caps.model, c.model) << what;
        EXPECT_EQ(caps.output_fir_tap_limit, expected.tap_limit) << what;
        EXPECT_EQ(caps.settings_len, expected.settings_len) << what;
        EXPECT_EQ(caps.calibration_len, expected.calibration_len) << what;
        EXPECT_EQ(flags(caps), expected.flags) << what;
        // These two come from the summary tail, so a plain lookup must leave them off.
        EXPECT_FALSE(caps.combined_upgrade) << what;
        EXPECT_FALSE(caps.rebase) << what;
        // The overload that takes an FwVersion has to agree with the one that takes major and
        // minor separately.
        EXPECT_EQ(capability_row(c.model, c.version), caps) << what;
    }
}

TEST(CapabilityTable, Ostrel15GetsThe14Row) {
    // 1.5 has no row of its own and must not get the 1.6 one, which has settings_len 10 and no tap
    // limit.
    const auto caps = capability_row(DeviceModel::Ostrel, 1, 5);
    EXPECT_EQ(caps.version, (FwVersion{1, 5}));
    EXPECT_EQ(caps.settings_len, 7);
    EXPECT_EQ(caps.output_fir_tap_limit, 4096U);
    EXPECT_EQ(flags(caps), only({9, 22}));
}

TEST(CapabilityTable, UpgradeFlagsAreCompletedFromTheSummaryTail) {
    // Takes the three upgrade bits in order and keeps the other tail fields at false or zero, so
    // the cases differ in those bits alone.
    const auto tail = [](bool bit0, bool bit1, bool bit2) {
        return SummaryTail{.upgrade_status = bit0,
                           .combined_upgrade = bit1,
                           .rebase = bit2,
                           .bit3 = false,
                           .factory = {}};
    };
    struct Case {
        std::string what;
        std::optional<SummaryTail> tail;
        bool upgrade_status;
        bool combined_upgrade;
        bool rebase;
    };
    // Bit 0 gates the other two: with it clear, bits 1 and 2 are ignored, and with it set, each
    // turns on its own flag.
    const std::vector<Case> cases{
        {"no tail", std::nullopt, false, false, false},
        {"bits 1 and 2 without bit 0", tail(false, true, true), false, false, false},
        {"bit 0 alone", tail(true, false, false), true, false, false},
        {"bits 0 and 1", tail(true, true, false), true, true, false},
        {"bits 0 and 2", tail(true, false, true), true, false, true},
        {"all bits", tail(true, true, true), true, true, true},
    };
    for (const auto& c : cases) {
        // The 1.10 row has upgrade_status off, so any flag found on afterwards came from the tail.
        const auto base = capability_row(DeviceModel::Ostrel, 1, 10);
        const auto caps = complete_upgrade_flags(base, c.tail);
        EXPECT_EQ(caps.upgrade_status, c.upgrade_status) << c.what;
        EXPECT_EQ(caps.combined_upgrade, c.combined_upgrade) << c.what;
        EXPECT_EQ(caps.rebase, c.rebase) << c.what;
        // Puts the three upgrade flags back to their values in the base, so that comparing the
        // whole struct shows a change to any other field.
        auto rest = caps;
        rest.upgrade_status = base.upgrade_status;
        rest.combined_upgrade = false;
        rest.rebase = false;
        EXPECT_EQ(rest, base) << c.what;  // nothing else changes
    }
}

TEST(CapabilityTable, ARowThatReportsUpgradeStatusKeepsItWithoutATail) {
    auto caps = capability_row(DeviceModel::Ostrel, 1, 10);
    // Set by hand, because none of the rows listed above has flag 19.
    caps.upgrade_status = true;
    const auto completed = complete_upgrade_flags(caps, std::nullopt);
    EXPECT_TRUE(completed.upgrade_status);
    EXPECT_FALSE(completed.combined_upgrade);
    EXPECT_FALSE(completed.rebase);
    // Bit 0 is clear here, yet bits 1 and 2 must count, because upgrade_status was already on.
    // With it off, the same tail turns nothing on, as the table in the test before this one shows.
    const auto with_bits = complete_upgrade_flags(caps, SummaryTail{.upgrade_status = false,
                                                                    .combined_upgrade = true,
                                                                    .rebase = true,
                                                                    .bit3 = false,
                                                                    .factory = {}});
    EXPECT_TRUE(with_bits.combined_upgrade);
    EXPECT_TRUE(with_bits.rebase);
}

}  // namespace
