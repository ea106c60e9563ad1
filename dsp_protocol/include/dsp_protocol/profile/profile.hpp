// The profile model: the complete DSP set-up of one profile slot, every quantity an integer in the
// unit the profile image stores. Value semantics: a copy shares nothing with the original.
#pragma once

#include <vector>

#include <dsp_protocol/profile/channel.hpp>
#include <dsp_protocol/profile/crossover.hpp>
#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <dsp_protocol/profile/names.hpp>
#include <dsp_protocol/profile/section.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile {

// Two inputs and a model's worth of outputs (8 Ostrel, 4 Pellow). No model tag: the output count
// implies it.
struct Profile {
    std::vector<InputChannel> inputs;
    std::vector<OutputChannel> outputs;
    ProfileName name;
    SamplingRate sampling_rate = SamplingRate::Sr96;
    AudioOutput audio_output = AudioOutput::Analogue;
    DacFilterShape dac_filter_shape = DacFilterShape::MinimumPhase;

    friend bool operator==(const Profile&, const Profile&) = default;
};

// The empty profile of a model: default channels, every output's source None, empty name,
// 96 kHz, analogue, minimum phase.
Profile blank_profile(DeviceModel model);

// The model a profile's output count implies; any other count stops the process with
// "a Profile always has a model's worth of outputs".
DeviceModel profile_model(const Profile& profile);

// Whether the model has this DAC filter shape (the eight-output model lacks shape 3).
constexpr bool model_has_dac_filter_shape(DeviceModel model, DacFilterShape shape) {
    return !(model == DeviceModel::Ostrel &&
             shape == DacFilterShape::LinearPhaseFastRollOffLowRipple);
}

}  // namespace dsp_protocol::profile
