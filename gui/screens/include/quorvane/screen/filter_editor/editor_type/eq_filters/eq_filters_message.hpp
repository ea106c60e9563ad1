// The messages of a channel's EQ filters editor: the new-filter form and the import, one filter
// of the list, the import report, the toasts and the chart options.
#pragma once

#include <cstddef>
#include <variant>

#include <tl/expected.hpp>

#include <gui_widget/toast.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/param_update.hpp>
#include <quorvane/widget/chart/options.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

using filter_type::FilterParamMessage;
using filter_type::FilterType;
using EqImportResult = tl::expected<file_ops::ImportedFilters, file_ops::EqImportError>;

// Both outcomes of an import arrive through Imported, whose result holds either the filters or the
// error. A default-made message is Cancel, the first alternative, so reordering the variant
// changes that default.
struct NewOrImportMessage {
    struct Cancel {};
    struct Add {};
    struct SelectType {
        FilterType type = FilterType::Peak;
    };
    // The parameter message names its own block, so it does not depend on the type last sent by
    // SelectType.
    struct Param {
        FilterParamMessage message;
    };
    struct Import {};
    struct Imported {
        EqImportResult result;
    };
    struct Show {
        bool shown = false;
    };
    std::variant<Cancel, Add, SelectType, Param, Import, Imported, Show> value;
};

// Carries no band position; the enclosing EqFiltersMessage::Filter supplies it.
struct FilterMessage {
    struct SetEnabled {
        bool enabled = false;
    };
    struct Param {
        FilterParamMessage message;
    };
    struct Remove {};
    struct SetType {
        FilterType type = FilterType::Peak;
    };
    struct Select {
        bool selected = false;
    };
    std::variant<SetEnabled, Param, Remove, SetType, Select> value;
};

struct EqFiltersMessage {
    struct DismissToast {
        gui_widget::ToastId id;
    };
    struct NewOrImport {
        NewOrImportMessage message;
    };
    // The index is a position in the list, not a lasting identity: once band 0 of three is
    // removed, index 1 means the band that was at 2. Check it against the current list before use.
    struct Filter {
        std::size_t index = 0;
        FilterMessage message;
    };
    struct CloseImportReport {};
    struct ChartOptions {
        widget::chart::ChartOptions options;
    };
    struct Noop {};
    std::variant<DismissToast, NewOrImport, Filter, CloseImportReport, ChartOptions, Noop> value;
};

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
