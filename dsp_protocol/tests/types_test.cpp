/*
 * Pins down the basic protocol types: serial numbers, firmware versions, device models, profile
 * slots, flash regions, channel positions and the texts used for display and debugging. Most
 * checks turn a code or text into a value and compare it, or the text made from it, with a
 * literal. Codes just past the valid range must give nullopt, and the tests keep no shared state.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/types.hpp>

namespace {

using namespace dsp_protocol;

TEST(SerialNumber, ParsesEitherCaseAndDisplaysGrouped) {
    const auto lower = parse_serial_number("0123456789abcdef");
    const auto upper = parse_serial_number("0123456789ABCDEF");
    ASSERT_TRUE(lower.has_value());
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(*lower, *upper);
    // The digits are taken in pairs from the left, so the first pair becomes byte 0.
    EXPECT_EQ(lower->bytes,
              (std::array<std::uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(format_serial_number(*lower), "0123-4567-89AB-CDEF");
    EXPECT_EQ(to_string(*lower), "0123-4567-89AB-CDEF");
    EXPECT_EQ(format_serial_number(SerialNumber{}), "0000-0000-0000-0000");
}

TEST(SerialNumber, RefusesBadTextsWithTheirMessages) {
    const std::string length = "serial number string must be 16 characters long";
    const std::string hex = "serial number string must consist only of hexademical digits";
    struct Case {
        std::string text;
        std::string message;
    };
    // The length is checked first and counts bytes. The accented letter takes two, so that text
    // has the right length and fails on its digits instead. The last case passes an explicit
    // length of 16, because the literal would otherwise end at its NUL and be refused for its
    // length.
    const std::vector<Case> cases{
        {"", length},
        {"0123456789ABCDE", length},
        {"0123456789ABCDEF0", length},
        {"0123456789ABCDEG", hex},
        {"0123456789ABCD\xC3\xA9", hex},  // 16 bytes holding a two-byte character
        {"0123456789ABCD E", hex},
        {"-123456789ABCDEF", hex},
        {std::string("0123456789ABCDE\0", 16), hex},
    };
    for (const auto& c : cases) {
        const auto result = parse_serial_number(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(to_string(result.error()), c.message) << c.text;
    }
}

TEST(SerialNumber, OrdersAndHashesByBytes) {
    const auto a = *parse_serial_number("0000000000000001");
    const auto b = *parse_serial_number("0000000000000100");
    // The 1 sits in the last byte of a and in the one before it in b. Comparing from the first
    // byte puts a first, while loading the bytes as a little-endian integer would reverse the
    // order.
    EXPECT_LT(a, b);
    // The repeated a must hash and compare equal to the first, which leaves two entries.
    const std::unordered_set<SerialNumber> set{a, b, a};
    EXPECT_EQ(set.size(), 2U);
}

TEST(FwVersion, DisplaysAndOrdersNumerically) {
    EXPECT_EQ(to_string(FwVersion{1, 10}), "v1.10");
    EXPECT_EQ(to_string(FwVersion{0, 0}), "v0.0");
    EXPECT_EQ(to_string(FwVersion{255, 255}), "v255.255");
    EXPECT_EQ(debug_text(FwVersion{1, 10}), "FwVersion { major: 1, minor: 10 }");
    // Compared as text, 1.10 would come before 1.9; the parts are compared as numbers.
    EXPECT_LT((FwVersion{1, 9}), (FwVersion{1, 10}));
    // The major number decides first, so a large minor number cannot outweigh it.
    EXPECT_LT((FwVersion{1, 200}), (FwVersion{2, 0}));
}

TEST(DeviceModel, NamesCodesAndOutputCounts) {
    EXPECT_EQ(to_string(DeviceModel::Ostrel), "Ostrel");
    EXPECT_EQ(to_string(DeviceModel::Pellow), "Pellow");
    EXPECT_EQ(debug_text(DeviceModel::Pellow), "Pellow");
    EXPECT_EQ(output_count(DeviceModel::Ostrel), 8U);
    EXPECT_EQ(output_count(DeviceModel::Pellow), 4U);
    EXPECT_EQ(device_model_from_code(0), DeviceModel::Ostrel);
    EXPECT_EQ(device_model_from_code(1), DeviceModel::Pellow);
    EXPECT_EQ(device_model_from_code(2), std::nullopt);
}

TEST(ProfileId, IteratesDisplaysAndConverts) {
    EXPECT_EQ(all_profile_ids,
              (std::array{ProfileId::One, ProfileId::Two, ProfileId::Three, ProfileId::Four}));
    const std::array<std::string_view, 4> debug{"One", "Two", "Three", "Four"};
    for (const auto id : all_profile_ids) {
        // slot_number counts from 1 and is the code that profile_id_from_code takes, while
        // slot_index counts from 0 for array access. That is why code 0 is refused below.
        EXPECT_EQ(to_string(id), "Profile " + std::to_string(slot_number(id)));
        EXPECT_EQ(profile_id_text(id), to_string(id));
        EXPECT_EQ(debug_text(id), debug[slot_index(id)]);
        EXPECT_EQ(profile_id_from_code(slot_number(id)), id);
    }
    EXPECT_EQ(to_string(ProfileId::Three), "Profile 3");
    EXPECT_EQ(profile_id_from_code(0), std::nullopt);
    EXPECT_EQ(profile_id_from_code(5), std::nullopt);
}

TEST(ProfileId, CollectsOneValuePerSlot) {
    const auto array = collect_per_slot(std::vector<int>{1, 2, 3, 4});
    EXPECT_EQ(array, (std::array{1, 2, 3, 4}));
}

TEST(ProfileIdDeathTest, CollectingAnythingButFourStops) {
    // Three values cannot fill the four slots, and a wrong count ends the process rather than
    // returning an error.
    EXPECT_DEATH(collect_per_slot(std::vector<int>{1, 2, 3}),
                 "ProfileId::iter yields exactly four slots");
}

TEST(FirmwareImageKind, CodesAndDebugNames) {
    EXPECT_EQ(firmware_image_kind_from_code(0), FirmwareImageKind::Upgrade);
    EXPECT_EQ(firmware_image_kind_from_code(1), FirmwareImageKind::Rebase);
    EXPECT_EQ(firmware_image_kind_from_code(2), std::nullopt);
    EXPECT_EQ(debug_text(FirmwareImageKind::Upgrade), "Upgrade");
    EXPECT_EQ(debug_text(FirmwareImageKind::Rebase), "Rebase");
}

TEST(FlashRegion, CodesAndDebugText) {
    EXPECT_EQ(debug_text(*FlashRegion::from_code(0)), "Settings");
    // Code 0 is the settings region, so codes 1 to 4 match the slot numbers of the profiles and 3
    // means slot Three.
    EXPECT_EQ(debug_text(*FlashRegion::from_code(3)), "Profile(Three)");
    EXPECT_EQ(FlashRegion::from_code(5), std::nullopt);
    for (std::uint8_t code = 0; code <= 4; ++code) {
        // The optional is dereferenced without a check, which is valid because the loop stays
        // within the known codes 0 to 4.
        EXPECT_EQ(FlashRegion::from_code(code)->code(), code);
    }
    EXPECT_EQ(FlashRegion::profile(ProfileId::Two), *FlashRegion::from_code(2));
}

TEST(Positions, DisplayTexts) {
    EXPECT_EQ(to_string(ChannelType::Input), "Input");
    EXPECT_EQ(to_string(ChannelType::Output), "Output");
    EXPECT_EQ(to_string(BandPosition::eq(0)), "filter 1");
    // Position 5 is the low-pass side. Both 6 and 0 read as high-pass, so an unusual number still
    // gives a text.
    EXPECT_EQ(to_string(BandPosition::crossover(5)), "low-pass crossover");
    EXPECT_EQ(to_string(BandPosition::crossover(6)), "high-pass crossover");
    EXPECT_EQ(to_string(BandPosition::crossover(0)), "high-pass crossover");
    // Filter, channel and section are stored from 0 and shown from 1: filter 1, channel 2 and
    // section 0 become "Output 3 filter 2, section 1".
    EXPECT_EQ(to_string(SectionPosition{BandPosition::eq(1), 2, 0, ChannelType::Output}),
              "Output 3 filter 2, section 1");
    EXPECT_EQ(to_string(SectionPosition{BandPosition::crossover(5), 0, 1, ChannelType::Input}),
              "Input 1 low-pass crossover, section 2");
}

TEST(DebugNames, UpgradeStatesAndRejectReasons) {
    // The position in the list is the state's code, so the order matters; 7 is the first code
    // without a name.
    const std::vector<std::string_view> states{
        "Idle", "Preparing", "ReadyForData", "Receiving", "Committing", "Committed", "Failed"};
    for (std::size_t code = 0; code < states.size(); ++code) {
        EXPECT_EQ(upgrade_state_debug_name(static_cast<std::uint8_t>(code)), states[code]);
    }
    EXPECT_EQ(upgrade_state_debug_name(7), std::nullopt);
    const std::vector<std::string_view> reasons{"Superseded", "Backlogged", "Detached",
                                                "Unsupported", "NotAccepted"};
    for (std::size_t code = 0; code < reasons.size(); ++code) {
        EXPECT_EQ(reject_reason_debug_name(static_cast<std::uint8_t>(code)), reasons[code]);
    }
    EXPECT_EQ(reject_reason_debug_name(5), std::nullopt);
}

TEST(DebugNames, TextsAreQuotedAndEscaped) {
    EXPECT_EQ(debug_optional_text(std::nullopt), "None");
    EXPECT_EQ(debug_optional_text("abc"), "Some(\"abc\")");
    EXPECT_EQ(debug_quoted("say \"hi\"\\"), R"("say \"hi\"\\")");
    EXPECT_EQ(debug_quoted("a\tb\nc\rd"), R"("a\tb\nc\rd")");
    // The explicit length is needed because the text starts with a NUL. NUL has its own short
    // escape, while the other control characters are written in lower-case hex without padding.
    EXPECT_EQ(debug_quoted(std::string_view("\0\x01\x7F", 3)), R"("\0\u{1}\u{7f}")");
    // The first two bytes encode U+0085, a control character, which is escaped as one code point
    // rather than two bytes. The accented letter is printable and passes through unchanged.
    EXPECT_EQ(debug_quoted("\xC2\x85 \xC3\xA9"), "\"\\u{85} \xC3\xA9\"");
    EXPECT_EQ(debug_quoted("\xC2"), "\"\xC2\"");  // a cut-off sequence is never read past
}

}  // namespace
