/*
 * Carries out the operations on a profile editor that go beyond a single field: revert, load,
 * copy, commit of typed text, output naming, output links and clamping. Most fields come as a pair
 * of current and stored values; reverting copies stored to current, while loading and copying
 * write current and leave stored alone, so their results count as unsaved changes. Output links
 * are kept in pairs, with each partner naming the other. Slot functions look up the loaded editor
 * first and also clear the slot's staged note.
 */
#include <utility>

#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/coefficient_input.hpp>
#include <quorvane/stop.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::screen::editor {

namespace profile = dsp_protocol::profile;
namespace fir = filter_editor::editor_type::fir;
namespace eq = filter_editor::editor_type::eq_filters;
using gui_widget::managed_spin_box::make_mut_model;

namespace {

// Gain has no current/stored pair: it is a model object next to a plain stored number, so a new
// model is built from that number.
void revert_input(InputChannelEditor& input) {
    input.linked.current = input.linked.stored;
    input.muted.current = input.muted.stored;
    input.inverted.current = input.inverted.stored;
    revert_eq_filters_editor(input.eq);
    fir::fir_revert_to_stored(input.fir);
    input.gain = gain_field(input.stored_gain);
}

void revert_output(OutputChannelEditor& output) {
    output.name = output.stored_name;
    output.source.current = output.source.stored;
    output.linked_to.current = output.linked_to.stored;
    revert_eq_filters_editor(output.eq);
    fir::fir_revert_to_stored(output.fir);
    // The argument is part of the object being assigned. This works because the function returns a
    // finished editor by value before the assignment starts, and it puts the same filter back in
    // stored.
    output.high_pass = crossover_editor_from_filter(output.high_pass.stored);
    output.low_pass = crossover_editor_from_filter(output.low_pass.stored);
    output.gain = gain_field(output.stored_gain);
    output.delay = delay_field(output.stored_delay);
    output.muted.current = output.muted.stored;
    output.inverted.current = output.inverted.stored;
    output.analogue_output_mode.current = output.analogue_output_mode.stored;
}

// Replaces the working taps and the applied taps together, so the loaded filter has no pending
// edits. The stored FIR is not touched, which leaves the load revertible.
void load_fir(FirEditor& editor, profile::FirFilter filter) {
    auto [taps, enabled] = fir::arc_taps_from_vec(std::move(filter));
    // The copy has to come before the move on the next line, which leaves taps empty.
    editor.working = *taps;
    editor.applied_taps = std::move(taps);
    editor.applied_enabled = enabled;
    // Must come last, since the text is refreshed from the editor that the lines above have just
    // filled.
    fir::refresh_fir_text(editor);
}

void copy_fir_working_state(FirEditor& destination, const FirEditor& source) {
    fir::copy_fir_filter(destination, source);
}

// A second-order pair commits only when both fields hold usable numbers.
void commit_coefficient(eq::filter_type::CoefficientInput& input) {
    input.apply();
}

// Commits typed coefficients in groups that only make sense together, and leaves the previous
// numbers in place for a group with an unusable field. It doesn't look at the band's filter type,
// so coefficients of types not in use are committed too.
void commit_band_texts(eq::filter_type::EqFilterEditor& band) {
    auto& all_pass = band.params.all_pass;
    // These two fields go in together or not at all, so the filter never runs with one new and one
    // old coefficient.
    if (all_pass.second_a1.valid && all_pass.second_b1.valid) {
        commit_coefficient(all_pass.second_a1);
        commit_coefficient(all_pass.second_b1);
    }
    if (all_pass.a1.valid) {
        commit_coefficient(all_pass.a1);
    }
    auto& sections = band.params.custom.sections;
    // The custom sections form one group across the whole band. With two sections, a single bad b2
    // holds back all ten coefficients, including those of the section that is fully valid.
    bool all_valid = true;
    for (const auto& s : sections) {
        all_valid = all_valid && s.b0.valid && s.b1.valid && s.b2.valid && s.a1.valid && s.a2.valid;
    }
    if (all_valid) {
        for (auto& s : sections) {
            for (auto* input : {&s.b0, &s.b1, &s.b2, &s.a1, &s.a2}) {
                commit_coefficient(*input);
            }
        }
    }
}

// Serves input and output channels alike, since both have fir and eq members with the same layout.
template <class Channel>
void commit_channel_texts(Channel& channel) {
    fir::commit_fir_text(channel.fir);
    for (auto& band : channel.eq.filters) {
        commit_band_texts(band);
    }
}

// Guards the spans, whose operator[] does no bounds check of its own. A bad index is treated as a
// programming error and stops the program.
void check_output_index(std::span<const OutputChannelEditor> outputs, std::size_t index) {
    if (index >= outputs.size()) {
        quorvane::stop_on_broken_invariant("a linked output index names an existing output");
    }
}

}  // namespace

