// The parameter panel of one EQ band (or of the new-filter form): the fields of the band's type,
// each message re-tagged as that type's FilterParamMessage.
#pragma once

#include <optional>

#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/param_update.hpp>
#include <ui/element.hpp>
#include <ui/widget/common.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

// Frequency, gain, slope (High and Low Shelf); messages ShelfMessage.
ui::Element freq_gain_slope_view(const ShelfParams& params);
// Frequency, gain (the RBJ shelves); messages ShelfRbjMessage.
ui::Element freq_gain_view(const ShelfRbjParams& params);
// Frequency, gain, Q (the Q shelves); messages ShelfQMessage.
ui::Element freq_q_gain_view(const ShelfQParams& params);

// The undo button and the apply button ("filter-apply"), disabled without an apply message.
// Messages are the caller's.
ui::Element filter_actions_view(ui::widget::MessageFactory undo, ui::widget::MessageFactory apply);

// Builds the panel for `type`; its messages are FilterParamMessage.
ui::Element filter_params_view(const EqFilterParams& params, FilterType type);

// "48dB/Oct" .. "6dB/Oct": slope index i reads (i + 1) * 6.
std::string slope_label(std::uint8_t slope);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
