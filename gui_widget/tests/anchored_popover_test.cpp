/*
 * Checks a popover that floats beside an anchor widget found by its id. The fixture builds a
 * scrollable list holding the anchor, with a wide button beneath it, and the view reads the
 * fixture's fields, so a test changes a field and then calls rebuild. Where the popup stands is
 * learned by recording a draw and looking for its colour. Who received a press or key is learned
 * from the published messages and from whether the event was captured.
 */
#include <gtest/gtest.h>

#include <gui_widget/anchored_popover.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

struct Dismissed {};
struct AnchorPressed {};
struct BelowPressed {};

// A popup body that eats every key, like a focused editor.
class KeyEater final : public ui::Widget {
  public:
    KeyEater() = default;
    KeyEater(KeyEater&&) = default;
    // The same 120 by 60 as the plain body, so the popup keeps its place whichever body a test
    // picks.
    [[nodiscard]] ui::Sizing size() const override {
        return {ui::Length::fixed(120.0f), ui::Length::fixed(60.0f)};
    }
    ui::layout::Node layout(ui::Tree&, const ui::Renderer&, const ui::Limits& limits) override {
        return ui::layout::atomic(limits, ui::Length::fixed(120.0f), ui::Length::fixed(60.0f));
    }
    void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout,
              ui::Cursor, const ui::Rectangle&) const override {}
    void update(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, const ui::Renderer&,
                ui::Shell& shell, const ui::Rectangle&) override {
        // Capturing without publishing anything lets a test see that the popover left the key
        // alone.
        if (ui::event_as<ui::keyboard::KeyPressed>(event) != nullptr) {
            shell.capture_event();
        }
    }
};

// popup() recognises the popover by this exact colour, so nothing else in the view may be filled
// with it.
const ui::Color popup_colour = ui::Color::rgb(0.0f, 0.0f, 1.0f);

ui::widget::ContainerStyle popup_style(const ui::Theme&) {
    ui::widget::ContainerStyle s;
    s.background = ui::Background{popup_colour};
    return s;
}

// The harness's view captures this fixture by pointer, so a harness must not outlive the test that
// made it.
struct PopoverFixture : ::testing::Test {
    bool open = true;
    bool eats_keys = false;
    bool captures_scroll = false;
    // The id the popover searches for. The button's own id is fixed in make, so another value here
    // means that no anchor is found.
    std::string anchor = "output-notes-1";
    float scroll_to = 0.0f;

    ui::testing::Harness make() {
        return ui::testing::Harness({800.0f, 600.0f}, [this] {
            auto anchor_button = ui::widget::Container(ui::widget::Button(ui::widget::text("Notes"))
                                                           .on_press(AnchorPressed{})
                                                           .width(ui::Length::fixed(60.0f))
                                                           .height(ui::Length::fixed(30.0f)))
                                     .id(ui::widget::Id("output-notes-1"));
            // The 150 spacer puts the anchor at y 150. The rows add up to 150 + 30 + 400 = 580 in
            // a list 300 high, which leaves 280 to scroll.
            auto list = ui::widget::Scrollable(
                            ui::widget::column(ui::widget::elements(
                                ui::widget::Space(ui::Length::fill(), ui::Length::fixed(150.0f)),
                                std::move(anchor_button),
                                ui::widget::Space(ui::Length::fill(), ui::Length::fixed(400.0f)))))
                            .id(ui::widget::Id("strips"))
                            .height(ui::Length::fixed(300.0f));
            // The list ends at y 300, so the button beneath covers 300 to 500, and a click at
            // (300, 400) hits it well away from the popup.
            auto content = ui::widget::column(ui::widget::elements(
                std::move(list), ui::widget::Button(ui::widget::text("beneath"))
                                     .on_press(BelowPressed{})
                                     .width(ui::Length::fill())
                                     .height(ui::Length::fixed(200.0f))));
            ui::Element body = eats_keys ? ui::Element(KeyEater())
                                         : ui::Element(ui::widget::Space(ui::Length::fixed(120.0f),
                                                                         ui::Length::fixed(60.0f)));
            auto popup = ui::widget::Container(std::move(body))
                             .id(ui::widget::Id("output-notes-popover"))
                             .style(popup_style);
            return AnchoredPopover(ui::widget::Id(anchor), std::move(content))
                .popup(std::move(popup), captures_scroll)
                .open(open)
                .on_dismiss(Dismissed{})
                .gap(4.0f)
                .placement(PopoverPlacement::Auto)
                .snap_within_viewport(true);
        });
    }
    // Draws the whole view and returns the bounds of the first quad in the popup's colour, or
    // nothing when no popup was drawn.
    static std::optional<ui::Rectangle> popup(ui::testing::Harness& h) {
        test::RecordingRenderer r;
        test::draw_into(h, r);
        for (const auto& q : r.quads) {
            if (const auto* c = test::color_of(q.background); c != nullptr && *c == popup_colour) {
                return q.quad.bounds;
            }
        }
        return std::nullopt;
    }
    // Holds only while the list is not scrolled.
    const ui::Rectangle anchor_box{0.0f, 150.0f, 60.0f, 30.0f};
};

