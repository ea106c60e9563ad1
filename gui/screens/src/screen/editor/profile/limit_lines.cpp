/*
 * Turns a profile's limit violations into the bulleted sentences shown to the user.
 * exceeded_limit_line visits the violation's variant and words each alternative in its own way,
 * with small helpers for channel words, units and amounts. The two list functions call it once per
 * line: one takes the whole list, the other keeps what concerns one limit kind and one channel.
 * Channel and band indices come in counted from 0 and are printed counted from 1.
 */
#include <fmt/format.h>

#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/screen/editor/profile/option_texts.hpp>

namespace quorvane::screen::editor::profile {

using dsp_protocol::ChannelType;
using dsp_protocol::profile::LimitKind;
using dsp_protocol::profile::LimitViolation;

namespace {

// The channel side and the unit that a limit kind stands for. A total limit spans channels, so its
// sentence takes just the unit.
struct Words {
    std::string_view channel;
    std::string_view unit;
};

Words words(LimitKind kind) {
    switch (kind) {
        case LimitKind::InputFirTaps:
            return {"Input", "taps"};
        case LimitKind::OutputFirTaps:
            return {"Output", "taps"};
        case LimitKind::InputBiquads:
            return {"Input", "biquads"};
        case LimitKind::OutputBiquads:
            return {"Output", "biquads"};
        case LimitKind::OutputDelay:
            return {"Output", "delay"};
    }
    // Reached when the value matches no listed case, and gives the delay wording. A kind added to
    // the enum without a case above would be worded as a delay.
    return {"Output", "delay"};
}

// Delays count hundredths of a millisecond: 7 is written 0.07.
std::string amount(LimitKind kind, std::size_t value) {
    // 105 splits into 1 and 5 and is written 1.05; without the two-digit padding it would read
    // 1.5.
    if (kind == LimitKind::OutputDelay) {
        return fmt::format("{}.{:02}", value / 100, value % 100);
    }
    return fmt::format("{}", value);
}

std::string_view channel_word(ChannelType type) {
    return type == ChannelType::Input ? "Input" : "Output";
}

std::string exceeded(std::string_view what, std::size_t used, std::size_t max) {
    return fmt::format("\u2022 {} limit exceeded (used: {}; max: {})", what, used, max);
}

}  // namespace

std::string exceeded_limit_line(const LimitViolation& violation) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, LimitViolation::ChannelLimit>) {
                const auto w = words(v.kind);
                return fmt::format("\u2022 {} Channel {} {} limit exceeded (used: {}; max: {})",
                                   w.channel, v.channel + 1, w.unit, amount(v.kind, v.found),
                                   amount(v.kind, v.limit));
            } else if constexpr (std::is_same_v<T, LimitViolation::TotalLimit>) {
                return fmt::format("\u2022 Shared {} limit exceeded (used: {}; max: {})",
                                   words(v.kind).unit, amount(v.kind, v.found),
                                   amount(v.kind, v.limit));
            } else if constexpr (std::is_same_v<T, LimitViolation::UnsupportedDacFilterShape>) {
                return fmt::format("\u2022 DAC filter shape \"{}\" is not supported by this unit",
                                   dac_filter_shape_text(v.shape));
            } else if constexpr (std::is_same_v<T, LimitViolation::Unrepresentable>) {
                return fmt::format("\u2022 {} Channel {} filters cannot be stored on the unit",
                                   channel_word(v.channel_type), v.channel_index + 1);
            } else if constexpr (std::is_same_v<T, LimitViolation::ChannelBandCount>) {
                return exceeded(fmt::format("{} Channel {} bands", channel_word(v.channel_type),
                                            v.channel_index + 1),
                                v.found, v.limit);
            } else if constexpr (std::is_same_v<T, LimitViolation::BandRecords>) {
                return exceeded(
                    fmt::format("Shared {} bands",
                                v.channel_type == ChannelType::Input ? "input" : "output"),
                    v.found, v.limit);
            } else {
                // A new alternative in the variant stops the build here, so it can't slip through
                // with the wording for custom band sections.
                static_assert(std::is_same_v<T, LimitViolation::CustomBandSections>);
                return exceeded(
                    fmt::format("{} Channel {} filter {} sections", channel_word(v.channel_type),
                                v.channel_index + 1, v.band_index + 1),
                    v.found, v.limit);
            }
        },
        violation.value);
}

std::vector<std::string> exceeded_limit_lines(std::span<const LimitViolation> violations) {
    std::vector<std::string> lines;
    lines.reserve(violations.size());
    for (const auto& v : violations) {
        lines.push_back(exceeded_limit_line(v));
    }
    return lines;
}

// A channel limit must match both kind and channel. A total limit needs just the kind, since it is
// shared, so the same line comes back for whichever channel is asked about. Other alternatives,
// such as band counts, are left out, and the order of the input is kept.
std::vector<std::string> exceeded_limit_lines_for(std::span<const LimitViolation> violations,
                                                  dsp_protocol::profile::LimitKind kind,
                                                  std::size_t channel) {
    std::vector<std::string> lines;
    for (const auto& v : violations) {
        if (const auto* c = std::get_if<LimitViolation::ChannelLimit>(&v.value)) {
            if (c->kind == kind && c->channel == channel) {
                lines.push_back(exceeded_limit_line(v));
            }
        } else if (const auto* t = std::get_if<LimitViolation::TotalLimit>(&v.value)) {
            if (t->kind == kind) {
                lines.push_back(exceeded_limit_line(v));
            }
        }
    }
    return lines;
}

}  // namespace quorvane::screen::editor::profile
