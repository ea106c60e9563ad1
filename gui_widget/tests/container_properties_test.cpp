// The widgets that stand in a box of their own take its properties the one way the toolkit
// gives them: set one by one or all at once they lay out, report and paint alike, and every
// builder hands back the record itself.

#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <gui_widget/button_group.hpp>
#include <gui_widget/overlay_button.hpp>
#include <gui_widget/pick_list/options.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/text_input/contained.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/tooltip.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "tests/support.hpp"

namespace gui_widget {
namespace {

using pick_list::PickList;
using pick_list::SiggenChannels;
using pick_list::WrappedPickList;

// Builders hand back the record itself, never a copy of it.
template <class W, class F>
constexpr bool hands_back_itself = std::is_same_v<std::invoke_result_t<F, W&&>, W&&>;

using Channels = PickList<SiggenChannels>;
// decltype(auto) keeps the exact return type of the builder, here PickList&&. With plain auto the
// lambda would return a new object by value, and the comparison with W&& would fail even for a
// correct builder.
static_assert(hands_back_itself<Channels, decltype([](Channels&& p) -> decltype(auto) {
                                    return std::move(p).width(ui::Length::fill());
                                })>);
static_assert(
    hands_back_itself<WrappedPickList, decltype([](WrappedPickList&& p) -> decltype(auto) {
                          return std::move(p).id(ui::widget::Id("x"));
                      })>);
static_assert(hands_back_itself<text_input::TextInput,
                                decltype([](text_input::TextInput&& t) -> decltype(auto) {
                                    return std::move(t).secure(true);
                                })>);
static_assert(hands_back_itself<text_input::ContainedTextInput,
                                decltype([](text_input::ContainedTextInput&& t) -> decltype(auto) {
                                    return std::move(t).padding(ui::Padding::all(2.0f));
                                })>);
static_assert(hands_back_itself<ButtonGroup, decltype([](ButtonGroup&& g) -> decltype(auto) {
                                    return std::move(g).width(ui::Length::fill());
                                })>);
static_assert(hands_back_itself<OverlayButton, decltype([](OverlayButton&& b) -> decltype(auto) {
                                    return std::move(b).clip(true);
                                })>);
static_assert(
    hands_back_itself<ContainedTooltip, decltype([](ContainedTooltip&& t) -> decltype(auto) {
                          return std::move(t).align_y(ui::Alignment::End);
                      })>);

ui::widget::ContainerStyle red_box(const ui::Theme&) {
    ui::widget::ContainerStyle s;
    s.background = ui::Background{ui::Color::rgb8(255, 0, 0)};
    return s;
}

// Records the containers an operation passes.
struct Containers final : ui::operation::Operation {
    std::vector<std::pair<std::string, ui::Rectangle>> seen;
    void container(const ui::widget::Id* id, const ui::Rectangle& bounds) override {
        // Containers without an id are left out. One whose id has no name is kept under an empty
        // string, so it still counts towards the single container the test expects.
        if (id != nullptr) {
            seen.emplace_back(id->name() != nullptr ? *id->name() : std::string(), bounds);
        }
    }
};

// The properties every case is given.
ui::widget::ContainerProperties properties() {
    // These values repeat the ones in the two builder chains below and must change together with
    // them; the test's expected numbers are worked out from the same set.
    ui::widget::ContainerProperties p;
    p.id = ui::widget::Id("box");
    p.width = ui::Length::fixed(160.0f);
    p.height = ui::Length::fixed(70.0f);
    // Top, right, bottom, left. All four differ, so that swapped sides do not go unnoticed: 160 x
    // 70 less these leaves 144 x 58 starting at (10, 4).
    p.padding = ui::Padding{4.0f, 6.0f, 8.0f, 10.0f};
    p.align_x = ui::Alignment::End;
    p.align_y = ui::Alignment::Center;
    p.style = red_box;
    return p;
}

// W is deduced from a temporary, so it is a plain type and the result is a value. The chain ends
// in a reference to w, and the return moves the widget out of it while the caller's temporary is
// still alive.
template <class W>
W one_by_one(W&& w) {
    return std::move(w)
        .id(ui::widget::Id("box"))
        .width(ui::Length::fixed(160.0f))
        .height(ui::Length::fixed(70.0f))
        .padding(ui::Padding{4.0f, 6.0f, 8.0f, 10.0f})
        .align_x(ui::Alignment::End)
        .align_y(ui::Alignment::Center)
        .style(red_box);
}

// The same chain for a widget whose box padding and style are set by container_padding and
// container_style, which in the cases below is the overlay button. Its numbers must stay equal to
// those of one_by_one.
template <class W>
W one_by_one_with_container_style(W&& w) {
    return std::move(w)
        .id(ui::widget::Id("box"))
        .width(ui::Length::fixed(160.0f))
        .height(ui::Length::fixed(70.0f))
        .container_padding(ui::Padding{4.0f, 6.0f, 8.0f, 10.0f})
        .align_x(ui::Alignment::End)
        .align_y(ui::Alignment::Center)
        .container_style(red_box);
}

// The list is 100 wide inside 144 of room, so aligning to the end has 44 to shift it by. A list
// that filled the room would end at the same edge with any alignment.
WrappedPickList channels() {
    return WrappedPickList(Channels(std::span<const SiggenChannels>(pick_list::siggen_channels),
                                    SiggenChannels::Left, pick_list::label<SiggenChannels>,
                                    [](SiggenChannels c) { return c; })
                               .width(ui::Length::fixed(100.0f)));
}
ContainedTooltip hint() {
    return ContainedTooltip(
        Tooltip(ui::widget::Space(ui::Length::fixed(50.0f), ui::Length::fixed(20.0f)),
                ui::widget::text("tip"), TooltipPosition::Top));
}
// The input has an id of its own, "field", beside the box's "box". The test wants exactly one
// container reported, named "box", so the inner id must not show up as a container as well.
text_input::ContainedTextInput field() {
    return text_input::ContainedTextInput(
        text_input::TextInput("placeholder", "value").id(ui::widget::Id("field")));
}
OverlayButton chip() {
    return OverlayButton("Chip", ui::widget::text("panel"));
}

// One widget built in both ways. The builders are functions because the harness makes its view by
// calling them, and each call gives a fresh widget.
struct Case {
    const char* name;
    std::function<ui::Element()> one_by_one;
    std::function<ui::Element()> at_once;
};

class WrappedContainerProperties : public ::testing::TestWithParam<Case> {};

// Compares the two builds by layout, reported containers and pixels. The first is also held to
// fixed numbers, so two builds that ignored the properties in the same way would not pass.
TEST_P(WrappedContainerProperties, OneByOneAndAllAtOnceAreTheSameBox) {
    ui::testing::Harness a({300.0f, 200.0f}, GetParam().one_by_one);
    ui::testing::Harness b({300.0f, 200.0f}, GetParam().at_once);
    a.rebuild();
    b.rebuild();
    const ui::Layout la(a.ui().root_layout());
    const ui::Layout lb(b.ui().root_layout());
    EXPECT_EQ(la.bounds(), (ui::Rectangle{0.0f, 0.0f, 160.0f, 70.0f}));
    EXPECT_EQ(lb.bounds(), la.bounds());
    ASSERT_EQ(la.child_count(), lb.child_count());
    ASSERT_GE(la.child_count(), 1u);
    const ui::Rectangle inner = la.child(0).bounds();
    EXPECT_EQ(lb.child(0).bounds(), inner);
    // Aligned to the end inside the padding, centred in the height between the paddings.
    EXPECT_FLOAT_EQ(inner.right(), 160.0f - 6.0f);
    // The paddings above and below take 4 + 8 = 12 of the 70, so the middle of the content is at 4
    // + 58 / 2 = 33, not at the box's own middle, 35.
    EXPECT_FLOAT_EQ(inner.y + inner.height / 2.0f, 4.0f + (70.0f - 12.0f) / 2.0f);

    Containers ca;
    Containers cb;
    a.operate(ca);
    b.operate(cb);
    ASSERT_EQ(ca.seen.size(), 1u);
    EXPECT_EQ(ca.seen[0].first, "box");
    EXPECT_EQ(ca.seen[0].second, la.bounds());
    ASSERT_EQ(cb.seen.size(), 1u);
    EXPECT_EQ(cb.seen[0].second, la.bounds());

    const auto pa = a.render();
    const auto pb = b.render();
    EXPECT_EQ(ui::testing::compare(pa, pb, 0).differing_pixels, 0u);
    // The style paints the box: its top left corner, inside the padding, is red.
    const std::size_t corner = (2u * pa.width + 2u) * 4u;
    // At four bytes a pixel, corner points at pixel (2, 2), which the left padding of 10 and the
    // top padding of 4 keep clear of content. Green is checked as well because a white pixel also
    // has 255 in red.
    EXPECT_EQ(pa.rgba.at(corner), 255);
    EXPECT_EQ(pa.rgba.at(corner + 1), 0);
}

// The name of each case becomes part of the test's name, where GoogleTest takes only letters,
// digits and underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Widgets, WrappedContainerProperties,
    ::testing::Values(
        Case{"wrapped_pick_list", [] { return ui::Element(one_by_one(channels())); },
             [] { return ui::Element(channels().container_properties(properties())); }},
        Case{"contained_tooltip", [] { return ui::Element(one_by_one(hint())); },
             [] { return ui::Element(hint().container_properties(properties())); }},
        Case{"contained_text_input", [] { return ui::Element(one_by_one(field())); },
             [] { return ui::Element(field().container_properties(properties())); }},
        Case{"overlay_button", [] { return ui::Element(one_by_one_with_container_style(chip())); },
             [] { return ui::Element(chip().container_properties(properties())); }}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gui_widget
