#pragma once
// The menu overlay: a scrolling list of rows with hover and press-to-choose, anchored to a
// field and opening below or above it, whichever side has more room. Pick lists use it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/overlay.hpp>
#include <ui/text.hpp>
#include <ui/widget/scrollable.hpp>

namespace ui::widget::menu {

struct Style {
    Background background;
    Border border;
    Color text_color;
    Color selected_text_color;
    Background selected_background;
    Shadow shadow;
};
using StyleFn = std::function<Style(const Theme&)>;
Style default_style(const Theme& theme);

// What a menu keeps between openings (its owner keeps it in its own widget state): the
// scroll position, the rows' paragraphs and the size it was last laid out at.
struct State {
    scrolling::State scroll;
    std::vector<text::Cached> rows;
    Size size;
};

struct Menu {
    State& state;
    std::size_t count = 0;
    // The text of row `i`.
    const std::function<std::string(std::size_t)>& label;
    // The row under the pointer; opening and wheel steps may set it too.
    std::optional<std::size_t>& hovered;
    // Called with the chosen row; its message is published and the event captured.
    std::function<Message(std::size_t)> on_select;
    std::function<Message(std::size_t)> on_hover;  // optional
    Font font;
    std::optional<float> text_size;
    std::optional<LineHeight> line_height;
    Padding padding = Padding::symmetric(5.0f, 10.0f);
    StyleFn style;
    scrolling::Scrollbar scrollbar{10.0f, 0.0f, 10.0f, scrolling::Anchor::Start, std::nullopt};
};

// The menu as an overlay: `position` is the field's top left in window space, `target_height`
// the field's height, `width` the wanted width and `area` the window area overlays may use.
[[nodiscard]] overlay::Element make_overlay(Menu menu, Point position, float target_height,
                                            float width, Size area);

}  // namespace ui::widget::menu
