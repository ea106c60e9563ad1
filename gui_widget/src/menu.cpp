/*
 * Shows a bar of root labels and, while one root is open, a popup list of its entries directly
 * below it. The state kept between frames lives in a MenuState in the widget tree: measured boxes,
 * the open and hovered root, and the popup's own slots. Menu::layout() measures the roots,
 * Menu::update() opens, switches and closes them, and Menu::overlay() measures the open root's
 * entries before handing them to a MenuPopup. The popup draws and hit-tests with those
 * measurements, and choosing an item there closes the list through the shared state and publishes
 * the item's message. Boxes are stored relative to the bar or the popup and are moved by its
 * origin at each use.
 */
#include <algorithm>
#include <cmath>

#include <gui_widget/menu.hpp>
#include <ui/operation.hpp>
#include <ui/overlay.hpp>

namespace gui_widget {

namespace {

const ui::Color bar_colour = ui::Color::rgb8(29, 29, 29);
const ui::Color hovered_root_colour = ui::Color::rgb8(51, 51, 51);
const ui::Color popup_colour = ui::Color::rgb8(40, 40, 40);
const ui::Color popup_border = ui::Color::rgb8(102, 102, 102);
const ui::Color hovered_entry_colour = ui::Color::rgb8(68, 68, 68);

ui::text::Text describe(std::string content, ui::Size bounds, float size, ui::Font font,
                        ui::text::Horizontal align, const ui::Renderer& renderer) {
    ui::text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size;
    t.line_height = renderer.default_line_height();
    t.font = std::move(font);
    // A font given without a family keeps its other attributes and takes the renderer's default
    // family.
    if (t.font.family.empty()) {
        t.font.family = renderer.default_font().family;
    }
    t.align_x = align;
    t.hint_factor = renderer.scale_factor();
    return t;
}

bool is_left_button_press(const ui::Event& event) {
    const auto* b = ui::event_as<ui::mouse::ButtonPressed>(event);
    return b != nullptr && b->button == ui::mouse::Button::left();
}

// A list opened on an item that the caller has since dropped closes instead.
void close_stale(MenuState& st, std::size_t roots) {
    // Valid indices lie below the count, so with two roots an index of 2 is already stale. Opening
    // a list sets both fields, so closing it clears both.
    if (st.open_root && *st.open_root >= roots) {
        st.open_root.reset();
        st.hovered_root.reset();
    }
    // A root can be hovered with no list open, so this index needs its own check.
    if (st.hovered_root && *st.hovered_root >= roots) {
        st.hovered_root.reset();
    }
}

// The popup list of one open root. It borrows the entries and the MenuState, so it must not
// outlive the menu or a change to its roots. Its methods dereference state_.popup without a check;
// Menu::overlay() fills it before building this object.
class MenuPopup final : public ui::overlay::Overlay {
  public:
    MenuPopup(const std::vector<MenuEntry>& entries, MenuState& state, ui::Rectangle bounds)
        : entries_(entries), state_(state), bounds_(bounds) {}

    // The place and size were settled by Menu::overlay(), so the size offered here is ignored.
    ui::layout::Node layout(const ui::Renderer&, ui::Size) override {
        return ui::layout::Node(bounds_.size()).moved_to(bounds_.position());
    }

    void draw(ui::Renderer& renderer, const ui::Theme&, const ui::Style& style, ui::Layout,
              ui::Cursor) const override {
        const MenuPopupState& popup = *state_.popup;
        // The rows may add up to more than the popup's height, which overlay() cuts to the space
        // below the bar, so the layer and the paragraphs are given bounds_ as their limit.
        renderer.with_layer(bounds_, [&] {
            renderer.fill_quad(
                ui::Quad{bounds_, ui::Border{popup_border, 1.0f, ui::Radius::all(5.0f)},
                         ui::Shadow{}, true},
                ui::Background{popup_colour});
            const ui::Vector origin{bounds_.x, bounds_.y};
            // The smaller count keeps both indexings in range should the list and the measured
            // slots differ in length.
            const std::size_t n = std::min(entries_.size(), popup.entries.size());
            for (std::size_t i = 0; i < n; ++i) {
                const auto& slot = popup.entries[i];
                const ui::Rectangle box = slot.box + origin;
                if (std::holds_alternative<MenuSeparator>(entries_[i])) {
                    // A separator's row is 11 high: 5 above the line, 1 for the line itself and 5
                    // below.
                    renderer.fill_quad(ui::Quad{ui::Rectangle{box.x, box.y + 5.0f, box.width, 1.0f},
                                                ui::Border{}, ui::Shadow{}, true},
                                       ui::Background{popup_border});
                    continue;
                }
                // With separators handled above, only items get here; std::get would throw for a
                // further kind of entry, so a new kind needs its own branch first.
                const auto& item = std::get<MenuItem>(entries_[i]);
                // hovered_entry may name a disabled item, because update() records whatever lies
                // under the cursor. The filter for the highlight is here.
                if (item.enabled() && popup.hovered_entry == i) {
                    renderer.fill_quad(
                        ui::Quad{box,
                                 ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(5.0f)},
                                 ui::Shadow{}, true},
                        ui::Background{hovered_entry_colour});
                }
                // Trailing text is scaled by 0.75 once more below, so on a disabled item it is
                // dimmed twice.
                const ui::Color label =
                    item.enabled() ? style.text_color : style.text_color.scale_alpha(0.75f);
                // The label and trailing rectangles are relative to their row, not to the popup,
                // so they are moved by the row's corner.
                const ui::Vector at{box.x, box.y};
                renderer.fill_paragraph(slot.label_text.paragraph(), slot.label.position() + at,
                                        label, bounds_);
                if (item.trailing) {
                    renderer.fill_paragraph(slot.trailing_text.paragraph(),
                                            slot.trailing.position() + at, label.scale_alpha(0.75f),
                                            bounds_);
                }
            }
        });
    }

