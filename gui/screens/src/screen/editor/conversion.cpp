/*
 * Converts the editor into a Profile and, after a save, makes the editor's current values its new
 * stored baseline. unchecked_profile_from_editor collects the values, and profile_from_editor
 * passes that result through the limit check for a model and firmware. mark_editor_saved uses the
 * same helpers for gain, delay, FIR, EQ and crossover, so the baseline holds those values in the
 * same form as the profile. It reads the editor as it is when called, so edits made after the
 * profile was built would count as saved too.
 */
#include <utility>

#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/crossover_conversion.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::editor {

namespace profile = dsp_protocol::profile;
namespace fir = filter_editor::editor_type::fir;
namespace eq = filter_editor::editor_type::eq_filters;
using filter_editor::editor_type::crossover::crossover_from_editor;

namespace {

// The range is tested before the cast because narrowing to 16 bits would otherwise turn a value
// that is too large into a different gain without notice. A value outside the limits means the
// spin box was built with other bounds, so it stops the program instead of being reported to the
// user.
std::int16_t parsed_gain(const SpinBoxModel& gain) {
    if (gain.parsed_value < profile::min_gain || gain.parsed_value > profile::max_gain) {
        quorvane::stop_on_broken_invariant("both types have the same min/max bounds");
    }
    return static_cast<std::int16_t>(gain.parsed_value);
}

// The delay must fit an unsigned 16-bit field: 0 and 65535 pass, -1 and 65536 stop the program.
std::uint16_t parsed_delay(const SpinBoxModel& delay) {
    if (delay.parsed_value < 0 || delay.parsed_value > 0xFFFF) {
        quorvane::stop_on_broken_invariant("both types have the same min/max bounds");
    }
    return static_cast<std::uint16_t>(delay.parsed_value);
}

// Takes the applied taps and applied flag, so pending FIR edits are neither put in a profile nor
// recorded as stored.
profile::FirFilter applied_fir(const FirEditor& editor) {
    return profile::FirFilter{fir::narrowed_applied_taps(editor), editor.applied_enabled};
}

}  // namespace

// "Unchecked" refers to the device limits alone: a gain or delay out of range still stops the
// program in the helpers. Channels keep the editor's order, which matters because linked_to holds
// an output index.
Profile unchecked_profile_from_editor(const ProfileEditor& editor) {
    Profile out;
    out.name = editor.name;
    out.inputs.reserve(editor.inputs.size());
    for (const auto& input : editor.inputs) {
        profile::InputChannel channel;
        channel.gain = parsed_gain(*input.gain);
        channel.fir = applied_fir(input.fir);
        channel.eq = eq::eq_filters_from_editor(input.eq, true);
        channel.linked = input.linked.current;
        channel.muted = input.muted.current;
        channel.inverted = input.inverted.current;
        out.inputs.push_back(std::move(channel));
    }
    out.outputs.reserve(editor.outputs.size());
    for (const auto& output : editor.outputs) {
        profile::OutputChannel channel;
        channel.gain = parsed_gain(*output.gain);
        channel.delay = parsed_delay(*output.delay);
        channel.fir = applied_fir(output.fir);
        channel.eq = eq::eq_filters_from_editor(output.eq, true);
        channel.high_pass = crossover_from_editor(output.high_pass, true);
        channel.low_pass = crossover_from_editor(output.low_pass, true);
        channel.name = output.name;
        channel.linked_to = output.linked_to.current;
        channel.muted = output.muted.current;
        channel.inverted = output.inverted.current;
        channel.analogue_output_mode = output.analogue_output_mode.current;
        channel.source = output.source.current;
        out.outputs.push_back(std::move(channel));
    }
    out.sampling_rate = editor.sampling_rate.current;
    out.audio_output = editor.audio_output.current;
    out.dac_filter_shape = editor.dac_filter_shape.current;
    return out;
}

// Yields either the profile or the list of limit violations. The editor's design_fits goes along
// with the profile, so the outcome depends on it as well as on the values, the model and the
// firmware.
tl::expected<Profile, std::vector<profile::LimitViolation>> profile_from_editor(
    const ProfileEditor& editor, DeviceModel model,
    const std::optional<dsp_protocol::FwVersion>& firmware) {
    return profile::profile_limits(unchecked_profile_from_editor(editor), model, firmware,
                                   editor.design_fits);
}

// Once this has run, revert_editor returns to the values held now. A field that is added to the
// editor needs a line here as well as in the revert, load and copy functions, or it will keep an
// outdated baseline.
void mark_editor_saved(ProfileEditor& editor) {
    editor.stored_name = editor.name;
    editor.sampling_rate.stored = editor.sampling_rate.current;
    editor.audio_output.stored = editor.audio_output.current;
    editor.dac_filter_shape.stored = editor.dac_filter_shape.current;
    for (auto& input : editor.inputs) {
        input.linked.stored = input.linked.current;
        input.muted.stored = input.muted.current;
        input.inverted.stored = input.inverted.current;
        input.stored_gain = parsed_gain(*input.gain);
        input.eq.stored_filters = eq::eq_filters_from_editor(input.eq, true);
        input.fir.stored = applied_fir(input.fir);
    }
    for (auto& output : editor.outputs) {
        output.stored_name = output.name;
        output.source.stored = output.source.current;
        output.muted.stored = output.muted.current;
        output.inverted.stored = output.inverted.current;
        output.analogue_output_mode.stored = output.analogue_output_mode.current;
        output.linked_to.stored = output.linked_to.current;
        output.stored_gain = parsed_gain(*output.gain);
        output.stored_delay = parsed_delay(*output.delay);
        output.eq.stored_filters = eq::eq_filters_from_editor(output.eq, true);
        output.fir.stored = applied_fir(output.fir);
        // A crossover side has no separate stored fields to assign, so the whole side is rebuilt
        // from its own filter, which sets stored along the way. Fields of the shapes not selected
        // fall back to their defaults, and a side without a filter becomes a default editor with
        // stored empty.
        output.high_pass =
            crossover_editor_from_filter(crossover_from_editor(output.high_pass, true));
        output.low_pass =
            crossover_editor_from_filter(crossover_from_editor(output.low_pass, true));
    }
}

}  // namespace quorvane::screen::editor
