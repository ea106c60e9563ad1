/*
 * Puts into words why a telemetry frame could not be decoded. telemetry_decode_diagnosis
 * dispatches on the decode status: a short frame has one fixed explanation, a magic mismatch is
 * narrowed down by magic_mismatch from the UART receive counters when there are any, and other
 * statuses give no diagnosis. The functions only read their arguments and keep no state.
 */
#include <fmt/format.h>

#include <quorvane/overloaded.hpp>
#include <quorvane/screen/telemetry/dsp_health/decode_diagnosis.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using dsp_device::session::AdspStatus;
using dsp_device::session::UartRxStats;

constexpr std::string_view short_frame =
    "The build predates Orvik commit a2ce549, which grew the telemetry frame by one byte. Every "
    "1.6 build reports firmware version 1.6.0 identically, so the version alone cannot tell you.";

constexpr std::string_view no_counters =
    "Either the build predates Orvik commit 52295a4, which grew the poll's leading global "
    "settings block from 8 bytes to 10 and so shifts the whole frame two bytes left, or no valid "
    "frame is reaching the XU316 from the SHARC and its shared UART buffer is still zeroed. Every "
    "1.6 build reports firmware version 1.6.0 identically, so the version alone cannot tell you "
    "- and this build predates the UART Rx counters, which would.";

constexpr std::string_view nothing_arriving =
    "Nothing is arriving over the UART at all: the XU316 has neither accepted nor rejected a "
    "frame, so the SHARC is not transmitting, or this board has no UART link.";

// The magic word as it lies in the frame (low byte first), with its two bytes exchanged.
bool is_reversed_magic(const std::array<std::uint8_t, 2>& bytes) {
    // A magic of 0x1234 would lie in the frame as 34 12, so its reversed form, high byte first, is
    // 12 34.
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    return bytes[0] == static_cast<std::uint8_t>(magic >> 8) &&
           bytes[1] == static_cast<std::uint8_t>(magic & 0xFF);
}

// The tests run from the strongest evidence to the weakest. One accepted frame shows that the link
// works, so it outranks rejections: with 5 accepted and 2 rejected the answer is the wrong read
// offset. Silence is concluded only when both counters are zero.
std::string magic_mismatch(const std::optional<UartRxStats>& rx_stats) {
    if (!rx_stats) {
        return std::string(no_counters);
    }
    if (rx_stats->accepted != 0) {
        return fmt::format(
            "The XU316 has accepted {} frames off the UART, so the link is working and the frame "
            "is being read at the wrong offset: this build predates Orvik commit 52295a4, which "
            "grew the poll's leading global settings block from 8 bytes to 10 and so shifts the "
            "whole frame two bytes left.",
            rx_stats->accepted);
    }
    if (rx_stats->rejected != 0) {
        // Read only behind the nonzero rejected count, since without a rejection there is no frame
        // for these bytes to describe.
        const auto& first = rx_stats->last_rejected;
        return fmt::format(
            "The XU316 has rejected {} frames off the UART and accepted none, so the SHARC is "
            "transmitting but the two ends disagree on the bit rate, the framing or the magic "
            "word. The last rejected frame began {:02X} {:02X}{}.",
            rx_stats->rejected, first[0], first[1],
            is_reversed_magic(first)
                ? " - the magic word byte-reversed, which this pair of repos has shipped before"
                : "");
    }
    return std::string(nothing_arriving);
}

}  // namespace

std::optional<std::string> telemetry_decode_diagnosis(const AdspStatus& status,
                                                      const std::optional<UartRxStats>& rx_stats) {
    // The two exact overloads are preferred over the generic one, which catches every other
    // status. The spelled-out return types matter, because std::visit needs all of them to agree.
    return std::visit(Overloaded{
                          [](const AdspStatus::Short&) -> std::optional<std::string> {
                              return std::string(short_frame);
                          },
                          [&](const AdspStatus::MagicMismatch&) -> std::optional<std::string> {
                              return magic_mismatch(rx_stats);
                          },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      status.value);
}

}  // namespace quorvane::screen::telemetry::dsp_health
