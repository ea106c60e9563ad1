/*
 * Tests the decoding of the connect summary, a reply with a fixed part of 96 bytes, an overview
 * byte at 96 and a tail up to byte 112. full_reply builds a valid reply of 113 bytes, and each
 * test changes a few bytes, the length or the declared length before parsing it. The tests cover
 * the decoded fields, the optional parts, the values that are tolerated, and the errors with the
 * order in which they are found.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/connect.hpp>

namespace {

using namespace dsp_protocol;

using Bytes = std::vector<std::uint8_t>;

// Slots count from 1 here, as in the messages: slot 1 starts at 32, slot 4 at 80, and the last one
// ends just before byte 96. The parsed slots array counts from 0, so slot 2 is slots[1].
constexpr std::size_t slot_offset(std::size_t slot) {
    return 16 + 16 * slot;
}

// Writes the lowest byte first: 0x20000 becomes 00 00 02 00. The buffer must already reach offset
// + 4, since nothing is appended.
void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A full-length reply from a unit in normal mode with every field in range.
Bytes full_reply() {
    // Starting from zeros gives the fields not set below a value of 0, including the padding after
    // the slot name.
    Bytes b(113, 0);
    b[0] = 1;
    // The length the reply declares for itself. It matches the real size here; the tests on
    // optional parts make the two disagree.
    b[1] = 113;
    // Four different values, so that swapped or shifted carried bytes would show.
    b[2] = 0xA2;
    b[3] = 0xA3;
    b[4] = 0xA4;
    b[5] = 0xA5;
    b[6] = 0;  // normal mode
    b[7] = 0;  // active profile valid
    b[8] = 3;  // encoder version
    b[9] = 1;  // hardware present
    // Ten bytes for offsets 10 to 19. The 20 is read back as master volume and the 15, at index 5,
    // as display brightness.
    const Bytes settings{0, 20, 1, 0, 0, 15, 0, 0, 0, 0};
    std::copy(settings.begin(), settings.end(), b.begin() + 10);
    b[20] = 1;  // bootstream 2 active
    b[21] = 0;  // committed
    // Two groups of three bytes follow, each a flag, a major and a minor version: true with 1.10,
    // then false with 1.9.
    b[22] = 1;
    b[23] = 1;
    b[24] = 10;
    b[25] = 0;
    b[26] = 1;
    b[27] = 9;
    put_u32(b, 28, 0xDEADBEEF);
    // Slot 1 valid V2 "Main"; slot 2 empty; slot 3 repairable; slot 4 unreadable.
    b[slot_offset(1)] = 0;
    // Format byte 1 stands for V2 and 0 for V1.
    b[slot_offset(1) + 1] = 1;
    const std::string name = "Main";
    std::copy(name.begin(), name.end(), b.begin() + slot_offset(1) + 2);
    b[slot_offset(2)] = 1;
    b[slot_offset(3)] = 2;
    b[slot_offset(4)] = 0xFF;
    b[96] = 1;
    // Bits 0, 1 and 3 are set and bit 2 is clear, so the parsed tail must have rebase false and
    // the other three flags true.
    put_u32(b, 97, 0b1011);
    // Three factory words follow at 101, 105 and 109; the last one ends at byte 113, the full
    // length.
    put_u32(b, 101, 0x20000);
    put_u32(b, 105, 0x12345678);
    put_u32(b, 109, 42);
    return b;
}

TEST(ConnectSummary, DecodesAFullReply) {
    const auto summary = parse_connect_summary(full_reply());
    ASSERT_TRUE(summary.has_value()) << to_string(summary.error());
    EXPECT_EQ(summary->operating_mode, 0);
    EXPECT_FALSE(summary->active_profile_invalid);
    EXPECT_EQ(summary->encoder_version, 3);
    EXPECT_EQ(summary->presence, PresenceReport::Present);
    EXPECT_EQ(summary->settings.master_volume, 20);
    EXPECT_EQ(summary->settings.active_profile, ProfileId::One);
    EXPECT_EQ(summary->settings.display_brightness, 15);
    EXPECT_EQ(summary->boot, (BootMetadata{ActiveBootstream::Bootstream2,
                                           BootPageState::Committed,
                                           {true, {1, 10}},
                                           {false, {1, 9}}}));
    EXPECT_EQ(summary->carried_bytes, (std::array<std::uint8_t, 4>{0xA2, 0xA3, 0xA4, 0xA5}));
    EXPECT_EQ(summary->carried_word, 0xDEADBEEF);
    // The name field is 14 bytes long: the four codes spell "Main" and ten zeros fill the rest.
    EXPECT_EQ(debug_text(summary->slots[0]),
              "Valid { format_version: V2, name: ProfileName([77, 97, 105, 110, 0, 0, 0, 0, 0, "
              "0, 0, 0, 0, 0]) }");
    EXPECT_EQ(debug_text(summary->slots[1]), "Empty");
    EXPECT_EQ(debug_text(summary->slots[2]), "Repairable");
    EXPECT_EQ(debug_text(summary->slots[3]), "Unreadable");
    EXPECT_EQ(summary->overview_mode, true);
    ASSERT_TRUE(summary->tail.has_value());
    EXPECT_EQ(*summary->tail, (SummaryTail{.upgrade_status = true,
                                           .combined_upgrade = true,
                                           .rebase = false,
                                           .bit3 = true,
                                           .factory = {0x20000, 0x12345678, 42}}));
}

TEST(ConnectSummary, OptionalPartsFollowBothLengths) {
    struct Case {
        std::size_t length;
        std::uint8_t declared;
        std::uint8_t byte96;
        std::optional<bool> overview;
        bool tail;
    };
    // A part is read only if both the real and the declared length cover it: 97 for the overview
    // byte, 113 for the tail. With 112 bytes received and 113 declared, the overview is there but
    // the tail is not. A declared length above the real one is not an error.
    const std::vector<Case> cases{
        {96, 96, 0, std::nullopt, false},
        {96, 113, 0, std::nullopt, false},
        {97, 96, 7, std::nullopt, false},  // declared 96: byte 96 is not looked at
        {97, 97, 0, false, false},
        {113, 97, 1, true, false},   // the unit declares fewer bytes than it sent
        {112, 113, 1, true, false},  // the reply is shorter than declared
        {113, 113, 0, false, true},
        {113, 255, 0, false, true},
    };
    for (const auto& c : cases) {
        Bytes bytes = full_reply();
        bytes.resize(c.length);
        bytes[1] = c.declared;
        // At length 96 there is no byte 96, so writing it would go past the end.
        if (c.length > 96) {
            bytes[96] = c.byte96;
        }
        const auto summary = parse_connect_summary(bytes);
        // The cast to int makes the declared length print as a number; a std::uint8_t would be
        // streamed as a character.
        ASSERT_TRUE(summary.has_value()) << c.length << "/" << int{c.declared};
        EXPECT_EQ(summary->overview_mode, c.overview) << c.length << "/" << int{c.declared};
        EXPECT_EQ(summary->tail.has_value(), c.tail) << c.length << "/" << int{c.declared};
    }
}

TEST(ConnectSummary, ReadsAbsentEncoderVersionAndPresenceReports) {
    Bytes bytes = full_reply();
    // These values are tolerated: 0xFF means no encoder version, a presence byte of 7 reads as
    // NotAvailable, and a bootstream byte of 9 or a page state of 0xFF as Unreadable. Page state
    // is stricter than the other two bytes, as a 2 there makes the whole summary fail.
    bytes[8] = 0xFF;
    bytes[9] = 7;
    bytes[20] = 9;
    bytes[21] = 0xFF;
    const auto summary = parse_connect_summary(bytes);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->encoder_version, std::nullopt);
    EXPECT_EQ(summary->presence, PresenceReport::NotAvailable);
    EXPECT_EQ(summary->boot.active_bootstream, ActiveBootstream::Unreadable);
    EXPECT_EQ(summary->boot.page_state, BootPageState::Unreadable);
    bytes[9] = 0;
    bytes[21] = 1;
    const auto other = parse_connect_summary(bytes);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->presence, PresenceReport::Absent);
    EXPECT_EQ(other->boot.page_state, BootPageState::Legacy);
}

TEST(ConnectSummary, ValidSlotNameEndsAtTheFirstZeroByte) {
    Bytes bytes = full_reply();
    // The name follows the state byte and the format byte of the slot's record.
    const std::size_t name = slot_offset(2) + 2;
    bytes[slot_offset(2)] = 0;
    bytes[slot_offset(2) + 1] = 0;
    bytes[name] = 'A';
    bytes[name + 1] = 'B';
    bytes[name + 2] = 0;
    bytes[name + 3] = 'C';
    bytes[name + 4] = 0xC8;  // a high byte after the end of the name is not looked at
    const auto summary = parse_connect_summary(bytes);
    ASSERT_TRUE(summary.has_value()) << to_string(summary.error());
    const auto* valid = std::get_if<SlotStatus::Valid>(&summary->slots[1].value);
    // Stops the test if the slot is not valid, before the pointer is used.
    ASSERT_NE(valid, nullptr);
    EXPECT_EQ(valid->format_version, profile::ProfileVersion::V1);
    EXPECT_EQ(valid->name, *profile::ProfileName::from_text("AB"));
}

TEST(ConnectSummary, RefusesWithTheFirstFailedCheck) {
    struct Case {
        std::string what;
        std::function<void(Bytes&)> change;
        ConnectSummaryError error;
        std::string message;
    };
    using E = ConnectSummaryError;
    // Each case spoils an otherwise valid reply and expects both the exact error and its message.
    // Cases with two faults fix the order of the checks.
    const std::vector<Case> cases{
        {"95 bytes", [](Bytes& b) { b.resize(95); }, E{E::Length{95}},
         "connect summary length 95, expected 96 or 113"},
        {"114 bytes", [](Bytes& b) { b.resize(114); }, E{E::Length{114}},
         "connect summary length 114, expected 96 or 113"},
        {"empty", [](Bytes& b) { b.clear(); }, E{E::Length{0}},
         "connect summary length 0, expected 96 or 113"},
        {"version", [](Bytes& b) { b[0] = 2; }, E{E::Version{2}},
         "connect summary version 2, expected 1"},
        {"declared length",
         [](Bytes& b) {
             // Both bytes are bad, and the error must name the declared length, so it is checked
             // before the operating mode.
             b[1] = 95;
             b[6] = 9;
         },
         E{E::DeclaredLength{95}},
         "connect summary declares 95 bytes, fewer than the 96 this host reads"},
        {"operating mode", [](Bytes& b) { b[6] = 3; }, E{E::OperatingMode{3}},
         "operating mode byte 3 is outside 0..=2"},
        {"active-profile-invalid", [](Bytes& b) { b[7] = 2; }, E{E::ActiveProfileInvalid{2}},
         "active-profile-invalid byte 2 is neither 0 nor 1"},
        {"settings", [](Bytes& b) { b[10 + 5] = 4; },
         E{E::SettingsBlock{{GlobalSettingsError::Kind::DisplayBrightness, 4}}},
         "global settings block: invalid display brightness"},
        {"boot meta state", [](Bytes& b) { b[21] = 0x80; }, E{E::BootMetaState{0x80}},
         "ADSP boot meta page state 0x80 is not committed, legacy or unreadable"},
        {"boot meta state 2", [](Bytes& b) { b[21] = 2; }, E{E::BootMetaState{2}},
         "ADSP boot meta page state 0x02 is not committed, legacy or unreadable"},
        {"overview mode",
         [](Bytes& b) {
             // Cuts the reply to 97 bytes, so the overview byte is checked even when no tail
             // follows.
             b.resize(97);
             b[1] = 97;
             b[96] = 2;
         },
         E{E::OverviewMode{2}}, "overview mode byte 2 is neither 0 nor 1"},
        {"overview before slots",
         [](Bytes& b) {
             // Byte 96 lies after the slots but is checked before them.
             b[96] = 2;
             b[slot_offset(1)] = 9;
         },
         E{E::OverviewMode{2}}, "overview mode byte 2 is neither 0 nor 1"},
        {"slot state in order",
         [](Bytes& b) {
             // Slots 3 and 4 are both bad; the lower one must be reported.
             b[slot_offset(3)] = 0x07;
             b[slot_offset(4)] = 0x08;
         },
         E{E::SlotState{ProfileId::Three, 0x07}},
         "Profile 3 reports state 0x07, which is no slot state this firmware defines"},
        {"slot state 0xFE", [](Bytes& b) { b[slot_offset(4)] = 0xFE; },
         E{E::SlotState{ProfileId::Four, 0xFE}},
         "Profile 4 reports state 0xFE, which is no slot state this firmware defines"},
        {"slot format version", [](Bytes& b) { b[slot_offset(1) + 1] = 2; },
         E{E::SlotFormatVersion{ProfileId::One, 2}},
         "Profile 1 reports profile format version 2, which is neither 0 nor 1"},
        {"slot name byte", [](Bytes& b) { b[slot_offset(1) + 3] = 0xE9; },
         E{E::SlotNameByte{ProfileId::One, 0xE9}}, "Profile 1 has non-ASCII byte 0xE9 in its name"},
        {"slot name byte at the field's end",
         [](Bytes& b) {
             b[slot_offset(2)] = 0;
             // Fills 13 of the 14 name bytes, offsets 2 to 14 of the record, so no zero ends the
             // name early. The bad byte at offset 15 is the last of the field and must still be
             // checked.
             std::fill_n(b.begin() + slot_offset(2) + 2, 13, 'x');
             b[slot_offset(2) + 15] = 0x80;
         },
         E{E::SlotNameByte{ProfileId::Two, 0x80}}, "Profile 2 has non-ASCII byte 0x80 in its name"},
    };
    for (const auto& c : cases) {
        // A fresh reply for each case, so that one change can't carry over into the next.
        Bytes bytes = full_reply();
        c.change(bytes);
        const auto result = parse_connect_summary(bytes);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_EQ(to_string(result.error()), c.message) << c.what;
    }
}

TEST(ConnectSummary, StateBytesOfNonValidSlotsIgnoreTheRestOfTheRecord) {
    Bytes bytes = full_reply();
    // Slot 2 is empty in the full reply. In a valid slot, format 9 or a name byte of 0xFF would be
    // refused.
    bytes[slot_offset(2) + 1] = 9;
    bytes[slot_offset(2) + 2] = 0xFF;
    EXPECT_TRUE(parse_connect_summary(bytes).has_value());
}

// The length error names only 96 and 113, but the lengths between them parse too. The declared
// length stays 113 throughout, so most of these replies are shorter than they claim.
TEST(ConnectSummary, EveryLengthFrom96To113Parses) {
    for (std::size_t length = 96; length <= 113; ++length) {
        Bytes bytes = full_reply();
        bytes.resize(length);
        EXPECT_TRUE(parse_connect_summary(bytes).has_value()) << length;
    }
}

}  // namespace