    // Each item's label, over the whole row that a press chooses.
    void operate(ui::Layout, const ui::Renderer&, ui::operation::Operation& operation) override {
        const MenuPopupState& popup = *state_.popup;
        const std::size_t n = std::min(entries_.size(), popup.entries.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Separators have no text to report. Disabled items are reported like the others.
            if (const auto* item = std::get_if<MenuItem>(&entries_[i])) {
                operation.text(nullptr, popup.entries[i].box + ui::Vector{bounds_.x, bounds_.y},
                               item->label);
            }
        }
    }

    void update(const ui::Event& event, ui::Layout, ui::Cursor cursor, const ui::Renderer&,
                ui::Shell& shell) override {
        const auto* mouse = std::get_if<ui::mouse::Event>(&event);
        if (mouse == nullptr) {
            return;
        }
        const auto p = cursor.position();
        // Capturing depends on the popup's bounds, not on an entry being hit, so a press on a
        // separator or a disabled item is captured too and has no other effect.
        if (p && bounds_.contains(*p)) {
            shell.capture_event();
        }
        MenuPopupState& popup = *state_.popup;
        if (std::holds_alternative<ui::mouse::CursorMoved>(*mouse)) {
            // Disabled items and separators count here as well; draw() decides what is
            // highlighted. A redraw is requested only when the index changes, not for each
            // movement within a row.
            const auto hovered = entry_at(p, false);
            if (hovered != popup.hovered_entry) {
                popup.hovered_entry = hovered;
                shell.request_redraw();
            }
        } else if (is_left_button_press(event)) {
            // Clearing open_root makes the next overlay() call return nothing. It leaves
            // state_.popup and entries_ in place, so the chosen item can still be read for its
            // message afterwards.
            if (const auto i = entry_at(p, true)) {
                popup.hovered_entry.reset();
                state_.open_root.reset();
                state_.hovered_root.reset();
                shell.publish(std::get<MenuItem>(entries_[*i]).message());
                shell.request_redraw();
            }
        }
    }

    [[nodiscard]] ui::mouse::Interaction mouse_interaction(ui::Layout, ui::Cursor cursor,
                                                           const ui::Renderer&) const override {
        const auto p = cursor.position();
        if (!p || !bounds_.contains(*p)) {
            return ui::mouse::Interaction::None;
        }
        // Over the popup but not over an enabled item the answer is Idle, which differs from the
        // None given outside it.
        return entry_at(p, true) ? ui::mouse::Interaction::Pointer : ui::mouse::Interaction::Idle;
    }

  private:
    // The first entry under the point; only enabled items when `enabled_items`.
    [[nodiscard]] std::optional<std::size_t> entry_at(std::optional<ui::Point> p,
                                                      bool enabled_items) const {
        if (!p) {
            return std::nullopt;
        }
        const MenuPopupState& popup = *state_.popup;
        const std::size_t n = std::min(entries_.size(), popup.entries.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (enabled_items) {
                const auto* item = std::get_if<MenuItem>(&entries_[i]);
                if (item == nullptr || !item->enabled()) {
                    continue;
                }
            }
            // Item boxes are inset by 3 on the left and right, so a point in that margin hits no
            // item, while separator boxes span the full width.
            if ((popup.entries[i].box + ui::Vector{bounds_.x, bounds_.y}).contains(*p)) {
                return i;
            }
        }
        return std::nullopt;
    }

    const std::vector<MenuEntry>& entries_;
    MenuState& state_;
    // In the overlay's coordinates; the entry boxes are relative to its top left corner.
    ui::Rectangle bounds_;
};

}  // namespace

