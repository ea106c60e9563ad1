// Single-child wrappers and the container properties: every wrapper hands layout, drawing,
// events, its child's node and focus to its child as the child would take them alone, and the
// properties a widget gets from `WithContainer` behave as the container's own.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/testing/harness.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/wrapper.hpp>

namespace ui::widget {
namespace {

// What the child saw, in order.
struct Seen {
    // The optional fields hold the latest call of their kind and stay empty until there is one, so
    // tests assert that they are set before reading them. The vectors keep every call since the
    // window was made.
    std::optional<Limits> limits;
    std::optional<Rectangle> drawn_at;
    std::optional<Color> drawn_text_color;
    std::optional<Rectangle> drawn_viewport;
    std::vector<Rectangle> updated_at;
    std::vector<std::optional<Point>> cursors;
    std::optional<Rectangle> operated_at;
    // Child nodes of the layouts handed to the child: none, it is a leaf. A wrapper that hands
    // on its own layout shows here.
    std::vector<std::size_t> handed_children;
    // A copy of the counter in the Probe's tree node, not a total of its own: it falls back to 1
    // if the node's state is made again.
    int layouts = 0;
};

// A fixed 40 x 20 child that records every call and can take focus.
class Probe final : public Widget {
  public:
    // Lives in the tree node and is itself what focus operations act on: operate() hands it over
    // and the operation calls focus() or unfocus().
    struct State final : operation::Focusable {
        bool focused = false;
        int layouts = 0;  // kept across rebuilds while the node is kept
        [[nodiscard]] bool is_focused() const override { return focused; }
        void focus() override { focused = true; }
        void unfocus() override { focused = false; }
    };
    // Every view makes a new Probe, so the record is shared with the test and not owned by any one
    // of them.
    explicit Probe(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}

    [[nodiscard]] Sizing size() const override {
        return {Length::fixed(40.0f), Length::fixed(20.0f)};
    }
    [[nodiscard]] Tag tag() const override { return Tag::of<State>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(State{}); }
    layout::Node layout(Tree& tree, const Renderer&, const Limits& limits) override {
        seen_->limits = limits;
        // Raises the count in the node first and then copies it out, so the test sees how long
        // this state has lived.
        seen_->layouts = ++tree.state.downcast<State>().layouts;
        return layout::atomic(limits, Length::fixed(40.0f), Length::fixed(20.0f));
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style& style, Layout layout, Cursor,
              const Rectangle& viewport) const override {
        seen_->drawn_at = layout.bounds();
        seen_->handed_children.push_back(layout.child_count());
        seen_->drawn_text_color = style.text_color;
        seen_->drawn_viewport = viewport;
    }
    void operate(Tree& tree, Layout layout, const Renderer&,
                 operation::Operation& operation) override {
        seen_->operated_at = layout.bounds();
        seen_->handed_children.push_back(layout.child_count());
        // Offers the id together with the state, so an operation looking for "probe" can find this
        // widget and set its focus.
        operation.focusable(&id_, layout.bounds(), tree.state.downcast<State>());
    }
    void update(Tree&, const Event&, Layout layout, Cursor cursor, const Renderer&, Shell&,
                const Rectangle&) override {
        // The three vectors are filled together, but `handed_children` also grows in draw() and
        // operate(), so its entries do not line up with the other two.
        seen_->updated_at.push_back(layout.bounds());
        seen_->handed_children.push_back(layout.child_count());
        seen_->cursors.push_back(cursor.position());
    }
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree&, Layout layout, Cursor cursor,
                                                       const Rectangle&,
                                                       const Renderer&) const override {
        // Answers by the bounds it is handed, so wrong bounds or a lost cursor position would show
        // in the interaction too.
        return cursor.is_over(layout.bounds()) ? mouse::Interaction::Grab
                                               : mouse::Interaction::None;
    }

