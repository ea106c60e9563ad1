// The profile tab's edits: slot settings, input and output strips with their linked partners,
// crossover sides, output notes and slot repair.
#include <gui_widget/clock.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <quorvane/stop.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode::detail {

using gui_widget::managed_spin_box::make_mut_model;
using gui_widget::managed_spin_box::SpinBoxModel;
using screen::editor::CrossoverEditor;
using screen::editor::CrossoverKind;
using screen::editor::InputChannelEditor;
using screen::editor::OutputChannelEditor;
using screen::editor::ProfileEditor;
using screen::editor::SharedSpinBox;
using screen::editor::SlotState;

namespace {

// Text passed to stop_on_broken_invariant when a channel index or its partner index fails its
// check.
constexpr std::string_view disjoint = "indices are disjoint and in range";

// Tests bytes, not characters: a UTF-8 letter such as é fails because its lead byte reads as 195.
// Empty text passes, since there is no byte to refuse.
bool printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 126;
    });
}

// Copy on write: the strip's own model takes the change; a committed value is shared with the
// linked partner, so later edits of either show in both.
void spin_edit(SharedSpinBox& own, SharedSpinBox* partner, const SpinBoxChange& change) {
    make_mut_model(own).reclamp(change);
    // A change that is not a Value stays with the edited strip, so the partner keeps its last
    // model until a value is committed. The assignment must follow the reclamp, or the partner
    // would get the model from before the edit.
    if (partner != nullptr && std::holds_alternative<SpinBoxChange::Value>(change.change)) {
        *partner = own;
    }
}

// Applies a change to the settings of the whole slot. Selections arrive as codes and are converted
// first; a code with no matching option leaves the current choice alone. Edits stay in the editor,
// and SaveChanges is the case that goes on to persist_profile.
NormalModeUpdate settings_edit(DeviceEntry& entry, ProfileEditor& editor, ProfileId slot,
                               ProfileSettingsMessage message) {
    using S = ProfileSettingsMessage;
    return std::visit(
        Overloaded{[&](S::NameEdited& m) {
                       // The limit is in bytes, which equals characters here because the text must
                       // also be printable ASCII. Text that is too long or has other characters is
                       // dropped whole, so the name keeps its previous value.
                       if (m.text.size() <= dsp_protocol::profile::ProfileName::capacity &&
                           printable_ascii(m.text)) {
                           if (auto name = dsp_protocol::profile::ProfileName::from_text(m.text)) {
                               editor.name = *name;
                           }
                       }
                       return NormalModeUpdate{};
                   },
                   [&](S::SampleRateSelected& m) {
                       if (auto v = dsp_protocol::profile::sampling_rate_from_code(m.value)) {
                           editor.sampling_rate.current = *v;
                       }
                       return NormalModeUpdate{};
                   },
                   [&](S::AudioOutputSelected& m) {
                       if (auto v = dsp_protocol::profile::audio_output_from_code(m.value)) {
                           editor.audio_output.current = *v;
                       }
                       return NormalModeUpdate{};
                   },
                   [&](S::DacFilterShapeSelected& m) {
                       if (auto v = dsp_protocol::profile::dac_filter_shape_from_code(m.value)) {
                           editor.dac_filter_shape.current = *v;
                       }
                       return NormalModeUpdate{};
                   },
                   [&](S::UndoChanges&) {
                       screen::editor::revert_editor(editor);
                       return NormalModeUpdate{};
                   },
                   [&](S::SaveChanges&) { return persist_profile(entry, slot); },
                   [&](S::OpenProfileNotes&) {
                       open_notes_editor(entry, slot, false, 0);
                       return NormalModeUpdate{};
                   }},
        message.value);
}

// The message an EQ or FIR follow-up yields, back as an edit of this channel of this slot.
template <class M>
NormalModeMessage channel_message(ProfileId slot, std::size_t c, bool output, M m) {
    // Builds the message from the inside out: filter message, channel message, slot edit, then
    // profile tab. When it is delivered, profile_tab unwraps it along the same path and it ends in
    // eq_edit or fir_edit for the same channel.
    SlotEditorMessage edit;
    if (output) {
        OutputChannelMessage inner;
        if constexpr (std::is_same_v<M, EqFiltersMessage>) {
            inner.value = OutputChannelMessage::Eq{std::move(m)};
        } else {
            inner.value = OutputChannelMessage::Fir{std::move(m)};
        }
        edit.value = SlotEditorMessage::Output{c, std::move(inner)};
    } else {
        InputChannelMessage inner;
        if constexpr (std::is_same_v<M, EqFiltersMessage>) {
            inner.value = InputChannelMessage::Eq{std::move(m)};
        } else {
            inner.value = InputChannelMessage::Fir{std::move(m)};
        }
        edit.value = SlotEditorMessage::Input{c, std::move(inner)};
    }
    return NormalModeMessage{NormalModeMessage::ProfileTab{
        ProfileEditorMessage{ProfileEditorMessage::Slot{slot, std::move(edit)}}}};
}

