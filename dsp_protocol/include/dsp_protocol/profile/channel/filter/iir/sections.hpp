// EQ bands and designed biquads narrowed to the single-precision sections the unit stores.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <dsp/types.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <dsp_protocol/profile/section.hpp>

namespace dsp_protocol::profile::channel::filter::iir {

// A designed coefficient is not finite once rounded to single precision.
struct UnrepresentableDesign {
    friend constexpr bool operator==(UnrepresentableDesign, UnrepresentableDesign) = default;
};

std::string_view debug_text(UnrepresentableDesign error);  // UnrepresentableDesign

// b0, b1, b2, a1, a2 of each biquad rounded to the nearest float, in order; a0 is not carried
// (the designs normalise it to 1). Refused as a whole when any rounded value is infinite or NaN;
// a value just beyond the float range that rounds to the largest float is kept.
tl::expected<std::vector<Section>, UnrepresentableDesign> narrow_to_sections(
    std::span<const dsp::Biquad> biquads);

// One band designed at 96 or 192 kHz and narrowed. A custom band's own sections are copied
// unchanged. The enabled flag is not looked at.
tl::expected<std::vector<Section>, UnrepresentableDesign> design_eq_band_sections(
    const EqFilter& band, dsp::SampleRate rate);

// Whether `narrow_to_sections` and `design_eq_band_sections` would succeed, without building the
// sections: the limit check asks this of every band after each edit.
bool biquads_representable(std::span<const dsp::Biquad> biquads);
bool eq_band_representable(const EqFilter& band, dsp::SampleRate rate);

}  // namespace dsp_protocol::profile::channel::filter::iir
