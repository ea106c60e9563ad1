// FIR taps from files made by filter design tools: one number per line (txt), comma-separated
// (csv), little-endian 32-bit (bin) or 64-bit (dbl) floats. Every tap must be finite in single
// precision; the values are kept as the file gave them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_message.hpp>
#include <ui/task.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

// An optional sign, then digits with at most one point (at least one digit), an optional
// exponent; or inf, infinity, nan in any case. The nearest double; none when the whole text is
// not such a literal.
std::optional<double> read_decimal_literal(std::string_view text);

// Lines split at LF (a CR before it dropped, no line after a final LF); each line exactly a
// literal, f32-finite.
tl::expected<std::vector<double>, FirImportProblem> decode_fir_lines(std::string_view text);
// Pieces split at "," only; an empty text is one empty piece.
tl::expected<std::vector<double>, FirImportProblem> decode_fir_csv(std::string_view text);

// The decoder the path's extension names (txt, csv, bin, dbl in any case, exactly three
// characters).
tl::expected<std::vector<double>, FirImportProblem> decode_fir_file(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The toast text of a refused file, naming it.
std::string fir_rejected_text(const std::filesystem::path& path, const FirImportProblem& problem);

inline constexpr std::string_view fir_imported_text = "New FIR filter imported and applied";
inline constexpr std::string_view fir_read_failed_text =
    "Unable to read the selected file from disk";

// Shows "Select your FIR filter coefficients" (Filter Coefficients: txt, csv, bin, dbl), reads
// and decodes the file; its one message is a FirImportResult.
ui::Task import_fir_task(std::shared_ptr<file_ops::FileDialogs> dialogs);

}  // namespace quorvane::screen::filter_editor::editor_type::fir
