/*
 * Turns equaliser bands into single-precision biquad sections. Filters are designed in double
 * precision for a sample rate and then narrowed to float, and a coefficient that would not stay
 * finite makes the design unrepresentable. Custom bands already hold float sections and bypass
 * both steps. The two representable checks answer whether narrowing would succeed without building
 * the sections.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>

#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>

namespace dsp_protocol::profile::channel::filter::iir {
namespace {

namespace fd = dsp::filter_design;

// Doubles below 2^128 - 2^103 round to at most the largest float; from there on they round to
// infinity. Testing first keeps the conversion defined for every input.
constexpr double kFloatRoundingLimit = 0x1.ffffffp+127;

// 1e39 is beyond the largest float, about 3.4e38, and gives no value. Tiny numbers pass and may
// round to zero.
std::optional<float> nearest_finite_float(double value) {
    // The negated comparison matters: NaN compares false with everything, so a plain >= test would
    // let it through.
    if (!(std::abs(value) < kFloatRoundingLimit)) {
        return std::nullopt;  // infinite, NaN, or rounds to infinity
    }
    return static_cast<float>(value);
}

// Picks the design routine at compile time from the band's type. A Custom band gives an empty list
// here, which looks like a design without sections, so callers must handle Custom before calling.
std::vector<dsp::Biquad> design(const EqKind& kind, dsp::SampleRate rate) {
    return std::visit(
        [rate](const auto& band) -> std::vector<dsp::Biquad> {
            using T = std::decay_t<decltype(band)>;
            if constexpr (std::is_same_v<T, Peq>) {
                return fd::design_peak(band.frequency, band.gain, band.q, rate);
            } else if constexpr (std::is_same_v<T, Notch>) {
                return fd::design_notch(band.frequency, band.q, rate);
            } else if constexpr (std::is_same_v<T, Shelf>) {
                // Argument order differs between the shelves: this routine takes the low-side flag
                // before the rate, the other two take it after.
                return fd::design_slope_shelf(band.frequency, band.gain, slope_index(band.slope),
                                              band.side == ShelfSide::Low, rate);
            } else if constexpr (std::is_same_v<T, ShelfRbj>) {
                return fd::design_shelf_rbj(band.frequency, band.gain, rate,
                                            band.side == ShelfSide::Low);
            } else if constexpr (std::is_same_v<T, ShelfQ>) {
                return fd::design_shelf_q(band.frequency, band.gain, band.q, rate,
                                          band.side == ShelfSide::Low);
            } else if constexpr (std::is_same_v<T, AllPass1>) {
                return fd::design_all_pass_first_order(band.frequency, static_cast<double>(band.a1),
                                                       rate);
            } else if constexpr (std::is_same_v<T, AllPass2>) {
                return fd::design_all_pass_second_order(band.frequency,
                                                        static_cast<double>(band.a1),
                                                        static_cast<double>(band.b1), rate);
            } else if constexpr (std::is_same_v<T, AllPassQ>) {
                return fd::design_all_pass_q(band.frequency, band.q, rate);
            } else if constexpr (std::is_same_v<T, LinkwitzTransform>) {
                return fd::design_linkwitz_transform(band.f_zero, band.q_zero, band.f_pole,
                                                     band.q_pole, rate);
            } else {
                // Makes a newly added band type fail to compile here, where it would otherwise
                // silently produce no sections.
                static_assert(std::is_same_v<T, Custom>);
                return {};  // copied unchanged by the caller
            }
        },
        kind);
}

// Shares its limit with nearest_finite_float, so the check and the conversion agree on which
// coefficients fit.
bool fits_float(double value) {
    return std::abs(value) < kFloatRoundingLimit;  // false for NaN too
}

}  // namespace

std::string_view debug_text(UnrepresentableDesign) {
    return "UnrepresentableDesign";
}

// All or nothing: one coefficient that does not fit discards the sections already converted.
// Section order follows the biquads, and empty input gives an empty list, not an error.
tl::expected<std::vector<Section>, UnrepresentableDesign> narrow_to_sections(
    std::span<const dsp::Biquad> biquads) {
    std::vector<Section> sections;
    sections.reserve(biquads.size());
    for (const dsp::Biquad& biquad : biquads) {
        Section section;
        // Pairs each double with the address of its float, so the five coefficients share one
        // conversion and failure path. A coefficient left out of this list would not be copied.
        for (const auto& [source, target] :
             {std::pair{biquad.b0, &section.b0}, std::pair{biquad.b1, &section.b1},
              std::pair{biquad.b2, &section.b2}, std::pair{biquad.a1, &section.a1},
              std::pair{biquad.a2, &section.a2}}) {
            const std::optional<float> narrowed = nearest_finite_float(source);
            if (!narrowed) {
                return tl::unexpected(UnrepresentableDesign{});
            }
            *target = *narrowed;
        }
        sections.push_back(section);
    }
    return sections;
}

tl::expected<std::vector<Section>, UnrepresentableDesign> design_eq_band_sections(
    const EqFilter& band, dsp::SampleRate rate) {
    // The sections are copied as they are, so the sample rate has no effect on a custom band.
    if (const auto* custom = std::get_if<Custom>(&band.kind)) {
        return custom->sections;
    }
    return narrow_to_sections(design(band.kind, rate));
}

// An empty span counts as representable, matching narrow_to_sections, which succeeds on it.
bool biquads_representable(std::span<const dsp::Biquad> biquads) {
    return std::all_of(biquads.begin(), biquads.end(), [](const dsp::Biquad& biquad) {
        return fits_float(biquad.b0) && fits_float(biquad.b1) && fits_float(biquad.b2) &&
               fits_float(biquad.a1) && fits_float(biquad.a2);
    });
}

// True exactly when design_eq_band_sections would return sections for the same band and rate. The
// design is computed afresh on each call, so a caller that needs the sections as well should ask
// for them directly.
bool eq_band_representable(const EqFilter& band, dsp::SampleRate rate) {
    // A custom band's sections are floats already.
    return std::holds_alternative<Custom>(band.kind) ||
           biquads_representable(design(band.kind, rate));
}

}  // namespace dsp_protocol::profile::channel::filter::iir
