// A channel's filters turned into the single-precision sections the unit runs, and the check that
// a profile's sections fit the image's coefficient regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/parse_error.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace dsp_protocol::profile {

enum class CrossoverSide : std::uint8_t { LowPass, HighPass };

// Each band designed in order at the profile's rate; nothing when a design does not fit single
// precision.
std::optional<std::vector<Section>> input_sections(std::span<const EqFilter> eq, SamplingRate rate);

// The EQ bands, then the low-pass side, then the high-pass side.
std::optional<std::vector<Section>> output_sections(const OutputChannel& output, SamplingRate rate);

// One crossover side; a disabled side is designed like an enabled one.
std::optional<std::vector<Section>> design_crossover_sections(const CrossoverFilter& filter,
                                                              SamplingRate rate,
                                                              CrossoverSide side);

// Whether `input_sections` and `output_sections` would give sections, without building them.
bool input_representable(std::span<const EqFilter> eq, SamplingRate rate);
bool output_representable(const OutputChannel& output, SamplingRate rate);

// What the representable checks remember between checks of one edited profile: whether each
// band's and each crossover side's design fits single precision, by channel and position, keyed
// by the design's parameters and rate. An entry whose key differs is designed again, so any
// cache gives the same answers as none; an unchanged band is not designed twice.
struct DesignFits {
    struct Band {
        EqKind kind;  // never Custom: its sections are floats already
        SamplingRate rate = SamplingRate::Sr96;
        bool fits = false;
    };
    struct Side {
        CrossoverFilter filter;
        SamplingRate rate = SamplingRate::Sr96;
        bool fits = false;
    };
    struct Channel {
        std::vector<std::optional<Band>> bands;
        std::optional<Side> low_pass;
        std::optional<Side> high_pass;
    };
    std::vector<Channel> inputs;
    std::vector<Channel> outputs;
};

bool input_representable(std::span<const EqFilter> eq, SamplingRate rate,
                         DesignFits::Channel& fits);
bool output_representable(const OutputChannel& output, SamplingRate rate,
                          DesignFits::Channel& fits);

// Section counts by parameters: disabled bands and sides count.
std::size_t input_section_count(std::span<const EqFilter> eq);
std::size_t output_section_count(const OutputChannel& output);

// Fails with DerivedSectionsExceedCoefficientRegion (inputs, then outputs) or with the first
// channel whose design does not fit, inputs first (UnrepresentableDesign).
tl::expected<void, ProfileParseError> validate_derived_sections(
    std::span<const InputChannel> inputs, std::span<const OutputChannel> outputs,
    SamplingRate rate);

}  // namespace dsp_protocol::profile
