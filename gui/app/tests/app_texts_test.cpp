// The application's fixed texts: text helpers, diagnostic and notice forms, and the import
// notice paragraph.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_texts.hpp>
#include <quorvane/base/text_helpers.hpp>

namespace quorvane {
namespace {

using dsp_device::session::DeviceId;
using dsp_protocol::ChannelType;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::SerialNumber;
using dsp_protocol::profile::LimitKind;
using dsp_protocol::profile::LimitViolation;

// Eight bytes in written order, so that the text form reads 0123-4567-89AB-CDEF and a swapped byte
// or group would show.
SerialNumber serial_0123() {
    return SerialNumber{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
}

// Joins the piece byte for byte, so it can also build long runs of multi-byte characters or
// ill-formed bytes. Zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    // Reserving the full length avoids repeated growth in the runs of a million pieces.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(SanitizeText, LineEndingsAndControlCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The literals are split after some hex escapes because such an escape takes in every hex
    // digit that follows, so \x07b would be a single character. The string with a NUL inside gives
    // its length of 8, as it would otherwise end at the NUL. In the row with two CRs, a lone CR, a
    // CR LF pair and a lone LF make three line feeds.
    const std::vector<Case> cases{
        {"one\r\ntwo\rthree", "one\ntwo\nthree"},
        {"a\x07"
         "b\tc",
         "ab\tc"},                               // BEL dropped, TAB kept
        {"x\u0085y\u009Bz\u00A0", "xyz\u00A0"},  // C1 dropped, no-break space kept
        {"\x7F\x1B[0m\n", "[0m\n"},              // DEL and ESC dropped, LF kept
        {std::string("nul\0byte", 8), "nulbyte"},
        {"\r\r\n\n", "\n\n\n"},
        {"", ""},
        // Each ill-formed sequence, delimited as a decoder reads it, becomes one U+FFFD.
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x82(", "\uFFFD("},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\xED\xA0\x80\r\n", "\uFFFD\uFFFD\uFFFD\n"},
        {"\xF0\x9F\x98", "\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_text(c.in), c.out) << c.in;
    }
}

TEST(SanitizeText, KeepsAtMostAMillionCharacters) {
    // One character over the limit; the extra one is cut and no mark is added in its place.
    EXPECT_EQ(sanitize_text(repeated("a", 1'000'001)), repeated("a", 1'000'000));
    // Dropped characters do not count: 600,000 controls among 1,500,000 characters.
    const std::string mixed = repeated("ab\x01", 300'000) + repeated("c\x02", 300'000);
    // The kept characters are 600,000 from the first part and 300,000 from the second. That is
    // 900,000, under the limit, so nothing is cut although the input is longer than a million.
    EXPECT_EQ(sanitize_text(mixed), repeated("ab", 300'000) + repeated("c", 300'000));
    // A character outside the Basic Multilingual Plane counts as one.
    const std::string wide = repeated("\U0001F600", 1'000'001);
    // Each of these takes four bytes in UTF-8, so the result is 4,000,000 bytes long: the limit
    // counts characters and not bytes.
    EXPECT_EQ(sanitize_text(wide), repeated("\U0001F600", 1'000'000));
    // Each U+FFFD counts as one.
    EXPECT_EQ(sanitize_text(repeated("\xFF", 1'000'001)), repeated("\uFFFD", 1'000'000));
    // The broken sequence becomes the millionth character, so the two letters after it are cut.
    EXPECT_EQ(sanitize_text(repeated("a", 999'999) + "\xE2\x82" + "zz"),
              repeated("a", 999'999) + "\uFFFD");
    // CR LF counts once, as the LF it becomes.
    EXPECT_EQ(sanitize_text(repeated("\r\n", 1'000'001)), repeated("\n", 1'000'000));
}

// The halves tell this rounding from the round-to-even rule, which would give 2 and -2 for 2.5 and
// -2.5.
TEST(OptionalNumberText, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(optional_number_text(std::nullopt), "unknown");
    EXPECT_EQ(optional_number_text(59.94f), "60");
    EXPECT_EQ(optional_number_text(2.5f), "3");
    EXPECT_EQ(optional_number_text(-2.5f), "-3");
    EXPECT_EQ(optional_number_text(1920.0f), "1920");
    EXPECT_EQ(optional_number_text(0.4f), "0");
}

TEST(DiagnosticTexts, ApplicationTypes) {
    using dsp_device::capability::firmware::FirmwarePhase;
    using dsp_device::capability::firmware::ImageHalf;
    EXPECT_EQ(dsp_device::session::debug_text(dsp_device::session::RequestId{7}), "RequestId(7)");
    EXPECT_EQ(debug_text(std::optional<DeviceModel>{}), "None");
    EXPECT_EQ(debug_text(std::optional<DeviceModel>{DeviceModel::Pellow}), "Some(Pellow)");
    EXPECT_EQ(dsp_protocol::to_string(SerialNumber{}), "0000-0000-0000-0000");
    EXPECT_EQ(dsp_protocol::to_string(serial_0123()), "0123-4567-89AB-CDEF");
    // The second number is printed whole, so version 1, 10 is not shortened to v1.1.
    EXPECT_EQ(dsp_protocol::to_string(dsp_protocol::FwVersion{1, 10}), "v1.10");
    EXPECT_EQ(dsp_device::capability::firmware::debug_text(
                  FirmwarePhase{FirmwarePhase::Streaming{ImageHalf::Adsp, 10, 20}}),
              "Streaming { half: Adsp, sent: 10, total: 20 }");
    // With a code of 0 and nothing in the last field, the text ends after the message.
    EXPECT_EQ(hotplug_failure_text({"no hotplug support", 0, {}}),
              "could not start USB hotplug watcher: no hotplug support");
}

// The second argument chooses the layout: one line by default, or one field per line with four
// blanks of indent and a comma after the last field.
TEST(NoticeTexts, DeviceIdSelfResetAndSettingKeys) {
    const DeviceId physical{DeviceId::Physical{DeviceModel::Ostrel, serial_0123()}};
    EXPECT_EQ(device_notice_text(physical),
              "PhysicalDevice { model: \"Ostrel\", serial_number: \"0123-4567-89AB-CDEF\" }");
    EXPECT_EQ(device_notice_text(physical, true),
              "PhysicalDevice {\n    model: \"Ostrel\",\n    serial_number: "
              "\"0123-4567-89AB-CDEF\",\n}");
    const DeviceId demo{DeviceId::Demo{DeviceModel::Pellow}};
    EXPECT_EQ(device_notice_text(demo), "DemoDevice { model: \"Pellow\" }");
    EXPECT_EQ(device_notice_text(demo, true), "DemoDevice {\n    model: \"Pellow\",\n}");
    // Not the diagnostic form other events use.
    EXPECT_NE(device_notice_text(physical), dsp_device::session::debug_text(physical));

    using Kind = dsp_device::SelfResetReason::Kind;
    EXPECT_EQ(self_reset_reason_text({Kind::Controller, 1}), "Controller");
    EXPECT_EQ(self_reset_reason_text({Kind::Flash, 2}), "Flash");
    EXPECT_EQ(self_reset_reason_text({Kind::Hold, 3}), "Hold");
    // The number is shown only for the unknown kind; the named kinds leave theirs out, as the
    // three checks above show.
    EXPECT_EQ(self_reset_reason_text({Kind::Unknown, 7}), "Unknown(7)");
}

// Takes the amount found before the limit, in the order the sentences state them, while the
// structure wants the limit first. Keep the swap when editing, as both are plain sizes and the
// compiler would not notice a mix-up.
LimitViolation channel(LimitKind kind, std::size_t index, std::size_t found, std::size_t limit) {
    return {LimitViolation::ChannelLimit{index, limit, found, kind}};
}
// The same swap of found and limit for the totals, which have no channel index.
LimitViolation total(LimitKind kind, std::size_t found, std::size_t limit) {
    return {LimitViolation::TotalLimit{limit, found, kind}};
}

TEST(LimitViolationMessage, ExampleAndEmptyList) {
    // Channel indexes count from zero and the text from one, so index 2 reads as Output 3. Delays
    // are held in hundredths of a millisecond: 2550 reads as 25.50 ms and 2000 as 20 ms.
    const std::vector<LimitViolation> example{channel(LimitKind::OutputBiquads, 2, 14, 12),
                                              total(LimitKind::OutputDelay, 2550, 2000)};
    EXPECT_EQ(limit_violation_message("/home/u/My Profile.dspprofile", ProfileId::Two, example),
              "Imported \"My Profile.dspprofile\" into Profile 2. Output 3 exceeds the biquad "
              "limit (14 used, 12 max). Total output delay exceeds the limit (25.50 ms used, 20 "
              "ms max).  Saving disabled until resolved.");
    // With no violations the text stops after the import sentence, and nothing is said about
    // saving.
    EXPECT_EQ(limit_violation_message("a/b.dspprofile", ProfileId::Four, {}),
              "Imported \"b.dspprofile\" into Profile 4.");
    // A path that ends in no name shows whole; bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(limit_violation_message("/tmp/..", ProfileId::One, {}),
              "Imported \"/tmp/..\" into Profile 1.");
    EXPECT_EQ(limit_violation_message("/tmp/x\xFFy", ProfileId::One, {}),
              "Imported \"x\uFFFDy\" into Profile 1.");
}

TEST(LimitViolationMessage, EverySentence) {
    struct Case {
        LimitViolation violation;
        std::string sentence;
    };
    // Delays show two decimals unless they are whole milliseconds: 1205 gives 12.05, 5 gives 0.05
    // and 100 gives 1. The rows written out in full put the limit before the amount found. In the
    // last row, index 1, band 4, limit 7 and found 9 become Output 2, filter 5, 9 used and 7 max.
    const std::vector<Case> cases{
        {channel(LimitKind::InputFirTaps, 0, 5000, 4096),
         "Input 1 exceeds the FIR tap limit (5000 used, 4096 max)."},
        {channel(LimitKind::OutputFirTaps, 7, 5000, 4096),
         "Output 8 exceeds the FIR tap limit (5000 used, 4096 max)."},
        {channel(LimitKind::InputBiquads, 1, 70, 60),
         "Input 2 exceeds the biquad limit (70 used, 60 max)."},
        {channel(LimitKind::OutputDelay, 3, 1250, 1205),
         "Output 4 exceeds the delay limit (12.50 ms used, 12.05 ms max)."},
        {channel(LimitKind::OutputDelay, 0, 5, 100),
         "Output 1 exceeds the delay limit (0.05 ms used, 1 ms max)."},
        {total(LimitKind::InputFirTaps, 9000, 8192),
         "Input FIR filters exceed the shared tap limit (9000 used, 8192 max)."},
        {total(LimitKind::OutputFirTaps, 9000, 8192),
         "Output FIR filters exceed the shared tap limit (9000 used, 8192 max)."},
        {total(LimitKind::InputBiquads, 130, 120),
         "Input filters exceed the biquad limit (130 used, 120 max)."},
        {total(LimitKind::OutputBiquads, 300, 288),
         "Output filters exceed the biquad limit (300 used, 288 max)."},
        {total(LimitKind::OutputDelay, 1000, 1),
         "Total output delay exceeds the limit (10 ms used, 0.01 ms max)."},
        {{LimitViolation::UnsupportedDacFilterShape{3}}, "Unsupported DAC filter."},
        {{LimitViolation::Unrepresentable{ChannelType::Input, 0}},
         "Input 1: filter coefficients out of range."},
        {{LimitViolation::Unrepresentable{ChannelType::Output, 5}},
         "Output 6: filter coefficients out of range."},
        {{LimitViolation::ChannelBandCount{ChannelType::Output, 2, 255, 256}},
         "Output 3 exceeds the band limit (256 used, 255 max)."},
        {{LimitViolation::BandRecords{ChannelType::Input, 60, 61}},
         "Input filters exceed the band record limit (61 used, 60 max)."},
        {{LimitViolation::CustomBandSections{ChannelType::Output, 1, 4, 7, 9}},
         "Output 2 filter 5 exceeds the section limit (9 used, 7 max)."},
    };
    std::vector<LimitViolation> all;
    std::string joined;
    for (const auto& c : cases) {
        // Each violation is first tried alone, so a wrong sentence is reported against its own row
        // before the joined text is checked.
        const std::vector<LimitViolation> one{c.violation};
        EXPECT_EQ(limit_violation_message("p.dspprofile", ProfileId::One, one),
                  "Imported \"p.dspprofile\" into Profile 1. " + c.sentence +
                      "  Saving disabled until resolved.");
        all.push_back(c.violation);
        // The blank goes in front of each sentence, so the joined text can follow the import
        // sentence directly and ends without a stray blank before the closing one.
        joined += " " + c.sentence;
    }
    // The sentences follow the list's order, one blank apart.
    EXPECT_EQ(
        limit_violation_message("p.dspprofile", ProfileId::Three, all),
        "Imported \"p.dspprofile\" into Profile 3." + joined + "  Saving disabled until resolved.");
}

TEST(ExportSlotLabel, NamesTheSlot) {
    // The label uses the same numbering as the import notice, with slots counted from one.
    EXPECT_EQ(export_slot_label(ProfileId::One), "Profile 1");
    EXPECT_EQ(export_slot_label(ProfileId::Three), "Profile 3");
}

}  // namespace
}  // namespace quorvane