  private:
    std::shared_ptr<Seen> seen_;
    Id id_{"probe"};
};

// The base with nothing of its own.
class Plain final : public Wrapper {
  public:
    explicit Plain(Element content) : Wrapper(std::move(content)) {}
};

// One wrapper under test. The name becomes the suffix of the test's name, so it has to be unique
// and made of characters GoogleTest accepts there.
struct WrapperCase {
    const char* name;
    std::function<Element(Element)> wrap;
};

// Every test runs against a window of its own, in which the wrapper from the parameter stands
// between a padded container and a Probe.
class WrapperForwarding : public ::testing::TestWithParam<WrapperCase> {
  protected:
    // Declared before the harness, as members are initialised in order and the view hands this
    // record to the Probe.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // The wrapper stands 7 px in, so a child drawn at the wrapper's own node would show.
    testing::Harness h{{200, 100}, [this] {
                           return Element(container(GetParam().wrap(Probe(seen))).padding(7.0f));
                       }};
    // The root is the padded container, so the wrapper is its first child, in the layout and in
    // the tree alike. Both helpers look it up afresh, so call them again after a rebuild instead
    // of keeping an old result.
    Layout wrapper_layout() { return Layout(h.ui().root_layout()).child(0); }
    Tree& wrapper_tree() { return h.ui().tree().children.at(0); }
};

TEST_P(WrapperForwarding, LaysOutTheChildAsItsOnlyNodeAtItsOriginAndOfItsSize) {
    h.rebuild();
    const Layout w = wrapper_layout();
    ASSERT_EQ(w.child_count(), 1u);
    // The wrapper starts at the 7 px padding and takes on the Probe's 40 x 20 instead of the room
    // offered to it.
    EXPECT_EQ(w.bounds(), (Rectangle{7.0f, 7.0f, 40.0f, 20.0f}));
    EXPECT_EQ(w.child(0).bounds(), w.bounds());
    ASSERT_TRUE(seen->limits.has_value());
    // The padding takes 7 px from each side, 200 - 14 and 100 - 14. The wrapper must pass on the
    // rest whole.
    EXPECT_EQ(seen->limits->max(), (Size{186.0f, 86.0f}));
}

TEST_P(WrapperForwarding, KeepsTheChildsNodeAndStateAcrossRebuilds) {
    h.rebuild();
    ASSERT_EQ(wrapper_tree().children.size(), 1u);
    EXPECT_TRUE(wrapper_tree().children[0].tag == Tag::of<Probe::State>());
    // The counter lives in the child's state. A kept state counts on from here, while a new one
    // would start again at 1 and fail the check below.
    const int before = seen->layouts;
    h.rebuild();
    h.draw();
    ASSERT_EQ(wrapper_tree().children.size(), 1u);
    EXPECT_GT(seen->layouts, before) << "the child's state was made again";
    // The record and the node agree only if the Probe was laid out with the very node found under
    // the wrapper.
    EXPECT_EQ(seen->layouts, wrapper_tree().children[0].state.downcast<Probe::State>().layouts);
}

TEST_P(WrapperForwarding, DrawsTheChildAtItsBoundsWithTheHandedDownStyleAndViewport) {
    h.rebuild();
    // The dark theme is used so that the text colour expected below is known to come from the
    // theme given to this draw.
    h.draw(Theme::dark());
    ASSERT_TRUE(seen->drawn_at.has_value());
    EXPECT_EQ(*seen->drawn_at, (Rectangle{7.0f, 7.0f, 40.0f, 20.0f}));
    EXPECT_EQ(*seen->drawn_text_color, Theme::dark().palette().text);
    // The viewport is the whole window, not the wrapper's bounds. It is set in the same draw()
    // call as `drawn_at`, so the assert above covers it.
    EXPECT_EQ(*seen->drawn_viewport, (Rectangle{0.0f, 0.0f, 200.0f, 100.0f}));
}

TEST_P(WrapperForwarding, PassesEveryEventWithTheChildsBoundsAndTheCursor) {
    h.rebuild();
    h.move_cursor({10.0f, 10.0f});
    h.press({10.0f, 10.0f});
    h.release({10.0f, 10.0f});
    // At least one update for each of the three inputs. The harness may send more events, and the
    // loop holds all of them to the same bounds.
    ASSERT_GE(seen->updated_at.size(), 3u);
    for (const auto& at : seen->updated_at) {
        EXPECT_EQ(at, (Rectangle{7.0f, 7.0f, 40.0f, 20.0f}));
    }
    // (10, 10) is in window coordinates and lies inside the child, which covers 7 to 47 by 7 to
    // 27. The wrapper must not shift it to its own origin.
    EXPECT_EQ(seen->cursors.back(), (Point{10.0f, 10.0f}));
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::Grab) << "the child's cursor wins";
}

