/*
 * Drives a group of joined buttons through a test harness and checks its layout, hover, presses
 * and fills. A fixture holds the options and the harness whose view is built from them, so
 * changing an option or the direction takes effect after a rebuild. Choices come back as messages
 * carrying the option's index, while hover and press are read straight from the widget's state in
 * the tree.
 */
#include <gtest/gtest.h>

#include <gui_widget/button_group.hpp>
#include <ui/widget/container.hpp>

#include "tests/support.hpp"

namespace gui_widget {
namespace {

using namespace gui_widget::test;

struct Chose {
    int option;
};

struct Group {
    std::vector<bool> active{false, true, false};
    bool horizontal = true;
    ui::Length width = ui::Length::fill();
    // Declared last because its view reads the members above, which have to be initialised first.
    // The view keeps a pointer to this object, so a Group must not be copied or moved. The width
    // of 302 leaves 100 for each of three segments after one unit of frame on both sides.
    ui::testing::Harness h{{302, 100}, [this] { return view(); }};

    ui::Element view() {
        std::vector<ButtonGroupOption> options;
        for (std::size_t i = 0; i < active.size(); ++i) {
            options.push_back(ButtonGroupOption::make(Chose{static_cast<int>(i)},
                                                      "Option " + std::to_string(i), active[i]));
        }
        return ButtonGroup(std::move(options), horizontal).width(width);
    }
    // The group is the root of the view, so its state sits in the root node of the tree.
    ButtonGroupState& state() { return h.ui().tree().state.downcast<ButtonGroupState>(); }
    ui::Layout layout() { return ui::Layout(h.ui().root_layout()); }
    ui::Point segment(std::size_t i) { return layout().child(i).bounds().center(); }
    // Hands over the choices made since the last call, in order, and a second call right after
    // finds none.
    std::vector<int> chosen() {
        std::vector<int> out;
        for (const auto& c : take<Chose>(h)) {
            out.push_back(c.option);
        }
        return out;
    }
};

// Carries no position, so it acts wherever the cursor was last moved.
ui::Event left_press() {
    return ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}};
}
ui::Event left_release() {
    return ui::Event{ui::mouse::Event{ui::mouse::ButtonReleased{}}};
}

TEST(ButtonGroup, RowOfThreeFillsItsWidth) {
    Group g;
    const auto l = g.layout();
    EXPECT_FLOAT_EQ(l.bounds().width, 302.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto b = l.child(i).bounds();
        EXPECT_FLOAT_EQ(b.x, 1.0f + 100.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(b.y, 1.0f);
        EXPECT_FLOAT_EQ(b.width, 100.0f);
    }
    const float label = g.state().label_paragraphs[0].paragraph().min_height();
    EXPECT_FLOAT_EQ(l.bounds().height, label + 10.0f + 2.0f);
    // The shared edge hovers the first segment; the frame's last unit the last.
    g.h.move_cursor({101.0f, 10.0f});
    EXPECT_EQ(g.state().hovered, 0u);
    // The last segment ends at 301, so 301.5 lies on the frame and still counts for it, while 302
    // is already outside.
    g.h.move_cursor({301.5f, 10.0f});
    EXPECT_EQ(g.state().hovered, 2u);
    EXPECT_EQ(g.h.mouse_interaction(), ui::mouse::Interaction::Pointer);
    g.h.move_cursor({302.0f, 10.0f});
    EXPECT_EQ(g.state().hovered, std::nullopt);
}

// Found by their labels as buttons are: each label over its own segment.
TEST(ButtonGroup, OperationsReadEachSegmentsLabel) {
    for (const bool horizontal : {true, false}) {
        Group g;
        g.horizontal = horizontal;
        // The harness was built with the row layout, so a change of direction needs a rebuild to
        // show.
        g.h.rebuild();
        const auto seen = texts_of(g.h);
        ASSERT_EQ(seen.all_texts(), (std::vector<std::string>{"Option 0", "Option 1", "Option 2"}));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(seen.texts[i].bounds, g.layout().child(i).bounds()) << i;
        }
    }
}

TEST(ButtonGroup, ColumnIsAsWideAsTheWidestLabelWhenShrinking) {
    Group g;
    g.horizontal = false;
    g.width = ui::Length::shrink();
    g.h.rebuild();
    float widest = 0.0f;
    // The expected width is taken from the group's own measured labels, so the test does not
    // depend on a font's exact sizes.
    for (const auto& p : g.state().label_paragraphs) {
        widest = std::max(widest, p.paragraph().min_width());
    }
    const auto l = g.layout();
    EXPECT_FLOAT_EQ(l.child(0).bounds().width, widest);
    EXPECT_FLOAT_EQ(l.child(1).bounds().y, 1.0f + l.child(0).bounds().height);
    // The extra 2 is the frame's unit on each side, the same one that shifts the second segment's
    // top.
    EXPECT_FLOAT_EQ(l.bounds().width, widest + 2.0f);
}

