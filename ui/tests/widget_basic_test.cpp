/*
 * Checks the basic widgets by building small views in a Harness, a window without a screen, and
 * looking at them from three sides. Layout tests compare child rectangles with sums done by hand,
 * input tests send clicks and cursor moves and take the published messages, and drawing tests
 * compare rendered pixels with reference images or theme colours. Messages stay queued until
 * taken, so each step of an input test empties the queue before the next one is judged.
 */
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/nothing.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>

#include "widget_support.hpp"

namespace ui::widget {
namespace {

using test::take;
using ui::testing::Harness;

// A box whose size depends on neither font nor theme, so the expected rectangles follow from
// arithmetic alone.
Element fixed(float w, float h) {
    return Space(Length::fixed(w), Length::fixed(h));
}

// Each index picks a child of the layout reached so far; an empty path gives the root.
Rectangle child_bounds(Harness& h, std::initializer_list<std::size_t> path) {
    Layout l(h.ui().root_layout());
    for (auto i : path) {
        l = l.child(i);
    }
    return l.bounds();
}

TEST(Flex, ColumnSpacingPaddingAndEmptyChildren) {
    Harness h({200, 200}, [] {
        return column(elements(fixed(50, 10), Nothing(), fixed(30, 20), Nothing()))
            .spacing(5)
            .padding(Padding{1, 2, 3, 4})
            .align_items(Alignment::Center);
    });
    // Padding runs top, right, bottom, left. Width is 4 + 50 + 2 = 56, height 1 + 10 + 5 + 20 + 3
    // = 39.
    EXPECT_EQ(child_bounds(h, {}), (Rectangle{0, 0, 56, 39}));
    // The wider child sets the inner width of 50, in which the narrower one is centred: x = 4 +
    // (50 - 30) / 2 = 14. Empty children keep their index, so that one is child 2, not 1.
    EXPECT_EQ(child_bounds(h, {0}), (Rectangle{4, 1, 50, 10}));
    // The empty child takes no room and no spacing: one gap of 5 only.
    EXPECT_EQ(child_bounds(h, {2}), (Rectangle{14, 16, 30, 20}));
}

// A column built up in a variable, a child at a time, keeps every child pushed before.
TEST(Flex, PushOntoANamedColumnAppendsInPlace) {
    Harness h({200, 200}, [] {
        Flex built = column(elements(fixed(10, 10))).spacing(2);
        for (int i = 2; i <= 3; ++i) {
            // The result is dropped on purpose: push() has to change `built` itself.
            built.push(fixed(10.0F * static_cast<float>(i), 10));
        }
        return std::move(built).push(fixed(40, 10));
    });
    // Four children of height 10 and three gaps of 2 make 46; the widest child gives the 40. Child
    // 3 starts after three children and three gaps, at 36.
    EXPECT_EQ(child_bounds(h, {}), (Rectangle{0, 0, 40, 46}));
    EXPECT_EQ(child_bounds(h, {1}), (Rectangle{0, 12, 20, 10}));
    EXPECT_EQ(child_bounds(h, {3}), (Rectangle{0, 36, 40, 10}));
}

TEST(Flex, RowSharesFillByPortion) {
    Harness h({290, 50}, [] {
        return row(elements(fixed(60, 10), Space(Length::fill(), Length::fixed(5)),
                            Space(Length::fill_portion(2), Length::fixed(5))))
            .spacing(10)
            .width(Length::fill());
    });
    // What is left for the filling children is 290 - 60 - 2 * 10 = 210, shared 1 to 2 as 70 and
    // 140. The second starts at 70 + 70 + 10 = 150.
    EXPECT_EQ(child_bounds(h, {1}), (Rectangle{70, 0, 70, 5}));
    EXPECT_EQ(child_bounds(h, {2}), (Rectangle{150, 0, 140, 5}));
}

TEST(Flex, WrappingRowBreaksLines) {
    Harness h({100, 200}, [] {
        return row(elements(fixed(40, 10), fixed(40, 20), fixed(40, 10), fixed(90, 5)))
            .spacing(10)
            .line_spacing(4)
            .wrap();
    });
    // Two children need 40 + 10 + 40 = 90 of the 100, and a third would need 140, so it starts a
    // new line. The last one, 90 wide, cannot join that line either.
    EXPECT_EQ(child_bounds(h, {0}), (Rectangle{0, 0, 40, 10}));
    EXPECT_EQ(child_bounds(h, {1}), (Rectangle{50, 0, 40, 20}));
    // The first line is as high as its tallest child: 20 + 4 = 24. The third line then starts at
    // 24 + 10 + 4 = 38 and ends at 43.
    EXPECT_EQ(child_bounds(h, {2}), (Rectangle{0, 24, 40, 10}));
    EXPECT_EQ(child_bounds(h, {3}), (Rectangle{0, 38, 90, 5}));
    EXPECT_EQ(child_bounds(h, {}).height, 43.0f);
}

TEST(Container, PaddingAlignmentAndMaximumWidth) {
    Harness h({400, 300}, [] {
        return container(fixed(20, 10))
            .padding(Padding{1, 2, 3, 4})
            .center(Length::fill())
            .max_width(100);
    });
    // The maximum caps the filling width at 100 of 400; the height has no cap and takes all 300.
    EXPECT_EQ(child_bounds(h, {}), (Rectangle{0, 0, 100, 300}));
    // Centred in the padded space: x = 4 + (94 - 20) / 2, y = 1 + (296 - 10) / 2.
    EXPECT_EQ(child_bounds(h, {0}), (Rectangle{41, 144, 20, 10}));
}

TEST(Container, EnclosesAFillingChild) {
    // No width or height is set on the container, so both come from the child: a filling width is
    // taken over, while a fixed height only makes the container shrink around it.
    const Container c(Space(Length::fill(), Length::fixed(3)));
    EXPECT_TRUE(c.size().width.is_fill());
    EXPECT_EQ(c.size().height, Length::shrink());
}

TEST(Text, WrapsInsideTheMaximumWidth) {
    const std::string words = "several words that cannot fit on one short line";
    Harness wide({1000, 200}, [&] { return text(words); });
    Harness narrow({1000, 200}, [&] { return container(text(words)).max_width(80); });
    const Rectangle one = child_bounds(wide, {});
    const Rectangle many = child_bounds(narrow, {0});
    EXPECT_LE(many.width, 80.0f);
    // More than 2.5 times the height of one line means that the words took at least three.
    EXPECT_GT(many.height, 2.5f * one.height);
    // The default text size of 15 with a line height of 1.3 gives 19.5.
    EXPECT_NEAR(one.height, 15.0f * 1.3f, 1.0f);
}

TEST(Text, SizeAndCentring) {
    Harness h({200, 100}, [] {
        return text("Hi").size(30).center().width(Length::fill()).height(Length::fill());
    });
    // The text takes the whole area whatever its glyphs measure; centring happens inside these
    // bounds and does not shrink them.
    EXPECT_EQ(child_bounds(h, {}), (Rectangle{0, 0, 200, 100}));
}

struct Pressed {
    int id = 0;
};

TEST(Button, PublishesOnReleaseOverItOnly) {
    Harness h({200, 100}, [] { return button(fixed(50, 20)).on_press(Pressed{7}); });
    // Button: 50+20 by 20+10 with the default padding.
    EXPECT_EQ(child_bounds(h, {}), (Rectangle{0, 0, 70, 30}));
    h.click({10, 10});
    // Taking also empties the queue, or this message would show up in the two checks for none
    // below.
    auto got = take<Pressed>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 7);

