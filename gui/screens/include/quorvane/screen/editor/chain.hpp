// The chain of one channel for the response charts: every filter designed at the profile's rate,
// with the channel's gain, polarity, mute, FIR taps and (outputs) delay and feeding inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <dsp/types.hpp>
#include <dsp_protocol/profile/section.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>

namespace quorvane::screen::editor {

// One designed stage: double-precision biquads and, when every coefficient fits, the same stage
// in single precision (empty otherwise).
struct DesignedSections {
    std::vector<dsp::Biquad> biquads;
    std::vector<dsp_protocol::profile::Section> sections;
    bool enabled = true;
    friend bool operator==(const DesignedSections&, const DesignedSections&) = default;
};

struct InputChain {
    std::vector<DesignedSections> eq;  // every band, enabled or not
    float gain_db = 0.0F;
    bool inverted = false;
    bool muted = false;
    filter_editor::editor_type::fir::SharedTaps fir_taps;  // the editor's list, shared
    bool fir_enabled = true;
    friend bool operator==(const InputChain&, const InputChain&) = default;
};

struct OutputChain {
    std::vector<InputChain> inputs;  // by source: left [1], right [2], both [1, 2], none []
    std::vector<DesignedSections> eq;
    std::optional<DesignedSections> high_pass;  // absent for kind None
    std::optional<DesignedSections> low_pass;
    filter_editor::editor_type::fir::SharedTaps fir_taps;
    bool fir_enabled = true;
    float gain_db = 0.0F;
    bool inverted = false;
    bool muted = false;
    double delay_s = 0.0;
    AudioOutput audio_output = AudioOutput::Analogue;
    ChannelSource source = ChannelSource::None;
    friend bool operator==(const OutputChain&, const OutputChain&) = default;
};

// Nothing when the index lies past the editor's channels.
using ChannelChain = std::variant<std::monostate, InputChain, OutputChain>;

struct EqChainInput {
    std::vector<DesignedSections> stages;
    std::optional<DesignedSections> new_filter;  // the form's band while a type is chosen
};

// 0 high pass, 1 low pass.
enum class ChainSide : std::uint8_t { HighPass = 0, LowPass = 1 };

EqChainInput eq_chain_input(const EqFiltersEditor& eq, SamplingRate rate);
std::optional<DesignedSections> crossover_chain_input(const CrossoverEditor& side, ChainSide which,
                                                      SamplingRate rate);
std::optional<InputChain> input_chain(std::span<const InputChannelEditor> inputs, std::size_t index,
                                      SamplingRate rate);
ChannelChain output_chain(const ProfileEditor& editor, bool is_output, std::size_t index,
                          SamplingRate rate);

}  // namespace quorvane::screen::editor