// Runs an EQ message for an input or an output. The linked editor is null when the channel has no
// partner to follow it. The two output pointers are given by output_edit alone; inputs leave them
// null, which also switches off the crossover import below.
NormalModeUpdate eq_edit(DeviceEntry& entry, ProfileId slot, std::size_t c, bool output,
                         screen::filter_editor::editor_type::eq_filters::EqFiltersEditor& eq,
                         screen::filter_editor::editor_type::eq_filters::EqFiltersEditor* linked,
                         EqFiltersMessage message, bool& file_dialog_open,
                         OutputChannelEditor* own_output = nullptr,
                         OutputChannelEditor* partner_output = nullptr) {
    namespace eqf = screen::filter_editor::editor_type::eq_filters;
    auto result =
        eqf::eq_filters_update(eq, std::move(message),
                               eqf::EqFiltersContext{.linked = linked,
                                                     .file_dialog_open = &file_dialog_open,
                                                     .enable_switches = cost_model_byte(entry) == 1,
                                                     .is_output = output,
                                                     .dialogs = filter_file_dialogs()});
    if (const auto* options =
            std::get_if<eqf::EqFiltersOutcome::ChartOptionsChanged>(&result.outcome.value)) {
        // Chart options belong to the screen, not to this channel, so they are passed up as an
        // action for the caller.
        return act(NormalModeAction::ChartOptionsChanged{options->options});
    }
    if (const auto* crossovers =
            std::get_if<eqf::EqFiltersOutcome::CrossoversImported>(&result.outcome.value);
        crossovers != nullptr && own_output != nullptr) {
        // An imported file can carry crossovers as well as EQ filters. They are loaded into both
        // sides of the strip and of its partner, and the partner entry may be null when the output
        // is not linked.
        for (OutputChannelEditor* o : {own_output, partner_output}) {
            if (o != nullptr) {
                screen::editor::crossover_load_filter(o->high_pass, crossovers->high_pass);
                screen::editor::crossover_load_filter(o->low_pass, crossovers->low_pass);
            }
        }
    }
    // The follow-up finishes later, when another slot may be selected. Capturing slot, channel and
    // direction by value sends its result back to the channel that started it.
    return {std::nullopt,
            std::move(result.task).map<EqFiltersMessage>([slot, c, output](EqFiltersMessage m) {
                return channel_message(slot, c, output, std::move(m));
            })};
}

// The FIR counterpart of eq_edit: chart options go up as an action, and any other follow-up is
// mapped back to this channel. It needs no device entry, because nothing here depends on the
// device.
NormalModeUpdate fir_edit(ProfileId slot, std::size_t c, bool output,
                          screen::filter_editor::editor_type::fir::FirEditor& fir,
                          screen::filter_editor::editor_type::fir::FirEditor* linked,
                          FirMessage message, bool& file_dialog_open) {
    auto result = screen::filter_editor::editor_type::fir::fir_update(
        fir, std::move(message), linked, file_dialog_open, filter_file_dialogs());
    if (result.chart_options) {
        return act(NormalModeAction::ChartOptionsChanged{*result.chart_options});
    }
    return {std::nullopt, std::move(result.task).map<FirMessage>([slot, c, output](FirMessage m) {
                return channel_message(slot, c, output, std::move(m));
            })};
}

