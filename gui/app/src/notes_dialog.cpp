#include <string>
#include <string_view>
#include <utility>

#include <quorvane/app/notes_dialog.hpp>
#include <quorvane/base/text_helpers.hpp>

namespace quorvane {

namespace nm = screen::normal_mode;

std::optional<EditedNotes> edited_notes_dialog(const DeviceEntry& entry) {
    if (!entry.normal.modal) {
        return std::nullopt;
    }
    const auto* notes = std::get_if<nm::DeviceModal::ProfileNotes>(&entry.normal.modal->value);
    if (notes == nullptr || !notes->edited) {
        return std::nullopt;
    }
    return EditedNotes{notes->instance, notes->content, notes->slot,
                       notes->target == nm::NotesTarget::Output
                           ? screen::editor::NotesKind::Output
                           : screen::editor::NotesKind::Profile,
                       notes->output_index};
}

void keep_edited_notes(DeviceEntry& entry, const EditedNotes& edited) {
    std::string text = sanitize_text(edited.content ? edited.content->text() : "");
    const auto& shown =
        screen::editor::shown_notes(entry.notes.at(dsp_protocol::slot_index(edited.slot)));
    std::string_view before;
    if (edited.kind == screen::editor::NotesKind::Profile) {
        before = shown.notes;
    } else if (edited.output_index < shown.output_notes.size()) {
        before = shown.output_notes[edited.output_index];
    }
    if (text != before) {
        screen::editor::notes_edit(entry.notes, entry.model(), edited.slot, edited.kind,
                                   edited.output_index, std::move(text));
    }
}

void commit_notes_dialog(DeviceEntry& entry) {
    if (const auto edited = edited_notes_dialog(entry)) {
        keep_edited_notes(entry, *edited);
    }
}

}  // namespace quorvane
