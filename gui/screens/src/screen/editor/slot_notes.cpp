/*
 * Manages the notes of each profile slot and of its outputs. A SlotNotes holds current notes and,
 * optionally, staged ones that wait while the profile has unsaved changes; staged notes are the
 * ones shown and edited as long as they exist. offer_slot_notes brings in an entry, after which
 * apply_pending_notes makes staged notes current or drop_staged_notes discards them. Typed text
 * passes through commit_notes_text and notes_edit. Whatever becomes current goes through
 * set_slot_notes, which raises the edited flag.
 */
#include <utility>
#include <variant>

#include <quorvane/base/ascii_name.hpp>
#include <quorvane/base/text_helpers.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::screen::editor {

namespace document = dsp_protocol::profile::document;

namespace {

// Tabs and line feeds may stand in notes; a carriage return is a control character and is refused.
bool is_refused_control(char32_t c) {
    return unicode_text::is_control(c) && c != '\t' && c != '\n';
}

// Returns at least one line: an empty text gives one empty line, and "a\n" gives "a" and an empty
// line. The views point into text, which has to outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
        // Drops the carriage return of a CRLF ending. The last line has no line feed after it, so
        // a carriage return there stays.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

bool acceptable_notes(std::string_view text) {
    // The limit is in characters, not bytes. A text has no more characters than bytes, so the
    // count is needed only when the byte size is over the limit.
    if (text.size() > document::max_notes_characters &&
        unicode_text::code_point_count(text) > document::max_notes_characters) {
        return false;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto d = unicode_text::decode_utf8(text, i);
        if (is_refused_control(d.code_point)) {
            return false;
        }
        i += d.length;
    }
    return true;
}

// The output index is ignored for profile notes.
void replace_text(Annotations& notes, NotesKind kind, std::size_t output_index, std::string text) {
    if (kind == NotesKind::Profile) {
        notes.notes = std::move(text);
    } else {
        document::set_output_notes(notes, output_index, std::move(text));
    }
}

// An index past the stored notes reads as an empty note. The view points into notes and must not
// be used after they change.
std::string_view shown_output_note(const SlotNotes& notes, std::size_t index) {
    const auto& shown = shown_notes(notes);
    return index < shown.output_notes.size() ? std::string_view(shown.output_notes[index])
                                             : std::string_view();
}

}  // namespace

const Annotations& shown_notes(const SlotNotes& notes) {
    return notes.staged ? *notes.staged : notes.current;
}

// An entry equal to the current notes leaves the edited flag as it was, so saving the same text
// again does not look like an edit.
void set_slot_notes(SlotNotes& notes, Annotations entry) {
    if (entry == notes.current) {
        return;
    }
    notes.current = std::move(entry);
    notes.edited = true;
}

// Fits the entry to the model's number of outputs, then decides when it takes effect. On a demo
// unit it becomes current at once; otherwise it stays staged while the slot has unsaved changes.
void offer_slot_notes(const SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot,
                      bool is_demo, DeviceModel model, Annotations entry) {
    auto& slot_notes = notes.at(dsp_protocol::slot_index(slot));
    auto resized =
        document::resize_output_notes(std::move(entry), dsp_protocol::output_count(model));
    if (is_demo) {
        slot_notes.staged.reset();
        set_slot_notes(slot_notes, std::move(resized));
        return;
    }
    slot_notes.staged = std::move(resized);
    // A slot that is not loaded has no edits to wait for, so its notes are applied straight away.
    if (const auto* editor = loaded_editor(slots, slot); editor && has_unsaved_changes(*editor)) {
        return;
    }
    // The value is moved out before reset destroys it.
    auto pending = std::move(*slot_notes.staged);
    slot_notes.staged.reset();
    set_slot_notes(slot_notes, std::move(pending));
}

// Makes staged notes current. Without any it does nothing, and the edited flag keeps its value.
void apply_pending_notes(SlotNotes& notes) {
    if (!notes.staged) {
        return;
    }
    auto pending = std::move(*notes.staged);
    notes.staged.reset();
    set_slot_notes(notes, std::move(pending));
}

// Returns null for a demo unit and for a slot without an entry. The pointer leads into the store,
// so it is good only while that entry stays there.
const notes_store::Entry* notes_entry_for(const notes_store::NotesStore& store,
                                          const dsp_device::session::DeviceId& device,
                                          ProfileId slot) {
    const auto* physical = std::get_if<dsp_device::session::DeviceId::Physical>(&device.value);
    if (physical == nullptr) {
        return nullptr;  // demo notes live in the unit's own slot notes only
    }
    const auto found = store.entries.find(notes_store::notes_key(physical->serial_number, slot));
    return found == store.entries.end() ? nullptr : &found->second;
}

// Shows the first line that is not blank, trimmed and cut to 80 characters. An ellipsis follows if
// the line was cut or a later line has text: "Hello\nworld" gives "Hello…", but "Hello\n\n" gives
// "Hello". Blank notes give no preview.
std::optional<std::string> notes_preview(std::string_view text) {
    constexpr std::size_t max_characters = 80;
    const auto lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = unicode_text::trim_white_space(lines[i]);
        if (line.empty()) {
            continue;
        }
        bool more = false;
        for (std::size_t j = i + 1; j < lines.size() && !more; ++j) {
            more = !unicode_text::trim_white_space(lines[j]).empty();
        }
        std::size_t cut = 0;
        std::size_t count = 0;
        // Steps by whole characters while cut counts bytes, so a multi-byte character is not
        // split.
        while (cut < line.size() && count < max_characters) {
            cut += unicode_text::decode_utf8(line, cut).length;
            ++count;
        }
        std::string preview(line.substr(0, cut));
        if (cut < line.size() || more) {
            preview += "\u2026";
        }
        return preview;
    }
    return std::nullopt;
}

