/*
 * Turns the editor's current state into the signal chain of one channel: filter stages, gain,
 * polarity, mute, FIR taps and, for outputs, delay and crossovers. The flow runs from output_chain
 * down to input_chain, stages_of and designed_band, so an output chain also carries the chains of
 * the inputs that feed it. Each designed filter is held in two forms, biquads from the design
 * library and sections from the protocol's own design code. The editors are read and not altered,
 * and the caller supplies the sampling rate for each design.
 */
#include <array>

#include <dsp/filter_design/crossover.hpp>
#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <quorvane/screen/editor/chain.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/crossover_conversion.hpp>

namespace quorvane::screen::editor {

namespace profile = dsp_protocol::profile;
namespace design = dsp::filter_design;
namespace eq = filter_editor::editor_type::eq_filters;
using filter_editor::editor_type::crossover::crossover_from_editor;

namespace {

// The two designs are independent: when design_eq_band_sections yields nothing, sections stays
// empty but the biquads are still returned. A disabled band is designed as well and merely carries
// enabled = false, so a caller has to look at that flag before counting the band's effect.
DesignedSections designed_band(const eq::EqFilterEditor& band, SamplingRate rate) {
    DesignedSections out;
    out.biquads =
        design::design_eq_filter(band.filter_type, eq::filter_type::design_parameters(band), rate);
    const auto filter =
        eq::filter_type::eq_filter_from_editor(band.params, false, band.filter_type, band.enabled);
    if (auto sections = profile::channel::filter::iir::design_eq_band_sections(filter, rate)) {
        out.sections = std::move(*sections);
    }
    out.enabled = band.enabled;
    return out;
}

// Reads just the field group that matches the side's kind, because each shape keeps its own slope
// and frequency in the editor. Side and rate are left for crossover_chain_input to fill in, so the
// result is not ready for design on its own. For None the parameters keep their defaults.
design::CrossoverParameters design_of(const CrossoverEditor& side) {
    design::CrossoverParameters p;
    const auto frequency = [](const SpinBoxModel& m) {
        return static_cast<std::uint32_t>(m.value);
    };
    switch (side.kind) {
        case CrossoverKind::None:
            break;
        case CrossoverKind::Bessel:
            p.shape = design::CrossoverShape::Bessel;
            p.order_index = side.bessel.slope;
            p.normalisation = static_cast<design::Normalisation>(side.bessel.normalisation);
            p.frequency = frequency(side.bessel.frequency);
            break;
        case CrossoverKind::Butterworth:
            p.shape = design::CrossoverShape::Butterworth;
            p.order_index = side.butterworth.slope;
            p.frequency = frequency(side.butterworth.frequency);
            break;
        case CrossoverKind::ChebyshevI:
            p.shape = design::CrossoverShape::Chebyshev1;
            p.order_index = side.chebyshev1.slope;
            p.frequency = frequency(side.chebyshev1.frequency);
            p.ripple = static_cast<std::uint32_t>(side.chebyshev1.ripple.value);
            break;
        case CrossoverKind::ChebyshevII:
            p.shape = design::CrossoverShape::Chebyshev2;
            p.order_index = side.chebyshev2.slope;
            p.frequency = frequency(side.chebyshev2.frequency);
            p.attenuation = static_cast<std::uint32_t>(side.chebyshev2.attenuation.value);
            break;
        case CrossoverKind::LinkwitzRiley:
            p.shape = design::CrossoverShape::LinkwitzRiley;
            p.order_index = side.linkwitz_riley.slope;
            p.frequency = frequency(side.linkwitz_riley.frequency);
            break;
    }
    return p;
}

// Gives one stage per band in band order, disabled bands included, so index i here is still band i
// in the editor.
std::vector<DesignedSections> stages_of(const EqFiltersEditor& eq, SamplingRate rate) {
    std::vector<DesignedSections> stages;
    stages.reserve(eq.filters.size());
    for (const auto& band : eq.filters) {
        stages.push_back(designed_band(band, rate));
    }
    return stages;
}

// Maps the source choice to positions in the editor's input list: Left is 0, Right is 1, Both is 0
// then 1, and None gives an empty list.
std::vector<std::size_t> source_inputs(ChannelSource source) {
    switch (source) {
        case ChannelSource::Left:
            return {0};
        case ChannelSource::Right:
            return {1};
        case ChannelSource::Both:
            return {0, 1};
        case ChannelSource::None:
            return {};
    }
    return {};
}

}  // namespace

EqChainInput eq_chain_input(const EqFiltersEditor& eq, SamplingRate rate) {
    EqChainInput input;
    input.stages = stages_of(eq, rate);
    if (eq.new_filter_type) {
        // The filter being added has no enabled flag of its own, so it is designed as if switched
        // on. Until a type is chosen there is nothing to design and new_filter stays unset.
        input.new_filter = designed_band({eq.new_filter, true, *eq.new_filter_type}, rate);
    }
    return input;
}

// Returns nothing when the side has no crossover, when the design gives no biquads, or when the
// editor values don't convert to a filter. Failing to get protocol sections is milder: the result
// is still returned, with sections empty.
std::optional<DesignedSections> crossover_chain_input(const CrossoverEditor& side, ChainSide which,
                                                      SamplingRate rate) {
    if (side.kind == CrossoverKind::None) {
        return std::nullopt;
    }
    auto parameters = design_of(side);
    // Both design paths need the side, but each has its own type for it, so which is translated
    // here and again for profile_side. The two must agree, or biquads and sections would describe
    // opposite halves of the crossover.
    parameters.side = which == ChainSide::HighPass ? design::kHighPassSide : design::kLowPassSide;
    parameters.rate = rate;
    DesignedSections out;
    out.biquads = design::design_crossover_biquads(parameters);
    if (out.biquads.empty()) {
        return std::nullopt;
    }
    // The second argument is false here, while the conversions that build or store a profile pass
    // true to the same function.
    const auto filter = crossover_from_editor(side, false);
    if (!filter) {
        return std::nullopt;
    }
    const auto profile_side = which == ChainSide::HighPass ? profile::CrossoverSide::HighPass
                                                           : profile::CrossoverSide::LowPass;
    if (auto sections = profile::design_crossover_sections(*filter, rate, profile_side)) {
        out.sections = std::move(*sections);
    }
    out.enabled = side.enabled;
    return out;
}

// An index past the end gives no chain rather than an error, which output_chain relies on when a
// source names an input the profile lacks.
std::optional<InputChain> input_chain(std::span<const InputChannelEditor> inputs, std::size_t index,
                                      SamplingRate rate) {
    if (index >= inputs.size()) {
        return std::nullopt;
    }
    const auto& input = inputs[index];
    InputChain chain;
    chain.eq = stages_of(input.eq, rate);
    // The parsed gain counts tenths of a decibel, so -125 becomes -12.5 dB.
    chain.gain_db = static_cast<float>(input.gain->parsed_value) / 10.0F;
    chain.inverted = input.inverted.current;
    chain.muted = input.muted.current;
    // The applied taps are used, not the working copy, so FIR edits that have not been applied
    // don't show in the chain.
    chain.fir_taps = input.fir.applied_taps;
    chain.fir_enabled = input.fir.applied_enabled;
    return chain;
}

// The index counts within inputs or outputs depending on is_output. An index outside the chosen
// list gives std::monostate, which callers must handle as "no such channel".
ChannelChain output_chain(const ProfileEditor& editor, bool is_output, std::size_t index,
                          SamplingRate rate) {
    if (!is_output) {
        if (auto chain = input_chain(editor.inputs, index, rate)) {
            return std::move(*chain);
        }
        return std::monostate{};
    }
    if (index >= editor.outputs.size()) {
        return std::monostate{};
    }
    const auto& output = editor.outputs[index];
    OutputChain chain;
    chain.eq = stages_of(output.eq, rate);
    chain.high_pass = crossover_chain_input(output.high_pass, ChainSide::HighPass, rate);
    chain.low_pass = crossover_chain_input(output.low_pass, ChainSide::LowPass, rate);
    chain.fir_taps = output.fir.applied_taps;
    chain.fir_enabled = output.fir.applied_enabled;
    chain.gain_db = static_cast<float>(output.gain->parsed_value) / 10.0F;
    chain.inverted = output.inverted.current;
    chain.muted = output.muted.current;
    // One delay step is 10 microseconds, so a parsed value of 100 becomes 0.001 seconds.
    chain.delay_s = static_cast<double>(output.delay->parsed_value) / 100000.0;
    // Inputs that don't exist are skipped, so chain.inputs can be shorter than the source
    // suggests: Both on a profile with a single input gives one entry. The source itself is stored
    // below as well, which lets a reader tell the cases apart.
    for (const auto input : source_inputs(output.source.current)) {
        if (auto source = input_chain(editor.inputs, input, rate)) {
            chain.inputs.push_back(std::move(*source));
        }
    }
    chain.audio_output = editor.audio_output.current;
    chain.source = output.source.current;
    return chain;
}

}  // namespace quorvane::screen::editor
