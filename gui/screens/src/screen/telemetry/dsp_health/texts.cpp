/*
 * Turns raw DSP telemetry values into display text, in many cases with a Role that marks the text
 * as normal, muted or a danger. The functions keep no state: callers pass in the reading and, for
 * counters, the TelemetryBaseline to judge it against. Counter texts end in one of two helpers,
 * depending on whether a baseline can be used. The cycle and ASRC texts also take a 192 kHz flag,
 * because their reference figures depend on it.
 */
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <quorvane/base/grouped.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/telemetry/dsp_health/texts.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using dsp_device::session::AdspStatus;

// Position of the one entry in the fault list that is shown as a hex code and not compared with
// the baseline.
constexpr std::size_t last_sport_error = 2;

struct StandardRate {
    double hertz;
    std::string_view name;
};

constexpr std::array<StandardRate, 7> standard_rates{{
    {32000.0, "32kHz"},
    {44100.0, "44.1kHz"},
    {48000.0, "48kHz"},
    {88200.0, "88.2kHz"},
    {96000.0, "96kHz"},
    {176400.0, "176.4kHz"},
    {192000.0, "192kHz"},
}};

StyledText against_baseline(std::uint8_t value, std::uint8_t baseline) {
    if (value == baseline) {
        return {fmt::format("{}   (unchanged since opened)", value), Role::Default};
    }
    // The counter is 8 bits wide and wraps, so the difference is cut back to 8 bits: baseline 250
    // and value 3 give -247, which becomes +9.
    const auto delta = static_cast<std::uint8_t>(value - baseline);
    return {fmt::format("{}   (+{} since opened)", value, delta), Role::Danger};
}

StyledText no_baseline_yet(std::uint8_t value) {
    return {fmt::format("{}   (no baseline yet)", value), Role::Default};
}

}  // namespace

std::uint32_t block_cycle_budget(bool rate_192k) {
    return rate_192k ? 2'666'666 : 5'333'333;
}

StyledText total_cycles_text(std::uint32_t total, bool rate_192k) {
    const std::uint32_t budget = block_cycle_budget(rate_192k);
    const float percent = static_cast<float>(total) / static_cast<float>(budget) * 100.0f;
    // The role compares the integers, not the rounded percentage, so 5,333,334 of 5,333,333 cycles
    // reads 100.0% and is still marked Danger. Exactly on budget is Default.
    return {fmt::format("{} / {} ({}% of budget)", grouped(total), grouped(budget),
                        fixed(static_cast<double>(percent), 1)),
            total > budget ? Role::Danger : Role::Default};
}

std::string temperature_text(std::int16_t raw) {
    // One degree is 128 raw steps and the sign is kept: 3200 gives 25.0 and -64 gives -0.5.
    const float celsius = static_cast<float>(raw) / 128.0f;
    return fmt::format("{} °C   (raw {})", fixed(static_cast<double>(celsius), 1), raw);
}

StyledText fault_counter_text(std::size_t index, std::uint8_t value,
                              const TelemetryBaseline& baseline) {
    if (index == last_sport_error) {
        return {fmt::format("0x{:02X}", value), Role::Default};
    }
    if (!baseline.exists()) {
        return no_baseline_yet(value);
    }
    return against_baseline(value, baseline.counters.at(index));
}

StyledText lockloss_text(std::uint8_t value, const TelemetryBaseline& baseline) {
    // A baseline may exist without a lock-loss reading in it, so the presence flag is checked too
    // before lockloss_baseline is used.
    if (baseline.exists() && baseline.lockloss_present == 1) {
        return against_baseline(value, baseline.lockloss_baseline);
    }
    return no_baseline_yet(value);
}

std::optional<std::string> restart_notice(const TelemetryBaseline& baseline) {
    // No value means there is nothing to announce: either no baseline was taken or no restart was
    // counted since.
    if (!baseline.exists() || baseline.restarts == 0) {
        return std::nullopt;
    }
    if (baseline.restarts == 1) {
        return "The DSP restarted once since this window opened.";
    }
    return fmt::format("The DSP restarted {} times since this window opened.", baseline.restarts);
}

