#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <ui/widget/text_editor.hpp>

// The Profile Notes dialog's text beyond the dialog: an edited dialog that closes by other means
// than its own buttons (another dialog replaces it, its unit leaves, the main window closes)
// keeps its text as if saved.
namespace quorvane {

// The notes dialog open over the unit, when its text was edited.
struct EditedNotes {
    std::uint64_t instance = 0;
    std::shared_ptr<ui::widget::text_editor::Content> content;
    ProfileId slot = ProfileId::One;
    screen::editor::NotesKind kind = screen::editor::NotesKind::Profile;
    std::size_t output_index = 0;
};

std::optional<EditedNotes> edited_notes_dialog(const DeviceEntry& entry);

// The dialog's text, sanitised, applied to its slot's notes when it differs from the shown ones.
void keep_edited_notes(DeviceEntry& entry, const EditedNotes& edited);

// Applies the unit's open edited notes dialog, if any; the dialog itself stays as it is.
void commit_notes_dialog(DeviceEntry& entry);

}  // namespace quorvane
