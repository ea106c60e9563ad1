/*
 * Shows a list of labels as an overlay above or below the widget that opened it, with scrolling,
 * hover and selection. layout must come first: it works out the row and list heights and shapes
 * the labels, and draw, update and operate all turn those heights and the scroll translation into
 * row positions. update changes the hovered row and the scroll state, which the next draw reads.
 * make_overlay is the way in and hands the menu over to the overlay.
 */
#include <ui/widget/common.hpp>
#include <ui/widget/menu.hpp>

namespace ui::widget::menu {

Style default_style(const Theme& theme) {
    const auto& p = theme.extended_palette();
    return Style{Background{p.background.weak.color},
                 Border{p.background.strong.color, 1.0f, Radius::all(0.0f)},
                 p.background.weak.text,
                 p.primary.strong.text,
                 Background{p.primary.strong.color},
                 Shadow{}};
}

namespace {

class MenuOverlay final : public overlay::Overlay {
  public:
    MenuOverlay(Menu menu, Point position, float target_height, float width, Size area)
        : menu_(std::move(menu)),
          position_(position),
          target_height_(target_height),
          width_(width),
          area_(area) {
        properties_.direction = scrolling::Direction::Vertical;
        properties_.vertical = menu_.scrollbar;
    }

    // Everything is measured against area_, the size given at construction; the size passed in
    // here is not used.
    layout::Node layout(const Renderer& renderer, Size) override {
        // The menu is cut at the right edge of the area rather than moved left: at x 700 in an
        // area 800 wide, a width of 150 becomes 100.
        const float width = std::max(0.0f, std::min(width_, area_.width - position_.x));
        const float below = area_.height - (position_.y + target_height_);
        const float above = position_.y;
        // The side with more room wins, and a tie opens above. With an area 600 high and a target
        // 30 high at y 400, 170 is left below and 400 above, so the menu opens above.
        const bool open_below = below > above;
        const float room = std::max(0.0f, open_below ? below : above);
        const float size = menu_.text_size.value_or(renderer.default_size());
        // Has to be set before shape_rows, which takes the padding off again to get the height of
        // the text.
        row_height_ = menu_.line_height.value_or(renderer.default_line_height()).to_absolute(size) +
                      menu_.padding.vertical();
        list_height_ = row_height_ * static_cast<float>(menu_.count);
        // Ten rows of 20 with room for 120 make a menu 120 high; list_height_ stays 200 and the
        // rest is reached by scrolling.
        const float height = std::min(list_height_, room);
        menu_.state.size = {width, height};
        shape_rows(renderer, size, width);
        // Opening above hangs the menu from its bottom edge, so a short list still touches the
        // target.
        const float y = open_below ? position_.y + target_height_ : position_.y - height;
        return layout::Node(Size{width, height}).moved_to({position_.x, y});
    }

    void draw(Renderer& renderer, const Theme& theme, const ui::Style&, Layout layout,
              Cursor) const override {
        const Rectangle bounds = layout.bounds();
        const Style s = (menu_.style ? menu_.style : default_style)(theme);
        renderer.fill_quad(Quad{bounds, s.border, s.shadow, true}, s.background);
        const Size content{bounds.width, list_height_};
        const Vector t = menu_.state.scroll.translation(properties_, bounds, content);
        renderer.with_layer(bounds, [&] {
            // Starts at the first row in sight instead of walking down from the top. Scrolled by
            // 50 with rows of 20, first is 2 and that row begins 10 above the bounds, where the
            // layer cuts it.
            const std::size_t first = static_cast<std::size_t>(std::max(0.0f, t.y / row_height_));
            // The rows are shaped in layout, so the second test keeps the index inside what was
            // shaped should the two counts differ.
            for (std::size_t i = first; i < menu_.count && i < menu_.state.rows.size(); ++i) {
                const float y = bounds.y + static_cast<float>(i) * row_height_ - t.y;
                if (y > bounds.bottom()) {
                    break;
                }
                const Rectangle row{bounds.x, y, bounds.width, row_height_};
                const bool hovered = menu_.hovered && *menu_.hovered == i;
                if (hovered) {
                    renderer.fill_quad(
                        Quad{row, Border{Color::transparent, 0.0f, s.border.radius}, {}, true},
                        s.selected_background);
                }
                renderer.fill_paragraph(menu_.state.rows[i].paragraph(),
                                        {row.x + menu_.padding.left, row.y + menu_.padding.top},
                                        hovered ? s.selected_text_color : s.text_color, row);
            }
            // Until update has seen a redraw request there is no stored status, and the bars take
            // the look of a default one.
            const scrolling::Style bar_style = scrolling::default_style(
                theme, menu_.state.scroll.last_status.value_or(scrolling::Status{}));
            // Drawn after the rows and in the same layer, so the bars lie on top of them.
            scrolling::draw_bars(renderer, bar_style,
                                 scrolling::bars(properties_, menu_.state.scroll, bounds, content));
        });
    }