StyledText asrc_rate_text(std::optional<std::uint16_t> ratio, bool rate_192k) {
    if (!ratio) {
        return {"n/a", Role::Muted};
    }
    // Zero gets its own text and must be caught here, because the ratio is the divisor below.
    if (*ratio == 0) {
        return {"unsettled", Role::Muted};
    }
    // Both references equal 2048 times a rate (192000 or 96000), so the input rate is that rate
    // divided by the shown ratio. At 96000, a raw ratio of 4096 shows as 2.000 and gives 48000 Hz.
    const double reference = rate_192k ? 393'216'000.0 : 196'608'000.0;
    const double input = reference / static_cast<double>(*ratio);
    const double shown_ratio = static_cast<double>(*ratio) / 2048.0;
    const StandardRate* nearest = &standard_rates.front();
    for (const auto& rate : standard_rates) {
        if (std::abs(input - rate.hertz) < std::abs(input - nearest->hertz)) {
            nearest = &rate;
        }
    }
    // The tolerance is 0.5% of the nearest rate, for example 240 Hz either side of 48 kHz. It
    // absorbs the rounding of the integer ratio: 4458 gives about 44102 Hz and is still named
    // 44.1kHz.
    if (std::abs(input - nearest->hertz) <= nearest->hertz * 0.005) {
        return {fmt::format("{} (ratio {})", nearest->name, fixed(shown_ratio, 3))};
    }
    return {fmt::format("{}Hz, not a standard rate (ratio {})", fixed(input, 0),
                        fixed(shown_ratio, 3))};
}

std::string channel_number_text(std::uint8_t channel) {
    switch (channel) {
        case 1:
            return "1 (left)";
        case 2:
            return "2 (right)";
        default:
            return fmt::format("{}", channel);
    }
}

StyledText reply_length_text(std::size_t length, std::uint32_t consecutive_failures) {
    if (length == 0) {
        return {"No poll response yet", Role::Muted};
    }
    // While polls are failing both roles drop to Muted, so even an unexpected length is not marked
    // Danger then.
    const Role known = consecutive_failures != 0 ? Role::Muted : Role::Default;
    const Role unknown = consecutive_failures != 0 ? Role::Muted : Role::Danger;
    switch (length) {
        case 93:
            return {fmt::format("{} bytes, without the UART Rx counters", length), known};
        case 103:
            return {fmt::format("{} bytes, with the UART Rx counters", length), known};
        case 104:
            return {fmt::format("{} bytes, with the UART Rx counters and S/PDIF lock-loss counter",
                                length),
                    known};
        case 106:
            return {fmt::format("{} bytes, with the UART Rx counters, S/PDIF lock-loss counter "
                                "and ASRC ratio",
                                length),
                    known};
        default:
            // The lengths listed here repeat the case labels above; a new reply layout has to be
            // added in both places.
            return {fmt::format("{} bytes - expected {} without the UART Rx counters, {} with "
                                "them, {} with them and the S/PDIF lock-loss counter, or {} with "
                                "those and the ASRC ratio",
                                length, 93, 103, 104, 106),
                    unknown};
    }
}

StyledText frame_status_text(const AdspStatus& status) {
    // The visitor names the alternatives one by one with no catch-all, so adding a status to the
    // variant stops compilation until it has a text here.
    return std::visit(
        Overloaded{
            [](const AdspStatus::Ok&) {
                return StyledText{"telemetry frame OK", Role::Default};
            },
            [](const AdspStatus::MagicMismatch& m) {
                const std::uint16_t magic = dsp_device::session::telemetry_magic();
                // The expected magic is printed low byte first to line up with the received bytes:
                // 0x1234 would show as 34 12.
                return StyledText{
                    fmt::format("magic mismatch: expected {:02X} {:02X}, received {:02X} {:02X}",
                                magic & 0xFF, magic >> 8, m.found[0], m.found[1]),
                    Role::Danger};
            },
            [](const AdspStatus::Short& s) {
                return StyledText{
                    fmt::format("frame too short: expected {} bytes of ADSP payload, received {}",
                                s.expected, s.got),
                    Role::Danger};
            },
            [](const AdspStatus::ParseError& e) {
                return StyledText{fmt::format("parse error: {}", e.text), Role::Danger};
            },
            [](const AdspStatus::Absent&) {
                return StyledText{"no poll data yet", Role::Muted};
            },
        },
        status.value);
}

std::string amplitude_text(std::uint32_t amplitude) {
    constexpr std::uint32_t full_scale = 1U << 30;
    // Zero has no logarithm, and anything above 2^30 would come out as a positive level, so both
    // are shown as a bare number. Full scale itself gives 0.0 dBFS and half of it, 2^29, gives
    // -6.0.
    if (amplitude == 0 || amplitude > full_scale) {
        return fmt::format("{} (unrecognised)", amplitude);
    }
    const double db = 20.0 * std::log10(static_cast<double>(amplitude) / full_scale);
    return fmt::format("{} ({} dBFS)", amplitude, fixed(db, 1));
}

std::string actual_frequency_text(std::uint32_t millihertz) {
    return fmt::format("{} Hz", fixed(static_cast<double>(millihertz) / 1000.0, 3));
}

}  // namespace quorvane::screen::telemetry::dsp_health
