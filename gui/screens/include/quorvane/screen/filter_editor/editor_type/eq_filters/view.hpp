// The EQ page of the filter-editor window: the chart over a strip of the new-filter panel and the
// channel's filter cards, the import report dialog and the toasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quorvane/screen/filter_editor/editor_type/crossover/stability_warning.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <quorvane/widget/chart/state.hpp>
#include <ui/element.hpp>
#include <ui/widget/common.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

using crossover::StabilityWarning;

// The chart refresh's findings when they are the EQ editor's: the new filter's and one per
// filter by index.
struct EqFindings {
    std::optional<StabilityWarning> new_filter;
    std::vector<std::optional<StabilityWarning>> filters;
};

// The chart above the strip; none leaves the chart out (headless tests of the strip).
struct EqChart {
    std::shared_ptr<widget::chart::ChartCell> cell;
    std::function<ui::Element()> toolbar;  // the chart toolbar, built while the view is built
};

// The five swatch colours by index modulo 5.
ui::Color filter_colour(std::size_t index);

struct FilterCardHeader {
    bool swatch = false;
    std::size_t colour_index = 0;
    std::vector<ui::Element> actions;
    std::string title;
    std::function<ui::Message(bool)> on_toggle;
    std::uint8_t enabled = 2;  // 0 off, 1 on, 2 no switch
};
ui::Element filter_card_header(FilterCardHeader header);
ui::Element icon_button(ui::Element glyph, ui::Color colour, ui::widget::MessageFactory on_press);
ui::Element filter_swatch(std::size_t colour_index);

// Sections a filter needs: shelves by order [1,1,2,2,3,3,4,4], Custom its list, others 1.
std::size_t filter_sections(FilterType type, const EqFilterParams& params);

// The biquad budget of the new filter as the "+" button reads it.
struct NewFilterBudget {
    std::size_t used = 0;
    std::optional<std::size_t> proposed;  // with a type chosen
    bool exceeded = false;
    bool pending = false;  // a typed coefficient not yet applied
    [[nodiscard]] bool can_add() const { return !exceeded && !pending; }
};
NewFilterBudget new_filter_budget(const EqFiltersEditor& editor, std::size_t max_biquads);

// "Add filter", or "Max number of biquads exceeded (proposed: 65; max : 64)".
std::string add_button_tip(const NewFilterBudget& budget, std::size_t max_biquads);

// The page; messages EqFiltersMessage.
ui::Element eq_filters_view(const EqFiltersEditor& editor, bool enable_switches,
                            std::size_t max_biquads, const std::optional<EqChart>& chart,
                            const std::optional<EqFindings>& findings);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
