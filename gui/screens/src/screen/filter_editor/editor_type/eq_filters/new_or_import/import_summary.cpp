/*
 * Puts the outcome of an EQ filter import into words: a one-line success text, or a headline
 * followed by bullet lines about what was left out. SkippedLines is a one-way cursor that hands
 * out one line per call until it returns nullopt; import_summary_text builds the headline, then
 * drains such a cursor into the summary. Whether the channel is an output decides the wording,
 * since an input takes no crossover filters.
 */
#include <algorithm>

#include <fmt/format.h>

#include <quorvane/screen/filter_editor/editor_type/eq_filters/new_or_import/import_summary.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::new_or_import {
namespace {

// Only 1 is singular, so an empty import reads "0 EQ filters".
std::string filters_count(std::size_t n) {
    return fmt::format("{} EQ filter{}", n, n == 1 ? "" : "s");
}

// True if at least one skipped entry holds the alternative T; next() uses it to choose between
// singular and plural.
template <class T>
bool holds(const std::vector<file_ops::SkippedFilter>& skipped) {
    return std::any_of(skipped.begin(), skipped.end(), [](const file_ops::SkippedFilter& s) {
        return std::holds_alternative<T>(s.value);
    });
}

}  // namespace

SkippedLines::SkippedLines(std::vector<file_ops::SkippedFilter> skipped, bool low_pass,
                           bool high_pass, bool is_output)
    : skipped_(std::move(skipped)),
      low_pass_(low_pass),
      high_pass_(high_pass),
      is_output_(is_output) {}

// Walks the entries first, then gives an input its single crossover line. Once it has returned
// nullopt, later calls return nullopt too.
std::optional<std::string> SkippedLines::next() {
    using S = file_ops::SkippedFilter;
    while (at_ < skipped_.size()) {
        // at_ moves on before the entry is examined, so neither the continue nor a return can lead
        // to a second visit.
        const S& entry = skipped_[at_++];
        if (const auto* unsupported = std::get_if<S::Unsupported>(&entry.value)) {
            return fmt::format("\u2022 An unsupported filter of the type \"{}\" has been skipped.",
                               unsupported->type);
        }
        if (!is_output_) {
            continue;  // an input takes no crossover at all: one line below says so
        }
        if (std::holds_alternative<S::ExtraHighPass>(entry.value)) {
            return std::string(
                "\u2022 Only 1 high pass filter can be imported in a set of filters. Additional "
                "high pass filters have been skipped.");
        }
        return std::string(
            "\u2022 Only 1 low pass filter can be imported in a set of filters. Additional low "
            "pass filters have been skipped.");
    }
    if (is_output_ || crossover_line_done_) {
        return std::nullopt;
    }
    // Set before the text is chosen, so the line comes out at most once and the caller's loop
    // ends.
    crossover_line_done_ = true;
    constexpr std::string_view tail =
        " skipped - crossover filters are not compatible with input channels.";
    if (high_pass_ && low_pass_) {
        return fmt::format("\u2022 High and low pass filters{}", tail);
    }
    if (high_pass_) {
        // "How pass", not "High pass": the line reads so, letter for letter.
        return fmt::format("\u2022 How pass filter{}{}",
                           holds<S::ExtraHighPass>(skipped_) ? "s" : "", tail);
    }
    if (low_pass_) {
        return fmt::format("\u2022 Low pass filter{}{}",
                           holds<S::ExtraLowPass>(skipped_) ? "s" : "", tail);
    }
    return std::nullopt;
}

std::optional<std::string> import_skipped_text(SkippedLines& lines) {
    return lines.next();
}

ImportSummary import_summary_text(std::size_t imported, bool low_pass, bool high_pass,
                                  std::vector<file_ops::SkippedFilter> skipped, bool is_output) {
    ImportSummary summary;
    summary.headline = filters_count(imported) + " imported";
    // An input's headline leaves crossovers out; SkippedLines reports them among the exceptions
    // instead.
    if (is_output) {
        if (high_pass && low_pass) {
            summary.headline +=
                ", along with high and low pass crossover filters into the Crossover Editor";
        } else if (high_pass) {
            summary.headline += ", along with a high pass filter into the Crossover Editor";
        } else if (low_pass) {
            summary.headline += ", along with a low pass filter into the Crossover Editor";
        }
    }
    summary.headline += ".\n\nHowever, there were some exceptions:";
    SkippedLines lines(std::move(skipped), low_pass, high_pass, is_output);
    while (auto line = import_skipped_text(lines)) {
        summary.lines.push_back(std::move(*line));
    }
    return summary;
}

std::string import_success_text(std::size_t imported) {
    return filters_count(imported) + " imported successfully";
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::new_or_import
