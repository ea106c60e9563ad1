// A unit's working copy of each slot's notes: what is shown, notes that wait for the slot's
// profile to be written, and the flag the update step stores changed notes by.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/document/annotations.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <ui/task.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::editor {

using dsp_protocol::profile::document::Annotations;

struct SlotNotes {
    Annotations current;
    std::optional<Annotations> staged;  // while present, shown and edited in place of `current`
    bool edited = false;                // set whenever `current` changes; its consumer clears it
    friend bool operator==(const SlotNotes&, const SlotNotes&) = default;
};

// The notes the slot shows: staged when present, else current.
const Annotations& shown_notes(const SlotNotes& notes);

// `current` becomes `entry` when it differs (then `edited` is set); an equal entry changes
// nothing.
void set_slot_notes(SlotNotes& notes, Annotations entry);

// Notes that arrive with a profile for the slot (an import, a copy), resized to the unit's
// outputs: a demo unit shows them at once; otherwise they wait while the slot's editor has
// unsaved changes.
void offer_slot_notes(const SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot,
                      bool is_demo, DeviceModel model, Annotations entry);

// After a confirmed write: the staged notes become the slot's notes.
void apply_pending_notes(SlotNotes& notes);

// The stored notes of a physical unit's slot, keyed "ABCD-EF01-2345-6789/2"; none for a demo
// unit.
const notes_store::Entry* notes_entry_for(const notes_store::NotesStore& store,
                                          const dsp_device::session::DeviceId& device,
                                          ProfileId slot);

// The first non-blank line, trimmed, at most 80 characters, with "…" when cut or when more
// non-blank text follows; none for blank text.
std::optional<std::string> notes_preview(std::string_view text);

enum class NotesKind : std::uint8_t { Profile, Output };

// Applies an edited notes text to the slot (staged notes when present). Ignored: an output past
// the unit's outputs, more than 1,000,000 characters, control characters other than tab and
// line feed.
void notes_edit(std::array<SlotNotes, 4>& notes, DeviceModel model, ProfileId slot, NotesKind kind,
                std::size_t output_index, std::string text);

// Commits a notes text as typed into a notes editor (the dialog's or an output's): sanitised, then
// applied with `notes_edit` when it differs from the text the slot shows (an output beyond the
// shown list counts as empty).
void commit_notes_text(std::array<SlotNotes, 4>& notes, DeviceModel model, ProfileId slot,
                       NotesKind kind, std::size_t output_index, std::string_view typed);

// Staged notes stay only while their slot's editor has unsaved changes.
void drop_staged_notes(std::array<SlotNotes, 4>& notes, const SlotStates& slots);

// The output-notes editor that is open over an output strip (at most one per unit).
struct OutputNotesEditor {
    std::string title;  // "Output 2: Woofer L", or "Output 2"
    std::size_t output_index = 0;
    ui::widget::text_editor::Content content;
    ProfileId slot = ProfileId::One;
    bool edited = false;
};

inline constexpr std::string_view output_notes_editor_id = "output-notes-editor";

// What names an output: its stored name, or "Output 3" while it has none.
std::string output_channel_label(const OutputChannelEditor& output);

// "Output 3: Woofer", or "Output 3" for an output without a name.
std::string output_notes_title(const OutputChannelEditor& output);

// Closes the open editor, applying its text when it was edited and differs from the shown
// notes; false when none was open.
bool commit_output_notes_editor(std::optional<OutputNotesEditor>& open,
                                std::array<SlotNotes, 4>& notes, DeviceModel model);

// Commits the open editor; opens one on the slot's output unless that very one was open (the
// click closes it). Gives the focus task when it opened one, else no task.
ui::Task open_output_notes_editor(std::optional<OutputNotesEditor>& open,
                                  std::array<SlotNotes, 4>& notes, const SlotStates& slots,
                                  DeviceModel model, ProfileId slot, std::size_t output_index);

}  // namespace quorvane::screen::editor
