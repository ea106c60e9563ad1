// The EQ page's messages and the update that applies them to a channel's EqFiltersEditor,
// mirroring list changes into a linked channel.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/crossover.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_message.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/param_update.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/task.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

struct EqFiltersOutcome {
    struct ChartOptionsChanged {
        widget::chart::ChartOptions options;
        friend bool operator==(const ChartOptionsChanged&, const ChartOptionsChanged&) = default;
    };
    struct CrossoversImported {
        std::optional<dsp_protocol::profile::CrossoverFilter> high_pass;
        std::optional<dsp_protocol::profile::CrossoverFilter> low_pass;
        friend bool operator==(const CrossoversImported&, const CrossoversImported&) = default;
    };
    std::variant<std::monostate, ChartOptionsChanged, CrossoversImported> value;
    friend bool operator==(const EqFiltersOutcome&, const EqFiltersOutcome&) = default;
};

struct EqFiltersUpdate {
    ui::Task task;
    EqFiltersOutcome outcome;
};

// What the update reads besides the editor and the message.
struct EqFiltersContext {
    EqFiltersEditor* linked = nullptr;  // the linked channel's editor, list changes mirrored
    bool* file_dialog_open = nullptr;   // the application's one busy flag
    bool enable_switches = true;        // negated into the import's skip_disabled
    bool is_output = false;
    std::shared_ptr<file_ops::FileDialogs> dialogs;
};

// The id of the EQ list's scrollable.
inline constexpr std::string_view eq_filters_scrollable_id = "eq_filters_scrollable";

// Snaps the EQ list to the relative offset (0 start, 1 end on each axis).
ui::Task scroll_eq_filter_list(float x, float y);

// Shows "Select Biquads" (Filters: txt), reads and parses the file; ends in Imported.
ui::Task import_eq_filters(std::shared_ptr<file_ops::FileDialogs> dialogs, bool skip_disabled);

// A Filter message whose index is past the list (a removal or an import earlier in the same
// batch shortened it) is ignored and logged.
EqFiltersUpdate eq_filters_update(EqFiltersEditor& editor, EqFiltersMessage message,
                                  const EqFiltersContext& context);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
