/*
 * Checks the button that opens a floating panel: the placement arithmetic and styles as plain
 * functions, then the widget's behaviour in a test harness. The fixture puts the button above a
 * large one that publishes when pressed, so clicks that fall through the panel can be seen. Its
 * panel holds two entries that publish and a heading that does not. Tests set the fixture's
 * fields, click at points worked out from the laid out button, and read the widget's state, the
 * taken messages or the recorded drawing. A field changed after make() takes effect at the next
 * rebuild.
 */
#include <gtest/gtest.h>

#include <gui_widget/overlay_button.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

// The equality operator allows whole vectors of taken picks to be compared, so an extra or missing
// message fails the test.
struct Pick {
    int entry = 0;
    friend bool operator==(Pick, Pick) = default;
};
struct BelowPressed {};

TEST(OverlayPanelPosition, SidesAndAlignments) {
    const ui::Size area{800.0f, 600.0f};
    const ui::Rectangle button{200.0f, 100.0f, 60.0f, 30.0f};
    const ui::Size panel{100.0f, 80.0f};
    using S = OverlaySide;
    using A = OverlayAlign;
    // The button's centre is at x = 200 + 30 = 230, and half the panel's 100 is taken off, giving
    // 180.
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Below, A::Centre, button, panel, 4.0f, area).x,
                    180.0f);
    // End lines up the right edges: 260 - 100 = 160.
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Below, A::End, button, panel, 4.0f, area).x, 160.0f);
    // Below starts at the button's bottom plus the gap: 130 + 4 = 134.
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Below, A::Start, button, panel, 4.0f, area).y,
                    134.0f);
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Above, A::Start, button, panel, 4.0f, area).y,
                    100.0f - 80.0f - 4.0f);
    const ui::Rectangle at_left{10.0f, 100.0f, 60.0f, 30.0f};
    // Aligning the right edges would give 70 - 100 = -30, so the position is held at 0.
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Below, A::End, at_left, panel, 4.0f, area).x, 0.0f);
    const ui::Rectangle near_edge{250.0f, 100.0f, 30.0f, 30.0f};
    // Starting at the button's x = 250, a panel 120 wide would run past the area's 300, so it is
    // moved back to 300 - 120 = 180.
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Below, A::Start, near_edge, {120.0f, 80.0f}, 4.0f,
                                           {300.0f, 600.0f})
                        .x,
                    180.0f);
    // To the side, the gap applies to x and the alignment to y: x = 260 + 8 = 268, and y = 115 -
    // 40 = 75. End below lines up the bottoms, 130 - 80 = 50.
    EXPECT_EQ(overlay_panel_position(S::Right, A::Centre, button, panel, 8.0f, area),
              (ui::Point{268.0f, 75.0f}));
    EXPECT_FLOAT_EQ(overlay_panel_position(S::Right, A::End, button, panel, 8.0f, area).y, 50.0f);
    // A panel wider than the area starts at 0.
    EXPECT_FLOAT_EQ(
        overlay_panel_position(S::Below, A::Start, button, {900.0f, 10.0f}, 0.0f, area).x, 0.0f);
}

TEST(OverlayButtonStyles, ChipAndPanel) {
    const ui::Theme theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    const auto idle = chip_style(theme, OverlayButtonStatus::Idle);
    EXPECT_FALSE(idle.background.has_value());
    EXPECT_FLOAT_EQ(idle.text_color.a, p.background.base.text.a * 0.9f);
    const auto hovered = chip_style(theme, OverlayButtonStatus::Hovered);
    const auto open = chip_style(theme, OverlayButtonStatus::Open);
    ASSERT_TRUE(hovered.background.has_value());
    EXPECT_EQ(*hovered.background, ui::Background{p.background.weak.color});
    // Open and hovered share a background, so the button stays highlighted while its panel is open
    // and the pointer is elsewhere.
    EXPECT_EQ(*open.background, *hovered.background);
    EXPECT_EQ(idle.border.radius, ui::Radius::all(4.0f));
    const auto panel = overlay_panel_style(theme);
    EXPECT_EQ(panel.border.width, 1.0f);
    EXPECT_EQ(panel.border.radius, ui::Radius::all(5.0f));
    // The drawing test further down finds the panel by this blur radius, so the two values must
    // change together.
    EXPECT_FLOAT_EQ(panel.shadow.blur_radius, 16.0f);
    EXPECT_EQ(panel.shadow.color, ui::Color::black);
}