ui::Sizing Menu::size() const {
    return {ui::Length::fill(), ui::Length::shrink()};
}

// tag() and state() must name the same type, since the other methods downcast the node's state to
// MenuState.
ui::Tag Menu::tag() const {
    return ui::Tag::of<MenuState>();
}

ui::State Menu::state() const {
    return ui::State::make(MenuState{});
}

// The node has no children, because the lists are shown by an overlay and not by child widgets.
// Resizing keeps the slots already measured for the roots that remain.
void Menu::diff(ui::Tree& tree) {
    tree.children.clear();
    auto& st = tree.state.downcast<MenuState>();
    st.roots.resize(roots_.size());
    close_stale(st, roots_.size());
}

ui::layout::Node Menu::layout(ui::Tree& tree, const ui::Renderer& renderer,
                              const ui::Limits& limits) {
    auto& st = tree.state.downcast<MenuState>();
    st.roots.resize(roots_.size());
    float x = 0.0f;
    float tallest = 0.0f;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        auto& slot = st.roots[i];
        slot.label.update(describe(roots_[i].label, limits.max(), renderer.default_size(),
                                   renderer.default_font(), ui::text::Horizontal::Left, renderer));
        const ui::Size text = slot.label.paragraph().min_bounds();
        // The text gets 10 on either side and 5 above and below: a label 40 by 16 has a box of 60
        // by 26. Boxes adjoin with no gap, and their y of 4 is the bar's top margin.
        slot.box = ui::Rectangle{x, 4.0f, text.width + 20.0f, text.height + 10.0f};
        x += slot.box.width;
        tallest = std::max(tallest, slot.box.height);
    }
    // The limits apply to the row of boxes, and the margins of 4 above and 4 below are added after
    // that. A tallest box of 26 within the limits makes a bar 34 high.
    const float height =
        8.0f + std::max(std::min(tallest, limits.max().height), limits.min().height);
    // An unbounded width cannot be filled, so the bar is then as wide as its boxes together.
    const float width = std::isfinite(limits.max().width) ? limits.max().width : x;
    return ui::layout::Node(ui::Size{width, height});
}

void Menu::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&,
                const ui::Style& style, ui::Layout layout, ui::Cursor,
                const ui::Rectangle& viewport) const {
    const auto& st = tree.state.downcast<MenuState>();
    const ui::Rectangle bounds = layout.bounds();
    renderer.fill_quad(ui::Quad{bounds, ui::Border{}, ui::Shadow{}, true},
                       ui::Background{bar_colour});
    const ui::Vector origin{bounds.x, bounds.y};
    // Slots are sized by diff() and layout(), so both lengths are checked here too.
    for (std::size_t i = 0; i < st.roots.size() && i < roots_.size(); ++i) {
        const ui::Rectangle box = st.roots[i].box + origin;
        // An open root stays highlighted while the cursor is in its list, because update() does
        // not clear hovered_root as long as a list is open.
        if (st.hovered_root == i) {
            renderer.fill_quad(
                ui::Quad{box, ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(5.0f)},
                         ui::Shadow{}, true},
                ui::Background{hovered_root_colour});
        }
        // These offsets are half of the 20 and 10 that layout() adds to the text size; change them
        // together.
        renderer.fill_paragraph(st.roots[i].label.paragraph(),
                                ui::Point{box.x + 10.0f, box.y + 5.0f}, style.text_color, viewport);
    }
}

void Menu::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer&,
                   ui::operation::Operation& operation) {
    const auto& st = tree.state.downcast<MenuState>();
    const ui::Vector origin{layout.bounds().x, layout.bounds().y};
    // Only the root labels are reported here; the open list reports its items through
    // MenuPopup::operate().
    for (std::size_t i = 0; i < st.roots.size() && i < roots_.size(); ++i) {
        operation.text(nullptr, st.roots[i].box + origin, roots_[i].label);
    }
}