NormalModeUpdate input_edit(DeviceEntry& entry, ProfileId slot, ProfileEditor& editor,
                            std::size_t c, InputChannelMessage message, bool& file_dialog_open) {
    auto& inputs = editor.inputs;
    // Inputs pair up by flipping the lowest bit of the index: 0 with 1, 2 with 3. With three
    // inputs, channel 2 would need partner 3 and is stopped by the check below, so the list has to
    // hold complete pairs.
    const std::size_t partner_index = c ^ 1U;
    if (c >= inputs.size() || partner_index >= inputs.size()) {
        stop_on_broken_invariant(disjoint);
    }
    InputChannelEditor& own = inputs[c];
    InputChannelEditor& partner = inputs[partner_index];
    // Taken before the message is handled, so an edit follows the link as it stood when the
    // message arrived.
    const bool linked = own.linked.current;
    if (auto* eq = std::get_if<InputChannelMessage::Eq>(&message.value)) {
        return eq_edit(entry, slot, c, false, own.eq, linked ? &partner.eq : nullptr,
                       std::move(eq->message), file_dialog_open);
    }
    if (auto* fir = std::get_if<InputChannelMessage::Fir>(&message.value)) {
        return fir_edit(slot, c, false, own.fir, linked ? &partner.fir : nullptr,
                        std::move(fir->message), file_dialog_open);
    }
    const auto& common = std::get<InputChannelMessage::Common>(message.value);
    using I = InputCommonMessage;
    return std::visit(Overloaded{[&](const I::Gain& m) {
                                     spin_edit(own.gain, linked ? &partner.gain : nullptr,
                                               m.change);
                                     return NormalModeUpdate{};
                                 },
                                 [&](const I::Link& m) {
                                     // The flag is kept on both strips of the pair, so either one
                                     // gives the same answer when it is edited next. Linking
                                     // changes just the flag; gains and filters already set stay
                                     // as they are.
                                     own.linked.current = m.linked;
                                     partner.linked.current = m.linked;
                                     return NormalModeUpdate{};
                                 },
                                 [&](const I::ToggleMute&) {
                                     own.muted.current = !own.muted.current;
                                     partner.muted.current = own.muted.current;
                                     return NormalModeUpdate{};
                                 },
                                 [&](const I::ToggleInvert&) {
                                     own.inverted.current = !own.inverted.current;
                                     partner.inverted.current = own.inverted.current;
                                     return NormalModeUpdate{};
                                 },
                                 [&](const I::OpenEqEditor&) {
                                     // The first value picks the editor: 0 for EQ, 1 for FIR, and
                                     // 2 for the crossover, which outputs alone offer. The second
                                     // is false for an input and true for an output.
                                     return act(NormalModeAction::OpenFilterEditor{0, false, c});
                                 },
                                 [&](const I::OpenFirEditor&) {
                                     return act(NormalModeAction::OpenFilterEditor{1, false, c});
                                 }},
                      common.message.value);
}

// Treats the source as two independent switches, left and right, and flips one of them. Side 0 is
// left and any other value is right. From Left, pressing right gives Both, and pressing left gives
// None.
dsp_protocol::profile::ChannelSource toggled_source(dsp_protocol::profile::ChannelSource source,
                                                    std::uint8_t side) {
    using dsp_protocol::profile::ChannelSource;
    const bool left = side == 0;
    switch (source) {
        case ChannelSource::Left:
            return left ? ChannelSource::None : ChannelSource::Both;
        case ChannelSource::Right:
            return left ? ChannelSource::Both : ChannelSource::None;
        case ChannelSource::Both:
            return left ? ChannelSource::Right : ChannelSource::Left;
        case ChannelSource::None:
            return left ? ChannelSource::Left : ChannelSource::Right;
    }
    // Reached only if the source holds a value outside the four enumerators; it is then returned
    // unchanged.
    return source;
}

// The partner an output edit is carried to, checked against the list.
OutputChannelEditor* output_partner(std::vector<OutputChannelEditor>& outputs, std::size_t c) {
    // The caller must have checked c already, as output_edit does. The result is null for an
    // unlinked output. Otherwise it points into the vector, so it must not be kept past a change
    // to the list's size.
    const auto& to = outputs[c].linked_to.current;
    if (!to) {
        return nullptr;
    }
    // A link to itself or past the end means the stored links are corrupt. Stopping here keeps
    // every mirrored edit below from writing through a bad pointer.
    if (*to == c || *to >= outputs.size()) {
        stop_on_broken_invariant(disjoint);
    }
    return &outputs[*to];
}

// Gives the partner to propose when linking is switched on. If next_link_partner finds none, it
// falls back to output 0, or to output 1 when c is 0, so the answer is never c itself.
std::size_t first_unlinked_output(const std::vector<OutputChannelEditor>& outputs, std::size_t c) {
    if (const auto free = screen::editor::next_link_partner(outputs, c)) {
        return *free;
    }
    return c == 0 ? 1 : 0;
}

