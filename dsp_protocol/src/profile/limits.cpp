/*
 * Decides whether a profile can run on a given model and firmware, and lists what stands in the
 * way. The limits are first worked out from model, firmware and sampling rate, then compared with
 * each channel's section, tap and delay figures. After that come the checks on what the binary
 * image can hold and on whether the designs fit single precision. Violations pile up in one vector
 * instead of stopping at the first, and the profile is handed back only if that vector stays
 * empty.
 */
#include <fmt/format.h>

#include <dsp_protocol/capability.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile {
namespace {

using V = LimitViolation;

// Checks one figure, picked by the member pointer, against a per-channel and a shared limit.
// Reaching a limit exactly is allowed. With 64 per channel and 256 in total, channels of 65 and 10
// sections give one ChannelLimit for index 0 and no TotalLimit, as 75 fits.
void check_kind(std::vector<LimitViolation>& out, std::span<const ChannelFigures> channels,
                std::size_t ChannelFigures::*figure, const KindLimit& limit, LimitKind kind) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::size_t found = channels[i].*figure;
        total += found;
        // An empty per_channel means that a single channel is bound by the total alone.
        if (limit.per_channel && found > *limit.per_channel) {
            out.push_back(V{V::ChannelLimit{i, *limit.per_channel, found, kind}});
        }
    }
    if (total > limit.total) {
        out.push_back(V{V::TotalLimit{limit.total, total, kind}});
    }
}

bool ostrel_firmware_before(const FwVersion& version, std::uint8_t minor) {
    return version < FwVersion{1, minor};
}

// What the image the unit reads back can hold: 8-bit band counts, the band records of each side,
// and the sections a Custom band's record can declare.
void check_image_fit(std::vector<LimitViolation>& out, ChannelType type, std::size_t index,
                     std::span<const EqFilter> eq, std::size_t crossover_sides,
                     std::size_t custom_limit) {
    // Each crossover side takes a band record of its own, so it counts towards the channel's bands
    // next to the EQ filters.
    const std::size_t bands = eq.size() + crossover_sides;
    if (bands > max_channel_band_count) {
        out.push_back(V{V::ChannelBandCount{type, index, max_channel_band_count, bands}});
    }
    for (std::size_t band = 0; band < eq.size(); ++band) {
        // The null test must come first, because get_if returns null for the kinds that are not
        // Custom. The reported band index counts EQ filters and leaves the crossover sides out.
        if (const auto* custom = std::get_if<Custom>(&eq[band].kind);
            custom != nullptr && custom->sections.size() > custom_limit) {
            out.push_back(
                V{V::CustomBandSections{type, index, band, custom_limit, custom->sections.size()}});
        }
    }
}

}  // namespace

std::string_view debug_text(LimitKind kind) {
    switch (kind) {
        case LimitKind::InputFirTaps:
            return "InputFirTaps";
        case LimitKind::OutputFirTaps:
            return "OutputFirTaps";
        case LimitKind::InputBiquads:
            return "InputBiquads";
        case LimitKind::OutputBiquads:
            return "OutputBiquads";
        case LimitKind::OutputDelay:
            return "OutputDelay";
    }
    // Values outside the enumerators end here and read as OutputDelay.
    return "OutputDelay";
}

// Doubled braces are fmt's escape for one literal brace. A violation of channel 0 with 65 output
// sections against 64 prints as "ChannelLimit { channel: 0, limit: 64, found: 65, kind:
// OutputBiquads }". Indices are zero-based.
std::string debug_text(const LimitViolation& violation) {
    return std::visit(
        quorvane::Overloaded{
            [](const V::ChannelLimit& v) {
                return fmt::format("ChannelLimit {{ channel: {}, limit: {}, found: {}, kind: {} }}",
                                   v.channel, v.limit, v.found, debug_text(v.kind));
            },
            [](const V::TotalLimit& v) {
                return fmt::format("TotalLimit {{ limit: {}, found: {}, kind: {} }}", v.limit,
                                   v.found, debug_text(v.kind));
            },
            [](const V::UnsupportedDacFilterShape& v) {
                return fmt::format("UnsupportedDacFilterShape {{ shape: {} }}", v.shape);
            },
            [](const V::Unrepresentable& v) {
                return fmt::format("Unrepresentable {{ channel_type: {}, channel_index: {} }}",
                                   debug_text(v.channel_type), v.channel_index);
            },
            [](const V::ChannelBandCount& v) {
                return fmt::format(
                    "ChannelBandCount {{ channel_type: {}, channel_index: {}, limit: {}, found: "
                    "{} }}",
                    debug_text(v.channel_type), v.channel_index, v.limit, v.found);
            },
            [](const V::BandRecords& v) {
                return fmt::format("BandRecords {{ channel_type: {}, limit: {}, found: {} }}",
                                   debug_text(v.channel_type), v.limit, v.found);
            },
            [](const V::CustomBandSections& v) {
                return fmt::format(
                    "CustomBandSections {{ channel_type: {}, channel_index: {}, band_index: {}, "
                    "limit: {}, found: {} }}",
                    debug_text(v.channel_type), v.channel_index, v.band_index, v.limit, v.found);
            },
        },
        violation.value);
}