    h.press({10, 10});
    h.release({150, 80});  // dragged off before letting go
    EXPECT_TRUE(h.take_messages().empty());

    h.press({150, 80});  // pressed elsewhere, released over it
    h.release({10, 10});
    EXPECT_TRUE(h.take_messages().empty());
    // The press that began elsewhere left the cursor over the button, which still reacts to
    // hovering.
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Pointer);
}

TEST(Button, WithoutMessageIsDisabled) {
    // Without on_press the button ignores the click and does not ask for the pointer cursor.
    Harness h({200, 100}, [] { return button(fixed(50, 20)); });
    h.click({10, 10});
    EXPECT_TRUE(h.take_messages().empty());
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::None);
}

TEST(Button, PressSurvivesARebuild) {
    Harness h({200, 100}, [] {
        return column(elements(text("label"), button(fixed(50, 20)).on_press(Pressed{1})));
    });
    const Rectangle b = child_bounds(h, {1});
    h.press({b.x + 5, b.y + 5});
    // The view is built anew between press and release, as happens when any message changes the
    // state. The press must therefore be kept outside the button object that is replaced.
    h.rebuild();
    h.release({b.x + 5, b.y + 5});
    EXPECT_EQ(take<Pressed>(h).size(), 1u);
}

TEST(Button, DrawsEachStatus) {
    const auto view = [](bool enabled) {
        // Gives back the view function itself, with `enabled` captured by value because the
        // function outlives this call.
        return [enabled]() -> Element {
            // 50 by 28 with padding 5 on each side fills the 60 by 38 window exactly.
            auto b = button(text("OK")).width(Length::fixed(50)).height(Length::fixed(28));
            if (enabled) {
                return container(std::move(b).on_press(Pressed{})).padding(5);
            }
            return container(std::move(b)).padding(5);
        };
    };
    Harness h({60, 38}, view(true));
    test::expect_reference(h.render(), "button_active");
    // The states build on each other: the cursor stays at this point, inside the button, for the
    // press that follows.
    h.move_cursor({20, 15});
    test::expect_reference(h.render(), "button_hovered");
    h.press({20, 15});
    test::expect_reference(h.render(), "button_pressed");
    Harness d({60, 38}, view(false));
    test::expect_reference(d.render(), "button_disabled");
}

