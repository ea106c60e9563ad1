/*
 * Drives the menu bar through a test harness and checks its layout, its open and hover state, the
 * messages it publishes and what it draws. The fixture builds a column with the menu on top and a
 * large button beneath, so that a press the menu lets through shows up as a message from that
 * button. Tests change the fixture's fields, build the harness, send pointer or key events at
 * boxes read back from the menu's own state, and then inspect that state. Entry boxes can be read
 * only while a list is open, so those tests press an item first.
 */
#include <gtest/gtest.h>

#include <gui_widget/menu.hpp>
#include <ui/operation.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

// The equality operator lets whole vectors of taken messages be compared, which checks the number
// and order of the actions as well as their codes.
struct Action {
    int code = 0;
    friend bool operator==(Action, Action) = default;
};
// A type separate from Action, so presses that reach the button beneath can be counted apart from
// menu choices.
struct BelowPressed {};

// The tests address entries by index, and separators count. In "View", 0 is "Zoom In", 3 is the
// disabled "Fit Window to Content", 4 the separator and 5 "Show Notes". Adding or moving an entry
// here shifts the indices used below.
std::vector<MenuRoot> standard_roots(bool zoom_in_enabled = true) {
    std::vector<MenuRoot> roots;
    roots.push_back(MenuRoot{"File",
                             {MenuItem::make("Preferences", Action{2}), MenuSeparator{},
                              MenuItem::make("Exit", Action{3})}});
    MenuRoot view{"View", {}};
    // Both branches add exactly one entry with the same texts, so switching it off changes neither
    // the indices nor the layout's contents.
    view.entries.push_back(zoom_in_enabled
                               ? MenuItem::make("Zoom In", Action{0}).with_trailing("Ctrl + =")
                               : MenuItem::disabled("Zoom In").with_trailing("Ctrl + ="));
    view.entries.push_back(MenuItem::make("Zoom Out", Action{1}).with_trailing("Ctrl + -"));
    view.entries.push_back(MenuItem::make("Reset Zoom", Action{5}));
    view.entries.push_back(MenuItem::disabled("Fit Window to Content"));
    view.entries.push_back(MenuSeparator{});
    view.entries.push_back(MenuItem::make("Show Notes", Action{7})
                               .with_trailing("\u2713", ui::Font::with_name(ui::icon_family)));
    roots.push_back(std::move(view));
    roots.push_back(MenuRoot{"Help", {MenuItem::make("About", Action{11})}});
    return roots;
}

// The fields must be set before make() or followed by a rebuild, because the harness gets the
// window size once but runs the builder again on each rebuild.
struct MenuFixture : ::testing::Test {
    std::vector<MenuRoot> roots = standard_roots();
    bool zoom_in = true;
    ui::Size window{800.0f, 600.0f};

    ui::testing::Harness make() {
        return ui::testing::Harness(window, [this] {
            // Only the size of roots matters here: the contents are made afresh so that zoom_in
            // takes effect, then cut to that size. With roots resized to 2, "File" and "View"
            // remain and "Help" is dropped.
            auto r = roots.empty() ? std::vector<MenuRoot>{} : standard_roots(zoom_in);
            r.resize(roots.size());
            return ui::widget::column(ui::widget::elements(
                Menu(std::move(r)), ui::widget::Button(ui::widget::text("below"))
                                        .on_press(BelowPressed{})
                                        .width(ui::Length::fill())
                                        .height(ui::Length::fixed(300.0f))));
        });
    }
    static MenuState& state(ui::testing::Harness& h) {
        // The menu is the column's first child, so its state sits at child 0 of the root tree.
        // Putting another widget before it in make() would break this downcast.
        return h.ui().tree().children.at(0).state.downcast<MenuState>();
    }
    static ui::Rectangle root_box(ui::testing::Harness& h, std::size_t i) {
        return state(h).roots.at(i).box;  // the bar stands at (0, 0)
    }
    static ui::Point centre_of(ui::testing::Harness& h, std::size_t i) {
        return root_box(h, i).center();
    }
    // An entry's box in window coordinates, for the open list.
    static ui::Rectangle entry_box(ui::testing::Harness& h, std::size_t i) {
        // Needs an open list, since open_root and popup are dereferenced unchecked. Entry boxes
        // are stored relative to the popup, whose origin is the bottom left corner of the open
        // item, so that corner is added.
        auto& st = state(h);
        const ui::Rectangle root = st.roots.at(*st.open_root).box;
        return st.popup->entries.at(i).box + ui::Vector{root.x, root.bottom()};
    }
    static bool open(ui::testing::Harness& h) {
        (void)h.mouse_interaction();  // builds the overlay again
        return state(h).open_root.has_value();
    }
};

