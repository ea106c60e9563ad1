// The FIR page of the filter-editor window: the chart beside the coefficient editor, its tap
// counter and warnings, the "Enabled" checkbox and the four buttons.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <quorvane/widget/chart/state.hpp>
#include <ui/element.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

struct FirChart {
    std::shared_ptr<widget::chart::ChartCell> cell;
    std::function<ui::Element()> toolbar;
};

// What the view decides from the editor and the limit.
struct FirViewFacts {
    std::optional<std::size_t> count;  // none while the text does not parse
    bool over_limit = false;
    bool changed = false;              // working differs from the applied taps (64-bit)
    bool differs_from_stored = false;  // compared as f32
    bool text_warning = false;
    bool apply_enabled = false;
};
FirViewFacts fir_view_facts(const FirEditor& editor, std::size_t tap_limit);

// "20,000 out of 16,384 taps used"; "-" for N while the text does not parse.
std::string tap_counter_text(const std::optional<std::size_t>& count, std::size_t tap_limit);

// The toolkit's editor look, and the same with the border RGB (210, 210, 45) in every status.
ui::widget::text_editor::Style fir_editor_style(const ui::Theme& theme,
                                                ui::widget::text_editor::Status status);
ui::widget::text_editor::Style fir_warning_editor_style(const ui::Theme& theme,
                                                        ui::widget::text_editor::Status status);

// The tip to the right after 1 s, kept inside the window.
ui::Element tooltip_button(ui::Element button, std::string tip);

// The message a toast's close gives.
FirMessage fir_toast_closed_message(gui_widget::ToastId id);

// Builds the text content on first need and marks the editor shown; messages FirMessage.
ui::Element fir_view(FirEditor& editor, bool enable_supported, std::size_t tap_limit,
                     const std::optional<FirChart>& chart);
// The same over an editor whose content the update step has built (ensure_fir_content).
ui::Element fir_view(const FirEditor& editor, bool enable_supported, std::size_t tap_limit,
                     const std::optional<FirChart>& chart);

}  // namespace quorvane::screen::filter_editor::editor_type::fir