// The builder in make() reads these fields through this each time it runs, so a test can change
// one and call rebuild() to pass the new value to a widget that keeps its state.
struct ButtonFixture : ::testing::Test {
    bool close_on_select = false;
    bool chevron = true;
    std::uint64_t reset_key = 0;
    std::string label = "Select Device...";
    std::vector<std::string> alternatives;
    OverlaySide side = OverlaySide::Below;

    ui::testing::Harness make() {
        return ui::testing::Harness({800.0f, 600.0f}, [this] {
            auto panel =
                ui::widget::Container(
                    ui::widget::column(ui::widget::elements(
                        ui::widget::Button(ui::widget::text("first"))
                            .on_press(Pick{1})
                            .width(ui::Length::fill()),
                        ui::widget::Button(ui::widget::text("second"))
                            .on_press(Pick{2})
                            .width(ui::Length::fill()),
                        ui::widget::Container(ui::widget::text("a heading")).padding(5.0f))))
                    .width(ui::Length::fixed(150.0f))
                    .style(overlay_panel_style);
            auto button = OverlayButton(label, std::move(panel))
                              .id(ui::widget::Id("device-selector-button"))
                              .alternative_labels(alternatives)
                              .padding(ui::Padding{5.0f, 10.0f, 5.0f, 10.0f})
                              .gap(4.0f)
                              .chevron(chevron)
                              .side(side)
                              .close_on_select(close_on_select)
                              .reset_key(reset_key);
            return ui::widget::column(ui::widget::elements(
                ui::widget::Container(std::move(button)).padding(ui::Padding{20.0f, 0, 0, 20.0f}),
                ui::widget::Button(ui::widget::text("beneath"))
                    .on_press(BelowPressed{})
                    .width(ui::Length::fill())
                    .height(ui::Length::fixed(400.0f))));
        });
    }
    static ui::Tree& node(ui::testing::Harness& h) {
        // Goes through the column's first child, the padded container, to the overlay button
        // within it. The path has to follow the nesting in make().
        return h.ui().tree().children.at(0).children.at(0);
    }
    static OverlayButtonState& state(ui::testing::Harness& h) {
        return node(h).state.downcast<OverlayButtonState>();
    }
    // The overlay button's layout has an outer node with the visible button as its first child.
    // The two 20s cancel out, so the result is the inner box moved by the outer node's position,
    // which already includes the container's padding. This is a window position because the
    // container stands at the column's origin.
    static ui::Rectangle button_box(ui::testing::Harness& h) {
        const auto& outer = h.ui().root_layout().children()[0].children()[0];
        const auto& b = outer.children()[0];
        return b.bounds() + ui::Vector{20.0f + outer.bounds().x, 20.0f + outer.bounds().y} -
               ui::Vector{20.0f, 20.0f};
    }
    // The panel's first entry: below the button by the gap.
    static ui::Point entry(ui::testing::Harness& h, int i) {
        const auto b = button_box(h);
        return {b.x + 40.0f, b.bottom() + 4.0f + 10.0f + 30.0f * static_cast<float>(i - 1)};
    }
};

TEST_F(ButtonFixture, ClickOpensClickClosesOutsideClickFallsThrough) {
    auto h = make();
    const auto b = button_box(h);
    ASSERT_GT(b.width, 0.0f);
    h.click(b.center());
    EXPECT_TRUE(state(h).open);
    h.click(b.center());  // the button itself closes it
    EXPECT_FALSE(state(h).open);
    h.click(b.center());
    ASSERT_TRUE(state(h).open);
    // Right of the panel and on the button beneath. The same click both closes the panel and
    // presses that button.
    h.click({600.0f, 300.0f});
    EXPECT_FALSE(state(h).open);
    EXPECT_EQ(test::take<BelowPressed>(h).size(), 1u);
}