// Builds the limits from three inputs: the rate affects taps and delay, the model affects taps and
// biquads, and the firmware affects taps. A missing firmware version is a normal case, not an
// error.
ProfileLimits firmware_limits(DeviceModel model, const std::optional<FwVersion>& firmware,
                              SamplingRate rate) {
    const bool fast = rate == SamplingRate::Sr192;
    const bool ostrel = model == DeviceModel::Ostrel;
    ProfileLimits limits;
    // Unknown firmware: the image's own capacity, and no per-output tap limit (the newest row).
    if (firmware) {
        limits.output_fir_taps.per_channel = capability_row(model, *firmware).output_fir_tap_limit;
    }
    if (!firmware) {
        limits.input_fir_taps.total = max_input_fir_taps;
        limits.output_fir_taps.total = max_output_fir_taps;
    } else {
        // At the lower rate both model groups get 16384 input taps, which equals the image's
        // capacity of 0x10000 bytes at four bytes a tap. The models differ at 192 kHz alone.
        limits.input_fir_taps.total = !fast ? 16384 : ostrel ? 9216 : 9728;
        // The reduced output budget applies to Ostrel units below FwVersion{1, 7}. The other known
        // units get 36864 taps, the image's full capacity, or half of that at 192 kHz. The reduced
        // pair, 30336 and 15104, is not an exact halving, so it cannot be computed from one
        // number.
        const bool reduced = ostrel && ostrel_firmware_before(*firmware, 7);
        limits.output_fir_taps.total = reduced ? (fast ? 15104 : 30336) : (fast ? 18432 : 36864);
    }
    limits.input_biquads.total = 60;
    limits.output_biquads.per_channel = 64;
    limits.output_biquads.total = ostrel ? 288 : 256;
    limits.output_delay.total = fast ? 80000 : 160000;
    return limits;
}

// The order of the checks fixes the order of the list: input sections, input taps, output
// sections, output taps, output delay. Within one check the single channels come before the total.
std::vector<LimitViolation> exceeded_limits(std::span<const ChannelFigures> inputs,
                                            std::span<const ChannelFigures> outputs,
                                            const ProfileLimits& limits) {
    std::vector<LimitViolation> out;
    check_kind(out, inputs, &ChannelFigures::sections, limits.input_biquads,
               LimitKind::InputBiquads);
    check_kind(out, inputs, &ChannelFigures::fir_taps, limits.input_fir_taps,
               LimitKind::InputFirTaps);
    check_kind(out, outputs, &ChannelFigures::sections, limits.output_biquads,
               LimitKind::OutputBiquads);
    check_kind(out, outputs, &ChannelFigures::fir_taps, limits.output_fir_taps,
               LimitKind::OutputFirTaps);
    check_kind(out, outputs, &ChannelFigures::delay, limits.output_delay, LimitKind::OutputDelay);
    return out;
}

