/*
 * Shows timed toast cards above a content widget and publishes a close message when a card's time
 * runs out or its close button is pressed. ToastStack passes ordinary widget calls on to the
 * content; its diff pairs toasts by id with their old nodes and timers, and its overlay call lays
 * the cards out and hands them to a ToastOverlay. That overlay works on borrowed entries, nodes
 * and timers. A ToastPart keeps its animations in its node's state and reads them at last_frame,
 * so layout and drawing show the same moment. diff must run on a node before layout or drawing,
 * which reach sub-nodes by fixed index.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/clock.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/stop.hpp>
#include <ui/overlay.hpp>

namespace gui_widget {

namespace {

using namespace std::chrono_literals;

constexpr const char* tree_invariant = "a toast part within the tree `diff` builds";

// Children of the part's node: 0 card (0 row (0 message (0 text), 1 close button (0 text))),
// 1 bar.
const ui::Tree& child(const ui::Tree& t, std::size_t i) {
    // Indexes are fixed by the shape given above, so a miss means diff has not run on this node;
    // the program stops rather than read past the vector.
    if (i >= t.children.size()) {
        quorvane::stop_on_broken_invariant(tree_invariant);
    }
    return t.children[i];
}
ui::Tree& child(ui::Tree& t, std::size_t i) {
    if (i >= t.children.size()) {
        quorvane::stop_on_broken_invariant(tree_invariant);
    }
    return t.children[i];
}

float floor0(float v) {
    return std::max(0.0f, v);
}
// `v` held between lo and hi (lo floored at 0, hi at lo).
float hold(float v, float lo, float hi) {
    // std::clamp is undefined when hi is below lo, which a small window can cause. The lower limit
    // wins: hold(5, 10, 4) raises hi to 10 and returns 10, while hold(8, -6, 274) returns 8.
    lo = floor0(lo);
    hi = std::max(lo, hi);
    return std::clamp(v, lo, hi);
}

double seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

ui::Rectangle place(ui::Rectangle r, ui::Point p, ui::Size s) {
    r.x = p.x;
    r.y = p.y;
    r.width = s.width;
    r.height = s.height;
    return r;
}

ui::text::Text describe(std::string content, ui::Size bounds, float size,
                        const ui::Renderer& renderer) {
    ui::text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size;
    t.line_height = renderer.default_line_height();
    t.font = renderer.default_font();
    t.hint_factor = renderer.scale_factor();
    return t;
}

// Where the part stands: the slide-in offset while it runs, the slide-out offset otherwise.
// A slid-out part keeps its slid-out offset until it is removed.
float slide_offset(const ToastPartState& st, ui::Instant at) {
    // Both animations go from false to true, but their end values are mirrored: slide_in runs from
    // slide_distance to 0, slide_out from 0 to slide_distance. Testing slide_in first matters,
    // because slide_out gives 0 before it starts and would show the card already in place.
    if (st.slide_in.is_animating(at)) {
        return st.slide_in.animate(at, [](bool v) { return v ? 0.0f : ToastPart::slide_distance; });
    }
    return st.slide_out.animate(at, [](bool v) { return v ? ToastPart::slide_distance : 0.0f; });
}

// The display animation is linear, so width is proportional to time: with a full width of 300 and
// 4 s on display, it is 75 after 1 s. The full width comes from the state, so layout must have
// stored it first.
float bar_width(const ToastPartState& st, ui::Instant at) {
    const float full = st.bar_full_width;
    return st.display.animate(at, [full](bool v) { return v ? full : 0.0f; });
}

// Reads the time left from the same linear animation as the bar, with the ends swapped: total at
// the start, 0 at the end. The bar's width and its remaining time therefore agree at one instant.
Duration remaining_display(const ToastPartState& st, ui::Instant at) {
    const double total = seconds(st.display.duration);
    const double left = st.display.animate(at, [total](bool v) { return v ? 0.0 : total; });
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(0.0, left)));
}

ui::layout::Node node_of(const ui::Rectangle& r) {
    return ui::layout::Node(r.size()).moved_to(r.position());
}

}  // namespace

// Tells how long to wait until the bar's right edge rounds to another physical pixel, so the bar
// need not be redrawn on every frame. Here a is the bar's left edge, b its present width and c its
// full width, all in logical units. With 0, 100, 300, 4 s and scale 1, the edge moves 50 pixels a
// second and has 0.499 pixels to go, so the result is about 11 ms.
std::optional<Duration> time_to_next_pixel(float a, float b, float c, Duration remaining,
                                           float scale) {
    const double s = static_cast<double>(scale);
    const double grow = static_cast<double>(c) - static_cast<double>(b);
    // A bar that is full, or a scale of zero or less, gives no positive speed to divide by. The
    // caller takes the empty result as a request for an ordinary redraw.
    if (s <= 0.0 || grow <= 0.0) {
        return std::nullopt;
    }
    const double t = seconds(remaining);
    if (t <= 0.0) {
        return std::nullopt;
    }
    const double p = (static_cast<double>(a) + static_cast<double>(b)) * s;
    // Pixel edges change at halves, so this finds the next half above p, less a margin of 0.001: p
    // = 10.2 gives 10.499 and p = 10.6 gives 11.499. The 0.001 inside floor makes a p that already
    // stands on such a target move on to the following one.
    const double next = std::floor(p + 0.001 + 0.5) + 0.5 - 0.001;
    const double v = grow * s / t;
    // The wait is held to the time left, then lengthened by 1 ms so that the redraw falls just
    // past the change and the result is never zero.
    const double dt = std::clamp((next - p) / v, 0.0, t) + 0.001;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(dt));
}

// ---------------------------------------------------------------------------------------------
// ToastPart

ToastPart::ToastPart(std::string text, Duration duration, MessageFactory on_click)
    : text_(std::move(text)),
      duration_(std::max<Duration>(duration, 1s)),
      on_click_(std::move(on_click)) {}

ui::Sizing ToastPart::size() const {
    return {ui::Length::shrink(), ui::Length::shrink()};
}

ui::Tag ToastPart::tag() const {
    return ui::Tag::of<ToastPartState>();
}

// Starts the three animations from one clock reading, so their phases meet exactly. For a 5 s
// toast the card slides in during the first second, the bar fills from 0 to 4 s, and the card
// slides out from 4 to 5 s. ToastStack's diff keeps the node of a toast that stays, so its
// animations do not restart when the widgets are rebuilt.
ui::State ToastPart::state() const {
    const ui::Instant c = now();
    ToastPartState st;
    // The constructor raises duration_ to at least 1 s, so this length cannot be negative. At
    // exactly 1 s it is zero, and slide-in and slide-out begin together.
    st.display = Animation<bool>::make(false, Easing::Kind::Linear, duration_ - 1s);
    st.display.transition(true, c);
    st.slide_in = Animation<bool>::make(false, Easing::Kind::EaseOutExpo, 1000ms);
    st.slide_in.transition(true, c);
    st.slide_out = Animation<bool>::make(false, Easing::Kind::EaseOutExpo, 1000ms);
    st.slide_out.transition(true, c + duration_ - 1s);
    st.last_frame = c;
    return ui::State::make(std::move(st));
}

// Gives the node the fixed shape that child relies on. resize keeps nodes that are already there,
// so the call can be repeated on a kept node.
void ToastPart::diff(ui::Tree& tree) {
    tree.children.resize(2);
    auto& card = tree.children[0];
    tree.children[1].children.clear();
    card.children.resize(1);
    auto& row = card.children[0];
    row.children.resize(2);
    for (auto& leaf : row.children) {
        leaf.children.resize(1);
        leaf.children[0].children.clear();
    }
}

// Measures the close mark first, gives the message the width that is left, and then wraps both in
// a row, a card and the bar below. Sub-node bounds are relative to their parent. With g = 300 and
// a mark 8 wide, the button is 14, the message 256 and the row 270 wide.
ui::layout::Node ToastPart::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                   const ui::Limits& limits) {
    auto& st = tree.state.downcast<ToastPartState>();
    ui::Tree& card = child(tree, 0);
    ui::Tree& bar = child(tree, 1);
    ui::Tree& row = child(card, 0);
    ui::Tree& message = child(row, 0);
    ui::Tree& button = child(row, 1);
    ui::Tree& message_text = child(message, 0);
    ui::Tree& mark_text = child(button, 0);

    const ui::Size mn = limits.min();
    const ui::Size mx = limits.max();
    // 1. and 2.: the content is laid out within g, less the card's padding.
    const float g = std::max(mn.width, std::min(mx.width, width));
    const ui::Size s_min{floor0(mn.width - 20.0f), floor0(mn.height - 40.0f)};
    const ui::Size s_max{floor0(g - 20.0f), floor0(mx.height - 40.0f)};

    // 3. The close mark and its button.
    st.close_mark_text.update(describe("x",
                                       {floor0(s_max.width - 6.0f), floor0(s_max.height - 6.0f)},
                                       renderer.default_size(), renderer));
    const ui::Size x = st.close_mark_text.paragraph().min_bounds();
    const float room_w = s_max.width - x.width;
    const float room_h = s_max.height - x.height;
    // Padding takes what room there is, up to 3 on the near side first and then up to 3 on the far
    // side. With only 4 to spare the left gets 3 and the right 1.
    const float left = floor0(std::min(room_w, 3.0f));
    const float right = floor0(std::min(room_w - left, 3.0f));
    const float top = floor0(std::min(room_h, 3.0f));
    const float bottom = floor0(std::min(room_h - top, 3.0f));
    // The limits apply to the mark without its padding, which is taken off before hold and added
    // back after it. A mark 8 wide with 3 on both sides gives 14.
    const float bw =
        hold(x.width, s_min.width - (left + right), s_max.width - (left + right)) + left + right;
    const float bh =
        hold(x.height, s_min.height - (top + bottom), s_max.height - (top + bottom)) + top + bottom;
    mark_text.bounds = place(mark_text.bounds, {left, top}, x);

    // 4. The message, at least 10 units left of the button.
    const float message_w = floor0(s_max.width - bw - 10.0f);
    // The button's height is taken off although the two stand side by side, so the message's
    // height limit is lower than the card's.
    const float message_max_h = floor0(s_max.height - bh);
    st.message_text.update(describe(text_, {message_w, message_max_h}, 14.0f, renderer));
    const ui::Size m = st.message_text.paragraph().min_bounds();
    const float message_h = hold(m.height, s_min.height - bh, message_max_h);
    message_text.bounds = place(message_text.bounds, {0.0f, 0.0f}, m);

    // 5. The row: the lower of the two centred vertically.
    const float row_h = std::max(message_h, bh);
    const float row_w = message_w + bw;
    message.bounds =
        place(message.bounds, {0.0f, (row_h - message_h) / 2.0f}, {message_w, message_h});
    // The button sits at the right end of the content width, not directly after the message: 280 -
    // 14 = 266, which leaves the gap of 10 after a message 256 wide.
    button.bounds = place(button.bounds, {floor0(s_max.width - bw), (row_h - bh) / 2.0f}, {bw, bh});
    row.bounds = place(row.bounds, {0.0f, 0.0f}, {row_w, row_h});

    // 6. The card's padding, fitted to the room the row leaves.
    const float card_room_w = s_max.width - row_w;
    const float card_room_h = s_max.height - row_h;
    // The row was placed at 0, 0 and is moved in once the padding is known. Where room is short
    // the top and left sides are served first: a row 270 wide in 280 leaves 10, all of which goes
    // to the left.
    const float pad_top = floor0(std::min(card_room_h, 20.0f));
    const float pad_bottom = floor0(std::min(card_room_h - pad_top, 20.0f));
    const float pad_left = floor0(std::min(card_room_w, 10.0f));
    const float pad_right = floor0(std::min(card_room_w - pad_left, 10.0f));
    const float hp = pad_left + pad_right;
    const float vp = pad_top + pad_bottom;
    row.bounds.x = pad_left;
    row.bounds.y = pad_top;
    const float card_w = floor0(std::max(s_max.width - hp, s_min.width - hp)) + hp;
    // Again the limits exclude the padding, so a row 24 high in a tall window gives 24 + 40 = 64.
    // With the bar's 5 the part is 69 high.
    const float card_h = hold(row_h, s_min.height - vp, s_max.height - vp) + vp;
    card.bounds = place(card.bounds, {0.0f, 0.0f}, {card_w, card_h});

    // 7. and 8. The bar grows to g.
    st.bar_full_width = g;
    const float bar_h = std::max(mn.height, std::min(mx.height, 5.0f));
    // bar_width reads bar_full_width, so that field must be set before this line. last_frame is
    // used instead of the clock, so a layout between two redraws does not move the bar ahead of
    // the drawn frame.
    bar.bounds = place(bar.bounds, {0.0f, card_h}, {floor0(bar_width(st, st.last_frame)), bar_h});

    // 9. The part is always 300 wide, at its slide offset.
    tree.bounds = ui::Rectangle{slide_offset(st, st.last_frame), 0.0f, width, card_h + bar_h};
    return node_of(tree.bounds);
}

void ToastPart::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&,
                     const ui::Style& style, ui::Layout layout, ui::Cursor,
                     const ui::Rectangle& viewport) const {
    const auto& st = tree.state.downcast<ToastPartState>();
    const ui::Tree& card = child(tree, 0);
    const ui::Tree& bar = child(tree, 1);
    const ui::Tree& row = child(card, 0);
    const ui::Tree& message = child(row, 0);
    const ui::Tree& button = child(row, 1);
    const ui::Tree& message_text = child(message, 0);
    const ui::Tree& mark_text = child(button, 0);
    const ui::Rectangle bounds = layout.bounds();
    // Everything below adds this origin to bounds that are relative to the part, so moving the
    // part's own rectangle moves all it draws.
    const ui::Vector origin{bounds.x, bounds.y};

    // 1. The card over the whole part, bar included.
    renderer.fill_quad(
        ui::Quad{bounds, ui::Border{ui::Color::rgb(0.6f, 0.6f, 0.6f), 1.0f, ui::Radius::all(3.0f)},
                 ui::Shadow{}, true},
        ui::Background{ui::Color::rgb(0.26666668f, 0.26666668f, 0.26666668f)});

    // 2. and 3. The two texts.
    const ui::Vector row_at =
        origin + (card.bounds.position() - ui::Point{}) + (row.bounds.position() - ui::Point{});
    const ui::Point message_at = ui::Point{} + row_at + (message.bounds.position() - ui::Point{}) +
                                 (message_text.bounds.position() - ui::Point{});
    renderer.fill_paragraph(st.message_text.paragraph(), message_at, style.text_color, viewport);
    const ui::Point mark_at = ui::Point{} + row_at + (button.bounds.position() - ui::Point{}) +
                              (mark_text.bounds.position() - ui::Point{});
    renderer.fill_paragraph(st.close_mark_text.paragraph(), mark_at, style.text_color, viewport);

    // 4. The bar; its bottom-right corner rounds once it is full.
    const bool full = !st.display.is_animating(st.last_frame);
    // The two bottom radii match the card's corners. While the bar is still growing its right end
    // lies inside the card and stays square.
    const ui::Radius radius{0.0f, 0.0f, full ? 3.0f : 0.0f, 3.0f};
    renderer.fill_quad(
        ui::Quad{bar.bounds + origin, ui::Border{ui::Color::transparent, 0.0f, radius},
                 ui::Shadow{}, true},
        ui::Background{ui::Color::rgb(0.6f, 0.6f, 0.6f)});
}

// Returns the close button's rectangle in the coordinates of the layout, by adding up the
// positions of card, row and button. With the row at 10 and the button at 266, it starts 276 to
// the right of the part. Both the click test and the pointer shape use it, so they agree on the
// button's area.
ui::Rectangle toast_part_offset(ui::Layout layout, const ui::Tree& tree) {
    const ui::Tree& card = child(tree, 0);
    const ui::Tree& row = child(card, 0);
    const ui::Tree& button = child(row, 1);
    const ui::Point p = layout.position();
    return ui::Rectangle{p.x + card.bounds.x + row.bounds.x + button.bounds.x,
                         p.y + card.bounds.y + row.bounds.y + button.bounds.y, button.bounds.width,
                         button.bounds.height};
}

// A redraw event moves last_frame on and plans the next frame; a left press on the close button
// publishes the click message. While a slide runs, every frame is requested; while only the bar
// grows, a timed redraw is enough; after the slide-out none is requested.
void ToastPart::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                       const ui::Renderer& renderer, ui::Shell& shell, const ui::Rectangle&) {
    auto& st = tree.state.downcast<ToastPartState>();
    if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
        const ui::Instant f = redraw->now;
        st.last_frame = f;
        st.next_redraw.reset();
        // The phases are tested in their order: sliding in, on display, sliding out.
        if (st.slide_in.is_animating(f)) {  // NOLINT(bugprone-branch-clone)
            shell.request_redraw();
        } else if (st.display.is_animating(f)) {
            const float s = renderer.scale_factor();
            std::optional<Duration> dt;
            // The checks keep an unusable scale out of the calculation, and keep child from
            // stopping the program on a node without its two parts. If one fails, dt stays empty
            // and the next frame is requested instead.
            if (std::isfinite(s) && s > 0.0f && tree.children.size() == 2) {
                dt = time_to_next_pixel(layout.position().x + child(tree, 1).bounds.x,
                                        bar_width(st, f), st.bar_full_width,
                                        remaining_display(st, f), s);
            }
            if (dt) {
                st.next_redraw = f + *dt;
            } else {
                shell.request_redraw();
            }
        } else if (st.slide_out.is_animating(f)) {
            shell.request_redraw();
        }
    }
    // This runs for every event, not just redraws: a mouse move between two frames repeats the
    // pending request, since next_redraw is cleared only by the next redraw.
    if (st.next_redraw) {
        shell.request_redraw_at(*st.next_redraw);
    }
    if (const auto* b = ui::event_as<ui::mouse::ButtonPressed>(event);
        b != nullptr && b->button == ui::mouse::Button::left()) {
        if (const auto p = cursor.position()) {
            // Without a click handler the press is neither published nor captured.
            if (toast_part_offset(layout, tree).contains(*p) && on_click_) {
                shell.publish(on_click_());
                shell.capture_event();
            }
        }
    }
}

ui::mouse::Interaction ToastPart::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                    ui::Cursor cursor, const ui::Rectangle&,
                                                    const ui::Renderer&) const {
    const auto p = cursor.position();
    if (!p || !layout.bounds().contains(*p)) {
        return ui::mouse::Interaction::None;
    }
    return toast_part_offset(layout, tree).contains(*p) ? ui::mouse::Interaction::Pointer
                                                        : ui::mouse::Interaction::Idle;
}

// ---------------------------------------------------------------------------------------------
// ToastStack

namespace {

// The toasts' layer over the window. It holds references to the stack's entries, state and close
// handler, and a span over the tree's nodes, so it must not outlive them, and the tree's child
// list must not be resized while it exists.
class ToastOverlay final : public ui::overlay::Overlay {
  public:
    ToastOverlay(std::vector<ToastStack::Entry>& entries, std::span<ui::Tree> nodes,
                 ToastStackState& state, const ToastStack::OnClose& on_close, ui::Rectangle bounds,
                 ui::Rectangle viewport)
        : entries_(entries),
          nodes_(nodes),
          state_(state),
          on_close_(on_close),
          bounds_(bounds),
          viewport_(viewport) {}

    // The cards were already positioned by ToastStack::overlay, which wrote to their nodes; here
    // just the window-sized area is reported, and the other methods read the nodes' bounds.
    ui::layout::Node layout(const ui::Renderer&, ui::Size) override { return node_of(bounds_); }

    void draw(ui::Renderer& renderer, const ui::Theme& theme, const ui::Style& style, ui::Layout,
              ui::Cursor cursor) const override {
        renderer.with_layer(bounds_, [&] {
            const std::size_t n = std::min(entries_.size(), nodes_.size());
            for (std::size_t i = 0; i < n; ++i) {
                const auto node = node_of(nodes_[i].bounds);
                entries_[i].part.draw(nodes_[i], renderer, theme, style, ui::Layout(node), cursor,
                                      bounds_);
            }
        });
    }

    void operate(ui::Layout, const ui::Renderer&, ui::operation::Operation& operation) override {
        operation.container(nullptr, bounds_);
        const std::size_t n = std::min(entries_.size(), nodes_.size());
        for (std::size_t i = 0; i < n; ++i) {
            operation.custom(nullptr, nodes_[i].bounds, nullptr, ToastPart::card_kind);
        }
    }

    // Runs the expiry timers on redraw events, then offers the event to the cards. An expired
    // timer and a click on the close button lead to the same on_close message for the toast's id.
    void update(const ui::Event& event, ui::Layout, ui::Cursor cursor, const ui::Renderer& renderer,
                ui::Shell& shell) override {
        if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
            const ui::Instant present = now();
            for (auto& timer : state_.timers) {
                if (!timer.started) {
                    continue;
                }
                // Elapsed time is held at zero or more, so a start later than the present reading
                // cannot lengthen the wait beyond the timeout.
                const Duration elapsed =
                    std::max<Duration>(Duration::zero(), present - *timer.started);
                if (elapsed >= timer.timeout) {
                    // Clearing started makes expiry publish just once, even if the toast stays in
                    // the list; diff carries the cleared timer over.
                    timer.started.reset();
                    shell.publish(on_close_(timer.id));
                } else {
                    // Expiry is checked only on redraws, so one must be asked for at the deadline.
                    // With a 5 s timeout and 2 s gone, it is requested 3 s after this frame.
                    shell.request_redraw_at(redraw->now + (timer.timeout - elapsed));
                }
            }
        }
        const std::size_t n = std::min({entries_.size(), nodes_.size(), state_.timers.size()});
        for (std::size_t j = 0; j < n; ++j) {
            // A separate shell for each card shows whether that very card published something. Its
            // messages and redraw requests are then merged into the real shell.
            ui::Shell local;
            const auto node = node_of(nodes_[j].bounds);
            entries_[j].part.update(nodes_[j], event, ui::Layout(node), cursor, renderer, local,
                                    bounds_);
            if (!local.messages().empty()) {
                state_.timers[j].started.reset();  // it no longer expires by itself
            }
            shell.merge(std::move(local));
        }
    }

    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        ui::Layout, ui::Cursor cursor, const ui::Renderer& renderer) const override {
        auto best = ui::mouse::Interaction::None;
        const std::size_t n = std::min(entries_.size(), nodes_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto node = node_of(nodes_[i].bounds);
            auto m = entries_[i].part.mouse_interaction(nodes_[i], ui::Layout(node), cursor,
                                                        viewport_, renderer);
            if (m == ui::mouse::Interaction::None && cursor.is_over(nodes_[i].bounds)) {
                m = ui::mouse::Interaction::Idle;
            }
            // A pointer over a close button settles the answer at once; idle is just remembered,
            // since a later card may still give a pointer.
            if (m == ui::mouse::Interaction::Pointer) {
                return m;
            }
            if (m == ui::mouse::Interaction::Idle) {
                best = m;
            }
        }
        return best;
    }

    // Only the cards cover what lies beneath, not the whole window.
    [[nodiscard]] bool is_over(ui::Layout, const ui::Renderer&, ui::Point point) const override {
        const std::size_t n = std::min(entries_.size(), nodes_.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes_[i].bounds.contains(point)) {
                return true;
            }
        }
        return false;
    }

  private:
    std::vector<ToastStack::Entry>& entries_;
    std::span<ui::Tree> nodes_;
    ToastStackState& state_;
    const ToastStack::OnClose& on_close_;
    ui::Rectangle bounds_;
    ui::Rectangle viewport_;
};

ui::Tree& content_node(ui::Tree& tree) {
    if (tree.children.empty()) {
        quorvane::stop_on_broken_invariant("a toast stack's node holds its content's node");
    }
    return tree.children[0];
}
const ui::Tree& content_node(const ui::Tree& tree) {
    if (tree.children.empty()) {
        quorvane::stop_on_broken_invariant("a toast stack's node holds its content's node");
    }
    return tree.children[0];
}

}  // namespace

ToastStack::ToastStack(ui::Element content, std::span<const Toast> toasts, OnClose on_close)
    : content_(std::move(content)), on_close_(std::move(on_close)) {
    entries_.reserve(toasts.size());
    for (const Toast& t : toasts) {
        const Duration d = t.duration.value_or(default_toast_duration);
        // The handler is copied from the member because the constructor's parameter has already
        // been moved from. Each card owns its copy along with its id.
        MessageFactory click = [close = on_close_, id = t.id] { return close(id); };
        entries_.push_back(Entry{ToastPart(t.text, d, std::move(click)), t.id, d});
    }
}

ui::Sizing ToastStack::size() const {
    return content_.widget().size();
}

ui::Tag ToastStack::tag() const {
    return ui::Tag::of<ToastStackState>();
}

ui::State ToastStack::state() const {
    return ui::State::make(ToastStackState{});
}

// Rebuilds the node list as content first, then one node per toast in entry order, with timers in
// the same order. Toasts that remain keep node and timer even if they change places; those that
// are gone lose both when the leftover pairs are destroyed.
void ToastStack::diff(ui::Tree& tree) {
    auto& st = tree.state.downcast<ToastStackState>();
    // Makes the next overlay call lay the cards out again, as their number or order may have
    // changed.
    st.drawn = false;
    std::vector<ui::Tree> old_children = std::move(tree.children);
    tree.children.clear();
    std::vector<ToastTimer> old_timers = std::move(st.timers);
    st.timers.clear();

    std::vector<ui::Tree> children;
    children.reserve(entries_.size() + 1);
    if (old_children.empty()) {
        children.push_back(ui::Tree::make(content_));
    } else {
        children.push_back(std::move(old_children[0]));
    }

    struct Pair {
        ToastTimer timer;
        ui::Tree node;
    };
    std::vector<Pair> pairs;
    const std::size_t old_toasts = old_children.empty() ? 0 : old_children.size() - 1;
    // Child 0 is the content, so toast i has node i + 1 but timer i.
    for (std::size_t i = 0; i < std::min(old_timers.size(), old_toasts); ++i) {
        pairs.push_back(Pair{old_timers[i], std::move(old_children[i + 1])});
    }

    for (auto& entry : entries_) {
        const auto found = std::find_if(pairs.begin(), pairs.end(),
                                        [&](const Pair& p) { return p.timer.id == entry.id; });
        if (found != pairs.end()) {
            // The old timer is taken whole, so a toast that stays keeps its start and its first
            // timeout, even if its entry now has another duration.
            st.timers.push_back(found->timer);
            children.push_back(std::move(found->node));
            // The used pair is replaced by the last one and dropped, which avoids shifting the
            // rest: taking A from A, B, C leaves C, B. The test avoids moving the last pair onto
            // itself. As a pair is used once, a second entry with the same id gets another pair or
            // a new timer.
            if (found != pairs.end() - 1) {
                *found = std::move(pairs.back());
            }
            pairs.pop_back();
        } else {
            st.timers.push_back(ToastTimer{now(), entry.id, entry.duration});
            children.push_back(ui::Tree::make(entry.part));
        }
    }

    tree.children = std::move(children);
    // Runs after the list is complete, so new and kept nodes alike get the sub-nodes that layout
    // and draw expect.
    tree.children[0].diff(content_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        tree.children[i + 1].diff(entries_[i].part);
    }
}

ui::layout::Node ToastStack::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                    const ui::Limits& limits) {
    return content_.widget().layout(content_node(tree), renderer, limits);
}

void ToastStack::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                      const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                      const ui::Rectangle& viewport) const {
    // Tells the next overlay call that the card positions now in the tree may be used again.
    tree.state.downcast<ToastStackState>().drawn = true;
    content_.widget().draw(content_node(tree), renderer, theme, style, layout, cursor, viewport);
}

void ToastStack::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                         ui::operation::Operation& operation) {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](ui::operation::Operation& op) {
        content_.widget().operate(content_node(tree), layout, renderer, op);
    });
}

void ToastStack::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                        ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                        const ui::Rectangle& viewport) {
    content_.widget().update(content_node(tree), event, layout, cursor, renderer, shell, viewport);
}

ui::mouse::Interaction ToastStack::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                     ui::Cursor cursor,
                                                     const ui::Rectangle& viewport,
                                                     const ui::Renderer& renderer) const {
    return content_.widget().mouse_interaction(content_node(tree), layout, cursor, viewport,
                                               renderer);
}

// Returns the toasts' layer, joined with any overlay of the content. The first call after a draw
// reuses the card positions; later calls lay them out afresh until the next draw.
std::optional<ui::overlay::Element> ToastStack::overlay(ui::Tree& tree, ui::Layout layout,
                                                        const ui::Renderer& renderer,
                                                        const ui::Rectangle& viewport,
                                                        ui::Vector translation, ui::Size area) {
    auto& st = tree.state.downcast<ToastStackState>();
    const bool was_drawn = st.drawn;
    st.drawn = false;
    auto inner = content_.widget().overlay(content_node(tree), layout, renderer, viewport,
                                           translation, area);
    if (entries_.empty()) {
        return inner;
    }
    // Skips the content's node. content_node has already stopped the program if the list were
    // empty, so taking the span from 1 is valid.
    std::span<ui::Tree> nodes = std::span<ui::Tree>(tree.children).subspan(1);
    if (!was_drawn) {
        const std::size_t n = std::min({nodes.size(), entries_.size(), st.timers.size()});
        const ui::Limits limits(ui::Size{}, area);
        float bottom = area.height - bottom_offset_;
        for (std::size_t i = 0; i < n; ++i) {
            entries_[i].part.layout(nodes[i], renderer, limits);
            const float h = nodes[i].bounds.height;
            // Adding to the bounds does not build up over repeated calls, because the part's
            // layout has just reset them to its slide offset and y = 0.
            nodes[i].bounds.x += spacing;
            // Cards stack upwards, the first entry lowest. With bottom at 500 and a card 69 high,
            // its top is at 431 and the next card ends at 431 less spacing.
            nodes[i].bounds.y += bottom - h;
            bottom -= h + spacing;
        }
    }
    ui::overlay::Element toasts(std::make_unique<ToastOverlay>(
        entries_, nodes, st, on_close_, ui::Rectangle::with_size(area), viewport + translation));
    if (!inner) {
        return toasts;
    }
    std::vector<ui::overlay::Element> both;
    both.push_back(std::move(*inner));
    both.push_back(std::move(toasts));
    return ui::overlay::group(std::move(both));
}

}  // namespace gui_widget
