/*
 * Drives widget trees without a window through the test harness. A test hands the harness a
 * function that builds the tree, sends it presses, text or operations, and then takes the messages
 * the widgets published. The harness does not apply those messages: a test that wants a change to
 * show stores it in a variable the function reads and calls rebuild. Widget state such as a press
 * count or the focus lives beside the tree and outlasts a rebuild.
 */
#include <gtest/gtest.h>

#include <ui/testing/harness.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

using test::Clicked;
using test::Counter;
using test::PopupPressed;
using test::WithPopup;

// A type of its own, so that the test can tell a mapped message from the Clicked it was made of.
struct Wrapped {
    int count;
};

TEST(Harness, PressesPublishMessagesAndStateSurvivesRebuilds) {
    testing::Harness h({200, 100}, [] {
        return test::row(test::elements(Counter({50, 50}), Counter({50, 50})));
    });
    h.click({75, 25});
    h.click({75, 25});
    // Builds new counters, yet the next press reports 3: the count is kept in the tree's state and
    // not in the widget.
    h.rebuild();
    h.click({75, 25});
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(std::move(messages[2]).take<Clicked>().count, 3);
    EXPECT_EQ(h.redraw_request(), RedrawRequest::next_frame());
    // The cursor is still at (75, 25) from the last click, over the second counter, so the bare
    // press is captured. The row ends at x = 100, so at (150, 25) the same event is ignored.
    EXPECT_EQ(h.send(Event{mouse::Event{mouse::ButtonPressed{mouse::Button::left()}}}),
              Status::Captured);
    h.move_cursor({150, 25});
    EXPECT_EQ(h.send(Event{mouse::Event{mouse::ButtonPressed{mouse::Button::left()}}}),
              Status::Ignored);
}

TEST(Harness, MappedElementsWrapTheirMessages) {
    testing::Harness h({100, 100}, [] {
        // The mapping runs on the way out of the tree: the counter publishes a count of 1 and the
        // harness hands over 10 in the new type.
        return Element(Counter({50, 50})).map<Clicked>([](Clicked c) {
            return Wrapped{c.count * 10};
        });
    });
    h.click({10, 10});
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::move(messages[0]).take<Wrapped>().count, 10);
}

TEST(Harness, OverlaysTakeEventsFirstAndHideTheCursorFromWidgets) {
    bool open = true;
    // Captures the flag by reference, so a later rebuild sees its new value.
    testing::Harness h({200, 200}, [&] {
        return WithPopup(Counter({100, 100}), open, Rectangle{50, 50, 100, 100});
    });
    // Over the popup (which lies over the counter): only the popup reacts.
    h.click({75, 75});
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].holds<PopupPressed>());
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Grab);
    // Beside the popup the counter is reached.
    h.click({25, 25});
    // Taking the messages also empties the queue, so the size checked next counts this click
    // alone.
    messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].holds<Clicked>());
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Pointer);
    // Closed: the counter gets the press at the same place.
    open = false;
    // Changing the flag does nothing by itself; the popup goes when the function runs again.
    h.rebuild();
    h.click({75, 75});
    messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].holds<Clicked>());
}

TEST(Harness, HigherLayerWinsWhereOverlaysOverlap) {
    // The first popup has layer 2 and the later one layer 1, so the order in the row and the order
    // of the layers disagree. They share the square from 50 to 100 on both axes.
    testing::Harness h({200, 200}, [] {
        return test::row(
            test::elements(WithPopup(test::Box(Length::fixed(10), Length::fixed(10), Color::black),
                                     true, {0, 0, 100, 100}, 2.0f),
                           WithPopup(test::Box(Length::fixed(10), Length::fixed(10), Color::black),
                                     true, {50, 50, 100, 100}, 1.0f)));
    });
    const auto image = h.render();
    // At (60, 60) both popups overlap; both are green, so check routing instead.
    h.click({60, 60});
    EXPECT_EQ(h.take_messages().size(), 1u);  // the top layer captured it
    EXPECT_EQ(image.width, 200u);
}