TEST_P(WrapperForwarding, LetsOperationsReachAndFocusTheChild) {
    h.rebuild();
    h.operate(*operation::focus(Id("probe")));
    ASSERT_TRUE(seen->operated_at.has_value());
    EXPECT_EQ(*seen->operated_at, (Rectangle{7.0f, 7.0f, 40.0f, 20.0f}));
    // Reads the flag from the child's node, which shows that the operation reached the state in
    // the tree and not a copy.
    EXPECT_TRUE(wrapper_tree().children[0].state.downcast<Probe::State>().focused);
}

// Goes through draw, update and operate in turn, as a wrapper has to step down to the child's
// layout in each of them. One that passed its own layout would record 1, since it has the child as
// its only node.
TEST_P(WrapperForwarding, HandsTheChildItsOwnLayoutNode) {
    h.rebuild();
    h.draw();
    h.click({10.0f, 10.0f});
    h.operate(*operation::focus(Id("probe")));
    // Keeps the loop below from passing without having checked anything.
    ASSERT_FALSE(seen->handed_children.empty());
    for (const std::size_t n : seen->handed_children) {
        EXPECT_EQ(n, 0u);
    }
}

// Each of the six tests runs once for every wrapper listed. The lambdas convert to Element because
// the wrappers have types of their own. To cover a new wrapper, add a case here.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, WrapperForwarding,
    ::testing::Values(
        WrapperCase{"plain", [](Element e) { return Element(Plain(std::move(e))); }},
        WrapperCase{"mouse_area", [](Element e) { return Element(mouse_area(std::move(e))); }},
        WrapperCase{"opaque", [](Element e) { return Element(opaque(std::move(e))); }},
        WrapperCase{"container", [](Element e) { return Element(container(std::move(e))); }}),
    [](const ::testing::TestParamInfo<WrapperCase>& p) { return std::string(p.param.name); });

// --- container properties ---

// A widget that offers the properties and shows what it was given.
class Boxed final : public Wrapper, public WithContainer<Boxed> {
  public:
    // The setters come from `WithContainer<Boxed>`, which is told the final type so that each
    // setter can give back a Boxed and calls can be chained.
    explicit Boxed(Element content) : Wrapper(std::move(content)) {}
    [[nodiscard]] const ContainerProperties& properties() const { return box_; }
};

// A plain function, so that tests can pass it as a style and also call it for the background to
// expect.
ContainerStyle red_box(const Theme&) {
    ContainerStyle s;
    s.background = Background{Color::rgb8(255, 0, 0)};
    return s;
}

