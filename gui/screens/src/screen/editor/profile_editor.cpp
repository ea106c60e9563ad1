/*
 * Turns a profile into editable state and works out from that state what has changed and which
 * limits are exceeded. editor_from_profile keeps a stored value beside each editable one, either
 * through same() or in a separate stored member, and replace_slot_editor puts the result into a
 * slot, where loaded_editor finds it. has_unsaved_changes compares the two sides afresh on each
 * call, so there is no dirty flag to maintain. channel_biquad_usage reads the edited side and
 * passes its figures to the limit check.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <dsp_protocol/profile/section.hpp>
#include <quorvane/member_count.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/crossover_conversion.hpp>
#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::editor {

namespace profile = dsp_protocol::profile;
namespace fir = filter_editor::editor_type::fir;
namespace eq = filter_editor::editor_type::eq_filters;

namespace {

// Takes the channel by value so that its filters can be moved out. The gain is kept twice: in the
// spin box model, which edits change, and in stored_gain, which input_changed compares it with.
InputChannelEditor input_editor(std::size_t index, profile::InputChannel channel) {
    InputChannelEditor editor;
    editor.gain = gain_field(channel.gain);
    editor.stored_gain = channel.gain;
    editor.label = input_label(index);
    editor.eq = eq::eq_filters_editor_from_filters(std::move(channel.eq));
    editor.fir = fir::fir_editor_from_filter(std::move(channel.fir));
    editor.linked = same(channel.linked);
    editor.muted = same(channel.muted);
    editor.inverted = same(channel.inverted);
    return editor;
}

// Follows input_editor and adds the crossovers, delay, name and routing. The index is kept as it
// is, counted from 0, while the label made from it counts from 1.
OutputChannelEditor output_editor(std::size_t index, profile::OutputChannel channel) {
    OutputChannelEditor editor;
    editor.gain = gain_field(channel.gain);
    editor.delay = delay_field(channel.delay);
    editor.stored_gain = channel.gain;
    editor.stored_delay = channel.delay;
    editor.label = output_label(index);
    editor.index = index;
    editor.eq = eq::eq_filters_editor_from_filters(std::move(channel.eq));
    editor.fir = fir::fir_editor_from_filter(std::move(channel.fir));
    editor.high_pass = crossover_editor_from_filter(channel.high_pass);
    editor.low_pass = crossover_editor_from_filter(channel.low_pass);
    editor.linked_to = same(channel.linked_to);
    editor.stored_name = channel.name;
    editor.name = channel.name;
    editor.muted = same(channel.muted);
    editor.inverted = same(channel.inverted);
    editor.analogue_output_mode = same(channel.analogue_output_mode);
    editor.source = same(channel.source);
    editor.crossover_focus = crossover_focus_none;
    return editor;
}

// Compares by position, so swapping two different filters counts as a change.
bool eq_changed(const EqFiltersEditor& eq) {
    // Also guards the loop, which uses one index for both lists.
    if (eq.filters.size() != eq.stored_filters.size()) {
        return true;
    }
    for (std::size_t i = 0; i < eq.filters.size(); ++i) {
        const auto& f = eq.filters[i];
        // The editor holds parameters in its own form, so each filter is first converted to the
        // stored form and then compared.
        const auto working =
            eq::filter_type::eq_filter_from_editor(f.params, false, f.filter_type, f.enabled);
        const auto& stored = eq.stored_filters[i];
        if (working.enabled != stored.enabled ||
            !filter_editor::eq_filter_equals(working, stored)) {
            return true;
        }
    }
    return false;
}

// Looks at the applied taps and the applied enabled flag, so anything in the FIR editor that has
// not been applied does not count as a change.
bool fir_changed(const FirEditor& editor) {
    if (editor.applied_enabled != editor.stored.enabled) {
        return true;
    }
    // The loop below reads both lists with one index, so unequal lengths have to be ruled out
    // first.
    if (editor.applied_taps->size() != editor.stored.taps.size()) {
        return true;
    }
    // The comparison uses the narrowed taps, so a difference that narrowing removes is not
    // reported as an edit.
    const auto& applied = fir::narrowed_applied_taps(editor);
    const auto& stored = editor.stored.taps;
    // Without an early exit, so the loop vectorises: this runs after every edit.
    int differs = 0;
    for (std::size_t i = 0; i < applied.size(); ++i) {
        differs |= static_cast<int>(applied[i] != stored[i]);  // a stored NaN always differs
    }
    return differs != 0;
}

// Every member but the label (and an output's crossover focus and index, which are not edits)
// is compared with what was stored: a new member joins these lists.
static_assert(member_count<InputChannelEditor>() == 8);
static_assert(member_count<OutputChannelEditor>() == 18);

// The flags are tested first, so the longer walks over EQ filters and FIR taps are skipped once a
// flag differs.
bool input_changed(const InputChannelEditor& input) {
    return input.linked.changed() || input.muted.changed() || input.inverted.changed() ||
           eq_changed(input.eq) || fir_changed(input.fir) || input.gain->value != input.stored_gain;
}

// Gain and delay are compared as the integers the spin box models hold, in the same units as the
// stored values, so no rounding can fake a change.
bool output_changed(const OutputChannelEditor& output) {
    using filter_editor::editor_type::crossover::crossover_changed;
    return output.name != output.stored_name || output.source.changed() ||
           output.linked_to.changed() || eq_changed(output.eq) || fir_changed(output.fir) ||
           crossover_changed(output.high_pass) || crossover_changed(output.low_pass) ||
           output.gain->value != output.stored_gain || output.delay->value != output.stored_delay ||
           output.muted.changed() || output.inverted.changed() ||
           output.analogue_output_mode.changed();
}

// Adds up the sections of the filters as edited; an empty list gives 0.
std::size_t eq_sections(const EqFiltersEditor& eq) {
    std::size_t sections = 0;
    for (const auto& f : eq.filters) {
        sections += section_count(f);
    }
    return sections;
}

}  // namespace

// The gain remains an integer number of tenths, so 125 stands for 12.5. Each call makes a new
// model, so no two channels share one through this function.
SharedSpinBox gain_field(std::int16_t gain) {
    return std::make_shared<SpinBoxModel>(
        SpinBoxModel::tenths(gain, profile::min_gain, profile::max_gain, 1));
}

// Counts in hundredths over the full range of the 16-bit stored value: 1234 stands for 12.34, and
// the top is 655.35.
SharedSpinBox delay_field(std::uint16_t delay) {
    return std::make_shared<SpinBoxModel>(SpinBoxModel::hundredths(delay, 0, 65535, 1));
}

// Indexes count from 0 and labels from 1, so index 0 gives "Input 1".
std::string input_label(std::size_t index) {
    return "Input " + std::to_string(index + 1);
}

std::string output_label(std::size_t index) {
    return "Output " + std::to_string(index + 1);
}

// Returns null unless the slot is in the Loaded state. The pointer leads into slots and becomes
// invalid when the slot's state is replaced, as replace_slot_editor does.
ProfileEditor* loaded_editor(SlotStates& slots, ProfileId slot) {
    auto* loaded = std::get_if<SlotState::Loaded>(&slots.at(dsp_protocol::slot_index(slot)).value);
    return loaded == nullptr ? nullptr : &loaded->editor;
}

const ProfileEditor* loaded_editor(const SlotStates& slots, ProfileId slot) {
    const auto* loaded =
        std::get_if<SlotState::Loaded>(&slots.at(dsp_protocol::slot_index(slot)).value);
    return loaded == nullptr ? nullptr : &loaded->editor;
}

ProfileEditor editor_from_profile(ProfileId slot, Profile profile) {
    ProfileEditor editor;
    // This copy must come before the loops below, which move the filters out of the profile's
    // channels. Taken later, it would hold channels without their filters.
    editor.loaded_profile = profile;
    editor.stored_name = profile.name;
    editor.name = profile.name;
    editor.sampling_rate = same(profile.sampling_rate);
    editor.audio_output = same(profile.audio_output);
    editor.dac_filter_shape = same(profile.dac_filter_shape);
    editor.inputs.reserve(profile.inputs.size());
    for (std::size_t i = 0; i < profile.inputs.size(); ++i) {
        // Moving from an element leaves the vector's size alone, so the loop bound stays right.
        editor.inputs.push_back(input_editor(i, std::move(profile.inputs[i])));
    }
    editor.outputs.reserve(profile.outputs.size());
    for (std::size_t i = 0; i < profile.outputs.size(); ++i) {
        editor.outputs.push_back(output_editor(i, std::move(profile.outputs[i])));
    }
    editor.slot = slot;
    return editor;
}

// Overwrites whatever state the slot was in, and unsaved edits go with it.
void replace_slot_editor(SlotStates& slots, ProfileId slot, Profile profile) {
    slots.at(dsp_protocol::slot_index(slot)).value =
        SlotState::Loaded{editor_from_profile(slot, std::move(profile))};
}

// Sets the label and an FIR without taps; the other members keep their default values.
InputChannelEditor default_input_editor(std::size_t index) {
    InputChannelEditor editor;
    editor.label = input_label(index);
    editor.fir = fir::fir_editor_from_taps({}, true);
    return editor;
}

OutputChannelEditor default_output_editor(std::size_t index) {
    OutputChannelEditor editor;
    editor.label = output_label(index);
    editor.index = index;
    editor.fir = fir::fir_editor_from_taps({}, true);
    // No filter goes through the same conversion as a stored one, so an empty crossover starts out
    // in the same form as one from a loaded profile.
    editor.high_pass = crossover_editor_from_filter(std::nullopt);
    editor.low_pass = crossover_editor_from_filter(std::nullopt);
    editor.analogue_output_mode = same(AnalogueOutputMode::Xlr);
    editor.source = same(ChannelSource::None);
    return editor;
}

// Creates two inputs whatever the model, while the number of outputs depends on it. Settings made
// with same() start out as unchanged.
ProfileEditor default_editor_state(ProfileId slot, DeviceModel model) {
    ProfileEditor editor;
    editor.inputs.push_back(default_input_editor(0));
    editor.inputs.push_back(default_input_editor(1));
    for (std::size_t i = 0; i < dsp_protocol::output_count(model); ++i) {
        editor.outputs.push_back(default_output_editor(i));
    }
    editor.sampling_rate = same(SamplingRate::Sr192);
    editor.audio_output = same(AudioOutput::Analogue);
    editor.dac_filter_shape = same(DacFilterShape::MinimumPhase);
    editor.slot = slot;
    return editor;
}

// Stops at the first difference, with the profile-wide settings tested before the channels.
// Because values are compared, an edit taken back by hand no longer counts: a gain changed from 10
// to 20 and then to 10 again is unchanged.
bool has_unsaved_changes(const ProfileEditor& editor) {
    if (editor.name != editor.stored_name || editor.sampling_rate.changed() ||
        editor.audio_output.changed() || editor.dac_filter_shape.changed()) {
        return true;
    }
    for (const auto& input : editor.inputs) {
        if (input_changed(input)) {
            return true;
        }
    }
    for (const auto& output : editor.outputs) {
        if (output_changed(output)) {
            return true;
        }
    }
    return false;
}

// Returns the limits that are exceeded, not the usage itself, so an empty result means that the
// edited profile fits.
std::vector<profile::LimitViolation> channel_biquad_usage(const ProfileEditor& editor,
                                                          const profile::ProfileLimits& limits) {
    std::vector<profile::ChannelFigures> inputs;
    inputs.reserve(editor.inputs.size());
    for (const auto& input : editor.inputs) {
        // The third figure is the delay, which inputs do not have.
        inputs.push_back({eq_sections(input.eq), input.fir.applied_taps->size(), 0});
    }
    std::vector<profile::ChannelFigures> outputs;
    outputs.reserve(editor.outputs.size());
    for (const auto& output : editor.outputs) {
        // An output's two crossovers draw on the same section count as its EQ, so all three are
        // added up.
        const auto sections = eq_sections(output.eq) + section_count(output.high_pass) +
                              section_count(output.low_pass);
        // The model's value is signed. Cast directly, -1 would become a huge unsigned number and
        // exceed any limit, so negative values count as 0.
        const auto delay =
            output.delay->value < 0 ? 0 : static_cast<std::size_t>(output.delay->value);
        outputs.push_back({sections, output.fir.applied_taps->size(), delay});
    }
    return profile::exceeded_limits(inputs, outputs, limits);
}

}  // namespace quorvane::screen::editor