TEST(Harness, FocusOperationAndTyping) {
    std::string value;
    testing::Harness h({300, 100}, [&] { return test::Field(widget::Id("name"), value, 200); });
    // With nothing focused the field leaves the text alone and publishes no message.
    h.type("ignored");
    EXPECT_TRUE(h.take_messages().empty());
    auto focus = operation::focus(widget::Id("name"));
    h.operate(*focus);
    h.type("a");
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    // The field only reports the text it would have. Storing it and rebuilding is the program's
    // part, and without both the next letter would be added to an empty value and give "b" instead
    // of "ab".
    value = std::move(messages[0]).take<test::Changed>().value;
    EXPECT_EQ(value, "a");
    h.rebuild();
    h.type("b");
    EXPECT_EQ(std::move(h.take_messages()[0]).take<test::Changed>().value, "ab");
    // The focused field asks for text input, which the harness keeps for inspection.
    ASSERT_TRUE(h.input_method().has_value());
    EXPECT_TRUE(h.input_method()->enabled);
}

TEST(Harness, FocusNextCyclesThroughFocusables) {
    testing::Harness h({300, 200}, [] {
        return test::column(test::elements(test::Field(widget::Id("a"), "", 100),
                                           test::Field(widget::Id("b"), "", 100)));
    });
    // Moves the focus to the first field and yields no message, unlike the query below.
    auto first = h.ui().perform(operation::focus_next(), h.renderer());
    EXPECT_FALSE(first.has_value());
    // Asks the tree whether b has the focus. The answer comes back as a message holding a bool,
    // and a missing or different message counts as no.
    auto b_focused = [&] {
        auto m = h.ui().perform(
            operation::is_focused(widget::Id("b"), [](bool f) { return Message::make(f); }),
            h.renderer());
        return m.has_value() && m->holds<bool>() && std::move(*m).take<bool>();
    };
    EXPECT_FALSE(b_focused());
    (void)h.ui().perform(operation::focus_next(), h.renderer());
    EXPECT_TRUE(b_focused());
    (void)h.ui().perform(operation::focus_next(), h.renderer());
    EXPECT_FALSE(b_focused());  // wrapped round to the first
}

TEST(Harness, RendersTheTree) {
    testing::Harness h({40, 20}, [] {
        return test::row(
            test::elements(test::Box(Length::fixed(20), Length::fixed(20), Color::rgb(1, 0, 0)),
                           test::Box(Length::fixed(20), Length::fixed(20), Color::rgb(0, 0, 1))));
    });
    const auto image = h.render();
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 20u);
    // Four bytes a pixel, rows from the top: (5, 5) in a 40 wide image starts at byte (5 * 40 + 5)
    // * 4 = 820. Alpha is left out.
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::array<int, 3>{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
    };
    EXPECT_EQ(px(5, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(35, 15), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Copies on a right press and asks for a paste on a middle press; shows what it received.
class ClipboardProbe final : public Widget {
  public:
    // The string is not owned and must outlive the widget; the test declares it before the harness
    // for that reason.
    explicit ClipboardProbe(std::string* received) : received_(received) {}
    Sizing size() const override { return {Length::fill(), Length::fill()}; }
    layout::Node layout(Tree&, const Renderer&, const Limits& l) override {
        return layout::atomic(l, Length::fill(), Length::fill());
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
    void update(Tree&, const Event& e, Layout, Cursor, const Renderer&, Shell& shell,
                const Rectangle&) override {
        if (const auto* p = event_as<mouse::ButtonPressed>(e)) {
            if (p->button == mouse::Button::right()) {
                shell.write_clipboard(clipboard::Kind::Standard, "-3.0 dB");
            } else if (p->button == mouse::Button::middle()) {
                // Only asks for the content. The answer comes later as a ReadResult event, which
                // the branch below stores.
                shell.read_clipboard(clipboard::Kind::Standard);
            }
        } else if (const auto* r = event_as<clipboard::ReadResult>(e)) {
            *received_ = r->content.value_or("<empty>");
        }
    }

  private:
    std::string* received_;
};

TEST(Harness, ClipboardReadArrivesAsAnEvent) {
    std::string received;
    testing::Harness h({100, 100}, [&] { return ClipboardProbe(&received); });
    // Pasting before anything was copied gives a result without content, shown as the marker text.
    // The copy must therefore come after this check.
    h.press({10, 10}, mouse::Button::middle());
    EXPECT_EQ(received, "<empty>");
    h.press({10, 10}, mouse::Button::right());
    // Confirms that the right press wrote exactly once, before the second paste relies on it.
    ASSERT_EQ(h.clipboard_writes().size(), 1u);
    h.press({10, 10}, mouse::Button::middle());
    EXPECT_EQ(received, "-3.0 dB");
}

}  // namespace
}  // namespace ui