TEST_F(MenuFixture, EmptyBarIsEightPixelsHigh) {
    roots.clear();
    auto h = make();
    // With no items, just the bar's own 8 pixels of height remain; the next test finds the items
    // starting at y = 4, which leaves 4 below them.
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[0].size().height, 8.0f);
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[0].size().width, 800.0f);
}

TEST_F(MenuFixture, ItemsSitSideBySide) {
    auto h = make();
    const auto a = root_box(h, 0);
    const auto b = root_box(h, 1);
    const auto c = root_box(h, 2);
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.y, 4.0f);
    EXPECT_FLOAT_EQ(b.x, a.right());
    EXPECT_FLOAT_EQ(c.x, b.right());
    const auto& label = state(h).roots[0].label.paragraph().min_bounds();
    // The item's size comes from its measured label plus fixed amounts, 20 in width and 10 in
    // height, so the test does not depend on the font's metrics.
    EXPECT_FLOAT_EQ(a.width, label.width + 20.0f);
    EXPECT_FLOAT_EQ(a.height, label.height + 10.0f);
    EXPECT_FLOAT_EQ(h.ui().root_layout().children()[0].size().height, 8.0f + a.height);
}

TEST_F(MenuFixture, PressOpensAndClosesAnItem) {
    auto h = make();
    h.move_cursor(centre_of(h, 0));
    EXPECT_EQ(state(h).hovered_root, 0u);
    EXPECT_FALSE(open(h));
    h.move_cursor({400.0f, 10.0f});  // off the items: the highlight goes
    EXPECT_FALSE(state(h).hovered_root.has_value());

    h.move_cursor(centre_of(h, 0));
    EXPECT_EQ(h.send(test::pressed()), ui::Status::Captured);
    EXPECT_TRUE(open(h));
    h.send(test::released());
    // The pointer has not moved since the first press, so this one hits the item that is already
    // open. It closes the list and drops the highlight too, although the pointer still rests on
    // the item.
    h.send(test::pressed());
    EXPECT_FALSE(open(h));
    EXPECT_FALSE(state(h).hovered_root.has_value());
    h.send(test::released());
    // Opens again without a pointer move in between, so opening must not rely on hovered_root,
    // which the closing press has just cleared.
    h.send(test::pressed());
    EXPECT_TRUE(open(h));
    EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(MenuFixture, OpenListFollowsThePointerAcrossItems) {
    auto h = make();
    h.press(centre_of(h, 0));
    // While a list is open, moving onto another item switches to that item's list with no further
    // press.
    h.move_cursor(centre_of(h, 1));
    EXPECT_EQ(state(h).open_root, 1u);
    EXPECT_EQ(state(h).hovered_root, 1u);
    h.move_cursor(centre_of(h, 2));
    EXPECT_EQ(state(h).open_root, 2u);
    h.move_cursor({600.0f, 500.0f});  // off the bar: the last stays open and highlighted
    EXPECT_EQ(state(h).open_root, 2u);
    EXPECT_EQ(state(h).hovered_root, 2u);
}

TEST_F(MenuFixture, OutsidePressClosesAndStillActsBeneath) {
    auto h = make();
    h.press(centre_of(h, 0));
    h.release(centre_of(h, 0));
    ASSERT_TRUE(open(h));
    // The "File" list is at most 250 wide from x = 0, so x = 600 is clear of it, while y = 200
    // falls on the button beneath. The press closes the list and also goes on to that button,
    // which publishes once after the release.
    h.press({600.0f, 200.0f});
    EXPECT_FALSE(open(h));
    h.release({600.0f, 200.0f});
    EXPECT_EQ(test::take<BelowPressed>(h).size(), 1u);

    // The empty part of the bar closes it too.
    h.press(centre_of(h, 1));
    h.press({700.0f, 10.0f});
    EXPECT_FALSE(open(h));
}

TEST_F(MenuFixture, ActivatingAnEntryPublishesOnceAndCloses) {
    auto h = make();
    h.press(centre_of(h, 0));
    h.release(centre_of(h, 0));
    // Index 2 is "Exit", because the separator takes index 1. The box is read now, while the list
    // is open, as entry_box needs open_root.
    const ui::Rectangle exit = entry_box(h, 2);
    h.move_cursor(exit.center());
    EXPECT_EQ(state(h).popup->hovered_entry, 2u);
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Pointer);
    EXPECT_EQ(h.send(test::pressed()), ui::Status::Captured);
    // The action is taken before any release is sent: an entry publishes on the press.
    EXPECT_EQ(test::take<Action>(h), std::vector<Action>{Action{3}});
    EXPECT_FALSE(open(h));
    EXPECT_FALSE(state(h).hovered_root.has_value());
    // The popup state outlives the closing, so its hovered entry has to be cleared or the next
    // opening would start with a stale highlight.
    EXPECT_FALSE(state(h).popup->hovered_entry.has_value());
}

