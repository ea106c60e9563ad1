/*
 * Checks how redraw requests combine and how the effects recorded on one Shell are folded into
 * another. A test plays the part of a widget by calling publish, capture and request methods on a
 * Shell, then reads back what it holds. Merging moves a child Shell into its parent, optionally
 * passing the child's messages through a mapper. Time points are built from a single captured
 * instant, so expectations are exact and no test sleeps.
 */
#include <gtest/gtest.h>

#include <ui/shell.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(RedrawRequest, EarliestWinsAndNextFrameIsKept) {
    const Instant t0 = Clock::now();
    struct Case {
        RedrawRequest a, b, expected;
    };
    // Most pairs are tried in both orders, since the result must not depend on which side asks
    // first. A time already past, such as t0 - 1s, still loses to the next frame.
    const Case cases[] = {
        {RedrawRequest::wait(), RedrawRequest::wait(), RedrawRequest::wait()},
        {RedrawRequest::wait(), RedrawRequest::at(t0), RedrawRequest::at(t0)},
        {RedrawRequest::at(t0 + 5ms), RedrawRequest::at(t0), RedrawRequest::at(t0)},
        {RedrawRequest::at(t0), RedrawRequest::at(t0 + 5ms), RedrawRequest::at(t0)},
        {RedrawRequest::next_frame(), RedrawRequest::at(t0 - 1s), RedrawRequest::next_frame()},
        {RedrawRequest::at(t0), RedrawRequest::next_frame(), RedrawRequest::next_frame()},
        {RedrawRequest::next_frame(), RedrawRequest::wait(), RedrawRequest::next_frame()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.earliest(c.b), c.expected);
    }
    // The same rule holds across separate calls on a Shell: the later request for t0 - 10s does
    // not replace the next frame.
    Shell shell;
    shell.request_redraw();
    shell.request_redraw_at(t0 - 10s);
    EXPECT_EQ(shell.redraw_request(), RedrawRequest::next_frame());
}

TEST(Shell, MergeFoldsASubShellIn) {
    const Instant t0 = Clock::now();
    Shell parent;
    parent.publish(Message::make(1));
    parent.request_redraw_at(t0 + 20ms);

    Shell child;
    child.publish(Message::make(2));
    child.publish(Message::make(3));
    child.capture_event();
    child.request_redraw_at(t0 + 5ms);
    child.invalidate_layout();
    child.request_input_method(InputMethod{true, {1, 2, 3, 4}, InputMethod::Purpose::Normal});
    child.write_clipboard(clipboard::Kind::Standard, "copied");
    child.read_clipboard(clipboard::Kind::Standard);

    // The mapper touches the child's messages alone: 2 and 3 arrive as 20 and 30 behind the
    // parent's own 1, which stays as it was.
    const Mapper times_ten = make_mapper<int>([](int v) { return v * 10; });
    parent.merge(std::move(child), &times_ten);

    ASSERT_EQ(parent.messages().size(), 3u);
    EXPECT_EQ(*parent.messages()[0].get_if<int>(), 1);
    EXPECT_EQ(*parent.messages()[1].get_if<int>(), 20);
    EXPECT_EQ(*parent.messages()[2].get_if<int>(), 30);
    EXPECT_TRUE(parent.is_event_captured());
    EXPECT_EQ(parent.redraw_request(), RedrawRequest::at(t0 + 5ms));
    EXPECT_TRUE(parent.is_layout_invalid());
    ASSERT_TRUE(parent.input_method().has_value());
    EXPECT_TRUE(parent.input_method()->enabled);
    ASSERT_EQ(parent.clipboard_writes().size(), 1u);
    EXPECT_EQ(parent.clipboard_writes()[0].text, "copied");
    EXPECT_EQ(parent.clipboard_reads().size(), 1u);
}

TEST(Shell, UncapturedChildLeavesParentUncapturedAndEnabledImeWins) {
    Shell parent;
    parent.request_input_method(InputMethod{true, {5, 5, 1, 10}, InputMethod::Purpose::Normal});
    Shell child;
    // Merged last, yet the disabled request does not overwrite the parent's enabled one.
    child.request_input_method(InputMethod{});  // disabled
    parent.merge(std::move(child));
    EXPECT_FALSE(parent.is_event_captured());
    EXPECT_EQ(parent.redraw_request(), RedrawRequest::wait());
    ASSERT_TRUE(parent.input_method().has_value());
    EXPECT_TRUE(parent.input_method()->enabled);
}

}  // namespace
}  // namespace ui