// Stored values are read and not changed, so calling this twice gives the same result as calling
// it once.
void revert_editor(ProfileEditor& editor) {
    editor.name = editor.stored_name;
    editor.sampling_rate.current = editor.sampling_rate.stored;
    editor.audio_output.current = editor.audio_output.stored;
    editor.dac_filter_shape.current = editor.dac_filter_shape.stored;
    for (auto& input : editor.inputs) {
        revert_input(input);
    }
    for (auto& output : editor.outputs) {
        revert_output(output);
    }
}

// The staged note is cleared even when the slot has no loaded editor, so nothing staged survives a
// discard.
void discard_slot_changes(SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot) {
    if (auto* editor = loaded_editor(slots, slot)) {
        revert_editor(*editor);
    }
    notes.at(dsp_protocol::slot_index(slot)).staged.reset();
}

// In demo mode the whole slot state is replaced, baseline included, whether or not it was loaded.
// Otherwise the blank profile is loaded into the existing editor as an unsaved change that a
// revert can undo, and a slot that isn't loaded only loses its staged note.
void reset_slot_to_blank(SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot,
                         bool is_demo, DeviceModel model) {
    notes.at(dsp_protocol::slot_index(slot)).staged.reset();
    if (is_demo) {
        slots.at(dsp_protocol::slot_index(slot)).value =
            SlotState::Loaded{default_editor_state(slot, model)};
        return;
    }
    if (auto* editor = loaded_editor(slots, slot)) {
        load_profile_into_editor(*editor, profile::blank_profile(model));
    }
}

// Also drops the filter that was being added, with its chosen type, as it belongs to the edits
// being thrown away.
void revert_eq_filters_editor(EqFiltersEditor& editor) {
    editor.new_filter = eq::filter_type::default_eq_filter_params();
    editor.new_filter_type.reset();
    editor.filters = eq::eq_filter_editors_from_filters(
        std::span<const profile::EqFilter>(editor.stored_filters));
}

// Takes the profile by value because the EQ and FIR data are moved out of it. Channels are matched
// by index up to the shorter list, so further editor channels keep their values and further
// profile channels are ignored. Stored values stay as they were.
void load_profile_into_editor(ProfileEditor& editor, Profile profile) {
    editor.name = profile.name;
    editor.sampling_rate.current = profile.sampling_rate;
    editor.audio_output.current = profile.audio_output;
    editor.dac_filter_shape.current = profile.dac_filter_shape;
    for (std::size_t i = 0; i < editor.inputs.size() && i < profile.inputs.size(); ++i) {
        auto& input = editor.inputs[i];
        auto& channel = profile.inputs[i];
        input.linked.current = channel.linked;
        input.eq.filters = eq::eq_filter_editors_from_filters(std::move(channel.eq));
        load_fir(input.fir, std::move(channel.fir));
        input.gain = gain_field(channel.gain);
        input.muted.current = channel.muted;
        input.inverted.current = channel.inverted;
    }
    for (std::size_t i = 0; i < editor.outputs.size() && i < profile.outputs.size(); ++i) {
        auto& output = editor.outputs[i];
        auto& channel = profile.outputs[i];
        output.name = channel.name;
        output.source.current = channel.source;
        output.linked_to.current = channel.linked_to;
        output.eq.filters = eq::eq_filter_editors_from_filters(std::move(channel.eq));
        load_fir(output.fir, std::move(channel.fir));
        crossover_load_filter(output.high_pass, channel.high_pass);
        crossover_load_filter(output.low_pass, channel.low_pass);
        output.gain = gain_field(channel.gain);
        output.delay = delay_field(channel.delay);
        output.muted.current = channel.muted;
        output.inverted.current = channel.inverted;
        output.analogue_output_mode.current = channel.analogue_output_mode;
    }
}

// Copies between two editors without passing through a Profile, so values are taken over without
// the gain, delay and limit checks of a conversion. The destination keeps its own baseline, and
// channels beyond the shorter list are left alone.
void copy_current_values(ProfileEditor& destination, const ProfileEditor& source) {
    destination.name = source.name;
    destination.sampling_rate.current = source.sampling_rate.current;
    destination.audio_output.current = source.audio_output.current;
    destination.dac_filter_shape.current = source.dac_filter_shape.current;
    for (std::size_t i = 0; i < destination.inputs.size() && i < source.inputs.size(); ++i) {
        auto& to = destination.inputs[i];
        const auto& from = source.inputs[i];
        to.linked.current = from.linked.current;
        eq::clone_eq_filter_editors(to.eq, from.eq.filters);
        copy_fir_working_state(to.fir, from.fir);
        to.gain = from.gain;
        to.muted.current = from.muted.current;
        to.inverted.current = from.inverted.current;
    }
    for (std::size_t i = 0; i < destination.outputs.size() && i < source.outputs.size(); ++i) {
        auto& to = destination.outputs[i];
        const auto& from = source.outputs[i];
        to.name = from.name;
        to.source.current = from.source.current;
        to.linked_to.current = from.linked_to.current;
        eq::clone_eq_filter_editors(to.eq, from.eq.filters);
        copy_fir_working_state(to.fir, from.fir);
        copy_crossover_values(to.high_pass, from.high_pass);
        copy_crossover_values(to.low_pass, from.low_pass);
        to.gain = from.gain;
        to.delay = from.delay;
        to.muted.current = from.muted.current;
        to.inverted.current = from.inverted.current;
        to.analogue_output_mode.current = from.analogue_output_mode.current;
    }
}