void Menu::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  const ui::Renderer&, ui::Shell& shell, const ui::Rectangle&) {
    const auto* mouse = std::get_if<ui::mouse::Event>(&event);
    if (mouse == nullptr) {
        return;
    }
    auto& st = tree.state.downcast<MenuState>();
    close_stale(st, roots_.size());
    const ui::Rectangle bounds = layout.bounds();
    std::optional<std::size_t> item;
    // Finds the root under the cursor. The item stays empty when the cursor is off the bar or on a
    // part of it that no box covers.
    if (const auto p = cursor.position_over(bounds)) {
        for (std::size_t i = 0; i < st.roots.size() && i < roots_.size(); ++i) {
            if ((st.roots[i].box + ui::Vector{bounds.x, bounds.y}).contains(*p)) {
                item = i;
                break;
            }
        }
    }
    if (std::holds_alternative<ui::mouse::CursorMoved>(*mouse)) {
        if (item) {
            // With a list open, moving onto another root switches to that root's list without a
            // press. With none open, movement changes only the highlight.
            if (st.open_root && st.open_root != item) {
                st.open_root = item;
                shell.request_redraw();
            }
            if (st.hovered_root != item) {
                st.hovered_root = item;
                shell.request_redraw();
            }
        } else if (!st.open_root && st.hovered_root) {
            st.hovered_root.reset();
            shell.request_redraw();
        }
    } else if (is_left_button_press(event)) {
        if (item) {
            shell.capture_event();
            // A press on a root toggles: if any list is open it closes, whichever root was
            // pressed.
            if (!st.open_root) {
                st.open_root = item;
                st.hovered_root = item;
            } else {
                st.open_root.reset();
                st.hovered_root.reset();
            }
            shell.request_redraw();
        } else if (st.open_root) {
            st.open_root.reset();
            st.hovered_root.reset();
            shell.request_redraw();  // not captured: the press acts beneath too
        }
    }
}

// Builds the popup for the open root, or nothing when none is open. It measures the entries on
// each call, so the popup matches the current roots and area.
std::optional<ui::overlay::Element> Menu::overlay(ui::Tree& tree, ui::Layout layout,
                                                  const ui::Renderer& renderer,
                                                  const ui::Rectangle&, ui::Vector translation,
                                                  ui::Size area) {
    auto& st = tree.state.downcast<MenuState>();
    close_stale(st, roots_.size());
    // The index is also checked against the measured slots, since the root's box is read from
    // there.
    if (!st.open_root || *st.open_root >= st.roots.size()) {
        return std::nullopt;
    }
    const std::size_t open = *st.open_root;
    const ui::Rectangle root =
        st.roots[open].box + ui::Vector{layout.bounds().x, layout.bounds().y} + translation;
    // The list starts at the root's left edge and is narrowed, not shifted, near the right edge: a
    // root at 700 in an area 800 wide leaves at most 100.
    const float w = std::max(0.0f, std::min(popup_width, area.width - root.x));
    const float space_below = area.height - root.bottom();
    // Created at the first opening and kept after closing, so its slots are reused, also by other
    // roots' lists.
    if (!st.popup) {
        st.popup.emplace();
    }
    auto& popup = *st.popup;
    const auto& entries = roots_[open].entries;
    popup.entries.resize(entries.size());
    // The hovered index may come from another root's longer list: index 5 means nothing in a list
    // of three.
    if (popup.hovered_entry && *popup.hovered_entry >= entries.size()) {
        popup.hovered_entry.reset();
    }
    // There is a margin of 3 above the first row and 3 below the last. Two items with labels 16
    // high and a separator between them need 3 + 26 + 11 + 26 + 3 = 69.
    float y = 3.0f;
    const ui::Size text_limits{w, std::max(0.0f, space_below)};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& slot = popup.entries[i];
        if (std::holds_alternative<MenuSeparator>(entries[i])) {
            slot.box = ui::Rectangle{0.0f, y, w, 11.0f};
            y += 11.0f;
            continue;
        }
        const auto& item = std::get<MenuItem>(entries[i]);
        slot.label_text.update(describe(item.label, text_limits, renderer.default_size(),
                                        renderer.default_font(), ui::text::Horizontal::Left,
                                        renderer));
        const ui::Size label = slot.label_text.paragraph().min_bounds();
        slot.box = ui::Rectangle{3.0f, y, std::max(0.0f, w - 6.0f), label.height + 10.0f};
        slot.label = ui::Rectangle{10.0f, 5.0f, label.width, label.height};
        if (item.trailing) {
            slot.trailing_text.update(describe(*item.trailing, text_limits, 13.0f,
                                               item.trailing_font.value_or(renderer.default_font()),
                                               ui::text::Horizontal::Left, renderer));
            const ui::Size t = slot.trailing_text.paragraph().min_bounds();
            // Aligned to the right within the row: with w 200 and text 30 wide it runs from 157 to
            // 187 in a row 194 wide, leaving 7.
            slot.trailing = ui::Rectangle{w - 13.0f - t.width, 5.0f, t.width, t.height};
        } else {
            // The slot may still hold the rectangle of an entry from an earlier list.
            slot.trailing = ui::Rectangle{};
        }
        y += label.height + 10.0f;
    }
    // A list that needs 69 with 50 left below the bar becomes 50 high. The outer bound of 0 covers
    // a bar whose lower edge is past the area.
    const float h = std::max(0.0f, std::min(y + 3.0f, space_below));
    return ui::overlay::Element(
        std::make_unique<MenuPopup>(entries, st, ui::Rectangle{root.x, root.bottom(), w, h}));
}

}  // namespace gui_widget
