/*
 * Checks the slider, checkbox, toggler and progress bar through a Harness: cursor input goes in,
 * and the published messages, the drawn pixels or the values worked out are compared. The views
 * are built with constant values, so no message feeds back into what a control shows; a rebuild
 * hands it the same starting value again. Positions follow from the layout, with half a handle's
 * width left out at each end of a slider.
 */
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/progress_bar.hpp>
#include <ui/widget/slider.hpp>
#include <ui/widget/toggle.hpp>

#include "widget_support.hpp"

namespace ui::widget {
namespace {

using test::take;
using ui::testing::Harness;

struct Changed {
    int value = 0;
};
struct Released {};

TEST(Slider, PressDragAndReleaseOnIntegerRange) {
    // 114 wide with a 14 wide handle: 100 pixels of travel for 0..10.
    Harness h({114, 16}, [] {
        return slider(0, 10, 3, [](int v) { return Changed{v}; }).on_release(Released{});
    });
    // The handle's centre starts at 7, half its width, so 52 of the 100 pixels give 5.2 of 10.
    h.press({7 + 52, 8});        // 5.2 → 5
    h.rebuild();                 // the drag lives in the tree, not in the record
    h.move_cursor({7 + 58, 8});  // 5.8 → 6
    h.move_cursor({7 + 61, 8});  // still 6: nothing new
    h.move_cursor({500, 8});     // clamped to 10
    h.release({500, 8});
    auto msgs = h.take_messages();
    // Three changes and the release; the move that stays at 6 adds none.
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].get_if<Changed>()->value, 5);
    EXPECT_EQ(msgs[1].get_if<Changed>()->value, 6);
    EXPECT_EQ(msgs[2].get_if<Changed>()->value, 10);
    EXPECT_TRUE(msgs[3].holds<Released>());
    // A move without a press changes nothing.
    h.move_cursor({20, 8});
    EXPECT_TRUE(h.take_messages().empty());
}

TEST(Slider, FloatRangeWithStep) {
    const Slider s(-1.0, 1.0, 0.0, [](double v) { return Message::make(v); });
    Slider stepped = Slider(-1.0, 1.0, 0.0, [](double v) { return Message::make(v); }).step(0.25);
    const Rectangle b{0, 0, 114, 16};
    // 60 of 100 pixels on a range of 2 from -1 give 0.2, and the nearest step, -1 + 5 * 0.25, is
    // 0.25.
    EXPECT_DOUBLE_EQ(std::move(stepped).value_at(7 + 60, b), 0.25);  // 0.2 → 0.25
    // Left of the handle's first centre at 7 the value is clamped to the minimum.
    EXPECT_DOUBLE_EQ(s.value_at(0, b), -1.0);
}

TEST(Slider, DrawsEachStatus) {
    Harness h({80, 20}, [] {
        return container(slider(0.0f, 1.0f, 0.25f, [](float v) { return v; })).padding(2);
    });
    test::expect_reference(h.render(), "slider_active");
    h.move_cursor({40, 10});
    test::expect_reference(h.render(), "slider_hovered");
    // The press publishes a value nobody needs here, so it is taken and dropped before drawing.
    h.press({40, 10});
    (void)h.take_messages();
    test::expect_reference(h.render(), "slider_dragged");
}

struct Toggled {
    bool on = false;
};

TEST(Checkbox, PressTogglesAndDisabledDoesNot) {
    Harness h({200, 40}, [] {
        return column(elements(
            checkbox("Enabled", false).on_toggle([](bool b) { return Message::make(Toggled{b}); }),
            checkbox("Locked", true)));
    });
    const Rectangle first = Layout(h.ui().root_layout()).child(0).bounds();
    // The row is as high as the larger of the 16 box and the text line of 19.5.
    EXPECT_EQ(first.height, std::max(16.0f, 15.0f * 1.3f));
    h.click({first.right() - 2, first.center().y});  // on the label counts
    auto got = take<Toggled>(h);
    ASSERT_EQ(got.size(), 1u);
    // The message carries the new state, the opposite of the false given to the view.
    EXPECT_TRUE(got[0].on);
    const Rectangle second = Layout(h.ui().root_layout()).child(1).bounds();
    h.click({second.x + 4, second.center().y});
    EXPECT_TRUE(h.take_messages().empty());
    // The cursor is still over the locked box.
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::NotAllowed);
}

TEST(Toggle, DrawsCheckboxesAndTogglers) {
    const auto on = [](bool b) { return Message::make(Toggled{b}); };
    Harness h({120, 112}, [&] {
        return column(elements(checkbox("Off", false).on_toggle(on),
                               checkbox("On", true).on_toggle(on), checkbox("Disabled", true),
                               toggler("Off", false).on_toggle(on),
                               toggler("On", true).on_toggle(on)))
            .spacing(2)
            .padding(2);
    });
    test::expect_reference(h.render(), "toggles");
    // Child 3 is the toggler that is off, after the three checkboxes.
    const Rectangle t = Layout(h.ui().root_layout()).child(3).bounds();
    h.click({t.x + 5, t.center().y});
    EXPECT_TRUE(take<Toggled>(h).at(0).on);
}

TEST(ProgressBar, FractionAndDrawing) {
    EXPECT_FLOAT_EQ(progress_bar(0, 200, 50).fraction(), 0.25f);
    // A value above the range is cut to a full bar.
    EXPECT_FLOAT_EQ(progress_bar(0, 1, 3).fraction(), 1.0f);
    // An empty range gives 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(progress_bar(1, 1, 1).fraction(), 0.0f);
    Harness h({100, 10}, [] { return progress_bar(0, 100, 30).height(Length::fixed(10)); });
    const auto px = h.render();
    const auto bar = Theme::light().extended_palette().primary.base.color.to_rgba8();
    const auto rest = Theme::light().extended_palette().background.strong.color.to_rgba8();
    // The blue byte in row 5, the middle of the bar. At 30 of 100 the fill ends at x = 30, so 15
    // is inside and 60 beyond.
    const auto at = [&](std::uint32_t x) { return px.rgba[(5 * px.width + x) * 4 + 2]; };
    EXPECT_EQ(at(15), bar[2]);
    EXPECT_EQ(at(60), rest[2]);
}

}  // namespace
}  // namespace ui::widget