TEST(ButtonGroup, PressAndReleaseOnOneSegmentPublishes) {
    Group g;
    g.h.click(g.segment(1));  // an active option publishes again
    g.h.click(g.segment(0));
    EXPECT_EQ(g.chosen(), (std::vector<int>{1, 0}));

    // Press on one segment, release on another: nothing, the release captured.
    g.h.press(g.segment(0));
    g.h.move_cursor(g.segment(1));
    // Forgets earlier requests, so the one checked next can only come from the release.
    g.h.clear_redraw_request();
    EXPECT_EQ(g.h.send(left_release()), ui::Status::Captured);
    EXPECT_EQ(g.h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_TRUE(g.chosen().empty());
    EXPECT_EQ(g.state().pressed, std::nullopt);

    // Inside then outside: nothing, captured. Outside then inside: nothing, not captured.
    g.h.press(g.segment(2));
    g.h.move_cursor({10.0f, 90.0f});
    EXPECT_EQ(g.h.send(left_release()), ui::Status::Captured);
    g.h.move_cursor({10.0f, 90.0f});
    // This press lands outside the group and is not taken. The release inside it therefore has no
    // press to complete and is ignored as well.
    EXPECT_EQ(g.h.send(left_press()), ui::Status::Ignored);
    g.h.move_cursor(g.segment(2));
    EXPECT_EQ(g.h.send(left_release()), ui::Status::Ignored);
    EXPECT_TRUE(g.chosen().empty());

    // Other buttons only move the hover.
    g.h.press(g.segment(0), ui::mouse::Button::right());
    g.h.release(g.segment(0), ui::mouse::Button::right());
    EXPECT_TRUE(g.chosen().empty());
    EXPECT_EQ(g.state().hovered, 0u);

    // A press survives a rebuild.
    g.h.press(g.segment(2));
    // The pressed segment is remembered in the tree's state and not in the widget, so it outlives
    // the new widget and the changed flags.
    g.active = {true, true, false};
    g.h.rebuild();
    g.h.release(g.segment(2));
    EXPECT_EQ(g.chosen(), (std::vector<int>{2}));
}

TEST(ButtonGroup, FillsAFixedWidthContainer) {
    ui::testing::Harness h({400, 100}, [] {
        std::vector<ButtonGroupOption> options;
        options.push_back(ButtonGroupOption::make(Chose{0}, "L", true));
        options.push_back(ButtonGroupOption::make(Chose{1}, "R", true));
        return ui::widget::Container(ButtonGroup(std::move(options), true))
            .width(ui::Length::fixed(159.0f))
            .style(ui::widget::container_style::transparent);
    });
    const ui::Layout group = ui::Layout(h.ui().root_layout()).child(0);
    EXPECT_FLOAT_EQ(group.bounds().width, 159.0f);
    // The frame takes 2 of the 159, and two segments share the other 157, so each gets 78.5
    // without rounding.
    EXPECT_FLOAT_EQ(group.child(0).bounds().width, 78.5f);
    EXPECT_FLOAT_EQ(group.child(1).bounds().x, 1.0f + 78.5f);
    h.click(group.child(1).bounds().center());
    const auto chosen = take<Chose>(h);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].option, 1);
}

// A lost finger drops the press without capturing the event, and a frame is asked for so that the
// pressed look goes away. The second event shows that the frame is asked for even when nothing was
// pressed.
TEST(ButtonGroup, LostFingerClearsThePress) {
    Group g;
    g.h.press(g.segment(0));
    g.h.clear_redraw_request();
    EXPECT_EQ(g.h.send(ui::Event{ui::touch::Event{ui::touch::FingerLost{}}}), ui::Status::Ignored);
    EXPECT_EQ(g.h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_EQ(g.state().pressed, std::nullopt);
    g.h.clear_redraw_request();
    g.h.send(ui::Event{ui::touch::Event{ui::touch::FingerLost{}}});
    EXPECT_EQ(g.h.redraw_request(), ui::RedrawRequest::next_frame());
}

// The pixel at the middle of a segment, away from its label.
std::array<std::uint8_t, 4> pixel(const ui::image::Pixels& img, ui::Point p) {
    const auto x = static_cast<std::size_t>(p.x);
    const auto y = static_cast<std::size_t>(p.y);
    // Rows follow one another with four bytes to a pixel, and fractions are cut off: in an image
    // 302 wide, (101.2, 10) starts at (10 * 302 + 101) * 4 = 12484. The point must lie inside the
    // image, as nothing checks it here.
    const std::size_t i = (y * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

TEST(ButtonGroup, DrawsActiveHoveredAndPressedFills) {
    Group g;
    const auto probe = [&](std::size_t i) {
        const auto b = g.layout().child(i).bounds();
        // Three units in from the corner is past the frame and the separator but still clear of
        // the label.
        return ui::Point{b.x + 3.0f, b.y + 3.0f};
    };
    const auto white = ui::Theme::light().palette().background.to_rgba8();
    auto img = g.h.render();
    EXPECT_EQ(pixel(img, probe(1)), button_group::active_fill.to_rgba8());
    EXPECT_EQ(pixel(img, probe(0)), white);
    // Option 1 starts out active, so the three renders step through active, hovered and pressed.
    // Pressing goes back to the plain active fill, which is what sets it apart from hovering.
    g.h.move_cursor(g.segment(1));
    img = g.h.render();
    EXPECT_EQ(pixel(img, probe(1)), button_group::active_hovered_fill.to_rgba8());
    g.h.send(left_press());
    img = g.h.render();
    EXPECT_EQ(pixel(img, probe(1)), button_group::active_fill.to_rgba8());
    // Separators at the segments' leading edges.
    EXPECT_EQ(pixel(img, {101.2f, 10.0f}), ui::Color::black.to_rgba8());
}

}  // namespace
}  // namespace gui_widget