// Commits FIR text and EQ coefficients only; gain, delay and crossover fields are not part of this
// step.
void commit_text_edits(std::span<InputChannelEditor> channels) {
    for (auto& channel : channels) {
        commit_channel_texts(channel);
    }
}

void commit_text_edits(std::span<OutputChannelEditor> channels) {
    for (auto& channel : channels) {
        commit_channel_texts(channel);
    }
}

std::string to_string(const OutputNameError& error) {
    if (std::holds_alternative<OutputNameError::TooLong>(error.value)) {
        return "Output names have at most 12 characters.";
    }
    return "Output names can only use letters, digits, spaces and punctuation.";
}

// Accepts printable ASCII, from space (0x20) to tilde (0x7E), up to the capacity. Length is tested
// first and in bytes, so text that is both too long and contains a bad character is reported as
// too long.
tl::expected<ChannelName, OutputNameError> parse_output_name(std::string_view text) {
    if (text.size() > ChannelName::capacity) {
        return tl::unexpected(OutputNameError{OutputNameError::TooLong{}});
    }
    for (std::size_t i = 0; i < text.size();) {
        const unicode_text::Decoded character = unicode_text::decode_utf8(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        // Testing the first byte is enough: the lead byte of a multi-byte character lies above
        // 0x7E, as 0xC3 does for "é". The error carries the decoded code point, so a message can
        // name the whole character instead of one of its bytes.
        if (byte < 0x20 || byte > 0x7E) {
            return tl::unexpected(
                OutputNameError{OutputNameError::InvalidCharacter{character.code_point}});
        }
        i += character.length;
    }
    const auto name = ChannelName::from_text(text);
    if (!name) {
        quorvane::stop_on_broken_invariant("a printable ASCII name fits its field");
    }
    return *name;
}

// Picks the lowest-numbered output that is free and is not the one asking. If 0 and 1 are linked
// and 2 and 3 are free, output 2 gets 3 and output 3 gets 2; with no free output left the result
// is empty.
std::optional<std::size_t> next_link_partner(std::span<const OutputChannelEditor> outputs,
                                             std::size_t output) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (i != output && !outputs[i].linked_to.current) {
            return i;
        }
    }
    return std::nullopt;
}

// Keeps links mutual by releasing former partners before joining the new pair. With 0-1 and 2-3
// linked, linking 0 to 2 clears 1, points 0 at 2, clears 3 and points 2 at 0. Switching off clears
// both ends of the old link. The partner index must be valid even then, as it is checked before on
// is looked at.
void set_output_link(std::span<OutputChannelEditor> outputs, std::size_t output, bool on,
                     std::size_t partner) {
    check_output_index(outputs, output);
    check_output_index(outputs, partner);
    if (const auto old = outputs[output].linked_to.current) {
        check_output_index(outputs, *old);
        outputs[*old].linked_to.current.reset();
    }
    outputs[output].linked_to.current =
        on ? std::optional<std::size_t>{partner} : std::optional<std::size_t>{};
    if (on) {
        // A partner that already points at this output needs no release; without the *old !=
        // output test, the reset would wipe the link set just above.
        if (const auto old = outputs[partner].linked_to.current; old && *old != output) {
            check_output_index(outputs, *old);
            outputs[*old].linked_to.current.reset();
        }
        outputs[partner].linked_to.current = output;
    }
}

// Brings gains, delays, EQ bands and crossover fields back within their limits. Gain and delay go
// through make_mut_model because the editor holds them behind a handle instead of as plain
// members.
void reclamp_profile_editor(ProfileEditor& editor) {
    for (auto& input : editor.inputs) {
        make_mut_model(input.gain).reclamp();
        for (auto& band : input.eq.filters) {
            eq::filter_type::reclamp_filter_editors(band);
        }
    }
    for (auto& output : editor.outputs) {
        make_mut_model(output.gain).reclamp();
        make_mut_model(output.delay).reclamp();
        for (auto& band : output.eq.filters) {
            eq::filter_type::reclamp_filter_editors(band);
        }
        reclamp_crossover_side(output.high_pass);
        reclamp_crossover_side(output.low_pass);
    }
}

}  // namespace quorvane::screen::editor
