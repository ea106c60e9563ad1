// A pointer resting over a control asks for no frames: the window goes on drawing frames for
// other reasons (a meter's fall, a view rebuilt by telemetry ten times a second), and each of
// them must not ask for the next. A control that did would keep its window drawing for as long
// as the pointer stays.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gui_widget/button_group.hpp>
#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/tooltip.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/slider.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;
using managed_spin_box::SpinBoxChange;
using managed_spin_box::SpinBoxModel;

// The message the controls publish when they are used. A pointer that merely rests must not
// produce one, which the test checks at the end of each round.
struct Pressed {};

// One control under test. The control is kept as a function since the harness builds its view
// again on each rebuild and needs a new element each time.
struct Case {
    std::string name;
    std::function<ui::Element()> control;
};

// The spin box entry holds a reference to the model, so the model must outlive the returned list.
// The other entries build what they need inside their own function.
std::vector<Case> cases(const SpinBoxModel& model) {
    std::vector<Case> all;
    all.push_back({"button", [] {
                       return ui::Element(
                           ui::widget::Button(ui::widget::text("Apply")).on_press(Pressed{}));
                   }});
    all.push_back({"checkbox", [] {
                       return ui::Element(ui::widget::checkbox("Mute", true).on_toggle([](bool) {
                           return ui::Message::make(Pressed{});
                       }));
                   }});
    all.push_back({"toggler", [] {
                       return ui::Element(ui::widget::toggler("Link", false).on_toggle([](bool) {
                           return ui::Message::make(Pressed{});
                       }));
                   }});
    all.push_back({"slider", [] {
                       return ui::Element(
                           ui::widget::slider(0.0, 1.0, 0.5, [](double) { return Pressed{}; }));
                   }});
    all.push_back({"pick list", [] {
                       return ui::Element(ui::widget::PickList(
                           {"96 kHz", "192 kHz"}, 0,
                           [](std::size_t) { return ui::Message::make(Pressed{}); }));
                   }});
    all.push_back({"scrollable", [] {
                       std::vector<ui::Element> rows;
                       // Forty rows in a height of 80 leave two units for each, so the content
                       // overflows and there is something to scroll.
                       for (int i = 0; i < 40; ++i) {
                           rows.emplace_back(ui::widget::text("row " + std::to_string(i)));
                       }
                       return ui::Element(
                           ui::widget::Scrollable(ui::widget::column(std::move(rows)))
                               .height(ui::Length::fixed(80.0f)));
                   }});
    all.push_back({"button group", [] {
                       // Built inside the function, because the group takes the options by move
                       // and a second call needs a full list again.
                       std::vector<ButtonGroupOption> options;
                       options.push_back(ButtonGroupOption::make(Pressed{}, "Left", true));
                       options.push_back(ButtonGroupOption::make(Pressed{}, "Right", false));
                       return ui::Element(ButtonGroup(std::move(options), true));
                   }});
    all.push_back({"text input", [] {
                       return ui::Element(
                           text_input::TextInput("Name", std::string_view("Output 1"))
                               .on_input([](std::string) { return Pressed{}; }));
                   }});
    all.push_back({"spin box", [&model] {
                       return ui::Element(managed_spin_box::ManagedSpinBox(
                           model, [](SpinBoxChange) { return Pressed{}; }));
                   }});
    // The two entries differ in the position alone, so its number goes into the name to tell their
    // failures apart. The position is captured by value because the functions run after the loop
    // variable is gone.
    for (const auto position : {TooltipPosition::Bottom, TooltipPosition::FollowCursor}) {
        all.push_back({"tooltip " + std::to_string(static_cast<int>(position)), [position] {
                           return ui::Element(Tooltip(ui::widget::text("Gain"),
                                                      ui::widget::text("Output gain in dB"),
                                                      position)
                                                  .delay(300ms));
                       }});
    }
    return all;
}

// Each control gets a first frame, then a pointer at the window's centre, ten frames to settle and
// six frames that are checked. Those six must leave no request behind.
TEST(RestingPointer, NoControlAsksForFramesWhileThePointerRestsOverIt) {
    test::TestClock clock;
    const SpinBoxModel model = SpinBoxModel::tenths(15, -200, 200, 5);
    for (const auto& c : cases(model)) {
        SCOPED_TRACE(c.name);
        for (const float scale : {1.0f, 2.0f}) {
            // A new harness for each scale, so that no hover or tooltip state carries over from
            // the round before.
            ui::testing::Harness h(
                {300.0f, 120.0f},
                [&] {
                    // Centring puts the control under the middle of the 300 by 120 window, which
                    // is where the pointer goes at (150, 60).
                    return ui::Element(ui::widget::Container(c.control())
                                           .center_x(ui::Length::fill())
                                           .center_y(ui::Length::fill()));
                },
                scale);
            h.redraw(clock.t);
            h.move_cursor({150.0f, 60.0f});
            // The frames the hover asked for (a hint's delay among them) have come.
            for (int i = 0; i < 10; ++i) {
                // Ten steps of 100 ms make one second, well past the tooltip's delay of 300 ms.
                clock.advance(100ms);
                h.redraw(clock.t);
            }
            for (int frame = 0; frame < 6; ++frame) {
                clock.advance(100ms);
                h.rebuild();
                // Cleared after the rebuild and before the frame, so what is read below was asked
                // for by this frame and not by the rebuild.
                h.clear_redraw_request();
                h.redraw(clock.t);
                EXPECT_EQ(h.redraw_request(), ui::RedrawRequest::wait())
                    << "frame " << frame << " at scale " << scale;
            }
            EXPECT_TRUE(h.take_messages().empty());
        }
    }
}

}  // namespace
}  // namespace gui_widget