TEST(ContainerProperties, EachSetterSetsItsPropertyAndNothingElse) {
    // The properties before any setter has run, kept for comparison with those after one.
    const ContainerProperties untouched = Boxed(Probe(std::make_shared<Seen>())).properties();
    struct Case {
        const char* name;
        // Takes and returns the widget by move, the way the setters are chained in a view.
        std::function<Boxed(Boxed&&)> set;
        std::function<bool(const ContainerProperties&)> holds;
    };
    const Case cases[] = {
        {"id", [](Boxed&& b) { return std::move(b).id(Id("box")); },
         [](const ContainerProperties& p) { return p.id == Id("box"); }},
        {"width", [](Boxed&& b) { return std::move(b).width(Length::fixed(90.0f)); },
         [](const ContainerProperties& p) { return p.width == Length::fixed(90.0f); }},
        {"height", [](Boxed&& b) { return std::move(b).height(Length::fill()); },
         [](const ContainerProperties& p) { return p.height == Length::fill(); }},
        {"padding",
         [](Boxed&& b) {
             // Four different values, so that two sides mixed up would not go unnoticed.
             return std::move(b).padding(Padding{1, 2, 3, 4});
         },
         [](const ContainerProperties& p) {
             return p.padding == Padding{1, 2, 3, 4};
         }},
        {"padding all", [](Boxed&& b) { return std::move(b).padding(5.0f); },
         [](const ContainerProperties& p) { return p.padding == Padding::all(5.0f); }},
        {"align_x", [](Boxed&& b) { return std::move(b).align_x(Alignment::End); },
         [](const ContainerProperties& p) { return p.align_x == Alignment::End; }},
        {"align_y", [](Boxed&& b) { return std::move(b).align_y(Alignment::Center); },
         [](const ContainerProperties& p) { return p.align_y == Alignment::Center; }},
        {"clip", [](Boxed&& b) { return std::move(b).clip(true); },
         [](const ContainerProperties& p) { return p.clip; }},
        {"style", [](Boxed&& b) { return std::move(b).style(red_box); },
         [](const ContainerProperties& p) {
             // The style is checked to be set before it is called, and then compared by what it
             // returns, since stored functions cannot be compared with each other.
             return p.style &&
                    p.style(Theme::light()).background == red_box(Theme::light()).background;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Boxed b = c.set(Boxed(Probe(std::make_shared<Seen>())));
        const ContainerProperties& p = b.properties();
        EXPECT_TRUE(c.holds(p));
        // The id, the clip and the style must show in their own case and in no other; for the id,
        // whatever the untouched properties hold is allowed for.
        EXPECT_EQ(p.id.has_value(), std::string(c.name) == "id" || untouched.id.has_value());
        EXPECT_EQ(p.clip, std::string(c.name) == "clip");
        EXPECT_EQ(static_cast<bool>(p.style), std::string(c.name) == "style");
    }
}

TEST(ContainerProperties, CentringSetsLengthsAndAlignmentTogether) {
    const Boxed b = Boxed(Probe(std::make_shared<Seen>())).center(Length::fill());
    EXPECT_EQ(b.properties().width, Length::fill());
    EXPECT_EQ(b.properties().height, Length::fill());
    EXPECT_EQ(b.properties().align_x, Alignment::Center);
    EXPECT_EQ(b.properties().align_y, Alignment::Center);
    const Boxed x = Boxed(Probe(std::make_shared<Seen>())).center_x(Length::fixed(80.0f));
    EXPECT_EQ(x.properties().width, Length::fixed(80.0f));
    // center_x leaves the other axis alone: no height is set and align_y keeps its starting value.
    EXPECT_FALSE(x.properties().height.has_value());
    EXPECT_EQ(x.properties().align_x, Alignment::Center);
    EXPECT_EQ(x.properties().align_y, Alignment::Start);
}

// The container given its properties one by one and all at once lays out, reports and paints
// the same.
TEST(ContainerProperties, AllAtOnceIsTheSameContainerAsOneByOne) {
    ContainerProperties p;
    p.id = Id("box");
    p.width = Length::fixed(120.0f);
    p.height = Length::fixed(60.0f);
    // The sides run top, right, bottom, left, as the bounds expected at the end show. All four
    // differ, so a mix-up would move or resize the child.
    p.padding = Padding{4.0f, 6.0f, 8.0f, 10.0f};
    p.align_x = Alignment::End;
    p.align_y = Alignment::Center;
    p.style = red_box;
    // A record for each window, so that what one Probe saw is not overwritten by the other.
    const auto sa = std::make_shared<Seen>();
    const auto sb = std::make_shared<Seen>();
    const auto one_by_one = [sa] {
        return Element(container(Probe(sa))
                           .id(Id("box"))
                           .width(Length::fixed(120.0f))
                           .height(Length::fixed(60.0f))
                           .padding(Padding{4.0f, 6.0f, 8.0f, 10.0f})
                           .align_x(Alignment::End)
                           .align_y(Alignment::Center)
                           .style(red_box));
    };
    const auto at_once = [p, sb] { return Element(container(Probe(sb)).container_properties(p)); };
    testing::Harness a({200, 100}, one_by_one);
    testing::Harness b({200, 100}, at_once);
    a.rebuild();
    b.rebuild();
    const Layout la(a.ui().root_layout());
    const Layout lb(b.ui().root_layout());
    EXPECT_EQ(la.bounds(), lb.bounds());
    EXPECT_EQ(la.child(0).bounds(), lb.child(0).bounds());
    const auto pa = a.render();
    const auto pb = b.render();
    // Not one pixel may differ, which covers the red background as well as the bounds.
    EXPECT_EQ(testing::compare(pa, pb, 0).differing_pixels, 0u);
    // A box of fixed size holds its child to the room inside the padding.
    ASSERT_TRUE(sa->drawn_at.has_value());
    // x is the left padding, 10, and y the top, 4. The size is 120 - 10 - 6 = 104 by 60 - 4 - 8 =
    // 48. The Probe asks for 40 x 20 but is given the whole inner room, so the alignments have no
    // space left in which to move it.
    EXPECT_EQ(*sa->drawn_at, (Rectangle{10.0f, 4.0f, 104.0f, 48.0f}));
    EXPECT_EQ(sb->drawn_at, sa->drawn_at);
}

}  // namespace
}  // namespace ui::widget
