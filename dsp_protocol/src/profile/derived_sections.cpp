/*
 * Turns EQ bands and crossover sides into lists of single-precision sections, and answers
 * beforehand whether they will fit. Each crossover path goes through one parameter translation, so
 * the check and the design work from the same input. The checks come in a plain form and in a form
 * that remembers earlier answers in a caller-owned DesignFits::Channel, keyed by the design and
 * the sampling rate. Whole-profile validation counts sections first and tries the designs only
 * when the totals fit.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include <dsp/filter_design/crossover.hpp>
#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile {
namespace {

dsp::filter_design::CrossoverParameters crossover_parameters(const CrossoverFilter& filter,
                                                             SamplingRate rate,
                                                             CrossoverSide side) {
    namespace fd = dsp::filter_design;
    fd::CrossoverParameters parameters;
    // The cast relies on shape_code numbering the shapes exactly as fd::CrossoverShape does.
    // Renumbering one without the other would design a different shape with no error.
    parameters.shape = static_cast<fd::CrossoverShape>(shape_code(filter.shape));
    parameters.order_index = slope_index(filter.slope);
    parameters.frequency = filter.frequency;
    parameters.side = side == CrossoverSide::LowPass ? fd::kLowPassSide : fd::kHighPassSide;
    parameters.rate = rate;
    // Just the parameter that belongs to the shape is filled in. Butterworth and Linkwitz-Riley
    // match no branch, as they carry nothing beyond slope and frequency here.
    if (const auto* bessel = std::get_if<Bessel>(&filter.shape)) {
        parameters.normalisation = bessel->normalisation == Normalisation::Phase
                                       ? fd::Normalisation::Phase
                                       : fd::Normalisation::Magnitude;
    } else if (const auto* cheby1 = std::get_if<Chebyshev1>(&filter.shape)) {
        parameters.ripple = cheby1->ripple;
    } else if (const auto* cheby2 = std::get_if<Chebyshev2>(&filter.shape)) {
        parameters.attenuation = cheby2->attenuation;
    }
    return parameters;
}

// A design that does not fit single precision becomes nothing.
std::optional<std::vector<Section>> fitted(
    tl::expected<std::vector<Section>, channel::filter::iir::UnrepresentableDesign> design) {
    if (!design) {
        return std::nullopt;
    }
    // The parameter is a local copy, so its vector can be moved out instead of copied.
    return std::move(*design);
}

// Keys compare float parameters by their bits, so a NaN key matches itself and -0 is not +0.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Decides whether a remembered answer still applies to a band. The all-pass kinds with raw float
// coefficients are compared by bits, since a NaN coefficient under == would never match and the
// band would be designed again on each check. The remaining kinds use their own ==.
bool same_design(const EqKind& a, const EqKind& b) {
    // This must come first: std::get on b below throws if b holds another alternative than a.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<AllPass1>(&a)) {
        const auto& y = std::get<AllPass1>(b);
        return x->frequency == y.frequency && same_bits(x->a1, y.a1);
    }
    if (const auto* x = std::get_if<AllPass2>(&a)) {
        const auto& y = std::get<AllPass2>(b);
        return x->frequency == y.frequency && same_bits(x->a1, y.a1) && same_bits(x->b1, y.b1);
    }
    return a == b;
}

// Runs the same design as design_crossover_sections but only asks whether the biquads fit, without
// building sections.
bool side_representable(const CrossoverFilter& filter, SamplingRate rate, CrossoverSide side) {
    return channel::filter::iir::biquads_representable(
        dsp::filter_design::design_crossover_biquads(crossover_parameters(filter, rate, side)));
}

// Answers from the entry when filter and rate both match, and otherwise designs once and
// overwrites it. The side is not part of the key, so a caller must keep one entry per side;
// sharing an entry would return the low-pass answer for an equal high-pass filter. An absent
// filter fits and leaves the entry alone, so removing a filter and restoring it unchanged still
// finds the old answer.
bool cached_side_representable(const std::optional<CrossoverFilter>& filter, SamplingRate rate,
                               CrossoverSide side, std::optional<DesignFits::Side>& entry) {
    if (!filter) {
        return true;
    }
    if (!entry || entry->rate != rate || !(entry->filter == *filter)) {
        entry = DesignFits::Side{*filter, rate, side_representable(*filter, rate, side)};
    }
    return entry->fits;
}

// A missing list leaves the sections as they were and returns false, while an empty list counts as
// success.
bool append(std::vector<Section>& sections, const std::optional<std::vector<Section>>& more) {
    if (!more) {
        return false;
    }
    sections.insert(sections.end(), more->begin(), more->end());
    return true;
}

}  // namespace

std::optional<std::vector<Section>> design_crossover_sections(const CrossoverFilter& filter,
                                                              SamplingRate rate,
                                                              CrossoverSide side) {
    const auto biquads =
        dsp::filter_design::design_crossover_biquads(crossover_parameters(filter, rate, side));
    return fitted(channel::filter::iir::narrow_to_sections(biquads));
}

// Sections follow the order of the bands. One band that does not fit discards the whole result, so
// a caller never gets a partial list; no bands at all give an empty list, which is different from
// nothing.
std::optional<std::vector<Section>> input_sections(std::span<const EqFilter> eq,
                                                   SamplingRate rate) {
    std::vector<Section> sections;
    for (const EqFilter& band : eq) {
        if (!append(sections, fitted(channel::filter::iir::design_eq_band_sections(band, rate)))) {
            return std::nullopt;
        }
    }
    return sections;
}

// The order is fixed: EQ sections, then low pass, then high pass. For example, 3 EQ sections, a
// low pass of 2 and a high pass of 4 give 9 sections, with the high pass starting at index 5.
std::optional<std::vector<Section>> output_sections(const OutputChannel& output,
                                                    SamplingRate rate) {
    auto sections = input_sections(output.eq, rate);
    if (!sections) {
        return std::nullopt;
    }
    // The presence test guards the dereference and also keeps an absent side from being taken for
    // a failed design.
    if (output.low_pass && !append(*sections, design_crossover_sections(*output.low_pass, rate,
                                                                        CrossoverSide::LowPass))) {
        return std::nullopt;
    }
    if (output.high_pass &&
        !append(*sections,
                design_crossover_sections(*output.high_pass, rate, CrossoverSide::HighPass))) {
        return std::nullopt;
    }
    return sections;
}

bool input_representable(std::span<const EqFilter> eq, SamplingRate rate) {
    return std::all_of(eq.begin(), eq.end(), [rate](const EqFilter& band) {
        return channel::filter::iir::eq_band_representable(band, rate);
    });
}

// Stops at the first part that does not fit, so the sides are designed only after all EQ bands
// have passed.
bool output_representable(const OutputChannel& output, SamplingRate rate) {
    const auto representable = [rate](const std::optional<CrossoverFilter>& filter,
                                      CrossoverSide side) {
        return !filter || side_representable(*filter, rate, side);
    };
    return input_representable(output.eq, rate) &&
           representable(output.low_pass, CrossoverSide::LowPass) &&
           representable(output.high_pass, CrossoverSide::HighPass);
}

// Remembers answers by band position. Changing one band designs that band again, but inserting one
// at the front shifts the rest, so entries that no longer match their position are redone.
bool input_representable(std::span<const EqFilter> eq, SamplingRate rate,
                         DesignFits::Channel& fits) {
    // Keeps the entries of surviving positions, drops those past the end and adds empty ones for
    // new bands, so the indexing below stays in range.
    fits.bands.resize(eq.size());
    for (std::size_t i = 0; i < eq.size(); ++i) {
        const EqKind& kind = eq[i].kind;
        if (std::holds_alternative<Custom>(kind)) {
            continue;  // floats already
        }
        auto& entry = fits.bands[i];
        if (!entry || entry->rate != rate || !same_design(entry->kind, kind)) {
            entry = DesignFits::Band{kind, rate,
                                     channel::filter::iir::eq_band_representable(eq[i], rate)};
        }
        // Later entries may be left stale by this early return. That does no harm, because each is
        // compared with its band and the rate before it is used.
        if (!entry->fits) {
            return false;
        }
    }
    return true;
}

// The two sides use separate entries, as the key does not record the side. A failure in an earlier
// part leaves the later entries untouched.
bool output_representable(const OutputChannel& output, SamplingRate rate,
                          DesignFits::Channel& fits) {
    return input_representable(output.eq, rate, fits) &&
           cached_side_representable(output.low_pass, rate, CrossoverSide::LowPass,
                                     fits.low_pass) &&
           cached_side_representable(output.high_pass, rate, CrossoverSide::HighPass,
                                     fits.high_pass);
}

std::size_t input_section_count(std::span<const EqFilter> eq) {
    // The std::size_t start value sets the type of the running sum; a plain 0 would accumulate in
    // int.
    return std::accumulate(
        eq.begin(), eq.end(), std::size_t{0},
        [](std::size_t sum, const EqFilter& band) { return sum + section_count(band); });
}

std::size_t output_section_count(const OutputChannel& output) {
    return input_section_count(output.eq) +
           (output.low_pass ? section_count(*output.low_pass) : 0) +
           (output.high_pass ? section_count(*output.high_pass) : 0);
}

// Capacity is shared by all channels of one type, so the sums run over the whole span, and a total
// equal to the capacity is accepted. With several problems present only the first is reported:
// input total, output total, input designs, output designs.
tl::expected<void, ProfileParseError> validate_derived_sections(
    std::span<const InputChannel> inputs, std::span<const OutputChannel> outputs,
    SamplingRate rate) {
    using E = ProfileParseError;
    const std::size_t input_total = std::accumulate(inputs.begin(), inputs.end(), std::size_t{0},
                                                    [](std::size_t sum, const InputChannel& input) {
                                                        return sum + input_section_count(input.eq);
                                                    });
    if (input_total > input_section_capacity) {
        return tl::unexpected(E{E::DerivedSectionsExceedCoefficientRegion{
            ChannelType::Input, input_total, input_section_capacity}});
    }
    const std::size_t output_total =
        std::accumulate(outputs.begin(), outputs.end(), std::size_t{0},
                        [](std::size_t sum, const OutputChannel& output) {
                            return sum + output_section_count(output);
                        });
    if (output_total > output_section_capacity) {
        return tl::unexpected(E{E::DerivedSectionsExceedCoefficientRegion{
            ChannelType::Output, output_total, output_section_capacity}});
    }
    // The error carries the zero-based index within its own channel type, so output 0 and input 0
    // are told apart by the ChannelType.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!input_representable(inputs[i].eq, rate)) {
            return tl::unexpected(E{E::UnrepresentableDesign{ChannelType::Input, i}});
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!output_representable(outputs[i], rate)) {
            return tl::unexpected(E{E::UnrepresentableDesign{ChannelType::Output, i}});
        }
    }
    return {};
}

}  // namespace dsp_protocol::profile
