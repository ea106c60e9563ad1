// The FIR editor's messages and their update: typing changes the working list only; Apply,
// Clear, Undo Changes and an import change the applied filter, which a linked channel follows.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include <gui_widget/toast.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_import.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_message.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/task.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

struct FirUpdateResult {
    ui::Task task;  // none, or the import (its one message a FirMessage::Imported)
    std::optional<widget::chart::ChartOptions> chart_options;
};

// Fills a new content from the saved text, else the written working list, and places the saved
// cursor (clamped). An unparsable list without a saved text stops the process ("text that does
// not parse is always kept").
ui::widget::text_editor::Content fir_editor_content(const FirEditor& editor);

// Reads the content's lines into `working` (building the content first when none exists): each
// line trimmed, trailing commas dropped, what follows a first "=" kept; blank lines skipped.
void parse_fir_text(FirEditor& editor);

// The toast of a finished import, none for a closed dialog; a read failure is logged.
std::optional<std::string> fir_import_toast_text(const FirImportResult& result);

// `linked` is the editor of the linked channel (its applied filter follows this one's);
// `file_dialog_open` the application's one busy flag.
FirUpdateResult fir_update(FirEditor& editor, FirMessage message, FirEditor* linked,
                           bool& file_dialog_open,
                           const std::shared_ptr<file_ops::FileDialogs>& dialogs);

}  // namespace quorvane::screen::filter_editor::editor_type::fir