// Focus goes to a side only if it is selected, enabled and has a shape; otherwise the strip has no
// focus at all. Call it after changing enabled or kind, because it reads both.
void refocus(OutputChannelEditor& output, CrossoverSide side, bool selected) {
    const CrossoverEditor& s = side == CrossoverSide::HighPass ? output.high_pass : output.low_pass;
    output.crossover_focus = selected && s.enabled && s.kind != CrossoverKind::None
                                 ? static_cast<std::uint8_t>(side)
                                 : screen::editor::crossover_focus_none;
}

// Each shape stores its own frequency, so this picks the one for the shape in use. The pointer
// refers into the given side, and null means there is no shape and nothing to edit.
SpinBoxModel* frequency_model(CrossoverEditor& side) {
    switch (side.kind) {
        case CrossoverKind::Bessel:
            return &side.bessel.frequency;
        case CrossoverKind::Butterworth:
            return &side.butterworth.frequency;
        case CrossoverKind::ChebyshevI:
            return &side.chebyshev1.frequency;
        case CrossoverKind::ChebyshevII:
            return &side.chebyshev2.frequency;
        case CrossoverKind::LinkwitzRiley:
            return &side.linkwitz_riley.frequency;
        case CrossoverKind::None:
            break;
    }
    return nullptr;
}

// Linkwitz-Riley falls under the default although it has a slope, because its slope has a smaller
// range and its own message. A plain SetSlope therefore does nothing to it.
std::uint8_t* slope_of(CrossoverEditor& side) {
    switch (side.kind) {
        case CrossoverKind::Bessel:
            return &side.bessel.slope;
        case CrossoverKind::Butterworth:
            return &side.butterworth.slope;
        case CrossoverKind::ChebyshevI:
            return &side.chebyshev1.slope;
        case CrossoverKind::ChebyshevII:
            return &side.chebyshev2.slope;
        default:
            return nullptr;
    }
}

// Separates a committed value from the other kinds of spin box change. The crossover handlers
// mirror a committed value only, the same rule spin_edit applies to gain and delay.
bool is_value(const SpinBoxChange& change) {
    return std::holds_alternative<SpinBoxChange::Value>(change.change);
}

CrossoverEditor& crossover_side(OutputChannelEditor& output, CrossoverSide side) {
    return side == CrossoverSide::HighPass ? output.high_pass : output.low_pass;
}

// What a crossover edit did: whether the change is carried to the linked partner, and what the
// screen reports.
struct CrossoverOutcome {
    // Stays false when an edit was refused or concerns this strip alone, so a default-constructed
    // outcome means nothing to carry over and nothing to report.
    bool mirror = false;
    std::optional<NormalModeUpdate> update;
};

CrossoverOutcome mirrored(bool mirror) {
    return {mirror, std::nullopt};
}

using X = CrossoverMessage;

CrossoverOutcome set_crossover_shape(OutputChannelEditor& output, const X::SetShape& m) {
    // The shape arrives as a raw number, so it is checked before the cast. The check takes
    // LinkwitzRiley as the highest code; a shape added after it would be refused until this limit
    // is moved.
    if (m.shape > static_cast<std::uint8_t>(CrossoverKind::LinkwitzRiley)) {
        return {};
    }
    // Only the kind changes. The parameters of the previous shape stay stored and come back if
    // that shape is chosen again.
    crossover_side(output, m.side).kind = static_cast<CrossoverKind>(m.shape);
    // Has to come after the new kind is stored: choosing None then clears the focus, while a real
    // shape on an enabled side takes it.
    refocus(output, m.side, true);
    return mirrored(true);
}

// The change goes to the model of the current shape. With no shape there is no model, and the edit
// is dropped without touching the partner.
CrossoverOutcome crossover_frequency(CrossoverEditor& side, const X::Frequency& m) {
    if (SpinBoxModel* f = frequency_model(side)) {
        f->reclamp(m.change);
        return mirrored(is_value(m.change));
    }
    return {};
}

CrossoverOutcome set_crossover_slope(CrossoverEditor& side, const X::SetSlope& m) {
    // Accepts 0 to 7. An out-of-range slope, or a shape without this kind of slope, returns an
    // empty outcome, so the partner is not rewritten either.
    if (std::uint8_t* slope = slope_of(side); slope && m.slope < 8) {
        *slope = m.slope;
        return mirrored(true);
    }
    return {};
}