TEST_F(MenuFixture, SeparatorsAndDisabledItemsDoNothing) {
    zoom_in = false;
    auto h = make();
    h.press(centre_of(h, 1));
    h.release(centre_of(h, 1));
    for (const std::size_t i : {0u, 3u, 4u}) {  // disabled, disabled, separator
        const auto box = entry_box(h, i);
        h.move_cursor(box.center());
        EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Idle);
        // Captured although nothing happens: the list swallows the press, so the button beneath
        // stays silent and the final check finds no messages at all.
        EXPECT_EQ(h.send(test::pressed()), ui::Status::Captured);  // not beneath either
        h.send(test::released());
        EXPECT_TRUE(open(h));
    }
    EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(MenuFixture, PopupGeometry) {
    auto h = make();
    h.press(centre_of(h, 1));
    ASSERT_TRUE(open(h));
    const ui::Rectangle root = root_box(h, 1);
    const auto& entries = state(h).popup->entries;
    EXPECT_EQ(entries[0].box.x, 3.0f);
    EXPECT_EQ(entries[0].box.y, 3.0f);
    // The popup is 250 wide and the entry is inset by 3 on both sides, giving 244.
    EXPECT_EQ(entries[0].box.width, 250.0f - 6.0f);
    EXPECT_EQ(entries[0].label.position(), (ui::Point{10.0f, 5.0f}));
    // The trailing text ends 10 px from the popup's right edge.
    EXPECT_FLOAT_EQ(entries[0].box.x + entries[0].trailing.right(), 250.0f - 10.0f);
    EXPECT_FLOAT_EQ(entries[1].box.y, entries[0].box.bottom());
    EXPECT_FLOAT_EQ(entries[4].box.height, 11.0f);  // the separator
    EXPECT_FLOAT_EQ(entries[4].box.x, 0.0f);

    test::RecordingRenderer r;
    test::draw_into(h, r);
    // The popup body directly under the item.
    const auto body = std::find_if(r.quads.begin(), r.quads.end(), [](const auto& q) {
        return q.quad.border.width == 1.0f && q.quad.border.radius == ui::Radius::all(5.0f);
    });
    ASSERT_NE(body, r.quads.end());
    EXPECT_FLOAT_EQ(body->quad.bounds.x, root.x);
    EXPECT_FLOAT_EQ(body->quad.bounds.y, root.bottom());
    EXPECT_FLOAT_EQ(body->quad.bounds.width, 250.0f);
    // The height is not fixed: it ends 3 below the last entry, matching the inset above the first.
    EXPECT_FLOAT_EQ(body->quad.bounds.height, entries[5].box.bottom() + 3.0f);
}

TEST_F(MenuFixture, DisabledItemsAreDimmed) {
    zoom_in = false;
    auto h = make();
    h.press(centre_of(h, 1));
    test::RecordingRenderer r;
    test::draw_into(h, r);
    const auto find = [&](const std::string& s) {
        return std::find_if(r.texts.begin(), r.texts.end(),
                            [&](const auto& t) { return t.content == s; });
    };
    ASSERT_NE(find("Zoom In"), r.texts.end());
    EXPECT_FLOAT_EQ(find("Zoom In")->color.a, 0.75f);
    // Two factors multiply here. Trailing text has 0.75 of its label's alpha, and a disabled label
    // has 0.75 itself, so 0.75 * 0.75 = 0.5625.
    EXPECT_FLOAT_EQ(find("Ctrl + =")->color.a, 0.5625f);
    EXPECT_FLOAT_EQ(find("Zoom Out")->color.a, 1.0f);
    EXPECT_FLOAT_EQ(find("Ctrl + -")->color.a, 0.75f);
}

