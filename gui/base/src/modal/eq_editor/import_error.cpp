/*
 * Turns a failed EQ filter import into the text to show, and logs the failure as well when it was
 * a read error.
 */
#include <quorvane/base/logger.hpp>
#include <quorvane/modal/eq_editor/import_error.hpp>

namespace quorvane::modal::eq_editor {

std::optional<std::string> eq_import_error_message(const file_ops::EqImportError& error) {
    using file_ops::EqImportError;
    // The inner error may be absent, in which case the log field is empty.
    if (const auto* read = std::get_if<EqImportError::Read>(&error.value)) {
        log::warn("quorvane::modal::eq_editor::import_error",
                  "unable to read filter selected EQ filters file from disk",
                  {{"error", read->error ? error_text(*read->error) : std::string{}}});
    }
    return file_ops::eq_import_error_text(error);
}

}  // namespace quorvane::modal::eq_editor