    void update(const Event& event, Layout layout, Cursor cursor, const Renderer&,
                Shell& shell) override {
        const Rectangle bounds = layout.bounds();
        const Size content{bounds.width, list_height_};
        auto& scroll = menu_.state.scroll;
        // The bars come first and end the handling when they take an event, so dragging one
        // neither hovers nor selects the row beneath.
        if (scrolling::update_bars(scroll, properties_, event, cursor, bounds, content)) {
            shell.capture_event();
            shell.request_redraw();
            return;
        }
        const scrolling::Bars bars = scrolling::bars(properties_, scroll, bounds, content);
        // The row under a point, or nothing outside the menu, over a bar, or while the row height
        // is still zero, which would be a zero divisor. The index is not capped at the count, so
        // callers compare it with menu_.count before they publish.
        const auto row_at = [&](Point p) -> std::optional<std::size_t> {
            if (!bounds.contains(p) || bars.is_over(p) || row_height_ <= 0.0f) {
                return std::nullopt;
            }
            const Vector t = scroll.translation(properties_, bounds, content);
            // With rows of 20 and a scroll of 50, a point 15 below the top edge is at 65 in the
            // list, which is row 3.
            return static_cast<std::size_t>((p.y - bounds.y + t.y) / row_height_);
        };
        if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
            if (const auto i = row_at(moved->position)) {
                // Moving about within one row publishes nothing; on_hover is called when the row
                // changes.
                if (!menu_.hovered || *menu_.hovered != *i) {
                    menu_.hovered = *i;
                    shell.request_redraw();
                    if (menu_.on_hover && *i < menu_.count) {
                        shell.publish(menu_.on_hover(*i));
                    }
                }
            }
        } else if (is_press_over(event, cursor, bounds)) {
            std::optional<Point> at = cursor.position();
            // A finger press carries its own position, which takes the place of the cursor's.
            if (const auto* f = event_as<touch::FingerPressed>(event)) {
                at = f->position;
            }
            if (const auto i = at ? row_at(*at) : std::nullopt) {
                // A press marks the row as hovered too, as a finger may arrive without any cursor
                // movement before it.
                menu_.hovered = *i;
                if (*i < menu_.count) {
                    shell.publish(menu_.on_select(*i));
                    shell.capture_event();
                    shell.request_redraw();
                }
            }
        } else if (scrolling::update_scrolling(scroll, properties_, event, cursor, bounds,
                                               content)) {
            shell.capture_event();
            shell.request_redraw();
        } else if (event_as<mouse::WheelScrolled>(event) != nullptr && cursor.is_over(bounds)) {
            shell.capture_event();  // a short menu keeps the wheel from what lies beneath
        }
        const auto now = scrolling::status(scroll, properties_, cursor, bounds, content);
        // The status is kept only on a redraw request, so what draw reads is the state of the bars
        // as of that frame's event.
        if (is_redraw_request(event)) {
            scroll.last_status = now;
        }
    }

    mouse::Interaction mouse_interaction(Layout layout, Cursor cursor,
                                         const Renderer&) const override {
        return cursor.is_over(layout.bounds()) ? mouse::Interaction::Pointer
                                               : mouse::Interaction::None;
    }

    // The rows in sight, each as its label's text over the row, where the window shows it.
    void operate(Layout layout, const Renderer&, operation::Operation& operation) override {
        const Rectangle bounds = layout.bounds();
        const Vector t =
            menu_.state.scroll.translation(properties_, bounds, Size{bounds.width, list_height_});
        operation.container(nullptr, bounds);
        operation.traverse([&](operation::Operation& op) {
            for (std::size_t i = 0; i < menu_.count; ++i) {
                const Rectangle row{bounds.x, bounds.y + static_cast<float>(i) * row_height_ - t.y,
                                    bounds.width, row_height_};
                // Rows that only touch an edge of the menu are left out, as nothing of them shows.
                if (row.bottom() > bounds.y && row.y < bounds.bottom()) {
                    op.text(nullptr, row, menu_.label(i));
                }
            }
        });
    }

  private:
    void shape_rows(const Renderer& renderer, float size, float width) {
        auto& rows = menu_.state.rows;
        // Rows that remain keep their objects and are updated in place; those beyond a smaller
        // count are dropped.
        rows.resize(menu_.count);
        for (std::size_t i = 0; i < menu_.count; ++i) {
            text::Text t;
            t.content = menu_.label(i);
            // Padding wider than the menu would make the text width negative, hence the floor at
            // zero.
            t.bounds = {std::max(0.0f, width - menu_.padding.horizontal()),
                        row_height_ - menu_.padding.vertical()};
            t.size = size;
            t.line_height = menu_.line_height.value_or(renderer.default_line_height());
            // An empty family name means no font was chosen for the menu.
            t.font = menu_.font.family.empty() ? renderer.default_font() : menu_.font;
            // Every row has the same height, and all index arithmetic rests on that, so a long
            // label must not wrap onto a second line.
            t.wrapping = text::Wrapping::None;
            t.hint_factor = renderer.scale_factor();
            rows[i].update(t);
        }
    }

    Menu menu_;
    Point position_;
    float target_height_;
    float width_;
    Size area_;
    scrolling::Properties properties_;
    // This and list_height_ are zero until the first layout and are renewed by each one.
    float row_height_ = 0.0f;
    float list_height_ = 0.0f;
};

}  // namespace

overlay::Element make_overlay(Menu menu, Point position, float target_height, float width,
                              Size area) {
    return overlay::Element(
        std::make_unique<MenuOverlay>(std::move(menu), position, target_height, width, area));
}

}  // namespace ui::widget::menu
