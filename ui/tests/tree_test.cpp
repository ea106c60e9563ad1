/*
 * Checks that widget state outlives the elements that describe it, and how messages carry and
 * convert their values. A Tree is made from one element, its state is altered by hand, and diff()
 * is then run with a newly built element to see what was kept. State stays where the position and
 * the widget's tag both match; otherwise it is replaced. The message tests cover taking, mapping
 * and asking for the wrong type.
 */
#include <gtest/gtest.h>

#include <ui/render/software.hpp>

#include "tests/support/widgets.hpp"

namespace ui {
namespace {

using test::Box;
using test::Counter;
using test::Label;

// Each call builds a new element of the same kind, so state can persist only through the tree,
// never through the element.
Element counter() {
    return Counter({10, 10});
}

TEST(Tree, KeepsStateWhileKindAndPlaceStay) {
    Element first = test::column(test::elements(counter(), counter()));
    Tree tree = Tree::make(first);
    tree.children[1].state.downcast<Counter::State>().presses = 7;

    Element second = test::column(test::elements(counter(), counter()));
    tree.diff(second);
    EXPECT_EQ(tree.children[1].state.downcast<Counter::State>().presses, 7);
}

TEST(Tree, ReplacesStateWhenTheTagChanges) {
    Element first = test::column(test::elements(counter(), counter()));
    Tree tree = Tree::make(first);
    tree.children[0].state.downcast<Counter::State>().presses = 3;

    Element second = test::column(test::elements(Label("x"), counter()));
    tree.diff(second);
    // The slot now holds the label's own state; its sibling at position 1 is still a counter.
    EXPECT_NE(tree.children[0].state.get_if<Label::State>(), nullptr);
    EXPECT_EQ(tree.children[1].state.downcast<Counter::State>().presses, 0 + 0);

    Element third = test::column(test::elements(counter(), counter()));
    tree.diff(third);
    // The 3 presses from the first round were dropped with the old state and do not return with
    // the counter.
    EXPECT_EQ(tree.children[0].state.downcast<Counter::State>().presses, 0);  // fresh again
}

TEST(Tree, ReconcilesChildrenByPosition) {
    Element three = test::column(test::elements(counter(), counter(), counter()));
    Tree tree = Tree::make(three);
    for (int i = 0; i < 3; ++i) {
        tree.children[static_cast<std::size_t>(i)].state.downcast<Counter::State>().presses = i + 1;
    }
    // The states are 1, 2 and 3. Going down to two children drops the last and leaves 1 and 2 in
    // place.
    Element two = test::column(test::elements(counter(), counter()));
    tree.diff(two);
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_EQ(tree.children[1].state.downcast<Counter::State>().presses, 2);

    Element four = test::column(test::elements(counter(), counter(), counter(), counter()));
    tree.diff(four);
    ASSERT_EQ(tree.children.size(), 4u);
    EXPECT_EQ(tree.children[1].state.downcast<Counter::State>().presses, 2);
    // The third slot is new, so it starts at 0; the earlier 3 is not remembered.
    EXPECT_EQ(tree.children[2].state.downcast<Counter::State>().presses, 0);
    EXPECT_EQ(tree.children[3].state.downcast<Counter::State>().presses, 0);
}

TEST(Tree, NestedSubtreeReplacedWhenParentKindChanges) {
    Element first = test::column(test::elements(test::row(test::elements(counter()))));
    Tree tree = Tree::make(first);
    tree.children[0].children[0].state.downcast<Counter::State>().presses = 5;
    // A stateless box in the place of the row: the row's subtree is gone.
    Element second =
        test::column(test::elements(Box(Length::fixed(1), Length::fixed(1), Color::black)));
    tree.diff(second);
    // The nested counter goes with the row, though it was never compared with anything itself.
    EXPECT_TRUE(tree.children[0].children.empty());
    EXPECT_TRUE(tree.children[0].state.empty());
}

TEST(Tree, ForeignStateStopsTheProcess) {
    Element e = counter();
    Tree tree = Tree::make(e);
    // The death check runs in a child process, so the stop does not end the other tests.
    EXPECT_DEATH((void)tree.state.downcast<Label::State>(), "holds the state its tag names");
}

TEST(Message, MovesTheOnlyCopyAndMaps) {
    // A unique_ptr cannot be copied, so the value must be moved both into the message and out of
    // it.
    auto owned = std::make_unique<int>(42);
    Message m = Message::make(std::move(owned));
    EXPECT_TRUE(m.holds<std::unique_ptr<int>>());
    auto back = std::move(m).take<std::unique_ptr<int>>();
    EXPECT_EQ(*back, 42);
    EXPECT_TRUE(m.empty());  // NOLINT: moved-from message is empty by contract

    const Mapper wrap =
        make_mapper<int>([](int v) { return std::string(static_cast<std::size_t>(v), 'x'); });
    Message mapped = wrap(Message::make(3));
    // The mapper takes the int 3 and returns a message holding a string of three x.
    EXPECT_EQ(std::move(mapped).take<std::string>(), "xxx");
    // The message holds a double, and taking an int stops the process instead of converting 1.5 to
    // 1.
    Message wrong = Message::make(1.5);
    EXPECT_DEATH((void)std::move(wrong).take<int>(), "taken as the type");
}

}  // namespace
}  // namespace ui
