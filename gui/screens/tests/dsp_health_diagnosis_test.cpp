/*
 * Checks the sentence that explains why a telemetry frame could not be decoded. The frame's status
 * decides first: a short frame has a sentence of its own, and a magic mismatch is explained
 * further from the UART receive counters, if there are any. Accepted frames outrank rejected ones,
 * and two zero counts mean that nothing arrives. For any other status tried here there is no
 * diagnosis. The long expected texts are constants shared with the table below.
 */
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/screen/telemetry/dsp_health/decode_diagnosis.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using dsp_device::session::AdspStatus;
using dsp_device::session::UartRxStats;

// The 5 in this text is the accepted count of the table row that uses it, so the two must change
// together.
const std::string accepted_five =
    "The XU316 has accepted 5 frames off the UART, so the link is working and the frame is being "
    "read at the wrong offset: this build predates Orvik commit 52295a4, which grew the poll's "
    "leading global settings block from 8 bytes to 10 and so shifts the whole frame two bytes "
    "left.";
const std::string no_counters =
    "Either the build predates Orvik commit 52295a4, which grew the poll's leading global "
    "settings block from 8 bytes to 10 and so shifts the whole frame two bytes left, or no valid "
    "frame is reaching the XU316 from the SHARC and its shared UART buffer is still zeroed. Every "
    "1.6 build reports firmware version 1.6.0 identically, so the version alone cannot tell you - "
    "and this build predates the UART Rx counters, which would.";
// Stops just before the hex bytes, so each row can add its own ending. The 12 is the rejected
// count in those rows.
const std::string rejected_prefix =
    "The XU316 has rejected 12 frames off the UART and accepted none, so the SHARC is "
    "transmitting but the two ends disagree on the bit rate, the framing or the magic word. The "
    "last rejected frame began ";

// The magic word as the frame carries it, low byte first.
std::array<std::uint8_t, 2> magic_in_frame() {
    // Shifts and masks split the word by value, so the result doesn't depend on the byte order of
    // the machine running the test.
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    return {static_cast<std::uint8_t>(magic & 0xFF), static_cast<std::uint8_t>(magic >> 8)};
}

TEST(TelemetryDecodeDiagnosis, EverySentence) {
    const auto magic = magic_in_frame();
    const std::array<std::uint8_t, 2> reversed{magic[1], magic[0]};
    // The bytes 12 34 appear in none of the expected texts: the bytes quoted there come from the
    // last rejected frame in the UART counters.
    const AdspStatus mismatch{AdspStatus::MagicMismatch{{0x12, 0x34}}};
    struct Case {
        const char* name;
        AdspStatus status;
        std::optional<UartRxStats> rx;
        std::optional<std::string> expected;
    };
    // The rows cover the choice in order: {5, 3} reports the accepted frames, {0, 12} the rejected
    // ones and {0, 0} silence, even though last-frame bytes are set there. Magic bytes in frame
    // order get no added remark; only the swapped pair does.
    const Case cases[] = {
        {"short frame", AdspStatus{AdspStatus::Short{73, 72}}, UartRxStats{9, 0, {}},
         "The build predates Orvik commit a2ce549, which grew the telemetry frame by one byte. "
         "Every 1.6 build reports firmware version 1.6.0 identically, so the version alone cannot "
         "tell you."},
        {"no counters", mismatch, std::nullopt, no_counters},
        {"accepted wins over rejected", mismatch, UartRxStats{5, 3, {0x0A, 0xFF}}, accepted_five},
        {"rejected, other bytes", mismatch, UartRxStats{0, 12, {0x0A, 0xFF}},
         rejected_prefix + "0A FF."},
        {"rejected, the magic word in frame order", mismatch, UartRxStats{0, 12, magic},
         rejected_prefix + fmt::format("{:02X} {:02X}.", magic[0], magic[1])},
        {"rejected, the magic word byte-reversed", mismatch, UartRxStats{0, 12, reversed},
         rejected_prefix + fmt::format("{:02X} {:02X}", reversed[0], reversed[1]) +
             " - the magic word byte-reversed, which this pair of repos has shipped before."},
        {"nothing arriving", mismatch, UartRxStats{0, 0, {0x0A, 0xFF}},
         "Nothing is arriving over the UART at all: the XU316 has neither accepted nor rejected a "
         "frame, so the SHARC is not transmitting, or this board has no UART link."},
        {"ok", AdspStatus{AdspStatus::Ok{}}, UartRxStats{0, 12, {}}, std::nullopt},
        {"parse error", AdspStatus{AdspStatus::ParseError{"bad"}}, std::nullopt, std::nullopt},
        {"absent", AdspStatus{AdspStatus::Absent{}}, UartRxStats{0, 0, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Compares optionals, so a row expecting nullopt fails on any text at all, even an empty
        // one.
        EXPECT_EQ(telemetry_decode_diagnosis(c.status, c.rx), c.expected) << c.name;
    }
}

TEST(TelemetryDecodeDiagnosis, ReversedMagicIsUpperCaseHexOfTheSwappedVendorBytes) {
    // The vendor id 0x3A5C is the magic word with its bytes swapped; the frame holds it low first.
    const auto magic = magic_in_frame();
    // Swapping the frame's bytes 3A 5C gives 5C 3A, the pair the text must quote.
    const auto text = telemetry_decode_diagnosis(AdspStatus{AdspStatus::MagicMismatch{}},
                                                 UartRxStats{0, 1, {magic[1], magic[0]}});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("began 5C 3A - the magic word byte-reversed"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health
