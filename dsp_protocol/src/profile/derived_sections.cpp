#include <cmath>
#include <numeric>
#include <type_traits>

#include <dsp/filter_design/crossover.hpp>
#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile {
namespace {

// Rounded to single precision; nothing when a coefficient is then not finite. a0 is not carried:
// the designs normalise it to 1.
std::optional<std::vector<Section>> to_sections(const std::vector<dsp::Biquad>& biquads) {
    std::vector<Section> sections;
    sections.reserve(biquads.size());
    for (const auto& biquad : biquads) {
        const Section section{
            static_cast<float>(biquad.b0), static_cast<float>(biquad.b1),
            static_cast<float>(biquad.b2), static_cast<float>(biquad.a1),
            static_cast<float>(biquad.a2),
        };
        if (!is_finite(section)) {
            return std::nullopt;
        }
        sections.push_back(section);
    }
    return sections;
}

dsp::filter_design::CrossoverParameters crossover_parameters(const CrossoverFilter& filter,
                                                             SamplingRate rate,
                                                             CrossoverSide side) {
    namespace fd = dsp::filter_design;
    fd::CrossoverParameters parameters;
    parameters.shape = static_cast<fd::CrossoverShape>(shape_code(filter.shape));
    parameters.order_index = slope_index(filter.slope);
    parameters.frequency = filter.frequency;
    parameters.side = side == CrossoverSide::LowPass ? fd::kLowPassSide : fd::kHighPassSide;
    parameters.rate = rate;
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

// Until the profile-side EQ band design lands: the band designed through the filter maths, with
// a custom band's own sections copied unchanged.
std::optional<std::vector<Section>> design_band(const EqFilter& band, SamplingRate rate) {
    namespace fd = dsp::filter_design;
    if (const auto* custom = std::get_if<Custom>(&band.kind)) {
        return custom->sections;
    }
    fd::EqFilterParameters p;
    fd::FilterType type = fd::FilterType::Peak;
    std::visit(
        [&](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Peq>) {
                type = fd::FilterType::Peak;
                p.frequency = f.frequency;
                p.gain = f.gain;
                p.q = f.q;
            } else if constexpr (std::is_same_v<T, Notch>) {
                type = fd::FilterType::Notch;
                p.frequency = f.frequency;
                p.q = f.q;
            } else if constexpr (std::is_same_v<T, Shelf>) {
                type = f.side == ShelfSide::High ? fd::FilterType::HighShelf
                                                 : fd::FilterType::LowShelf;
                p.frequency = f.frequency;
                p.gain = f.gain;
                p.slope = slope_index(f.slope);
            } else if constexpr (std::is_same_v<T, ShelfRbj>) {
                type = f.side == ShelfSide::High ? fd::FilterType::HighShelfRbj
                                                 : fd::FilterType::LowShelfRbj;
                p.frequency = f.frequency;
                p.gain = f.gain;
            } else if constexpr (std::is_same_v<T, ShelfQ>) {
                type = f.side == ShelfSide::High ? fd::FilterType::HighShelfQ
                                                 : fd::FilterType::LowShelfQ;
                p.frequency = f.frequency;
                p.gain = f.gain;
                p.q = f.q;
            } else if constexpr (std::is_same_v<T, AllPass1>) {
                type = fd::FilterType::AllPass;
                p.frequency = f.frequency;
                p.all_pass_order = 0;
                p.all_pass1_a1 = f.a1;
            } else if constexpr (std::is_same_v<T, AllPass2>) {
                type = fd::FilterType::AllPass;
                p.frequency = f.frequency;
                p.all_pass_order = 1;
                p.all_pass2_a1 = f.a1;
                p.all_pass2_b1 = f.b1;
            } else if constexpr (std::is_same_v<T, AllPassQ>) {
                type = fd::FilterType::AllPassQ;
                p.frequency = f.frequency;
                p.q = f.q;
            } else if constexpr (std::is_same_v<T, LinkwitzTransform>) {
                type = fd::FilterType::LinkwitzTransform;
                p.f_zero = f.f_zero;
                p.q_zero = f.q_zero;
                p.f_pole = f.f_pole;
                p.q_pole = f.q_pole;
            }
        },
        band.kind);
    return to_sections(fd::design_eq_filter(type, p, rate));
}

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
    return to_sections(
        dsp::filter_design::design_crossover_biquads(crossover_parameters(filter, rate, side)));
}

std::optional<std::vector<Section>> input_sections(std::span<const EqFilter> eq,
                                                   SamplingRate rate) {
    std::vector<Section> sections;
    for (const EqFilter& band : eq) {
        if (!append(sections, design_band(band, rate))) {
            return std::nullopt;
        }
    }
    return sections;
}

std::optional<std::vector<Section>> output_sections(const OutputChannel& output,
                                                    SamplingRate rate) {
    auto sections = input_sections(output.eq, rate);
    if (!sections) {
        return std::nullopt;
    }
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

std::size_t input_section_count(std::span<const EqFilter> eq) {
    return std::accumulate(
        eq.begin(), eq.end(), std::size_t{0},
        [](std::size_t sum, const EqFilter& band) { return sum + section_count(band); });
}

std::size_t output_section_count(const OutputChannel& output) {
    return input_section_count(output.eq) +
           (output.low_pass ? section_count(*output.low_pass) : 0) +
           (output.high_pass ? section_count(*output.high_pass) : 0);
}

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
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!input_sections(inputs[i].eq, rate)) {
            return tl::unexpected(E{E::UnrepresentableDesign{ChannelType::Input, i}});
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!output_sections(outputs[i], rate)) {
            return tl::unexpected(E{E::UnrepresentableDesign{ChannelType::Output, i}});
        }
    }
    return {};
}

}  // namespace dsp_protocol::profile