TEST(Button, AsksForARedrawWhenTheStatusChanges) {
    Harness h({200, 100}, [] { return button(fixed(50, 20)).on_press(Pressed{}); });
    // The first redraw lets the button settle on its status. Clearing the request afterwards means
    // that a later one can only come from the cursor move.
    h.redraw(Clock::now());
    h.clear_redraw_request();
    h.move_cursor({10, 10});
    EXPECT_EQ(h.redraw_request().kind(), RedrawRequest::Kind::NextFrame);
}

struct AreaEvent {
    std::string what;
    // Only the move handler fills this in; the other events leave it at the default.
    Point at;
};

TEST(MouseArea, EnterMovePressReleaseExit) {
    Harness h({200, 100}, [] {
        return container(mouse_area(fixed(50, 50))
                             .on_enter(AreaEvent{"enter", {}})
                             .on_exit(AreaEvent{"exit", {}})
                             .on_press(AreaEvent{"press", {}})
                             .on_release(AreaEvent{"release", {}})
                             .on_move([](Point p) {
                                 return Message::make(AreaEvent{"move", p});
                             })
                             .interaction(mouse::Interaction::Grab))
            .padding(10);
    });
    // The area covers 10 to 60 both ways, so this point lies in the padding and publishes nothing.
    h.move_cursor({5, 5});
    h.move_cursor({20, 30});
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Grab);
    h.press({20, 30});
    h.release({20, 30});
    h.move_cursor({100, 90});
    auto got = take<AreaEvent>(h);
    std::vector<std::string> kinds;
    for (auto& e : got) {
        kinds.push_back(e.what);
    }
    // Entering gives both an enter and a move, while leaving gives only the exit.
    EXPECT_EQ(kinds, (std::vector<std::string>{"enter", "move", "press", "release", "exit"}));
    // The position is relative to the area: {20, 30} less its corner {10, 10}.
    EXPECT_EQ(got[1].at, (Point{10, 20}));
}

TEST(Opaque, AbsorbsPointerEventsOverItsContent) {
    Harness h({200, 100}, [] {
        // Later elements of a stack lie on top. The absorbing box covers 10 to 50 both ways, and
        // beside it the click goes through to the button that fills the page.
        return stack(elements(button(Space(Length::fill(), Length::fill())).on_press(Pressed{1}),
                              container(opaque(fixed(40, 40))).padding(10)));
    });
    h.click({20, 20});  // over the absorbing layer
    EXPECT_TRUE(h.take_messages().empty());
    h.click({150, 80});  // beside it
    EXPECT_EQ(take<Pressed>(h).size(), 1u);
}

TEST(Rule, DrawsAStrongLineAcrossItsBox) {
    Harness h({40, 11},
              [] { return column(elements(fixed(40, 5), horizontal_rule(1), fixed(40, 5))); });
    const auto px = h.render();
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        // Four bytes a pixel, row by row; only the red one is looked at.
        return px.rgba[(y * px.width + x) * 4];
    };
    const auto strong = Theme::light().extended_palette().background.strong.color.to_rgba8();
    // The rule is 1 high below a spacer of 5, so it is row 5. Row 2 lies in the spacer and must
    // not have its colour.
    EXPECT_EQ(at(20, 5), strong[0]);
    EXPECT_NE(at(20, 2), strong[0]);
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

