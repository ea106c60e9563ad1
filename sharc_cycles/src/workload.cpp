/*
 * Flattens a device profile into the plain Workload that the cost model reads. The entry point
 * walks the inputs and then the outputs, and the helpers turn each filter into an enabled flag and
 * a count of second-order sections. Disabled filters keep their place and their counts; whether
 * the flag matters is settled later from profile_version.
 */
#include <algorithm>
#include <variant>

#include <dsp_protocol/profile/profile.hpp>
#include <sharc_cycles/workload.hpp>

namespace sharc_cycles {
namespace {

namespace profile = dsp_protocol::profile;

constexpr std::size_t max_band_sections = 255;

// Clamps before the cast, because a bare cast would turn 256 sections into 0.
std::uint8_t saturated_sections(std::size_t sections) {
    return static_cast<std::uint8_t>(std::min(sections, max_band_sections));
}

std::uint8_t flag(bool value) {
    return value ? 1 : 0;
}

BandSections eq_band(const profile::EqFilter& filter) {
    return BandSections{.enabled = flag(filter.enabled),
                        .sections = saturated_sections(profile::section_count(filter.kind))};
}

// A Linkwitz-Riley side is two cascaded Butterworth filters: 2 sections below order index 2,
// else 4. Every other shape takes the order's second-order sections.
BandSections crossover_band(const profile::CrossoverFilter& filter) {
    // Order index 1 gives 2 sections for Linkwitz-Riley and 1 / 2 + 1 = 1 for other shapes; index
    // 2 gives 4 and 2.
    const std::uint8_t order_index = profile::slope_index(filter.slope);
    const bool linkwitz_riley = std::holds_alternative<profile::LinkwitzRiley>(filter.shape);
    const std::uint8_t sections =
        linkwitz_riley ? (order_index < 2 ? 2 : 4) : static_cast<std::uint8_t>(order_index / 2 + 1);
    return BandSections{.enabled = flag(filter.enabled), .sections = sections};
}

std::vector<BandSections> eq_bands(const std::vector<profile::EqFilter>& eq) {
    std::vector<BandSections> bands;
    // Two spare places for the low-pass and high-pass that an output may append.
    bands.reserve(eq.size() + 2);
    for (const profile::EqFilter& filter : eq) {
        bands.push_back(eq_band(filter));
    }
    return bands;
}

// Left is 1 and Right is 2, so Both is their sum, 3; None and values outside the enum give 0.
std::uint8_t source_code(profile::ChannelSource source) {
    switch (source) {
        case profile::ChannelSource::Left:
            return 1;
        case profile::ChannelSource::Right:
            return 2;
        case profile::ChannelSource::Both:
            return 3;
        case profile::ChannelSource::None:
            break;
    }
    return 0;
}

}  // namespace

Workload workload_from_profile(const profile::Profile& p, std::uint8_t model,
                               std::uint8_t profile_version) {
    Workload w;
    // The name type holds ASCII only, so its text is already valid UTF-8.
    w.name = std::string(p.name.text());
    w.inputs.reserve(p.inputs.size());
    for (const profile::InputChannel& in : p.inputs) {
        w.inputs.push_back(InputWorkload{.bands = eq_bands(in.eq),
                                         .fir_taps = in.fir.taps.size(),
                                         .fir_enabled = flag(in.fir.enabled)});
    }
    w.outputs.reserve(p.outputs.size());
    for (const profile::OutputChannel& out : p.outputs) {
        // Crossovers follow the EQ bands, low-pass first; an absent one adds no band.
        std::vector<BandSections> bands = eq_bands(out.eq);
        if (out.low_pass) {
            bands.push_back(crossover_band(*out.low_pass));
        }
        if (out.high_pass) {
            bands.push_back(crossover_band(*out.high_pass));
        }
        // The delay is widened before it is scaled, so 65535 becomes 655350 microseconds.
        w.outputs.push_back(OutputWorkload{.bands = std::move(bands),
                                           .fir_taps = out.fir.taps.size(),
                                           .delay_us = std::uint32_t{out.delay} * 10,
                                           .fir_enabled = flag(out.fir.enabled),
                                           .source_code = source_code(out.source)});
    }
    // Model 1 has four outputs and every other value counts as eight.
    w.model_outputs = model == 1 ? 4 : 8;
    w.sample_rate = p.sampling_rate == profile::SamplingRate::Sr96 ? 96000 : 192000;
    w.audio_output = static_cast<std::uint8_t>(p.audio_output);
    w.profile_version = profile_version;
    return w;
}

}  // namespace sharc_cycles
