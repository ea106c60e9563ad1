// Which stored single-precision sections have poles on or outside the unit circle.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <dsp_protocol/profile/section.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile::channel::filter::iir {

// Which filter of a channel the sections belong to: an EQ band by its index in the channel's
// full band list (disabled bands included), or a crossover side by its band type code.
using FilterRef = BandPosition;

struct UnstableSection {
    FilterRef filter;
    std::size_t channel_index = 0;
    std::size_t section_index = 0;  // position in the list examined
    ChannelType channel_type = ChannelType::Input;
    double radius = 1.0;  // the section's pole radius, 1 or more

    friend bool operator==(const UnstableSection&, const UnstableSection&) = default;
};

// Where the finding sits in the profile, as warnings name it.
SectionPosition section_position(const UnstableSection& finding);

// The largest distance of the section's poles from the origin (coefficients widened to double).
double pole_radius(const Section& section);

// True when a zero of the section lies within 1e-4 of its largest pole.
bool pole_cancelled_by_zero(const Section& section);

// Sections whose pole radius is 1 or more and whose largest pole no zero cancels, in order.
// A radius that is not a number is not reported.
std::vector<UnstableSection> unstable_sections(std::span<const Section> sections,
                                               ChannelType channel_type, std::size_t channel_index,
                                               const FilterRef& filter);

}  // namespace dsp_protocol::profile::channel::filter::iir
