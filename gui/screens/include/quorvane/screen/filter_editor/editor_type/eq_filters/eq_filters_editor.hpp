// A channel's EQ list as the filter editor holds it: the band editors, the stored bands they are
// compared with, and the new-filter form.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

using filter_type::EqFilterEditor;
using filter_type::EqFilterParams;
using filter_type::FilterType;

// The card (or the new-filter panel) under the pointer.
struct EqSelection {
    struct NewFilter {
        friend constexpr bool operator==(NewFilter, NewFilter) = default;
    };
    struct Filter {
        std::size_t index = 0;
        friend constexpr bool operator==(Filter, Filter) = default;
    };
    std::variant<NewFilter, Filter> value;
    friend bool operator==(const EqSelection&, const EqSelection&) = default;
};

// The dialog after an import: a failure text, or a summary with its exception lines.
struct ImportReport {
    struct Error {
        std::string text;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Summary {
        std::string text;
        std::vector<std::string> exceptions;
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    std::variant<Error, Summary> value;
    friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

struct EqFiltersEditor {
    std::optional<EqSelection> selection;
    EqFilterParams new_filter;
    std::optional<FilterType> new_filter_type;  // none while the new-filter form is closed
    std::vector<EqFilterEditor> filters;        // processing order
    std::vector<dsp_protocol::profile::EqFilter> stored_filters;
    std::vector<gui_widget::Toast> toasts;
    std::optional<ImportReport> import_report;
};

// One editor per band, in order, with the band's type and enabled flag.
std::vector<EqFilterEditor> eq_filter_editors_from_filters(
    std::span<const dsp_protocol::profile::EqFilter> filters);
std::vector<EqFilterEditor> eq_filter_editors_from_filters(
    std::vector<dsp_protocol::profile::EqFilter>&& filters);

// The editor of a stored list: band editors of it, the list as stored, a closed default form.
EqFiltersEditor eq_filters_editor_from_filters(std::vector<dsp_protocol::profile::EqFilter> stored);

// Replaces the band editors with a copy of `filters`.
void clone_eq_filter_editors(EqFiltersEditor& editor, std::span<const EqFilterEditor> filters);

// The band editors as records, parsed or committed values.
std::vector<dsp_protocol::profile::EqFilter> eq_filters_from_editor(const EqFiltersEditor& editor,
                                                                    bool use_parsed);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
