/*
 * Checks the layout arithmetic from the bottom up: how limits resolve a length, how a row or
 * column shares its space, how padding and alignment place a child, and how relative nodes become
 * absolute rectangles. Limits go down to a child, a node with a size comes back, and the parent
 * then moves that node into place. Expected rectangles are exact, so the numbers are chosen to
 * divide without rounding.
 */
#include <gtest/gtest.h>

#include <ui/render/software.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

using test::Box;
using test::Flex;

// The intrinsic size is what the content would take by itself; the limits and the two lengths
// decide how much of it counts.
struct ResolveCase {
    const char* name;
    Limits limits;
    Length width;
    Length height;
    Size intrinsic;
    Size expected;
};

TEST(Limits, ResolvesEachLengthKind) {
    const Limits bounded(Size{}, Size{200.0f, 100.0f});
    // A minimum above zero, for the case where the content is smaller than the least size allowed.
    const Limits tight(Size{50.0f, 20.0f}, Size{200.0f, 100.0f});
    // Each axis is resolved by itself. In the last case width is compressed and takes the
    // content's 30, while height is not and fills to 100.
    const ResolveCase cases[] = {
        {"fill takes the maximum", bounded, Length::fill(), Length::fill(), {10, 10}, {200, 100}},
        {"fill portion takes the maximum",
         bounded,
         Length::fill_portion(3),
         Length::fill(),
         {10, 10},
         {200, 100}},
        {"shrink takes the content",
         bounded,
         Length::shrink(),
         Length::shrink(),
         {30, 40},
         {30, 40}},
        {"shrink is clamped to the maximum",
         bounded,
         Length::shrink(),
         Length::shrink(),
         {300, 400},
         {200, 100}},
        {"shrink is raised to the minimum",
         tight,
         Length::shrink(),
         Length::shrink(),
         {10, 10},
         {50, 20}},
        {"fixed is kept inside the limits",
         bounded,
         Length::fixed(120),
         Length::fixed(150),
         {0, 0},
         {120, 100}},
        {"fill on an unbounded axis takes the content",
         Limits::none,
         Length::fill(),
         Length::fill(),
         {30, 40},
         {30, 40}},
        {"fill on a compressed axis takes the content",
         Limits(Size{}, Size{200, 100}, Limits::Compression{true, false}),
         Length::fill(),
         Length::fill(),
         {30, 40},
         {30, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.limits.resolve(c.width, c.height, c.intrinsic), c.expected) << c.name;
    }
}

TEST(Limits, LengthsNarrowTheLimits) {
    const Limits l(Size{}, Size{200.0f, 100.0f});
    // A fixed length closes the range: minimum and maximum both become 80.
    const Limits fixed = l.width(Length::fixed(80.0f));
    EXPECT_EQ(fixed.min().width, 80.0f);
    EXPECT_EQ(fixed.max().width, 80.0f);
    // Shrink marks the axis as compressed, which later makes a fill child on it take its content's
    // size; fill leaves the mark off.
    EXPECT_TRUE(l.height(Length::shrink()).compression().height);
    EXPECT_FALSE(l.height(Length::fill()).compression().height);
    // The size comes off both ends of the range. The maximum becomes 200 - 20 by 100 - 30, while
    // the minimum would fall below zero and stops there.
    const Limits shrunk = Limits(Size{10, 10}, Size{200, 100}).shrink(Size{20, 30});
    EXPECT_EQ(shrunk.min(), (Size{0, 0}));
    EXPECT_EQ(shrunk.max(), (Size{180, 70}));
    // An unbounded axis stays unbounded after something is taken from it.
    EXPECT_EQ(Limits::none.shrink(Size{20, 30}).max().width, infinity);
    EXPECT_EQ(l.max_width(50).max().width, 50.0f);
    EXPECT_EQ(l.min_width(500).min().width, 200.0f);  // never above the maximum
}

class FlexTest : public ::testing::Test {
  protected:
    render::SoftwareRenderer renderer;

    // Wraps the flex in an element and makes its state tree first, since layout needs both. The
    // node is returned by value, so tests can read it after the element and the tree are gone.
    layout::Node lay_out(Flex flex, Size space) {
        Element e(std::move(flex));
        Tree tree = Tree::make(e);
        return e.widget().layout(tree, renderer, Limits(Size{}, space));
    }
    static Element box(Length w, Length h) { return Box(w, h, Color::black); }
};

TEST_F(FlexTest, RowSharesRemainingSpaceByFillPortion) {
    std::vector<Element> items;
    items.push_back(box(Length::fixed(100), Length::fixed(10)));
    items.push_back(box(Length::fill(), Length::fixed(10)));
    items.push_back(box(Length::fill_portion(3), Length::fixed(10)));
    const auto node = lay_out(Flex(Axis::Horizontal, std::move(items), 10.0f, {}, Alignment::Start,
                                   Length::fill(), Length::shrink()),
                              {520, 300});
    ASSERT_EQ(node.children().size(), 3u);
    EXPECT_EQ(node.size(), (Size{520, 10}));
    // 520 - 100 - 2 * 10 spacing = 400, shared 1 : 3.
    EXPECT_EQ(node.children()[0].bounds(), (Rectangle{0, 0, 100, 10}));
    // Starts after the first box and one gap, 100 + 10, and takes one of the four shares of 400.
    // The next starts at 110 + 100 + 10 and takes three.
    EXPECT_EQ(node.children()[1].bounds(), (Rectangle{110, 0, 100, 10}));
    EXPECT_EQ(node.children()[2].bounds(), (Rectangle{220, 0, 300, 10}));
}

TEST_F(FlexTest, ShrinkRowFitsContentAndTreatsFillAsShrink) {
    std::vector<Element> items;
    items.push_back(box(Length::fixed(40), Length::fixed(10)));
    items.push_back(box(Length::fill(), Length::fixed(20)));
    const auto node = lay_out(Flex(Axis::Horizontal, std::move(items), 5.0f), {500, 300});
    // Width is 40 + 5 + 0: the fill child has no content and gets no width, though 500 were on
    // offer. Height is that of the taller child.
    EXPECT_EQ(node.size(), (Size{45, 20}));
    EXPECT_EQ(node.children()[1].bounds(), (Rectangle{45, 0, 0, 20}));
}

TEST_F(FlexTest, PaddingSpacingAndCrossAlignment) {
    const Alignment aligns[] = {Alignment::Start, Alignment::Center, Alignment::End};
    // The second box is 10 high in a row of 30, so 20 are free: none, half or all of it goes above
    // the box, after the top padding of 5.
    const float expected_y[] = {5.0f, 15.0f, 25.0f};  // padding top 5, row content 30 high
    for (int i = 0; i < 3; ++i) {
        std::vector<Element> items;
        items.push_back(box(Length::fixed(10), Length::fixed(30)));
        items.push_back(box(Length::fixed(10), Length::fixed(10)));
        const auto node =
            lay_out(Flex(Axis::Horizontal, std::move(items), 7.0f, Padding{5, 6, 5, 4}, aligns[i]),
                    {500, 300});
        // Padding is given as top, right, bottom, left, so the left 4 comes first and the right 6
        // last; the height is 5 + 30 + 5.
        EXPECT_EQ(node.size(), (Size{4 + 10 + 7 + 10 + 6, 40})) << i;
        EXPECT_EQ(node.children()[1].bounds().x, 21.0f) << i;
        EXPECT_EQ(node.children()[1].bounds().y, expected_y[i]) << i;
    }
}

TEST_F(FlexTest, EmptyChildrenTakeNoSpacing) {
    std::vector<Element> items;
    items.push_back(box(Length::fixed(10), Length::fixed(10)));
    items.push_back(Box(Length::shrink(), Length::shrink(), Color::black, true));
    items.push_back(box(Length::fixed(10), Length::fixed(10)));
    const auto node = lay_out(Flex(Axis::Vertical, std::move(items), 8.0f), {100, 100});
    // 10 + 8 + 10, with one gap. A second gap round the empty box would make it 36 and push the
    // last box to 26.
    EXPECT_EQ(node.size(), (Size{10, 28}));
    EXPECT_EQ(node.children()[2].bounds().y, 18.0f);
}

TEST_F(FlexTest, ColumnGivesFillWidthChildrenTheColumnWidth) {
    std::vector<Element> items;
    items.push_back(box(Length::fixed(60), Length::fixed(10)));
    items.push_back(box(Length::fill(), Length::fixed(10)));
    const auto node = lay_out(Flex(Axis::Vertical, std::move(items)), {300, 300});
    // The fixed child sets the width to 60, and the fill child gets that same 60, not the 300
    // available.
    EXPECT_EQ(node.size(), (Size{60, 20}));
    EXPECT_EQ(node.children()[1].bounds(), (Rectangle{0, 10, 60, 10}));
}

TEST(LayoutHelpers, PositionedAlignsInsidePadding) {
    const auto node = layout::positioned(
        Limits(Size{}, Size{100, 50}), Length::fill(), Length::fill(), Padding::all(10.0f),
        Alignment::Center, Alignment::End,
        [](const Limits& l) { return layout::atomic(l, Length::fixed(20), Length::fixed(10)); });
    // Padding leaves 80 x 30. The child is centred across at 10 + (80 - 20) / 2 = 40 and sits at
    // the bottom at 10 + 30 - 10 = 30.
    EXPECT_EQ(node.size(), (Size{100, 50}));
    EXPECT_EQ(node.children()[0].bounds(), (Rectangle{40, 30, 20, 10}));
}

TEST(LayoutHelpers, PaddingTooWideForItsContentKeepsTheLeadingSides) {
    // Content larger than the room inside the padding: top and left keep what fits first.
    const auto node = layout::padded(Limits(Size{}, Size{40, 30}), Length::fill(), Length::fill(),
                                     Padding{10.0f, 10.0f, 10.0f, 6.0f}, [](const Limits&) {
                                         // Ignores the limits it is given, so the content is
                                         // bigger than the 24 x 10 left inside the padding.
                                         return layout::Node(Size{36, 25});
                                     });
    // Of the 40 across, 4 remain beside the content and go to the left; of the 30 down, 5 remain
    // and go to the top. Right and bottom get nothing.
    EXPECT_EQ(node.children()[0].bounds(), (Rectangle{4, 5, 36, 25}));
    EXPECT_EQ((Padding{10, 10, 10, 6}.fit({36, 25}, {40, 30})), (Padding{5, 0, 0, 4}));
    // With unbounded width the sides stay as they are. Down, 6 remain: the top keeps its 3 and the
    // bottom is cut from 5 to 3.
    EXPECT_EQ((Padding{3, 4, 5, 6}.fit({20, 20}, {infinity, 26})), (Padding{3, 4, 3, 6}));
}

TEST(LayoutHelpers, NodeMoveAlignAndAbsoluteLayout) {
    layout::Node child(Size{10, 10});
    // Aligning adds to the present position: 5 + (30 - 10) = 25 across and 5 + (20 - 10) / 2 = 10
    // down.
    child.move_to({5, 5}).align(Alignment::End, Alignment::Center, {30, 20});
    EXPECT_EQ(child.bounds(), (Rectangle{25, 10, 10, 10}));
    layout::Node parent(Size{50, 50}, {std::move(child)});
    parent.move_to({100, 200});
    const Layout l(parent);
    // The child's node stays relative to its parent; the layout adds the parent's (100, 200) when
    // the child is reached.
    EXPECT_EQ(l.child(0).bounds(), (Rectangle{125, 210, 10, 10}));
    // An index past the last child ends the process with a message instead of returning an empty
    // layout.
    EXPECT_DEATH((void)l.child(1), "layout has the children");
}

TEST(Geometry, RectangleContainsIsHalfOpen) {
    const Rectangle r{10, 10, 20, 20};
    EXPECT_TRUE(r.contains(Point{10, 10}));
    EXPECT_FALSE(r.contains(Point{30, 15}));
    EXPECT_FALSE(r.contains(Point{15, 30}));
    EXPECT_EQ(r.intersection({20, 20, 20, 20}), (Rectangle{20, 20, 10, 10}));
    // The two share only the edge at x = 30, which belongs to the second one, so there is no
    // intersection.
    EXPECT_FALSE(r.intersection({30, 10, 5, 5}).has_value());
}

}  // namespace
}  // namespace ui