// The y of 184 is the anchor's bottom edge, 150 + 30, plus the gap of 4. The popup ends at 244,
// well inside the height of 600.
TEST_F(PopoverFixture, AnchorsToTheWidgetFoundById) {
    auto h = make();
    // Fits below: centred under the anchor, the gap between.
    EXPECT_EQ(popup(h), (ui::Rectangle{0.0f, 184.0f, 120.0f, 60.0f}));  // x snapped from -30
}

TEST_F(PopoverFixture, NoAnchorOrClosedShowsTheContentAlone) {
    // No widget carries this id, so the popup stays away even though open is still true.
    anchor = "output-notes-7";
    auto h = make();
    EXPECT_FALSE(popup(h));
    anchor = "output-notes-1";
    open = false;
    h.rebuild();
    EXPECT_FALSE(popup(h));
    h.click({300.0f, 400.0f});
    EXPECT_EQ(test::take<BelowPressed>(h).size(), 1u);  // nothing dismisses either
}

TEST_F(PopoverFixture, FollowsTheScrolledAnchor) {
    auto h = make();
    // The operation scrolls the list without a rebuild, so the popup has to find the anchor's new
    // place by itself: 150 - 100 = 50, which puts the popup at 84.
    auto op = ui::operation::scroll_to(ui::widget::Id("strips"), {0.0f, 100.0f});
    h.operate(*op);
    const auto p = popup(h);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->y, 50.0f + 30.0f + 4.0f);
}

// Both halves report Captured, so only the message tells whether the popover or its body took the
// key.
TEST_F(PopoverFixture, EscapeDismissesUnlessThePopupTakesIt) {
    auto h = make();
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Captured);
    EXPECT_EQ(test::take<Dismissed>(h).size(), 1u);

    eats_keys = true;
    h.rebuild();
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Captured);
    EXPECT_TRUE(h.take_messages().empty());
}

// A press outside is seen by the popover and still goes on to the widget under it. The order
// matters: the dismissal is published before the button's own message.
TEST_F(PopoverFixture, PressOutsideDismissesOnceAndReachesBeneath) {
    auto h = make();
    h.click({300.0f, 400.0f});
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].holds<Dismissed>());
    EXPECT_TRUE(messages[1].holds<BelowPressed>());
}

TEST_F(PopoverFixture, PressOnTheAnchorIsTheAnchorsOwn) {
    auto h = make();
    // The centre is (30, 165). The popover must not swallow this press, or the anchor's button
    // would publish nothing.
    h.click(anchor_box.center());
    EXPECT_EQ(test::take<AnchorPressed>(h).size(), 1u);
}

TEST_F(PopoverFixture, PressInsideThePopupIsConsumed) {
    auto h = make();
    // The point lies in the popup, which covers y 184 to 244, and also over the list, which
    // reaches down to 300. Captured therefore shows that the popup stops the press before the list
    // can have it.
    h.move_cursor({60.0f, 210.0f});
    EXPECT_EQ(h.send(test::pressed(ui::mouse::Button::right())), ui::Status::Captured);
    EXPECT_EQ(h.send(test::pressed()), ui::Status::Captured);
    EXPECT_TRUE(h.take_messages().empty());
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Idle);
}

TEST_F(PopoverFixture, WheelOverThePopupScrollsBeneathUnlessCaptured) {
    auto h = make();
    // The popup and the list both lie under this point.
    h.move_cursor({60.0f, 210.0f});
    const ui::Event wheel{
        ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::pixels(0.0f, -20.0f)}}};
    const auto before = popup(h);
    h.send(wheel);
    EXPECT_NE(popup(h), before);  // the list beneath scrolled, the popup followed its anchor

    captures_scroll = true;
    h.rebuild();
    // Measured again because the first wheel has moved the popup. After 20 pixels it covers y 164
    // to 224 and is still under the cursor, and the list has room to scroll further, so an
    // uncaptured wheel would show up as a new position.
    const auto held = popup(h);
    EXPECT_EQ(h.send(wheel), ui::Status::Captured);
    EXPECT_EQ(popup(h), held);
}

}  // namespace
}  // namespace gui_widget