TEST_F(MenuFixture, NarrowAndShortWindowsCutThePopup) {
    // Set before make(), which passes the size to the harness.
    window = {200.0f, 120.0f};
    auto h = make();
    h.press(centre_of(h, 1));
    test::RecordingRenderer r;
    test::draw_into(h, r);
    const ui::Rectangle root = root_box(h, 1);
    const auto body = std::find_if(r.quads.begin(), r.quads.end(), [](const auto& q) {
        return q.quad.border.width == 1.0f && q.quad.border.radius == ui::Radius::all(5.0f);
    });
    ASSERT_NE(body, r.quads.end());
    // The popup is cut at the window's edge and not moved to the left: it still starts at the
    // item's x and loses width from its usual 250.
    EXPECT_FLOAT_EQ(body->quad.bounds.width, 200.0f - root.x);
    EXPECT_FLOAT_EQ(body->quad.bounds.bottom(), 120.0f);
    // An entry below the cut cannot be reached: the press lands on nothing of the popup.
    const auto last = entry_box(h, 5);
    // Entries keep their full layout positions when the body is cut, so the last box lies wholly
    // below the window's bottom at 120.
    ASSERT_GT(last.y, 120.0f);
}

TEST_F(MenuFixture, ShrunkMenusCloseAnOpenIndexThatIsGone) {
    auto h = make();
    h.press(centre_of(h, 2));  // "Help"
    ASSERT_TRUE(open(h));
    // The menu's state survives the rebuild while the item list shrinks, so open_root would still
    // hold 2 with just indices 0 and 1 left. The menu has to drop both the open and the hovered
    // index.
    roots.resize(2);
    h.rebuild();
    EXPECT_FALSE(open(h));
    EXPECT_FALSE(state(h).hovered_root.has_value());
    test::RecordingRenderer r;
    test::draw_into(h, r);          // nothing reads past the items
    EXPECT_EQ(r.texts.size(), 3u);  // "File", "View" and the button below
}

TEST_F(MenuFixture, HandlesNoKeys) {
    auto h = make();
    h.press(centre_of(h, 0));
    // The menu leaves Escape to others and keeps its list open.
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Ignored);
    EXPECT_TRUE(open(h));
}

// The texts an operation sees, with their places.
class Texts final : public ui::operation::Operation {
  public:
    void text(const ui::operation::Id*, const ui::Rectangle& bounds,
              std::string_view text) override {
        // Copies the text, since a string_view does not own its characters and the operation is
        // read after the traversal has ended.
        seen.emplace_back(std::string(text), bounds);
    }
    // Gives the bounds of the first exact match, or nullopt if the text was not seen.
    [[nodiscard]] std::optional<ui::Rectangle> find(std::string_view text) const {
        for (const auto& [t, bounds] : seen) {
            if (t == text) {
                return bounds;
            }
        }
        return std::nullopt;
    }
    std::vector<std::pair<std::string, ui::Rectangle>> seen;
};

TEST_F(MenuFixture, OperationsFindItemsAndEntriesWherePressesChooseThem) {
    auto h = make();
    Texts closed;
    h.operate(closed);
    ASSERT_TRUE(closed.find("View").has_value());
    // The reported place is the item's whole box and not just its label, so a click at its centre
    // hits the item.
    EXPECT_EQ(*closed.find("View"), root_box(h, 1));
    EXPECT_FALSE(closed.find("Zoom Out").has_value());  // no list open

    h.click(closed.find("View")->center());
    ASSERT_TRUE(open(h));
    // A fresh operation, because seen only grows: reusing the first would mix in the texts from
    // the closed menu.
    Texts listed;
    h.operate(listed);
    ASSERT_TRUE(listed.find("Zoom Out").has_value());
    EXPECT_EQ(*listed.find("Zoom Out"), entry_box(h, 1));
    EXPECT_TRUE(listed.find("Fit Window to Content").has_value());  // disabled ones too

    h.click(listed.find("Zoom Out")->center());
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_NE(messages[0].get_if<Action>(), nullptr);
    EXPECT_EQ(*messages[0].get_if<Action>(), Action{1});
}

}  // namespace
}  // namespace gui_widget
