// The texts of an EQ import that could not take over everything: the headline and one line per
// skipped item.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <quorvane/file_ops/eq_filter_text.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::new_or_import {

struct ImportSummary {
    std::string headline;
    std::vector<std::string> lines;
    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

// The line source behind the summary: the skipped entries in order, then (inputs only) one line
// for the crossover filters an input cannot take.
class SkippedLines {
  public:
    SkippedLines(std::vector<file_ops::SkippedFilter> skipped, bool low_pass, bool high_pass,
                 bool is_output);
    std::optional<std::string> next();

  private:
    std::vector<file_ops::SkippedFilter> skipped_;
    std::size_t at_ = 0;
    bool low_pass_;
    bool high_pass_;
    bool is_output_;
    bool crossover_line_done_ = false;
};

// One step of the line source.
std::optional<std::string> import_skipped_text(SkippedLines& lines);

// "3 EQ filters imported, along with ... .\n\nHowever, there were some exceptions:" and the
// lines.
ImportSummary import_summary_text(std::size_t imported, bool low_pass, bool high_pass,
                                  std::vector<file_ops::SkippedFilter> skipped, bool is_output);

// "1 EQ filter imported successfully", "3 EQ filters imported successfully".
std::string import_success_text(std::size_t imported);

inline constexpr std::string_view crossover_imported_text = "New crossover imported successfully";

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::new_or_import
