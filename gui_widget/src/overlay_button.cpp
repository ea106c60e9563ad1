/*
 * Draws a button, with an optional chevron, that shows or hides a panel in an overlay next to it.
 * OverlayButton::layout() measures the label and sizes the button, update() flips the open flag on
 * release, and overlay() lays out and places the panel while that flag is set. The
 * OverlayButtonPopup made there passes events to the panel and shares two flags with the button
 * through OverlayButtonState: whether the panel is open, and whether the current press began
 * inside it. The popup must see a press before the button handles the matching release, or a drag
 * out of the panel would close it. The panel's own widget state is the single child of the
 * button's tree node.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/overlay_button.hpp>
#include <quorvane/stop.hpp>
#include <ui/overlay.hpp>

namespace gui_widget {

// Hovered and open look the same: full text colour on a weak background. Only the idle state has
// dimmed text and no background.
OverlayButtonStyle chip_style(const ui::Theme& theme, OverlayButtonStatus status) {
    const auto& p = theme.extended_palette();
    OverlayButtonStyle s;
    s.text_color = p.background.base.text;
    if (status == OverlayButtonStatus::Idle) {
        s.text_color = s.text_color.scale_alpha(0.9f);
    } else {
        s.background = ui::Background{p.background.weak.color};
    }
    s.border = ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(4.0f)};
    return s;
}

// The fill, border and corner radius match those of the popup in menu.cpp but are written out
// separately, so a change has to be made in both to keep them alike.
ui::widget::ContainerStyle overlay_panel_style(const ui::Theme&) {
    ui::widget::ContainerStyle s;
    s.background = ui::Background{ui::Color::rgb8(40, 40, 40)};
    s.border = ui::Border{ui::Color::rgb8(102, 102, 102), 1.0f, ui::Radius::all(5.0f)};
    s.shadow = ui::Shadow{ui::Color::black, ui::Vector{0.0f, 0.0f}, 16.0f};
    return s;
}

// The side fixes one coordinate, with the gap between button and panel, and the alignment fixes
// the other. Only x is then kept within the area.
ui::Point overlay_panel_position(OverlaySide side, OverlayAlign align, const ui::Rectangle& b,
                                 ui::Size panel, float gap, ui::Size area) {
    // How far the panel starts before the button's own edge. For a button at x 100, 60 wide, and a
    // panel 200 wide, Start gives x 100, Centre subtracts 70 for x 30, and End subtracts 140 for
    // -40, which the limit below raises to 0. A panel shorter than the button gives a negative
    // distance and so moves inwards.
    const auto along = [&](float panel_len, float button_len) {
        switch (align) {
            case OverlayAlign::Start:
                return 0.0f;
            case OverlayAlign::Centre:
                return (panel_len - button_len) / 2.0f;
            case OverlayAlign::End:
                return panel_len - button_len;
        }
        return 0.0f;
    };
    ui::Point at;
    switch (side) {
        case OverlaySide::Above:
            at = {b.x - along(panel.width, b.width), b.y - panel.height - gap};
            break;
        case OverlaySide::Below:
            at = {b.x - along(panel.width, b.width), b.bottom() + gap};
            break;
        case OverlaySide::Right:
            at = {b.right() + gap, b.y - along(panel.height, b.height)};
            break;
    }
    // Infinite minus infinite is NaN; there is then no right-hand limit to apply.
    const float max_x = area.width - panel.width;
    if (!std::isnan(max_x)) {
        at.x = std::min(at.x, max_x);
    }
    // This comes after the right-hand limit so that the left edge wins: a panel 400 wide in an
    // area of 300 has a max_x of -100 and is placed at 0.
    at.x = std::max(at.x, 0.0f);
    return at;
}

namespace {

// A lifted finger counts as a left release, so touch and mouse take the same path through
// update(). is_left_or_finger_press() is its counterpart for presses.
bool is_left_release(const ui::Event& event) {
    const auto* b = ui::event_as<ui::mouse::ButtonReleased>(event);
    return (b != nullptr && b->button == ui::mouse::Button::left()) ||
           ui::event_as<ui::touch::FingerLifted>(event) != nullptr;
}
bool is_left_or_finger_press(const ui::Event& event) {
    const auto* b = ui::event_as<ui::mouse::ButtonPressed>(event);
    return (b != nullptr && b->button == ui::mouse::Button::left()) ||
           ui::event_as<ui::touch::FingerPressed>(event) != nullptr;
}

ui::text::Text describe(std::string content, ui::Size bounds, float size, ui::LineHeight lh,
                        ui::Font font, const ui::Renderer& renderer) {
    ui::text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size;
    t.line_height = lh;
    t.font = std::move(font);
    // Only a missing family is filled in; the icon font used for the chevron names its own.
    if (t.font.family.empty()) {
        t.font.family = renderer.default_font().family;
    }
    t.hint_factor = renderer.scale_factor();
    return t;
}

// The layout's nodes: outer box → button box → row → label box, chevron box.
ui::Layout button_box(ui::Layout outer) {
    return outer.child(0);
}

// Shows the panel and forwards drawing, events and operations to it. It borrows the panel, its
// tree and the button's flags, so it must not outlive the button or its tree node.
class OverlayButtonPopup final : public ui::overlay::Overlay {
  public:
    OverlayButtonPopup(ui::Element& panel, ui::Tree& panel_tree, ui::layout::Node panel_node,
                       bool& press_in_panel, bool* open, ui::Rectangle viewport, ui::Size area,
                       ui::Rectangle bounds)
        : panel_(panel),
          panel_tree_(panel_tree),
          press_in_panel_(press_in_panel),
          open_(open),
          viewport_(viewport),
          area_(area),
          bounds_(bounds) {
        // The panel's node becomes the only child, at the origin of a node placed at bounds. The
        // other methods therefore find the panel's layout as child(0), already in overlay
        // coordinates.
        node_ = ui::layout::Node(bounds.size(), {std::move(panel_node).moved_to({})})
                    .moved_to(bounds.position());
    }

    // The panel was laid out in OverlayButton::overlay(), so the size offered here is ignored.
    ui::layout::Node layout(const ui::Renderer&, ui::Size) override { return node_; }

    void draw(ui::Renderer& renderer, const ui::Theme& theme, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor) const override {
        renderer.with_layer(viewport_, [&] {
            panel_.widget().draw(panel_tree_, renderer, theme, style, layout.child(0), cursor,
                                 viewport_);
        });
    }

    void operate(ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override {
        panel_.widget().operate(panel_tree_, layout.child(0), renderer, operation);
    }

    void update(const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell) override {
        const auto p = cursor.position();
        const bool inside = p && bounds_.contains(*p);
        if (is_left_or_finger_press(event)) {
            // Each press overwrites the flag, so a press outside the panel also clears what an
            // earlier one left behind. OverlayButton::update() reads it on release.
            press_in_panel_ = inside;
        }
        // A separate shell shows whether the panel itself published something for this event;
        // messages already in the caller's shell would blur that. The count must be read before
        // the merge, which moves from local.
        ui::Shell local;
        panel_.widget().update(panel_tree_, event, layout.child(0), cursor, renderer, local,
                               viewport_);
        const bool published = !local.messages().empty();
        shell.merge(std::move(local));
        if (is_left_release(event)) {
            // Only a message published on a release closes the panel, so one sent while typing in
            // it does not. open_ is null when the button should stay open after a choice.
            if (published && open_ != nullptr) {
                *open_ = false;
                shell.invalidate_layout();
            }
            // If the release is captured, or happens inside the panel and is captured here, the
            // press ends now. A release outside that nobody captured leaves the flag set, and
            // OverlayButton::update() then clears it without closing the panel.
            if (shell.is_event_captured()) {
                press_in_panel_ = false;
            } else if (inside) {
                shell.capture_event();
                press_in_panel_ = false;
            }
        }
    }

    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        ui::Layout layout, ui::Cursor cursor, const ui::Renderer& renderer) const override {
        return panel_.widget().mouse_interaction(panel_tree_, layout.child(0), cursor, viewport_,
                                                 renderer);
    }

    // Lets the panel open overlays of its own. The translation is zero because the panel's layout
    // is already in overlay coordinates.
    std::optional<ui::overlay::Element> overlay(ui::Layout layout,
                                                const ui::Renderer& renderer) override {
        return panel_.widget().overlay(panel_tree_, layout.child(0), renderer, viewport_,
                                       ui::Vector{}, area_);
    }

  private:
    ui::Element& panel_;
    ui::Tree& panel_tree_;
    // Refers to OverlayButtonState::press_in_panel, so what is recorded here outlasts this popup.
    bool& press_in_panel_;
    // Points to OverlayButtonState::open, or is null when a choice must not close the panel.
    bool* open_;
    ui::Rectangle viewport_;
    ui::Size area_;
    ui::Rectangle bounds_;
    ui::layout::Node node_;
};

ui::Tree& panel_node(ui::Tree& tree) {
    // diff() gives the node one child for the one panel, so any other count means the tree does
    // not match this widget.
    if (tree.children.size() != 1) {
        quorvane::stop_on_broken_invariant("an overlay button's node holds its panel's subtree");
    }
    return tree.children[0];
}

}  // namespace

OverlayButton::OverlayButton(std::string label, ui::Element panel)
    : label_(std::move(label)), panel_(std::move(panel)) {}

ui::Sizing OverlayButton::size() const {
    return {outer_width(), outer_height()};
}

ui::Tag OverlayButton::tag() const {
    return ui::Tag::of<OverlayButtonState>();
}

ui::State OverlayButton::state() const {
    OverlayButtonState st;
    // Stored at creation, so the first diff() does not take the key for a changed one.
    st.reset_key = reset_key_;
    return ui::State::make(std::move(st));
}

void OverlayButton::diff(ui::Tree& tree) {
    tree.diff_children(std::span<ui::Element>(&panel_, 1));
    auto& st = tree.state.downcast<OverlayButtonState>();
    // A new reset key closes the panel. The press flag has to go as well: left set, it would use
    // up the next release in update(), and a click on the button would not open it.
    if (st.reset_key != reset_key_) {
        st.reset_key = reset_key_;
        st.open = false;
        st.press_in_panel = false;
    }
}

ui::layout::Node OverlayButton::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                       const ui::Limits& limits) {
    auto& st = tree.state.downcast<OverlayButtonState>();
    const ui::Limits outer = limits.width(outer_width()).height(outer_height());
    // In a compressed direction the label is measured without a limit and takes its natural size.
    // Otherwise it gets the room inside the box's padding: 180 for a maximum of 200 and 20 of
    // padding.
    const auto compressed = outer.compression();
    const ui::Padding& cp = box_.padding;
    const float wi = std::max(0.0f, outer.max().width - cp.horizontal());
    const float hi = std::max(0.0f, outer.max().height - cp.vertical());
    // clang-tidy 14 reads the float infinity as a value that does not fit a float.
    const float mw =
        compressed.width ? ui::infinity : wi;  // NOLINT(bugprone-narrowing-conversions)
    const float mh =
        compressed.height ? ui::infinity : hi;  // NOLINT(bugprone-narrowing-conversions)

    // 2. The label.
    const ui::Font font = font_.value_or(renderer.default_font());
    const float size = text_size_.value_or(renderer.default_size());
    const ui::LineHeight lh = line_height_.value_or(renderer.default_line_height());
    st.label_text.update(describe(label_, {mw, mh}, size, lh, font, renderer));
    const ui::Size label = st.label_text.paragraph().min_bounds();

    // 3. The widest alternative, measured again only when an input changed.
    const ui::Size bounds{mw, mh};
    const float scale = renderer.scale_factor();
    // A reference to the stored cache, not a copy. The comparison below has to cover each value
    // passed to the measurement, so a new input to describe() needs a field in the cache too.
    // Infinite bounds compare equal, so the cache also holds for a compressed button.
    const auto& c = st.width_cache;
    if (!c || c->font != font || c->text_size != size || c->line_height != lh ||
        c->bounds != bounds || c->text_scale != scale || c->texts != alternative_labels_) {
        float widest = 0.0f;
        for (const auto& text : alternative_labels_) {
            widest = std::max(
                widest,
                ui::Paragraph::make(describe(text, bounds, size, lh, font, renderer)).min_width());
        }
        st.width_cache =
            AlternativeWidthCache{font, size, lh, bounds, scale, alternative_labels_, widest};
    }
    // With a label 40 wide and alternatives of 55 and 70 the label box is 70 wide, so the button
    // keeps its width while the label changes among them.
    const float l = std::max(label.width, st.width_cache->widest);

    // 5. The content row.
    std::vector<ui::layout::Node> row_children;
    ui::Size row{l, label.height};
    if (!chevron_) {
        row_children.push_back(ui::layout::Node(ui::Size{l, label.height}));
    } else {
        const ui::Font icons = ui::Font::with_name(ui::icon_family);
        // The chevron gets what the label box and the spacing leave over, and never less than
        // zero.
        const ui::Size glyph_bounds{std::max(0.0f, mw - (l + spacing_)), mh};
        // Both glyphs are prepared on each layout, because draw() picks one by the open flag and
        // opening does not request a new layout.
        st.open_glyph.update(describe("\uF106", glyph_bounds, renderer.default_size(),
                                      renderer.default_line_height(), icons, renderer));
        st.closed_glyph.update(describe("\uF107", glyph_bounds, renderer.default_size(),
                                        renderer.default_line_height(), icons, renderer));
        // The open glyph's size serves for both, so the row does not change when the chevron
        // switches.
        const ui::Size chev = st.open_glyph.paragraph().min_bounds();
        // The taller of the two sets the row's height and the other is centred: a label 16 high
        // beside a chevron of 20 moves down by 2.
        const float rh = std::max(label.height, chev.height);
        row = ui::Size{l + spacing_ + chev.width, rh};
        row_children.push_back(ui::layout::Node(ui::Size{l, label.height})
                                   .moved_to({0.0f, (rh - label.height) / 2.0f}));
        row_children.push_back(
            ui::layout::Node(chev).moved_to({l + spacing_, (rh - chev.height) / 2.0f}));
    }

    // 6. The padding fitted into the room the row leaves.
    const float fw = std::max(0.0f, mw - row.width);
    const float fh = std::max(0.0f, mh - row.height);
    // The top and left sides are served first. With 10 to spare and 8 wanted on each side, the
    // left gets 8 and the right 2. In a compressed direction the spare room is infinite and the
    // padding is kept whole.
    const float top = std::min(padding_.top, fh);
    const float bottom = std::min(padding_.bottom, fh - top);
    const float left = std::min(padding_.left, fw);
    const float right = std::min(padding_.right, fw - left);
    // A row too wide for its limit has already lost its padding and is now cut as well: a row of
    // 100 in a room of 80 becomes 80. A compressed direction skips this cut.
    if (!compressed.width) {
        row.width = std::min(row.width, std::max(0.0f, wi - (left + right)));
    }
    if (!compressed.height) {
        row.height = std::min(row.height, std::max(0.0f, hi - (top + bottom)));
    }
    const ui::Size button{row.width + left + right, row.height + top + bottom};
    auto row_node = ui::layout::Node(row, std::move(row_children)).moved_to({left, top});

    // 7. The outer box around the button box.
    const ui::Size size_out =
        outer.resolve(outer_width(), outer_height(),
                      ui::Size{button.width + cp.horizontal(), button.height + cp.vertical()});
    const float inner_w = size_out.width - cp.horizontal();
    const float inner_h = size_out.height - cp.vertical();
    // Places the button within the outer box, using the space left over once the box's padding is
    // taken off.
    const float ox = ui::align_offset(box_.align_x, inner_w, button.width);
    const float oy = ui::align_offset(box_.align_y, inner_h, button.height);
    auto button_node =
        ui::layout::Node(button, {std::move(row_node)}).moved_to({cp.left + ox, cp.top + oy});
    return ui::layout::Node(size_out, {std::move(button_node)});
}

void OverlayButton::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                         const ui::Style&, ui::Layout layout, ui::Cursor,
                         const ui::Rectangle& viewport) const {
    const auto& st = tree.state.downcast<OverlayButtonState>();
    const ui::Rectangle outer = layout.bounds();
    const auto visible = outer.intersection(viewport);
    if (!visible) {
        return;
    }
    if (box_.style) {
        ui::widget::draw_background(renderer, box_.style(theme), outer);
    }
    // Without clipping, the button may be drawn beyond the outer box, but not beyond the viewport.
    const ui::Rectangle clip_region = box_.clip ? *visible : viewport;
    const ui::Layout button = button_box(layout);
    if (!button.bounds().intersects(clip_region)) {
        return;
    }
    // The status comes from the last redraw request seen by update(); until there has been one the
    // button is drawn as idle.
    const OverlayButtonStyle s =
        style_ ? style_(theme, last_status_.value_or(OverlayButtonStatus::Idle))
               : OverlayButtonStyle{};
    renderer.fill_quad(ui::Quad{button.bounds(), s.border, ui::Shadow{}, true},
                       s.background.value_or(ui::Background{ui::Color::transparent}));
    const ui::Layout row = button.child(0);
    renderer.fill_paragraph(st.label_text.paragraph(), row.child(0).position(), s.text_color,
                            clip_region);
    // The row has a second child only if layout() ran with the chevron on, so the count is checked
    // along with the setting.
    if (chevron_ && row.child_count() > 1) {
        const auto& glyph = st.open ? st.open_glyph : st.closed_glyph;
        renderer.fill_paragraph(glyph.paragraph(), row.child(1).position(), s.text_color,
                                clip_region);
    }
}

// Reports only the box. The panel's contents are reported by the popup, and so only while it is
// open.
void OverlayButton::operate(ui::Tree&, ui::Layout layout, const ui::Renderer&,
                            ui::operation::Operation& operation) {
    operation.container(box_.id ? &*box_.id : nullptr, layout.bounds());
}

void OverlayButton::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                           ui::Cursor cursor, const ui::Renderer&, ui::Shell& shell,
                           const ui::Rectangle&) {
    auto& st = tree.state.downcast<OverlayButtonState>();
    // Hovering is tested against the button box, so the outer box's padding around it does not
    // react.
    const bool hovered = cursor.is_over(button_box(layout).bounds());
    if (const auto* k = ui::event_as<ui::keyboard::KeyPressed>(event)) {
        if (k->key.is(ui::keyboard::Named::Escape) && st.open) {
            st.open = false;
            shell.capture_event();
            shell.invalidate_layout();
        }
    } else if (is_left_release(event)) {
        // The order of these cases matters. A press that began in the panel is used up first, so
        // dragging out of it does not close it. The open case comes before the hovered one, so
        // clicking the button while the panel is open closes it instead of opening it again.
        if (st.press_in_panel) {
            st.press_in_panel = false;
        } else if (st.open) {
            st.open = false;  // not captured: the release acts beneath as well
        } else if (hovered) {
            st.open = true;
            shell.capture_event();
        }
    } else if (ui::event_as<ui::window::Unfocused>(event) != nullptr && st.open) {
        st.open = false;
        shell.invalidate_layout();
    }

    // Worked out after the changes above, so it reflects this event. Open takes precedence over
    // hovered.
    const OverlayButtonStatus status = st.open   ? OverlayButtonStatus::Open
                                       : hovered ? OverlayButtonStatus::Hovered
                                                 : OverlayButtonStatus::Idle;
    // The status is stored only when a redraw is under way, so last_status_ is what draw() shows.
    // On other events a difference from it requests a redraw, and nothing is requested before the
    // first one.
    if (ui::is_redraw_request(event)) {
        last_status_ = status;
    } else if (last_status_ && *last_status_ != status) {
        shell.request_redraw();
    }
}

ui::mouse::Interaction OverlayButton::mouse_interaction(const ui::Tree&, ui::Layout layout,
                                                        ui::Cursor cursor, const ui::Rectangle&,
                                                        const ui::Renderer&) const {
    return cursor.is_over(button_box(layout).bounds()) ? ui::mouse::Interaction::Pointer
                                                       : ui::mouse::Interaction::None;
}

std::optional<ui::overlay::Element> OverlayButton::overlay(ui::Tree& tree, ui::Layout layout,
                                                           const ui::Renderer& renderer,
                                                           const ui::Rectangle& viewport,
                                                           ui::Vector translation, ui::Size area) {
    auto& st = tree.state.downcast<OverlayButtonState>();
    if (!st.open) {
        return std::nullopt;
    }
    ui::Tree& panel_tree = panel_node(tree);
    // The layout is in the widget's coordinates; the translation brings the button, and below also
    // the viewport, into those of the overlay.
    const ui::Rectangle button = button_box(layout).bounds() + translation;
    // The panel is laid out anew on each call, with no minimum size and the whole area as its
    // maximum. Its size is read before the node is moved into the popup.
    ui::layout::Node node =
        panel_.widget().layout(panel_tree, renderer, ui::Limits(ui::Size{}, area));
    const ui::Size panel = node.size();
    const ui::Point at = overlay_panel_position(side_, align_, button, panel, gap_, area);
    return ui::overlay::Element(std::make_unique<OverlayButtonPopup>(
        panel_, panel_tree, std::move(node), st.press_in_panel,
        close_on_select_ ? &st.open : nullptr, viewport + translation, area,
        ui::Rectangle::from(at, panel)));
}

}  // namespace gui_widget
