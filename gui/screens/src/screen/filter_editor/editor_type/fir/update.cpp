/*
 * Handles the FIR editor's messages: fir_update sends each to a helper that changes the editor and
 * may return a task or chart options. Typing changes the text and then reparses it into `working`,
 * leaving the applied taps alone; clear, apply, undo, toggle and a successful import change the
 * applied state and copy it to the linked editor. An import runs in two steps, with
 * file_dialog_open held true from starting the task until its result comes back as a message. The
 * text content is built on demand from the saved text or, failing that, from the draft numbers.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include <quorvane/base/logger.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <quorvane/stop.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {
namespace {

namespace te = ui::widget::text_editor;

constexpr std::string_view log_target = "quorvane::screen::filter_editor::editor_type::fir";

void push_toast(FirEditor& editor, std::string text) {
    editor.toasts.push_back(gui_widget::Toast::make(std::move(text)));
}

// Has to run after `editor` has its final applied state, since that is what gets copied. The
// partner's draft and text are replaced too; a null `linked` means there is no partner.
void sync(FirEditor& editor, FirEditor* linked) {
    if (linked != nullptr) {
        copy_fir_filter(*linked, editor);
    }
}

void ensure_content(FirEditor& editor) {
    // Live content is kept as it is: building it again would lose the user's undo history and
    // selection.
    if (!editor.content) {
        editor.content = fir_editor_content(editor);
    }
}

// Step 5: an edit over the whole text (or an empty text) replaces it in one go.
bool replace_whole_text(te::Content& content, const te::Edit& edit) {
    if (!(content.is_empty() || content.is_whole_text_selected())) {
        return false;
    }
    // True means the edit is dealt with and perform must not run as well. Indent and unindent are
    // therefore swallowed here, while undo and redo return false so that the content handles them
    // even when its text is empty or fully selected.
    return std::visit(Overloaded{[&](const te::edit::Insert& e) {
                                     content.replace_text(e.grapheme);
                                     return true;
                                 },
                                 [&](const te::edit::Paste& e) {
                                     // A paste without text counts as an empty one and still
                                     // clears what was selected.
                                     content.replace_text(e.text ? *e.text : std::string());
                                     content.move_to(te::Cursor{});
                                     return true;
                                 },
                                 [&](const te::edit::Enter&) {
                                     content.replace_text("\n");
                                     return true;
                                 },
                                 [&](const te::edit::Indent&) { return true; },
                                 [&](const te::edit::Unindent&) { return true; },
                                 [&](const te::edit::Undo&) { return false; },
                                 [&](const te::edit::Redo&) { return false; },
                                 [&](const auto&) {  // the six deleting edits
                                     content.replace_text("");
                                     return true;
                                 }},
                      edit);
}

// Clicks and drags are filtered first, then the action reaches the content either as a whole-text
// replacement or through perform, never both.
void edit_text(FirEditor& editor, te::Action action) {
    if (const auto* click = std::get_if<te::action::Click>(&action)) {
        // Remembered for the drags that follow: after a kind other than 0 they are dropped below.
        editor.click_flag = static_cast<std::uint8_t>(click->kind);
    } else if (std::holds_alternative<te::action::Drag>(action) && editor.click_flag != 0) {
        return;  // a double or triple click's selection stays
    }
    ensure_content(editor);
    te::Content& content = *editor.content;
    const te::Edit* edit = te::as_edit(action);
    // Actions that aren't edits, such as moving the cursor, leave the text alone, so the draft
    // needs no new parse.
    if (edit == nullptr) {
        content.perform(action);
        return;
    }
    if (!replace_whole_text(content, *edit)) {
        content.perform(action);
    }
    parse_fir_text(editor);
}

}  // namespace

// Saved text wins over the numbers because it may hold something that doesn't parse, or the user's
// own layout, which formatting `working` would lose.
te::Content fir_editor_content(const FirEditor& editor) {
    te::Content content;
    if (editor.saved_text) {
        // Built with the text, not edited into it: there is nothing to undo in a text brought back.
        content = te::Content(*editor.saved_text);
    } else {
        const auto* values = std::get_if<std::vector<double>>(&editor.working);
        // An unparsable draft holds a line number and no values, so there is nothing to rebuild
        // the text from. Whoever drops the content of such an editor must have set saved_text.
        if (values == nullptr) {
            quorvane::stop_on_broken_invariant("text that does not parse is always kept");
        }
        content = te::Content(format_coefficients(*values));
    }
    // move_to clamps the line, then the column to the line's end and back to a character start.
    content.move_to(editor.saved_cursor.value_or(te::Cursor{}));
    return content;
}

// Reads the text more loosely than the file decoders do: blank lines are skipped, and a label and
// trailing commas are allowed. " b1=0.25,," is trimmed, loses its commas, then everything up to
// the equals sign, and gives 0.25. Only `working` is written; the applied taps wait for an apply
// or a commit.
void parse_fir_text(FirEditor& editor) {
    ensure_content(editor);
    const std::vector<std::string>& lines = editor.content->lines();
    std::vector<double> values;
    values.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = unicode_text::trim_white_space(lines[i]);
        if (line.empty()) {
            continue;
        }
        // A line of nothing but commas ends up empty here, after the blank-line test, and so
        // counts as unparsable.
        while (!line.empty() && line.back() == ',') {
            line.remove_suffix(1);
        }
        if (const auto equals = line.find('='); equals != std::string_view::npos) {
            line.remove_prefix(equals + 1);
        }
        const auto value = read_decimal_literal(line);
        // Values that would overflow a float are refused along with bad syntax, which keeps
        // fir_taps_from_editor from stopping the program later on.
        if (!value || !std::isfinite(static_cast<float>(*value))) {
            // Lines count from 1 and blank ones are included: with "1", "" and "x" the third line
            // is reported. The first bad line ends the parse, and the values read so far are
            // dropped.
            editor.working = Unparsable{i + 1};
            return;
        }
        values.push_back(*value);
    }
    editor.working = std::move(values);
}

std::optional<std::string> fir_import_toast_text(const FirImportResult& result) {
    using R = FirImportResult;
    return std::visit(Overloaded{[](const R::Imported&) -> std::optional<std::string> {
                                     return std::string(fir_imported_text);
                                 },
                                 [](const R::ReadFailed& r) -> std::optional<std::string> {
                                     // No error means the dialog was cancelled, so there is
                                     // neither a toast nor a log entry.
                                     if (!r.error || !*r.error) {
                                         return std::nullopt;
                                     }
                                     log::warn(log_target,
                                               "unable to read FIR coefficients file from disk",
                                               {{"error", error_text(**r.error)}});
                                     return std::string(fir_read_failed_text);
                                 },
                                 [](const R::Rejected& r) -> std::optional<std::string> {
                                     return fir_rejected_text(r.path, r.problem);
                                 },
                                 [](const R::DialogFailed& r) -> std::optional<std::string> {
                                     return file_ops::dialog_error_text(r.error);
                                 }},
                      result.value);
}

namespace {

// Each edit of the applied state is carried to the linked partner.
FirUpdateResult clear_taps(FirEditor& editor, FirEditor* linked) {
    editor.working = std::vector<double>{};
    refresh_fir_text(editor);
    // Must come before sync, which copies this list to the partner. The enabled flag is not
    // touched.
    editor.applied_taps = std::make_shared<const std::vector<double>>();
    sync(editor, linked);
    return {};
}

FirUpdateResult apply_taps(FirEditor& editor, FirEditor* linked) {
    // A draft that doesn't parse leaves the applied taps and the text as they are. Otherwise the
    // text is rewritten in the standard format, so labels and blank lines disappear.
    if (const auto* working = std::get_if<std::vector<double>>(&editor.working)) {
        editor.applied_taps = std::make_shared<const std::vector<double>>(*working);
        refresh_fir_text(editor);
    }
    sync(editor, linked);
    return {};
}

FirUpdateResult set_enabled(FirEditor& editor, FirEditor* linked, bool enabled) {
    // This editor's draft survives a toggle, but sync still resets the partner's draft to the
    // applied taps.
    editor.applied_enabled = enabled;
    sync(editor, linked);
    return {};
}

FirUpdateResult undo_changes(FirEditor& editor, FirEditor* linked) {
    fir_revert_to_stored(editor);
    sync(editor, linked);
    return {};
}

FirUpdateResult dismiss_toast(FirEditor& editor, gui_widget::ToastId id) {
    // An id that is no longer in the list is ignored, so dismissing a toast twice does no harm.
    const auto it = std::find_if(editor.toasts.begin(), editor.toasts.end(),
                                 [&](const gui_widget::Toast& t) { return t.id == id; });
    if (it != editor.toasts.end()) {
        editor.toasts.erase(it);
    }
    return {};
}

FirUpdateResult start_import(bool& file_dialog_open,
                             const std::shared_ptr<file_ops::FileDialogs>& dialogs) {
    // The flag belongs to the caller and allows one dialog at a time; a second request does
    // nothing until `imported` has cleared it.
    if (file_dialog_open) {
        return {};
    }
    file_dialog_open = true;
    // The result is wrapped as a FirMessage so that it comes back through fir_update and ends in
    // `imported`.
    return {import_fir_task(dialogs).map<FirImportResult>(
                [](FirImportResult r) { return FirMessage{FirMessage::Imported{std::move(r)}}; }),
            std::nullopt};
}

FirUpdateResult imported(FirEditor& editor, FirEditor* linked, bool& file_dialog_open,
                         FirImportResult result) {
    // Cleared before looking at the result, so that a failed or cancelled import also allows the
    // next one.
    file_dialog_open = false;
    if (auto text = fir_import_toast_text(result)) {
        push_toast(editor, std::move(*text));
    }
    if (auto* taps = std::get_if<FirImportResult::Imported>(&result.value)) {
        // Copied here and moved into the applied list below; the other way round the draft would
        // be left empty. A result other than Imported changes no taps, so the partner needs no
        // sync.
        editor.working = taps->taps;
        refresh_fir_text(editor);
        editor.applied_taps = std::make_shared<const std::vector<double>>(std::move(taps->taps));
        sync(editor, linked);
    }
    return {};
}

}  // namespace

FirUpdateResult fir_update(FirEditor& editor, FirMessage message, FirEditor* linked,
                           bool& file_dialog_open,
                           const std::shared_ptr<file_ops::FileDialogs>& dialogs) {
    using M = FirMessage;
    // `message` is held by value, and the edit and import handlers take their part by reference so
    // that they can move the payload out instead of copying it.
    return std::visit(
        Overloaded{[&](M::Edit& m) -> FirUpdateResult {
                       edit_text(editor, std::move(m.action));
                       return {};
                   },
                   [&](M::EnabledToggled m) { return set_enabled(editor, linked, m.enabled); },
                   [&](M::Clear) { return clear_taps(editor, linked); },
                   [&](M::Apply) { return apply_taps(editor, linked); },
                   [&](M::UndoChanges) { return undo_changes(editor, linked); },
                   [&](M::DismissToast m) { return dismiss_toast(editor, m.id); },
                   [&](M::Import) { return start_import(file_dialog_open, dialogs); },
                   [&](M::Imported& m) {
                       return imported(editor, linked, file_dialog_open, std::move(m.result));
                   },
                   [&](M::ChartOptionsChanged m) -> FirUpdateResult {
                       // Nothing in the editor changes; the options are handed back for the caller
                       // to deal with.
                       return {{}, m.options};
                   },
                   [&](M::ChartChanged) -> FirUpdateResult { return {}; }},
        message.value);
}

}  // namespace quorvane::screen::filter_editor::editor_type::fir