CrossoverOutcome set_linkwitz_riley_slope(CrossoverEditor& side,
                                          const X::SetLinkwitzRileySlope& m) {
    // Accepts 0 to 3, and only while this shape is in use. A message that arrives after the shape
    // was changed is ignored.
    if (side.kind == CrossoverKind::LinkwitzRiley && m.slope < 4) {
        side.linkwitz_riley.slope = m.slope;
        return mirrored(true);
    }
    return {};
}

CrossoverOutcome set_normalisation(CrossoverEditor& side, const X::SetNormalisation& m) {
    const auto n = dsp_protocol::profile::normalisation_from_code(m.normalisation);
    // Normalisation exists for Bessel alone. Both the shape and the code must be valid, or the
    // stored choice stays as it was.
    if (side.kind == CrossoverKind::Bessel && n) {
        side.bessel.normalisation = *n;
        return mirrored(true);
    }
    return {};
}

// Ripple belongs to Chebyshev I, so a message that arrives under another shape is dropped.
CrossoverOutcome crossover_ripple(CrossoverEditor& side, const X::Ripple& m) {
    if (side.kind == CrossoverKind::ChebyshevI) {
        side.chebyshev1.ripple.reclamp(m.change);
        return mirrored(is_value(m.change));
    }
    return {};
}

// Works like crossover_ripple, but for the attenuation that belongs to Chebyshev II.
CrossoverOutcome crossover_attenuation(CrossoverEditor& side, const X::Attenuation& m) {
    if (side.kind == CrossoverKind::ChebyshevII) {
        side.chebyshev2.attenuation.reclamp(m.change);
        return mirrored(is_value(m.change));
    }
    return {};
}

CrossoverOutcome set_crossover_enabled(OutputChannelEditor& output, const X::SetEnabled& m) {
    crossover_side(output, m.side).enabled = m.enabled;
    // Switching a side on also focuses it, provided it has a shape. Switching either side off
    // clears the focus, even if the other side had it. The enabled flag must be stored first
    // because refocus reads it.
    refocus(output, m.side, m.enabled);
    return mirrored(true);
}

CrossoverOutcome select_crossover_side(OutputChannelEditor& output, const X::Select& m) {
    refocus(output, m.side, m.inside);
    // Focus is a matter of this strip's display, so the empty outcome keeps it from being
    // mirrored.
    return {};
}

// Applies one message to the strip, then brings the partner in line if the handler asked for it.
// Handlers touch just the edited strip; the copy to the partner happens in one place, at the end.
// A null partner skips the copy.
NormalModeUpdate crossover_edit(OutputChannelEditor& output, OutputChannelEditor* partner,
                                CrossoverMessage message) {
    const auto side = [&](CrossoverSide s) -> CrossoverEditor& {
        return crossover_side(output, s);
    };
    CrossoverOutcome outcome = std::visit(
        Overloaded{[&](const X::SetShape& m) { return set_crossover_shape(output, m); },
                   [&](const X::Frequency& m) { return crossover_frequency(side(m.side), m); },
                   [&](const X::SetSlope& m) { return set_crossover_slope(side(m.side), m); },
                   [&](const X::SetLinkwitzRileySlope& m) {
                       return set_linkwitz_riley_slope(side(m.side), m);
                   },
                   [&](const X::SetNormalisation& m) { return set_normalisation(side(m.side), m); },
                   [&](const X::Ripple& m) { return crossover_ripple(side(m.side), m); },
                   [&](const X::Attenuation& m) { return crossover_attenuation(side(m.side), m); },
                   [&](const X::SetEnabled& m) { return set_crossover_enabled(output, m); },
                   [&](const X::Select& m) { return select_crossover_side(output, m); },
                   [&](const X::ChartOptions& m) {
                       return CrossoverOutcome{
                           .update = act(NormalModeAction::ChartOptionsChanged{m.options})};
                   },
                   [](const X::Noop&) { return CrossoverOutcome{}; }},
        message.value);
    // Both sides are handed over even when one was edited, with the partner as destination and the
    // edited strip as source. Swapping the arguments would overwrite the new edit with the
    // partner's old values.
    if (outcome.mirror && partner != nullptr) {
        screen::editor::copy_crossover_values(partner->high_pass, output.high_pass);
        screen::editor::copy_crossover_values(partner->low_pass, output.low_pass);
    }
    return outcome.update ? std::move(*outcome.update) : NormalModeUpdate{};
}