// Refuses an unknown output or unacceptable text silently, leaving the notes as they were.
void notes_edit(std::array<SlotNotes, 4>& notes, DeviceModel model, ProfileId slot, NotesKind kind,
                std::size_t output_index, std::string text) {
    if (kind == NotesKind::Output && output_index >= dsp_protocol::output_count(model)) {
        return;
    }
    if (!acceptable_notes(text)) {
        return;
    }
    auto& slot_notes = notes.at(dsp_protocol::slot_index(slot));
    // Staged notes are changed in place without raising the edited flag; set_slot_notes decides on
    // that once they become current.
    if (slot_notes.staged) {
        replace_text(*slot_notes.staged, kind, output_index, std::move(text));
        return;
    }
    // Works on a copy, because set_slot_notes has to compare the new notes with the untouched
    // current ones.
    auto copy = slot_notes.current;
    replace_text(copy, kind, output_index, std::move(text));
    set_slot_notes(slot_notes, std::move(copy));
}

// Cleans the typed text first and compares it with the note being shown, so text that differs only
// in what cleaning removes causes no edit.
void commit_notes_text(std::array<SlotNotes, 4>& notes, DeviceModel model, ProfileId slot,
                       NotesKind kind, std::size_t output_index, std::string_view typed) {
    std::string text = sanitize_text(typed);
    const auto& slot_notes = notes.at(dsp_protocol::slot_index(slot));
    const std::string_view before = kind == NotesKind::Profile
                                        ? std::string_view(shown_notes(slot_notes).notes)
                                        : shown_output_note(slot_notes, output_index);
    if (text != before) {
        notes_edit(notes, model, slot, kind, output_index, std::move(text));
    }
}

void drop_staged_notes(std::array<SlotNotes, 4>& notes, const SlotStates& slots) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].staged) {
            continue;  // nothing to drop: no comparison of the slot with its saved profile
        }
        // Slot ids count from 1 and the array from 0, so entry 0 belongs to id 1.
        const auto* editor = loaded_editor(slots, static_cast<ProfileId>(i + 1));
        // Staged notes survive only where a loaded slot still has unsaved changes.
        if (editor == nullptr || !has_unsaved_changes(*editor)) {
            notes[i].staged.reset();
        }
    }
}

// Uses the stored name, so the label does not follow a name that is still being edited.
std::string output_channel_label(const OutputChannelEditor& output) {
    return output.stored_name.empty() ? output.label : ascii_name_text(output.stored_name);
}

// Gives a title such as "Output 1: Left", or the plain label when no name is stored.
std::string output_notes_title(const OutputChannelEditor& output) {
    if (output.stored_name.empty()) {
        return output.label;
    }
    return output.label + ": " + ascii_name_text(output.stored_name);
}

// Closes the open editor and writes its text if it was edited. The result tells whether an editor
// was open, not whether any notes changed.
bool commit_output_notes_editor(std::optional<OutputNotesEditor>& open,
                                std::array<SlotNotes, 4>& notes, DeviceModel model) {
    if (!open) {
        return false;
    }
    const OutputNotesEditor editor = std::move(*open);
    // Moving out of an optional leaves it engaged, so the reset is what marks the editor as
    // closed.
    open.reset();
    if (editor.edited) {
        commit_notes_text(notes, model, editor.slot, NotesKind::Output, editor.output_index,
                          editor.content.text());
    }
    return true;
}

// Works as a toggle: asking for the output whose editor is already open closes it.
ui::Task open_output_notes_editor(std::optional<OutputNotesEditor>& open,
                                  std::array<SlotNotes, 4>& notes, const SlotStates& slots,
                                  DeviceModel model, ProfileId slot, std::size_t output_index) {
    // Must be worked out before the commit, which empties open.
    const bool same_one = open && open->slot == slot && open->output_index == output_index;
    // Saves the previous editor's text first, so the note read below is up to date. This happens
    // even if no new editor can be opened.
    commit_output_notes_editor(open, notes, model);
    if (same_one) {
        return ui::Task::none();
    }
    const auto* editor = loaded_editor(slots, slot);
    if (editor == nullptr || output_index >= editor->outputs.size()) {
        return ui::Task::none();
    }
    const auto& slot_notes = notes.at(dsp_protocol::slot_index(slot));
    OutputNotesEditor opened{
        output_notes_title(editor->outputs[output_index]), output_index,
        ui::widget::text_editor::Content(shown_output_note(slot_notes, output_index)), slot, false};
    // Puts the cursor after the existing text, so typing continues the note.
    opened.content.perform(
        ui::widget::text_editor::action::Move{ui::widget::text_editor::Motion::DocumentEnd});
    open = std::move(opened);
    return ui::widget::focus(ui::widget::Id(std::string(output_notes_editor_id)));
}

}  // namespace quorvane::screen::editor