TEST_F(ButtonFixture, PanelEntriesPublishAndKeepItOpen) {
    auto h = make();
    h.click(button_box(h).center());
    h.click(entry(h, 1));
    EXPECT_EQ(test::take<Pick>(h), std::vector<Pick>{Pick{1}});
    // With close_on_select left off, a choice is published and the panel stays open for the next
    // one.
    EXPECT_TRUE(state(h).open);
    h.click(entry(h, 2));
    EXPECT_EQ(test::take<Pick>(h), std::vector<Pick>{Pick{2}});
    EXPECT_TRUE(state(h).open);
}

TEST_F(ButtonFixture, CloseOnSelectClosesOnlyForEntriesThatPublish) {
    close_on_select = true;
    auto h = make();
    h.click(button_box(h).center());
    h.click(entry(h, 3));  // the heading publishes nothing
    // The option reacts to a published message and not to the click itself, so the heading leaves
    // the panel open.
    EXPECT_TRUE(state(h).open);
    h.click(entry(h, 2));
    EXPECT_EQ(test::take<Pick>(h), std::vector<Pick>{Pick{2}});
    EXPECT_FALSE(state(h).open);
    EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(ButtonFixture, PressAndReleaseOnDifferentSidesKeepItOpen) {
    auto h = make();
    h.click(button_box(h).center());
    // Press inside, release outside.
    h.press(entry(h, 3));
    EXPECT_TRUE(state(h).press_in_panel);
    h.release({600.0f, 300.0f});
    EXPECT_TRUE(state(h).open);
    EXPECT_FALSE(state(h).press_in_panel);
    // Press outside, release inside: the popup takes the release.
    h.press({600.0f, 300.0f});
    // The comma operator sends the release first and reads open afterwards. The panel is still
    // open, so a press outside does not close it by itself: the release has to come outside as
    // well.
    EXPECT_EQ((h.release(entry(h, 3)), state(h).open), true);
    // An ordinary click outside closes.
    h.click({600.0f, 300.0f});
    EXPECT_FALSE(state(h).open);
}

TEST_F(ButtonFixture, EscapeBetweenPressAndReleaseLeavesItClosed) {
    auto h = make();
    h.click(button_box(h).center());
    h.press(entry(h, 3));
    // Closes the panel while the press is still held, so press_in_panel stays set until the
    // release arrives.
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Captured);
    EXPECT_FALSE(state(h).open);
    // The release lands on the button, but the press did not start there, so it must not count as
    // a click that opens the panel again.
    h.release(button_box(h).center());  // only clears the flag
    EXPECT_FALSE(state(h).open);
    EXPECT_FALSE(state(h).press_in_panel);
}

TEST_F(ButtonFixture, EscapeAndFocusLoss) {
    auto h = make();
    // Escape is captured only while there is a panel to close; with the panel closed it is left
    // for others.
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Ignored);
    h.click(button_box(h).center());
    EXPECT_EQ(h.send(test::key_press(ui::keyboard::Named::Escape)), ui::Status::Captured);
    EXPECT_FALSE(state(h).open);
    h.click(button_box(h).center());
    // The panel closes, yet the event is reported as Ignored, unlike Escape above, so losing focus
    // is not consumed here.
    EXPECT_EQ(h.send(test::window_event(ui::window::Unfocused{})), ui::Status::Ignored);
    EXPECT_FALSE(state(h).open);
}

TEST_F(ButtonFixture, ANewResetKeyClosesThePanel) {
    auto h = make();
    h.click(button_box(h).center());
    h.move_cursor(entry(h, 1));
    h.rebuild();  // an unchanged key leaves it open
    EXPECT_TRUE(state(h).open);
    // The state remembers the last key, and a different one in a rebuild closes the panel. The new
    // key is stored, so later rebuilds with 7 count as unchanged.
    reset_key = 7;
    h.rebuild();
    EXPECT_FALSE(state(h).open);
    EXPECT_EQ(state(h).reset_key, 7u);
}

