#include <quorvane/file_ops/eq_import_message.hpp>
#include <quorvane/logger.hpp>

namespace quorvane::file_ops {

std::optional<std::string> eq_import_error_message(const EqImportError& error) {
    if (const auto* read = std::get_if<EqImportError::Read>(&error.value)) {
        log::warn("quorvane::modal::eq_editor::import_error",
                  "unable to read filter selected EQ filters file from disk",
                  {{"error", read->error ? error_text(*read->error) : std::string{}}});
    }
    return eq_import_error_text(error);
}

}  // namespace quorvane::file_ops
