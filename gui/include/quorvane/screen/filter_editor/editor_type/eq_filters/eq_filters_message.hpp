// The messages of a channel's EQ filters editor. Only the variants without a payload of the
// filter forms exist so far; the editor's update adds the new-filter and per-filter messages.
#pragma once

#include <variant>

#include <gui_widget/toast.hpp>
#include <quorvane/widget/chart/options.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

struct EqFiltersMessage {
    struct DismissToast {
        gui_widget::ToastId id;
    };
    struct CloseImportReport {};
    struct ChartOptions {
        widget::chart::ChartOptions options;
    };
    struct Noop {};
    std::variant<DismissToast, CloseImportReport, ChartOptions, Noop> value;
};

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