// One output strip being edited, with its linked partner when it has one.
struct OutputStrip {
    // Holds references and a raw pointer into the output list, so it lives for a single call of
    // output_common. The partner is the one found before the message ran; after a link change it
    // may no longer match.
    DeviceEntry& entry;
    std::vector<OutputChannelEditor>& outputs;
    OutputChannelEditor& own;
    OutputChannelEditor* partner;
    ProfileId slot;
    std::size_t c;
};

using Common = OutputCommonMessage;

NormalModeUpdate rename_output(OutputStrip& strip, const Common::NameEdited& m) {
    // A name belongs to one output, so it is not copied to the partner. Text that does not parse
    // leaves the old name in place.
    if (auto name = screen::editor::parse_output_name(m.text)) {
        strip.own.name = *name;
    }
    return {};
}

NormalModeUpdate toggle_output_source(OutputStrip& strip, const Common::SourceToggled& m) {
    strip.own.source.current = toggled_source(strip.own.source.current, m.side);
    if (strip.partner != nullptr) {
        // The partner takes the resulting source instead of being toggled itself. If the two
        // differed before, they agree after the first press.
        strip.partner->source.current = strip.own.source.current;
    }
    return {};
}

NormalModeUpdate toggle_output_link(OutputStrip& strip, const Common::LinkToggled& m) {
    // The proposed partner is worked out for both on and off, because it is an argument of the
    // call.
    screen::editor::set_output_link(strip.outputs, strip.c, m.on,
                                    first_unlinked_output(strip.outputs, strip.c));
    return {};
}

NormalModeUpdate select_link_partner(OutputStrip& strip, const Common::LinkPartnerSelected& m) {
    // The index comes from the message, so it is checked before the link is written. An output
    // linked to itself would later fail the check in output_partner.
    if (m.output >= strip.outputs.size() || m.output == strip.c) {
        stop_on_broken_invariant(disjoint);
    }
    // Passes true, so picking a partner also turns the link on.
    screen::editor::set_output_link(strip.outputs, strip.c, true, m.output);
    return {};
}

// Gain and delay share this code through a pointer to member, which selects the same field on both
// strips. What reaches the partner is decided in spin_edit.
NormalModeUpdate linked_spin_edit(OutputStrip& strip, SharedSpinBox OutputChannelEditor::*field,
                                  const SpinBoxChange& change) {
    spin_edit(strip.own.*field, strip.partner != nullptr ? &(strip.partner->*field) : nullptr,
              change);
    return {};
}

// Works for any field with a current flag; the template parameter lets mute and invert share it.
// The partner receives the new state, not a flip of its own: with own off and partner on, both end
// up on.
template <class Flag>
NormalModeUpdate toggle_linked(OutputStrip& strip, Flag OutputChannelEditor::*flag) {
    (strip.own.*flag).current = !(strip.own.*flag).current;
    if (strip.partner != nullptr) {
        (strip.partner->*flag).current = (strip.own.*flag).current;
    }
    return {};
}

NormalModeUpdate select_output_mode(OutputStrip& strip, const Common::OutputModeSelected& m) {
    if (auto mode = dsp_protocol::profile::analogue_output_mode_from_code(m.mode)) {
        // An unknown mode code never gets here, so neither strip changes in that case.
        strip.own.analogue_output_mode.current = *mode;
        if (strip.partner != nullptr) {
            strip.partner->analogue_output_mode.current = *mode;
        }
    }
    return {};
}

// Opens the notes editor held in the device entry, and returns the follow-up task with no action.
// Later key presses and the commit arrive separately, through output_notes_edit.
NormalModeUpdate open_output_notes(OutputStrip& strip) {
    DeviceEntry& entry = strip.entry;
    return NormalModeUpdate{std::nullopt, screen::editor::open_output_notes_editor(
                                              entry.output_notes_editor, entry.notes, entry.slots,
                                              entry.model(), strip.slot, strip.c)};
}