namespace {

// `input_fits(i)` and `output_fits(i)` tell whether channel i's designs fit single precision.
template <class InputFits, class OutputFits>
tl::expected<Profile, std::vector<LimitViolation>> checked_profile(
    Profile candidate, DeviceModel model, const std::optional<FwVersion>& firmware,
    InputFits input_fits, OutputFits output_fits) {
    // Collects the findings of all the steps below, so a caller can show everything that has to
    // change at once.
    std::vector<LimitViolation> out;
    if (!model_has_dac_filter_shape(model, candidate.dac_filter_shape)) {
        // The shape is stored as its bare number, and the debug text prints it that way.
        out.push_back(
            V{V::UnsupportedDacFilterShape{static_cast<std::uint8_t>(candidate.dac_filter_shape)}});
    }

    std::vector<ChannelFigures> inputs;
    for (const InputChannel& input : candidate.inputs) {
        // Inputs have no delay, so that figure is 0; no limit is checked against it.
        inputs.push_back({input_section_count(input.eq), input.fir.taps.size(), 0});
    }
    std::vector<ChannelFigures> outputs;
    for (const OutputChannel& output : candidate.outputs) {
        // The whole output channel is passed for the section count, not just its EQ list as for an
        // input.
        outputs.push_back({output_section_count(output), output.fir.taps.size(), output.delay});
    }
    auto exceeded =
        exceeded_limits(inputs, outputs, firmware_limits(model, firmware, candidate.sampling_rate));
    out.insert(out.end(), exceeded.begin(), exceeded.end());

    // The image layout the unit's firmware takes; with the firmware unknown, the stricter V2.
    const bool v2 = !firmware || capability_row(model, *firmware).profile_v2;
    // The reader takes a record's section count from three bits in V2 and four in V1, so the
    // layout decides how many sections one Custom band may declare.
    const std::size_t custom_limit =
        max_custom_sections(v2 ? ProfileVersion::V2 : ProfileVersion::V1);
    std::size_t input_records = 0;
    for (std::size_t i = 0; i < candidate.inputs.size(); ++i) {
        const auto& eq = candidate.inputs[i].eq;
        // Inputs have no crossover, hence zero sides.
        check_image_fit(out, ChannelType::Input, i, eq, 0, custom_limit);
        input_records += eq.size();
    }
    if (input_records > max_input_band_records) {
        out.push_back(V{V::BandRecords{ChannelType::Input, max_input_band_records, input_records}});
    }
    std::size_t output_records = 0;
    for (std::size_t i = 0; i < candidate.outputs.size(); ++i) {
        const OutputChannel& output = candidate.outputs[i];
        // Presence counts, not whether the side is enabled, since a disabled side still needs its
        // record. Five EQ filters with both sides make 7 records.
        const std::size_t sides =
            std::size_t{output.low_pass ? 1U : 0U} + std::size_t{output.high_pass ? 1U : 0U};
        check_image_fit(out, ChannelType::Output, i, output.eq, sides, custom_limit);
        output_records += output.eq.size() + sides;
    }
    if (output_records > max_output_band_records) {
        out.push_back(
            V{V::BandRecords{ChannelType::Output, max_output_band_records, output_records}});
    }

    // At most one unrepresentable channel is named, inputs first.
    const auto unrepresentable = [&]() -> std::optional<V> {
        for (std::size_t i = 0; i < candidate.inputs.size(); ++i) {
            if (!input_fits(candidate, i)) {
                return V{V::Unrepresentable{ChannelType::Input, i}};
            }
        }
        for (std::size_t i = 0; i < candidate.outputs.size(); ++i) {
            if (!output_fits(candidate, i)) {
                return V{V::Unrepresentable{ChannelType::Output, i}};
            }
        }
        return std::nullopt;
    }();
    if (unrepresentable) {
        out.push_back(*unrepresentable);
    }

    if (!out.empty()) {
        return tl::unexpected(std::move(out));
    }
    // The profile comes back unchanged; nothing above trims or corrects it.
    return candidate;
}

}  // namespace

// This overload computes each channel's fit without keeping anything between calls.
tl::expected<Profile, std::vector<LimitViolation>> profile_limits(
    Profile candidate, DeviceModel model, const std::optional<FwVersion>& firmware) {
    return checked_profile(
        std::move(candidate), model, firmware,
        [](const Profile& p, std::size_t i) {
            return input_representable(p.inputs[i].eq, p.sampling_rate);
        },
        [](const Profile& p, std::size_t i) {
            return output_representable(p.outputs[i], p.sampling_rate);
        });
}

// Makes the same checks as the overload above, but gives each channel's fit check its own entry in
// `fits`, which the caller owns. Entry i belongs to channel i. After a channel that does not fit,
// later entries are not handed to a check in this call.
tl::expected<Profile, std::vector<LimitViolation>> profile_limits(
    Profile candidate, DeviceModel model, const std::optional<FwVersion>& firmware,
    DesignFits& fits) {
    // Must come before the checks, which index `fits` by channel, and before the move, which gives
    // the candidate's channels away.
    fits.inputs.resize(candidate.inputs.size());
    fits.outputs.resize(candidate.outputs.size());
    return checked_profile(
        std::move(candidate), model, firmware,
        [&fits](const Profile& p, std::size_t i) {
            return input_representable(p.inputs[i].eq, p.sampling_rate, fits.inputs[i]);
        },
        [&fits](const Profile& p, std::size_t i) {
            return output_representable(p.outputs[i], p.sampling_rate, fits.outputs[i]);
        });
}

}  // namespace dsp_protocol::profile
