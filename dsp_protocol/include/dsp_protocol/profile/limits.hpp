// A profile judged against the firmware's processing limits of one unit, and against what the
// image the unit reads back can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile {

enum class LimitKind : std::uint8_t {
    InputFirTaps = 0,
    OutputFirTaps = 1,
    InputBiquads = 2,
    OutputBiquads = 3,
    OutputDelay = 4,
};

std::string_view debug_text(LimitKind kind);

struct KindLimit {
    std::optional<std::size_t> per_channel;
    std::size_t total = 0;
    friend constexpr bool operator==(const KindLimit&, const KindLimit&) = default;
};

struct ProfileLimits {
    KindLimit input_fir_taps;
    KindLimit output_fir_taps;
    KindLimit input_biquads;
    KindLimit output_biquads;
    KindLimit output_delay;
    friend constexpr bool operator==(const ProfileLimits&, const ProfileLimits&) = default;
};

// One channel's figures; inputs have delay 0.
struct ChannelFigures {
    std::size_t sections = 0;
    std::size_t fir_taps = 0;
    std::size_t delay = 0;  // hundredths of a millisecond
    friend constexpr bool operator==(const ChannelFigures&, const ChannelFigures&) = default;
};

struct LimitViolation {
    struct ChannelLimit {
        std::size_t channel;
        std::size_t limit;
        std::size_t found;
        LimitKind kind;
        friend constexpr bool operator==(const ChannelLimit&, const ChannelLimit&) = default;
    };
    struct TotalLimit {
        std::size_t limit;
        std::size_t found;
        LimitKind kind;
        friend constexpr bool operator==(const TotalLimit&, const TotalLimit&) = default;
    };
    // Always shape 3, which the eight-output model lacks.
    struct UnsupportedDacFilterShape {
        std::uint8_t shape;
        friend constexpr bool operator==(const UnsupportedDacFilterShape&,
                                         const UnsupportedDacFilterShape&) = default;
    };
    struct Unrepresentable {
        ChannelType channel_type;
        std::size_t channel_index;
        friend constexpr bool operator==(const Unrepresentable&, const Unrepresentable&) = default;
    };
    // A channel with more bands (EQ bands plus crossover sides) than the 8-bit band count of its
    // image header holds.
    struct ChannelBandCount {
        ChannelType channel_type;
        std::size_t channel_index;
        std::size_t limit;
        std::size_t found;
        friend constexpr bool operator==(const ChannelBandCount&,
                                         const ChannelBandCount&) = default;
    };
    // More band records on one side than the unit reads back (60 input, 288 output).
    struct BandRecords {
        ChannelType channel_type;
        std::size_t limit;
        std::size_t found;
        friend constexpr bool operator==(const BandRecords&, const BandRecords&) = default;
    };
    // A Custom band with more sections than its image record holds: 7 in the V2 layout, 15 in
    // V1.
    struct CustomBandSections {
        ChannelType channel_type;
        std::size_t channel_index;
        std::size_t band_index;
        std::size_t limit;
        std::size_t found;
        friend constexpr bool operator==(const CustomBandSections&,
                                         const CustomBandSections&) = default;
    };
    std::variant<ChannelLimit, TotalLimit, UnsupportedDacFilterShape, Unrepresentable,
                 ChannelBandCount, BandRecords, CustomBandSections>
        value;
    friend constexpr bool operator==(const LimitViolation&, const LimitViolation&) = default;
};

// ChannelLimit { channel: 1, limit: 64, found: 65, kind: OutputBiquads }, as logs show it.
std::string debug_text(const LimitViolation& violation);

// The firmware limits of a unit; `firmware` absent when the version is not known.
ProfileLimits firmware_limits(DeviceModel model, const std::optional<FwVersion>& firmware,
                              SamplingRate rate);

// Every limit of the five kinds the figures exceed, in the order input biquads, input taps,
// output biquads, output taps, output delay; per channel first, then the total.
std::vector<LimitViolation> exceeded_limits(std::span<const ChannelFigures> inputs,
                                            std::span<const ChannelFigures> outputs,
                                            const ProfileLimits& limits);

// The candidate when it meets every limit of the unit, else every violation (never empty). The
// image layout the check assumes follows the unit's firmware; with it unknown, the V2 layout.
tl::expected<Profile, std::vector<LimitViolation>> profile_limits(
    Profile candidate, DeviceModel model, const std::optional<FwVersion>& firmware);

// The same check, with the designs' single-precision fits taken from `fits` where their
// parameters are unchanged and remembered there for the next check.
tl::expected<Profile, std::vector<LimitViolation>> profile_limits(
    Profile candidate, DeviceModel model, const std::optional<FwVersion>& firmware,
    DesignFits& fits);

}  // namespace dsp_protocol::profile
