// Runs the real runtime under a display (Xvfb in `make test`): a spin box is focused, typed
// into and committed with Enter, and a pick list is opened and an option chosen from its menu,
// all through synthetic SDL input.

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/pick_list/options.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/flex.hpp>

#include "window_test.hpp"

namespace gui_widget {
namespace {

using managed_spin_box::ManagedSpinBox;
using managed_spin_box::SpinBoxChange;
using managed_spin_box::SpinBoxModel;
using pick_list::PickList;
using pick_list::SiggenSampleRate;

// Each widget's result gets its own message type, which is how on_message tells the two widgets
// apart.
struct Changed {
    SpinBoxChange change;
};
struct Chose {
    SiggenSampleRate rate;
};

const ui::Size window_size{360, 200};

struct Screen {
    // The model counts in whole tenths, which is why the typed 12.5 is later expected as the value
    // 125.
    SpinBoxModel gain = SpinBoxModel::tenths(0, -1200, 300, 1);
    std::optional<SiggenSampleRate> rate = SiggenSampleRate::Rate96k;
};

ui::Element view(const Screen& s) {
    return ui::widget::column(
               ui::widget::elements(
                   ManagedSpinBox(s.gain, [](SpinBoxChange c) { return Changed{std::move(c)}; }),
                   PickList<SiggenSampleRate>(
                       std::span<const SiggenSampleRate>(pick_list::siggen_sample_rates), s.rate,
                       pick_list::label<SiggenSampleRate>,
                       [](SiggenSampleRate r) { return Chose{r}; })
                       .width(ui::Length::fixed(pick_list::siggen_pick_list_width))))
        .spacing(10.0f)
        .padding(12.0f);
}

using window_test::push_click;

// Walks through the phases one tick at a time. Apart from the opening clicks and the wait for the
// menu, a step is taken only after the model shows the effect of the one before, so a slow machine
// delays the script rather than breaking it.
class Script final : public window_test::ScriptedWindow {
  public:
    enum class Phase { Opening, Typing, Committing, Opening_list, Choosing, Closing };

    Script()
        : ScriptedWindow({"value_entry_window_test", "Value entry",
                          window_test::fixed_window(window_size), 300}) {}

    // Where to click, worked out from the headless layout of the same view.
    ui::Point spin_field;
    ui::Point pick_field;
    ui::Point third_row;

    Screen screen;
    Phase phase = Phase::Opening;
    std::vector<SpinBoxChange> changes;
    std::vector<SiggenSampleRate> chosen;
    std::string typed = "12.5";
    std::size_t pushed = 0;
    int wait = 0;

    // Feeds each result back into the screen that view() draws. Without this the field's text and
    // value would never change, and on_tick would wait in Typing for good.
    ui::Task on_message(ui::Message& m) override {
        if (auto* c = m.get_if<Changed>()) {
            screen.gain.reclamp(c->change);
            changes.push_back(c->change);
            return {};
        }
        if (auto* c = m.get_if<Chose>()) {
            screen.rate = c->rate;
            chosen.push_back(c->rate);
            return {};
        }
        return {};
    }
    ui::Task on_tick() override {
        const auto sdl = this->sdl();
        // Until there is a native window to send input to, the tick does nothing and the phase
        // stays as it is.
        if (!sdl) {
            return {};
        }
        switch (phase) {
            case Phase::Opening:
                // A double click selects the whole text, so typing replaces it.
                push_click(*sdl, spin_field);
                push_click(*sdl, spin_field);
                phase = Phase::Typing;
                break;
            // Sends one character per tick, and only once the field shows all those sent before.
            // After "12" has gone out, the "." waits until the text reads "12". The first
            // character is exempt because the field still holds its old, selected text. Enter
            // follows when the whole "12.5" is shown.
            case Phase::Typing: {
                const std::string shown = screen.gain.text.to_string();
                if (pushed == typed.size() && shown == typed) {
                    window_test::push_key(*sdl, SDLK_RETURN);
                    phase = Phase::Committing;
                } else if (pushed < typed.size() &&
                           (pushed == 0 || shown == typed.substr(0, pushed))) {
                    window_test::push_text(*sdl, std::string_view(typed).substr(pushed, 1));
                    ++pushed;
                }
                break;
            }
            case Phase::Committing:
                // The value, unlike the text, shows that Enter was handled, so the pick list is
                // not clicked before the commit.
                if (screen.gain.value == 125) {
                    push_click(*sdl, pick_field);
                    phase = Phase::Opening_list;
                    wait = 0;
                }
                break;
            case Phase::Opening_list:
                // Nothing in the model tells that the menu is open, so the third tick after the
                // click is taken as late enough.
                if (++wait >= 3) {
                    push_click(*sdl, third_row);
                    phase = Phase::Choosing;
                }
                break;
            case Phase::Choosing:
                if (!chosen.empty()) {
                    // Moving to Closing keeps later ticks from asking for the close again.
                    phase = Phase::Closing;
                    return ui::window::close(*main);
                }
                break;
            case Phase::Closing:
                break;
        }
        return {};
    }

    ui::Element view(ui::window::Id) override { return gui_widget::view(screen); }
};

TEST(ValueEntryWindow, SpinBoxTypedAndCommittedPickListOpenedAndChosen) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    {
        // The same view is laid out headlessly at the real window's size, so the points found here
        // hold for the synthetic clicks. Child 0 is the spin box and child 1 the pick list, in the
        // order view() adds them.
        Screen layout_screen;
        ui::testing::Harness headless(window_size, [&] { return view(layout_screen); });
        const ui::Layout root(headless.ui().root_layout());
        const auto regions = managed_spin_box::spin_box_regions(root.child(0));
        script.spin_field = {regions.text.x + 20.0f, regions.text.center().y};
        const ui::Rectangle pick = root.child(1).bounds();
        script.pick_field = pick.center();
        // A menu row is taken as one line of text plus 10. Two and a half rows below the pick
        // list's lower edge is then the middle of the third row, provided the menu opens
        // downwards.
        const float row = ui::LineHeight{}.to_absolute(ui::default_text_size) + 10.0f;
        script.third_row = {pick.x + 20.0f, pick.bottom() + 2.5f * row};
    }
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());

    // Guards back() below, which is undefined on an empty vector. Typing may report changes as
    // well, so only the last one is expected to be the committed value.
    ASSERT_FALSE(script.changes.empty());
    EXPECT_EQ(script.changes.back(), SpinBoxChange(SpinBoxChange::Value{125}));
    EXPECT_EQ(script.screen.gain.value, 125);
    EXPECT_EQ(script.screen.gain.text.to_string(), "12.5");
    // The third row must yield this rate, and exactly one choice may arrive. The screen starts at
    // another rate, so this is a real change.
    EXPECT_EQ(script.chosen, (std::vector{SiggenSampleRate::Rate44k1}));
}

}  // namespace
}  // namespace gui_widget