TEST_F(ButtonFixture, AlternativesKeepTheWidth) {
    alternatives = {"Ostrel (not responding)", "Demo Pellow"};
    label = "Demo Pellow";
    auto h = make();
    // The width is that of the widest among the label and the alternatives, so it stays the same
    // whichever of them is shown.
    const float w1 = button_box(h).width;
    label = "Ostrel (not responding)";
    h.rebuild();
    EXPECT_FLOAT_EQ(button_box(h).width, w1);
    alternatives.clear();
    label = "Demo Pellow";
    h.rebuild();
    // Without alternatives the shorter label alone sets the width.
    EXPECT_LT(button_box(h).width, w1);
}

TEST_F(ButtonFixture, ChevronFollowsTheOpenState) {
    auto h = make();
    test::RecordingRenderer r;
    test::draw_into(h, r);
    // Returns the first chevron among the recorded texts, or an empty string if neither is drawn,
    // which fails both comparisons. The recorder is used for two draws, so the second check relies
    // on draw_into dropping the texts of the first.
    const auto glyph = [&] {
        for (const auto& t : r.texts) {
            if (t.content == "\uF106" || t.content == "\uF107") {
                return t.content;
            }
        }
        return std::string{};
    };
    EXPECT_EQ(glyph(), "\uF107");
    h.click(button_box(h).center());
    test::draw_into(h, r);
    EXPECT_EQ(glyph(), "\uF106");
}

TEST_F(ButtonFixture, PanelOpensOnItsSide) {
    side = OverlaySide::Right;
    auto h = make();
    const auto b = button_box(h);
    h.click(b.center());
    test::RecordingRenderer r;
    test::draw_into(h, r);
    // Finds the panel by the shadow blur that overlay_panel_style sets.
    const auto panel = std::find_if(r.quads.begin(), r.quads.end(), [](const auto& q) {
        return q.quad.shadow.blur_radius == 16.0f;
    });
    ASSERT_NE(panel, r.quads.end());
    EXPECT_FLOAT_EQ(panel->quad.bounds.x, b.right() + 4.0f);
    // The tops line up because the fixture sets no alignment, leaving the default one.
    EXPECT_FLOAT_EQ(panel->quad.bounds.y, b.y);
    EXPECT_FLOAT_EQ(panel->quad.bounds.width, 150.0f);
}

TEST_F(ButtonFixture, StatusChangesAskForARedraw) {
    auto h = make();
    const auto b = button_box(h);
    h.move_cursor({600.0f, 300.0f});
    // The widget compares its status with the one recorded at the last redraw, so a redraw has to
    // come first to give it something to differ from.
    h.redraw(ui::Clock::now());  // records Idle
    h.clear_redraw_request();
    h.move_cursor(b.center());
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::next_frame());
    h.redraw(ui::Clock::now());  // records Hovered
    // Clears any earlier request, so the next check sees just what the following move causes.
    h.clear_redraw_request();
    h.move_cursor({b.center().x + 1.0f, b.center().y});
    // The pointer moved but is still on the button, so the status is unchanged and no frame is
    // asked for.
    EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait());
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Pointer);
}

TEST(OverlayButtonLayout, PaddingShrinksToTheRoomLeft) {
    auto h = ui::testing::Harness({400.0f, 300.0f}, [] {
        return OverlayButton("",
                             ui::widget::Space(ui::Length::fixed(1.0f), ui::Length::fixed(1.0f)))
            .padding(ui::Padding::all(15.0f))
            .width(ui::Length::fixed(20.0f))
            .height(ui::Length::fixed(100.0f));
    });
    const auto& button = h.ui().root_layout().children()[0];
    const auto& row = button.children()[0];
    EXPECT_FLOAT_EQ(row.bounds().x, 15.0f);
    // The padding asks for 15 + 15 = 30 in a width of 20. The left side gets its full 15 and the
    // right side the remaining 5, so the button keeps its fixed width and nothing turns negative.
    EXPECT_FLOAT_EQ(button.size().width, 20.0f);  // left 15, right 5
}

}  // namespace
}  // namespace gui_widget