NormalModeUpdate output_common(DeviceEntry& entry, ProfileEditor& editor, ProfileId slot,
                               std::size_t c, const OutputCommonMessage& message) {
    auto& outputs = editor.outputs;
    // Indexes the list directly, relying on the range check in output_edit. The partner is looked
    // up once here and shared by all the handlers.
    OutputStrip strip{entry, outputs, outputs[c], output_partner(outputs, c), slot, c};
    const auto open_editor = [&](std::uint8_t kind) {
        return act(NormalModeAction::OpenFilterEditor{kind, true, c});
    };
    return std::visit(
        Overloaded{
            [&](const Common::NameEdited& m) { return rename_output(strip, m); },
            [&](const Common::SourceToggled& m) { return toggle_output_source(strip, m); },
            [&](const Common::LinkToggled& m) { return toggle_output_link(strip, m); },
            [&](const Common::LinkPartnerSelected& m) { return select_link_partner(strip, m); },
            [&](const Common::OpenEqEditor&) { return open_editor(0); },
            [&](const Common::OpenFirEditor&) { return open_editor(1); },
            [&](const Common::OpenCrossoverEditor&) { return open_editor(2); },
            [&](const Common::Gain& m) {
                return linked_spin_edit(strip, &OutputChannelEditor::gain, m.change);
            },
            [&](const Common::Delay& m) {
                return linked_spin_edit(strip, &OutputChannelEditor::delay, m.change);
            },
            [&](const Common::ToggleMute&) {
                return toggle_linked(strip, &OutputChannelEditor::muted);
            },
            [&](const Common::ToggleInvert&) {
                return toggle_linked(strip, &OutputChannelEditor::inverted);
            },
            [&](const Common::OutputModeSelected& m) { return select_output_mode(strip, m); },
            [&](const Common::OpenOutputNotes&) { return open_output_notes(strip); },
            [&](const Common::StripHovered& m) {
                // Hovering is forwarded up by the same action that profile_tab uses for signal
                // chain events. The first value is 3 on entering and 5 on leaving, and the second
                // is the output index.
                return act(NormalModeAction::ForwardChainEvent{m.entered ? 3U : 5U, c});
            }},
        message.value);
}

// Checks the channel once for all four kinds of message, since both output_partner and the
// handlers index the list without a check of their own. The partner is looked up afresh for each
// message, so a link changed by the previous one is already in effect.
NormalModeUpdate output_edit(DeviceEntry& entry, ProfileEditor& editor, ProfileId slot,
                             std::size_t c, OutputChannelMessage message, bool& file_dialog_open) {
    if (c >= editor.outputs.size()) {
        stop_on_broken_invariant(disjoint);
    }
    using O = OutputChannelMessage;
    return std::visit(
        Overloaded{[&](O::Common& m) { return output_common(entry, editor, slot, c, m.message); },
                   [&](O::Crossover& m) {
                       OutputChannelEditor* partner = output_partner(editor.outputs, c);
                       return crossover_edit(editor.outputs[c], partner, std::move(m.message));
                   },
                   [&](O::Eq& m) {
                       OutputChannelEditor* partner = output_partner(editor.outputs, c);
                       OutputChannelEditor& own = editor.outputs[c];
                       // The output itself and its partner go along besides their EQ editors,
                       // because an imported file may also set their crossovers.
                       return eq_edit(entry, slot, c, true, own.eq,
                                      partner != nullptr ? &partner->eq : nullptr,
                                      std::move(m.message), file_dialog_open, &own, partner);
                   },
                   [&](O::Fir& m) {
                       OutputChannelEditor* partner = output_partner(editor.outputs, c);
                       return fir_edit(slot, c, true, editor.outputs[c].fir,
                                       partner != nullptr ? &partner->fir : nullptr,
                                       std::move(m.message), file_dialog_open);
                   }},
        message.value);
}

// Sends an edit to the part of the slot it concerns. The editor must exist first; with none, the
// message is dropped and the costs are not marked.
NormalModeUpdate slot_edit(DeviceEntry& entry, ProfileId slot, SlotEditorMessage message,
                           bool& file_dialog_open) {
    ProfileEditor* editor = editor_of(entry, slot);
    if (editor == nullptr) {
        return {};  // a slot being read, damaged, failed or empty takes no edits
    }
    using E = SlotEditorMessage;
    NormalModeUpdate result =
        std::visit(Overloaded{[&](E::Settings& m) {
                                  return settings_edit(entry, *editor, slot, std::move(m.message));
                              },
                              [&](E::Input& m) {
                                  return input_edit(entry, slot, *editor, m.channel,
                                                    std::move(m.message), file_dialog_open);
                              },
                              [&](E::Output& m) {
                                  return output_edit(entry, *editor, slot, m.channel,
                                                     std::move(m.message), file_dialog_open);
                              },
                              [&](E::LayoutMeasured& m) {
                                  // A measurement from the layout, not a user edit: the report is
                                  // stored first, so that it is in place when the caller handles
                                  // the request to fit the window.
                                  entry.normal.layout_report = m.report;
                                  return act(NormalModeAction::FitToContent{});
                              }},
                   message.value);
    // Set after any message that reached an editor, without working out whether it changed a
    // value. The result is held in a variable so that this runs after the edit and before
    // returning.
    entry.costs_stale = true;
    return result;
}