TEST(Container, DrawsStylesAndHandsDownTextColours) {
    Harness h({150, 92}, [] {
        // The bordered box holds a text with a style of its own. In the dark box the first span
        // names no colour and depends on the one handed down, while the second brings its own.
        return column(elements(
                          container(text("Rounded")).padding(4).style(container_style::rounded_box),
                          container(text("Bordered").style(text_style::danger))
                              .padding(4)
                              .style(container_style::bordered_box),
                          container(rich_text({text::Span{"Rich ", std::nullopt, std::nullopt,
                                                          std::nullopt, false, true},
                                               text::Span{"text", 18.0f, std::nullopt,
                                                          Color::hex(0x2E7D32), true, false}}))
                              .style(container_style::dark)))
            .spacing(2)
            .padding(2);
    });
    test::expect_reference(h.render(), "containers_and_text");
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

// The dialog layer the screens build: page, then an absorbing layer over a handler-less mouse
// area over a full-size backdrop that centres the dialog.
TEST(ModalLayer, ClicksBesideTheDialogDoNothingAndThePageSeesNoPointer) {
    Harness h({300, 200}, [] {
        Element page = button(Space(Length::fill(), Length::fill())).on_press(Pressed{1});
        Element dialog = button(text("OK")).width(Length::fixed(67)).on_press(Pressed{2});
        // The page's button fills the window, so any click that gets through this layer would
        // publish Pressed{1}.
        Element layer = opaque(
            mouse_area(container(std::move(dialog)).center(Length::fill()).style([](const Theme&) {
                ContainerStyle s;
                s.background = Background{Color::black.with_alpha(0.4f)};
                return s;
            })));
        return stack(elements(std::move(page), std::move(layer)));
    });
    h.click({10, 10});
    EXPECT_TRUE(h.take_messages().empty());
    // The dialog is centred in 300 by 200, so this point is on its button.
    h.click({150, 100});
    auto got = take<Pressed>(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 2);
    h.move_cursor({10, 10});
    // Idle, not Pointer: the page's button under the layer does not learn of the cursor.
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Idle);
    // The wheel counts as handled even though nothing here scrolls, which keeps it from whatever
    // lies below.
    EXPECT_EQ(h.send(Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::lines(0, 1)}}}),
              ui::Status::Captured);
}

}  // namespace
}  // namespace ui::widget

namespace ui::widget {
namespace {

struct LinkPressed {
    std::string link;
};

TEST(RichTextLink, PublishesOnlyForAPressOnItsSpan) {
    Harness h({600, 40}, [] {
        const auto plain = [](std::string s) {
            return text::Span{std::move(s), std::nullopt, std::nullopt, std::nullopt, false, false};
        };
        text::Span link{"LINKLINKLINK", std::nullopt, std::nullopt, std::nullopt, false, true};
        // The filling space leaves room in the row to the right of the text, needed for the click
        // beside it.
        return row(
            elements(rich_text({plain("plain plain "), std::move(link), plain(" plain plain")})
                         .link(1, "https://quorvane.invalid/downloads")
                         .on_link([](const std::string& target) {
                             return Message::make(LinkPressed{target});
                         }),
                     Space(Length::fill(), Length::fixed(20))));
    });
    const Rectangle bounds = Layout(h.ui().root_layout()).child(0).bounds();
    ASSERT_GT(bounds.width, 100.0f);
    // Half the height puts each click on the single line of text.
    const float y = bounds.y + bounds.height / 2;
    // Four pixels inside either end lie on the plain spans. These hold the same characters on both
    // sides of the link, so the middle of the text is on the link.
    h.click({bounds.x + 4, y});
    h.click({bounds.x + bounds.width - 4, y});
    h.click({bounds.x + bounds.width + 40, y});  // beside the text
    EXPECT_TRUE(test::take<LinkPressed>(h).empty());
    h.move_cursor({bounds.x + bounds.width / 2, y});
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Pointer);
    h.click({bounds.x + bounds.width / 2, y});
    const auto pressed = test::take<LinkPressed>(h);
    ASSERT_EQ(pressed.size(), 1U);
    EXPECT_EQ(pressed[0].link, "https://quorvane.invalid/downloads");
    // A release alone publishes nothing.
    h.release({bounds.x + bounds.width / 2, y});
    EXPECT_TRUE(test::take<LinkPressed>(h).empty());
}

}  // namespace
}  // namespace ui::widget
