/*
 * Takes text edited in a unit's notes dialog over into the unit's notes: edited_notes_dialog reads
 * the open dialog, and keep_edited_notes commits the result for its slot and kind. The modal
 * itself is left as it is.
 */
#include <string>
#include <string_view>
#include <utility>

#include <quorvane/app/notes_dialog.hpp>

namespace quorvane {

namespace nm = screen::normal_mode;

// Gives nullopt when no dialog is open, when it is of another kind, or when its notes were not
// edited.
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

// Edited notes without content are committed as an empty text.
void keep_edited_notes(DeviceEntry& entry, const EditedNotes& edited) {
    screen::editor::commit_notes_text(entry.notes, entry.model(), edited.slot, edited.kind,
                                      edited.output_index,
                                      edited.content ? edited.content->text() : std::string());
}

void commit_notes_dialog(DeviceEntry& entry) {
    if (const auto edited = edited_notes_dialog(entry)) {
        keep_edited_notes(entry, *edited);
    }
}

}  // namespace quorvane