// Starts the repair of a damaged slot. A slot in another state is left alone, so a request that
// arrives after the slot has recovered does nothing.
NormalModeUpdate repair_slot(DeviceEntry& entry, ProfileId slot) {
    if (!std::holds_alternative<SlotState::Damaged>(entry.slots.at(slot_position(slot)).value)) {
        return {};
    }
    NormalMode& state = entry.normal;
    // The pending operation, the timed progress and the dialog are all set before the command is
    // handed back, so the screen already shows the repair when the command runs. The progress
    // estimate draws on the phase durations kept in the state.
    state.pending = PendingOperation{PendingOperation::Repairing{slot}};
    state.progress =
        DeviceProgress{DeviceProgress::Kind::RepairingProfile,
                       screen::recovery_mode::start_timed_progress(
                           state.phase_durations, screen::recovery_mode::PhaseKind::SlotRepair)};
    open_modal(state, DeviceModal::RepairingProfile{});
    log::info(log_target,
              "Repairing a torn profile from its copy-zone backup at the user's request",
              {{"device", device_field(entry)}, {"profile_id", dsp_protocol::slot_number(slot)}});
    return request_command(entry, Command{Command::RepairProfile{slot}});
}

// A message without an action means that editing is finished and commits the text to the notes.
// Otherwise the action is performed on the open editor.
NormalModeUpdate output_notes_edit(DeviceEntry& entry,
                                   const ProfileEditorMessage::OutputNotesEdit& message) {
    if (!message.action) {
        (void)screen::editor::commit_output_notes_editor(entry.output_notes_editor, entry.notes,
                                                         entry.model());
        return {};
    }
    // An action can arrive after the editor was closed; it is then ignored instead of reaching an
    // empty optional.
    if (!entry.output_notes_editor) {
        return {};
    }
    entry.output_notes_editor->content.perform(*message.action);
    // Moving the cursor or selecting text is performed as well, but does not mark the notes as
    // edited.
    if (ui::widget::text_editor::is_edit(*message.action)) {
        entry.output_notes_editor->edited = true;
    }
    return {};
}

}  // namespace

// Entry point for all messages of the profile tab. Slot edits go down through slot_edit to the
// channel handlers, whose follow-up tasks return here as new messages. The other cases act on the
// device entry directly or pass an action up to the caller.
NormalModeUpdate profile_tab(DeviceEntry& entry, ProfileEditorMessage message,
                             bool& file_dialog_open) {
    using P = ProfileEditorMessage;
    NormalModeUpdate result = std::visit(
        Overloaded{[&](P::Slot& m) {
                       return slot_edit(entry, m.slot, std::move(m.message), file_dialog_open);
                   },
                   [&](P::SelectSlot& m) {
                       entry.selected_slot = m.slot;
                       // The selection changes even if the slot has no editor. The old layout
                       // report described a slot with content, so it is cleared here; a slot that
                       // has an editor keeps it until a new measurement arrives.
                       if (editor_of(entry, m.slot) == nullptr) {
                           entry.normal.layout_report.reset();
                       }
                       return NormalModeUpdate{};
                   },
                   [&](P::RepairSlot& m) { return repair_slot(entry, m.slot); },
                   [&](P::SignalChainEvent& m) {
                       return act(NormalModeAction::ForwardChainEvent{m.x, m.y});
                   },
                   [&](P::OutputNotesEdit& m) { return output_notes_edit(entry, m); }},
        message.value);
    // Runs after every message, whichever case handled it, so staged notes are checked against the
    // slots as they stand after the change. Returning straight from the visit would skip this.
    screen::editor::drop_staged_notes(entry.notes, entry.slots);
    return result;
}

}  // namespace quorvane::screen::normal_mode::detail
