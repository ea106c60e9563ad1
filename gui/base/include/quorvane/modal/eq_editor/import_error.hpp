// The error dialog of the EQ filter import, with the log event of a read failure.
#pragma once

#include <optional>
#include <string>

#include <quorvane/file_ops/eq_filter_text.hpp>

namespace quorvane::modal::eq_editor {

// eq_import_error_text; a Read failure is also logged (warn,
// quorvane::modal::eq_editor::import_error, "unable to read filter selected EQ filters file from
// disk", field `error`).
std::optional<std::string> eq_import_error_message(const file_ops::EqImportError& error);

}  // namespace quorvane::modal::eq_editor
