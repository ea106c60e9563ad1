/*
 * Drives the chart with mouse, wheel and focus events through a test harness and checks the view
 * window, the hover readout and the messages it publishes. A Fixture builds the chart around a
 * shared cell; events change the state in that cell, and the tests read the state and the
 * published messages side by side. Changes to the fixture's own fields take effect once the
 * harness rebuilds the view. Time comes from test_now, which stands still until a test advances
 * it, so the gap between two presses is exact. Separate tests cover the tags, ticks and labels
 * without any events.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/axis.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"

namespace {

using namespace quorvane::widget::chart;
using namespace std::chrono_literals;

// Three editors' message types, alike but distinct.
template <int N>
struct EditorMessage {
    struct ViewChanged {};
    struct OptionsChanged {
        ChartOptions options;
    };
    // Exactly one of the two kinds, which lets kinds() reduce a message to a single letter.
    std::variant<ViewChanged, OptionsChanged> value;
};
using Eq = EditorMessage<0>;
using Fir = EditorMessage<1>;
using Crossover = EditorMessage<2>;

// Every press reads this clock.
ui::Instant test_now = ui::Instant{} + 1000s;

constexpr ui::Size viewport{1000.0F, 600.0F};
// Plot area: frame at (10, 20 + 10), padding left 76 and top 11.
constexpr ui::Point plot_origin{86.0F, 41.0F};

// Input for building a chart view. The cell is shared with each view built from it, so the window
// and drag state survive a rebuild.
struct Fixture {
    std::shared_ptr<ChartCell> cell = std::make_shared<ChartCell>();
    ChartToolbarMessage press = ResetView{};
    std::optional<std::pair<ui::Rectangle, ChartToolbarMessage>> menu;
    // False builds the chart through without_mapper, which has no way to turn an options change
    // into a message of the editor.
    bool with_mapper = true;

    template <class M>
    ui::Element view() {
        // Reads press and menu at build time, so a test that sets them must call rebuild() before
        // sending events.
        ui::Element content = chart_test::Toolbar(press, menu);
        if (!with_mapper) {
            return Chart<M>::without_mapper(cell, std::move(content))
                .on_view_change(M{typename M::ViewChanged{}});
        }
        return Chart<M>::create(cell, std::move(content),
                                [](ChartOptions o) { return M{typename M::OptionsChanged{o}}; })
            .on_view_change(M{typename M::ViewChanged{}});
    }
};

// 'v' for a view change, 'o' for options, per message.
template <class M>
std::string kinds(std::vector<ui::Message> messages) {
    std::string out;
    for (auto& m : messages) {
        // take moves the payload out, which is why the vector comes in by value and is used up
        // here.
        const M msg = std::move(m).take<M>();
        out += std::holds_alternative<typename M::ViewChanged>(msg.value) ? 'v' : 'o';
    }
    return out;
}

// Fixture for event tests in the Eq message type. Each test gets a new cell and harness, while
// test_now carries on from the test before.
class ChartInteraction : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lambda captures nothing and reads the global, so later changes to test_now reach the
        // chart without setting the clock again.
        set_chart_clock([] { return test_now; });
        harness.emplace(viewport, [this] { return fixture.view<Eq>(); });
    }
    void TearDown() override {
        // The clock is set by a free function and not on this chart, so the real one is put back
        // for the tests that follow.
        set_chart_clock([] { return ui::Clock::now(); });
    }

    ChartState& state() { return *state_ref(); }
    // The borrow lasts as long as the caller keeps the returned guard; set_view keeps it across
    // both the write and the refresh.
    BorrowCell<ChartState>::RefMut state_ref() { return fixture.cell->state.borrow_mut(); }
    // Returns a copy, so a window saved before an event can be compared with the one after it.
    ViewWindow view() { return fixture.cell->state.borrow()->view; }
    void set_view(ViewWindow w) {
        auto s = state_ref();
        s->view = w;
        // The screen transforms are derived from the window. Without the refresh, later pointer
        // positions would still be converted with the old one.
        refresh_chart_transforms(*s);
    }
    // Turns a position inside the plot into a window position: at(400, 100) is (486, 141).
    static ui::Point at(float x, float y) { return {plot_origin.x + x, plot_origin.y + y}; }
    // Checks the status as well as sending the event: Captured means the chart used the wheel,
    // Ignored that it left it to others.
    void wheel(ui::mouse::ScrollDelta delta, ui::Status expected) {
        EXPECT_EQ(harness->send(ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{delta}}}),
                  expected);
    }
    // Empties the queue, so each call reports what was published since the one before.
    std::string messages() { return kinds<Eq>(harness->take_messages()); }

    Fixture fixture;
    std::optional<ui::testing::Harness> harness;
};

TEST_F(ChartInteraction, LayoutPlacesThePlotAndTheToolbar) {
    (void)harness->render(ui::Theme::dark());
    const ChartState& s = *fixture.cell->state.borrow();
    // The viewport of 1000 × 600 less the surroundings leaves 878 × 499. The 878 comes back below
    // wherever a test aims at the toolbar's right end.
    EXPECT_EQ(s.plot_size, (ui::Size{980.0F - 102.0F, 560.0F - 61.0F}));
    EXPECT_NEAR(s.x_positions.front(), 0.0F, 1e-3F);
}

TEST_F(ChartInteraction, DeadZoneThenPan) {
    set_view({100.0F, 1000.0F, 0});
    harness->move_cursor(at(400, 100));
    harness->press(at(400, 100));
    harness->move_cursor(at(402, 130));  // vertical movement never counts
    // Two pixels sideways stay inside the dead zone, even with 30 px of vertical travel.
    EXPECT_EQ(view().fmin, 100.0F);
    EXPECT_EQ(messages(), "");
    harness->move_cursor(at(397, 100));  // 3 px left: the drag starts, lower frequencies leave
    EXPECT_GT(view().fmin, 100.0F);
    // Panning moves both ends by the same logarithmic amount, so fmax / fmin stays 10.
    EXPECT_NEAR(std::log(view().fmax / view().fmin), std::log(10.0F), 1e-4F);
    EXPECT_EQ(messages(), "v");
    EXPECT_EQ(harness->mouse_interaction(), ui::mouse::Interaction::Grabbing);
    // Dragging beyond the chart keeps panning; the release outside ends the drag.
    harness->move_cursor({990.0F, 590.0F});
    EXPECT_EQ(messages(), "v");
    // The release is needed even out here: the drag state is left only when the chart sees it.
    harness->release({990.0F, 590.0F});
    EXPECT_EQ(state().drag_state, DragState::Idle);
}

TEST_F(ChartInteraction, ASmallMoveKeepsThePressForADoubleClick) {
    set_view({100.0F, 1000.0F, 0});
    harness->move_cursor(at(400, 100));
    harness->press(at(400, 100));
    harness->move_cursor(at(402, 100));
    harness->release(at(402, 100));
    // 2 px of travel and 100 ms are both within the limits, so the next press counts as the second
    // of a double click. It resets the window on the press itself, before any release.
    test_now += 100ms;
    harness->press(at(402, 100));
    EXPECT_EQ(view().fmin, 20.0F);
    EXPECT_EQ(view().fmax, 96000.0F);
    EXPECT_EQ(messages(), "v");
}

TEST_F(ChartInteraction, DoubleClickLimits) {
    // Both limits are inclusive: 300 ms and 5 px still count, 301 ms and 5.1 px do not. The gap of
    // 1300 ms shows that the whole duration is compared, since its part below one second would be
    // 300 ms and would pass.
    const struct {
        std::chrono::nanoseconds gap;
        float dx;
        bool reset;
    } cases[] = {{300ms, 0.0F, true},
                 {300ms, 5.0F, true},
                 {301ms, 0.0F, false},
                 {0ms, 5.1F, false},
                 {1300ms, 0.0F, false}};
    for (const auto& c : cases) {
        set_view({100.0F, 1000.0F, 0});
        // Forgets the last press, so the first click of this case cannot pair with one from the
        // case before.
        state().last_press.reset();
        harness->move_cursor(at(300, 100));
        harness->click(at(300, 100));
        test_now += c.gap;
        harness->move_cursor(at(300 + c.dx, 100));
        harness->press(at(300 + c.dx, 100));
        harness->release(at(300 + c.dx, 100));
        // The window starts at 100 Hz, so an fmin of 20 Hz can only come from the reset.
        EXPECT_EQ(view().fmin == 20.0F, c.reset) << c.gap.count() << " " << c.dx;
        // The first click publishes nothing in either outcome; the single letter belongs to the
        // second press.
        EXPECT_EQ(messages(), c.reset ? "v" : "") << c.gap.count() << " " << c.dx;
        test_now += 10s;
    }
    // At the reset window already: nothing changes and nothing is published.
    set_view({20.0F, 96000.0F, 0});
    // The clock stands still between these two clicks, so they form a double click with a gap of
    // zero.
    harness->click(at(300, 100));
    harness->click(at(300, 100));
    EXPECT_EQ(messages(), "");
    // The low range resets to 10..200 Hz; full at 96 kHz to 20..48000 Hz.
    test_now += 10s;
    state().options.range = FrequencyRange::Low;
    harness->click(at(300, 100));
    harness->click(at(300, 100));
    EXPECT_EQ(view().fmin, 10.0F);
    EXPECT_EQ(view().fmax, 200.0F);
    // Ten seconds separate this pair from the last one; otherwise its first click could pair with
    // the click before it.
    test_now += 10s;
    state().options.range = FrequencyRange::Full;
    state().grid.rate = dsp::SampleRate::Sr96;
    harness->click(at(300, 100));
    harness->click(at(300, 100));
    EXPECT_EQ(view().fmax, 48000.0F);
}

TEST_F(ChartInteraction, ADragForgetsThePress) {
    set_view({100.0F, 1000.0F, 0});
    harness->move_cursor(at(300, 100));
    harness->press(at(300, 100));
    harness->move_cursor(at(310, 100));
    harness->move_cursor(at(300, 100));
    harness->release(at(300, 100));
    (void)messages();
    // Same place and same instant as the first press, which would be a double click had the drag
    // not discarded that press.
    harness->press(at(300, 100));
    EXPECT_NE(view().fmin, 20.0F);
    EXPECT_EQ(messages(), "");
}

TEST_F(ChartInteraction, WheelZoomsByLinesAndPixels) {
    set_view({100.0F, 1000.0F, 0});
    // The middle of the plot, 439 of 878 px. The span after a zoom does not depend on the anchor
    // as long as no limit is reached.
    harness->move_cursor(at(439, 100));
    const float span = std::log(1000.0F / 100.0F);
    wheel(ui::mouse::ScrollDelta::lines(0, 1), ui::Status::Captured);
    // One line divides the logarithmic span by 1.25: ln 10 = 2.303 becomes 1.842, a ratio of about
    // 6.3 between the ends.
    EXPECT_NEAR(std::log(view().fmax / view().fmin), span / 1.25F, 1e-4F);
    EXPECT_EQ(messages(), "v");
    set_view({100.0F, 1000.0F, 0});
    // 50 pixels of wheel travel equal one line, so the same span is expected.
    wheel(ui::mouse::ScrollDelta::pixels(0, 50), ui::Status::Captured);
    EXPECT_NEAR(std::log(view().fmax / view().fmin), span / 1.25F, 1e-4F);
    (void)messages();
    // A wheel event without vertical movement is not captured.
    wheel(ui::mouse::ScrollDelta::pixels(0, 0), ui::Status::Ignored);
    // At the limit already: nothing to publish.
    set_view({20.0F, 96000.0F, 0});
    // A factor of 0.001 asks for a span a thousand times wider, which the limits cut down to the
    // widest window allowed.
    set_view(zoom_view_window(view(), 1000.0F, 0.001F, dsp::SampleRate::Sr192));
    const ViewWindow widest = view();
    // Still captured although the window cannot grow: the event was meant for the chart, there is
    // just no change to publish.
    wheel(ui::mouse::ScrollDelta::lines(0, -1), ui::Status::Captured);
    EXPECT_EQ(view().fmin, widest.fmin);
    EXPECT_EQ(messages(), "");
    // Outside the plot the chart ignores the wheel.
    harness->move_cursor({5.0F, 5.0F});
    wheel(ui::mouse::ScrollDelta::lines(0, 1), ui::Status::Ignored);
}

TEST_F(ChartInteraction, FocusLossEndsADrag) {
    set_view({100.0F, 1000.0F, 0});
    harness->move_cursor(at(300, 100));
    harness->press(at(300, 100));
    harness->move_cursor(at(320, 100));
    EXPECT_EQ(state().drag_state, DragState::Dragging);
    (void)harness->send(ui::Event{ui::window::Event{ui::window::Unfocused{}}});
    EXPECT_EQ(state().drag_state, DragState::Idle);
    // Saved after the drag has ended. The button was never released, so the 40 px move that
    // follows shows that the lost focus alone stopped the panning.
    const ViewWindow after = view();
    harness->move_cursor(at(360, 100));
    EXPECT_EQ(view().fmin, after.fmin);
}

TEST_F(ChartInteraction, ResetViewIsHandledInsideAndPublishesOnlyTheViewChange) {
    set_view({100.0F, 1000.0F, 0});
    // The toolbar's right edge lines up with the plot's.
    const ui::Point button{plot_origin.x + 878.0F - 30.0F, 20.0F};
    harness->click(button);
    EXPECT_EQ(view().fmin, 20.0F);
    // Just the view change: the toolbar's own message stays inside the chart, so no options
    // message appears.
    EXPECT_EQ(messages(), "v");
    // The window is already the default one, so the second click changes nothing and publishes
    // nothing.
    harness->click(button);
    EXPECT_EQ(messages(), "");
}

TEST_F(ChartInteraction, TheLowRangeFromTheOpenMenuResetsTheWindow) {
    // The menu covers x 600 to 750 and y 60 to 120 in window coordinates, so the click at (650,
    // 80) lands on it.
    fixture.menu = {{{600.0F, 60.0F, 150.0F, 60.0F}, SetRange{FrequencyRange::Low}}};
    harness->rebuild();
    // While the menu is open the chart ignores presses and wheels on the plot beneath.
    harness->move_cursor(at(100, 300));
    wheel(ui::mouse::ScrollDelta::lines(0, 1), ui::Status::Ignored);
    harness->click({650.0F, 80.0F});
    EXPECT_EQ(view().fmin, 10.0F);
    EXPECT_EQ(view().fmax, 200.0F);
    auto published = harness->take_messages();
    // One message, although the window has changed as well: the range change goes out as an
    // options message with no separate view change.
    ASSERT_EQ(published.size(), 1U);
    const Eq msg = std::move(published[0]).take<Eq>();
    ASSERT_TRUE(std::holds_alternative<Eq::OptionsChanged>(msg.value));
    EXPECT_EQ(std::get<Eq::OptionsChanged>(msg.value).options.range, FrequencyRange::Low);
    // Without a mapper no menu opens.
    fixture.with_mapper = false;
    // Needed for with_mapper to take effect. The menu is still set in the fixture, so the missing
    // mapper is what keeps the click silent.
    harness->rebuild();
    harness->click({650.0F, 80.0F});
    EXPECT_EQ(messages(), "");
}

TEST_F(ChartInteraction, ToolbarOptionsMessagesPassThroughTheMapper) {
    ChartOptions shown;
    shown.show_phase = true;
    fixture.press = SetOptions{shown};
    harness->rebuild();
    harness->click({plot_origin.x + 878.0F - 30.0F, 20.0F});
    auto published = harness->take_messages();
    ASSERT_EQ(published.size(), 1U);
    const Eq msg = std::move(published[0]).take<Eq>();
    // std::get throws if the message is a view change, so this line checks the kind as well as the
    // option.
    EXPECT_TRUE(std::get<Eq::OptionsChanged>(msg.value).options.show_phase);
    // These options leave the range alone, so the window stays where it was.
    EXPECT_EQ(view().fmin, 20.0F);
}

TEST_F(ChartInteraction, HoverReadoutTagsAndMasks) {
    (void)harness->render(ui::Theme::dark());
    // Over the 1k label: the frequency tag covers it.
    const float x = std::round(state().to_screen_magnitude(1000.0F, 0.0F).x);
    // x was rounded to a whole pixel. Adding the plot origin and taking it off again is then
    // exact, which the == on the hover point below relies on.
    harness->move_cursor(at(x, 100));
    const ChartState& s = *fixture.cell->state.borrow();
    ASSERT_TRUE(s.hover.over_plot);
    EXPECT_EQ(*s.hover.over_plot, (ui::Point{x, 100.0F}));
    const ui::Rectangle plot{plot_origin.x, plot_origin.y, s.plot_size.width, s.plot_size.height};
    auto tags = hover_readout_tags(s, plot);
    // Frequency first, then magnitude; the phase tag joins them when the phase is shown.
    ASSERT_EQ(tags.size(), 2U);
    // Tag positions are relative to the plot: the frequency tag starts 5 px below its bottom edge,
    // the magnitude tag is anchored 10 px left of its left edge.
    EXPECT_EQ(tags[0].box.y, s.plot_size.height + 5.0F);
    EXPECT_EQ(tags[1].anchor, (ui::Point{-10.0F, 100.0F}));
    EXPECT_EQ(tags[1].text, fmt::format("{:.1f}", s.hover.magnitude_readout->second));
    for (const auto& mask : tags[0].masks) {
        EXPECT_EQ(mask.height, 18.2F + 2.0F);
    }
    // The loop above would also pass with no masks at all, so their presence is checked
    // separately.
    EXPECT_FALSE(tags[0].masks.empty());
}

TEST(ChartReadout, PhaseTagAndNarrowWindowPrecision) {
    ChartState s = initial_chart_state();
    s.plot_size = {1000.0F, 300.0F};
    // The narrowest zoom, about 1/24 octave: 0.293 Hz over 1000 px is roughly 0.0003 Hz per pixel,
    // so neighbouring pixels differ in the fourth decimal.
    s.view = {10.0F, 10.293F, 0};
    refresh_chart_transforms(s);
    s.hover.over_plot = ui::Point{500.0F, 150.0F};
    // No pointer event runs here, so the readouts that go with the hover point are filled in by
    // hand.
    s.hover.magnitude_readout = s.to_data_magnitude(500.0F, 150.0F);
    s.hover.phase_readout = s.to_data_phase(500.0F, 150.0F);
    const ui::Rectangle plot{0.0F, 0.0F, 1000.0F, 300.0F};
    auto tags = hover_readout_tags(s, plot);
    ASSERT_EQ(tags.size(), 2U);  // phase hidden
    const std::string& f = tags[0].text;
    // Counts the digits after the point: for "10.1456" this is 7 - 2 - 1 = 4.
    EXPECT_GE(f.size() - f.find('.') - 1, 4U) << f;
    s.options.show_phase = true;
    tags = hover_readout_tags(s, plot);
    ASSERT_EQ(tags.size(), 3U);
    // Halfway down the plot, 150 of 300 px, the phase is 0°, written without sign or decimals.
    EXPECT_EQ(tags[2].text, "0");
    EXPECT_EQ(tags[2].anchor, (ui::Point{1010.0F, 150.0F}));
    // No readout off the plot.
    s.hover.over_plot.reset();
    // The two readouts are still set, so the hover point alone decides whether tags are made.
    EXPECT_TRUE(hover_readout_tags(s, plot).empty());
}

TEST(ChartAxis, TicksAndLabelThinning) {
    EXPECT_EQ(magnitude_ticks(MagnitudeRange::Fine).size(), 10U);
    EXPECT_EQ(magnitude_ticks(MagnitudeRange::Standard).size(), 13U);
    EXPECT_EQ(magnitude_ticks(MagnitudeRange::Wide).size(), 8U);
    EXPECT_EQ(phase_step(MagnitudeRange::Standard), 30.0F);
    EXPECT_EQ(phase_step(MagnitudeRange::Fine), 45.0F);
    EXPECT_EQ(phase_step(MagnitudeRange::Wide), 45.0F);
    // From -180° to 180° in steps of 45° makes 8 intervals and 9 ticks; steps of 30° make 12 and
    // 13.
    EXPECT_EQ(phase_ticks(45.0F).size(), 9U);
    EXPECT_EQ(phase_ticks(30.0F).size(), 13U);
    const auto standard = magnitude_ticks(MagnitudeRange::Standard);
    // 36 dB over 300 px puts the 3 dB ticks 25 px apart, enough to label each one.
    EXPECT_EQ(label_ticks(standard, 300.0F, 3.0F, 36.0F), standard);
    // At 100 px they are 8.3 px apart, so labels are thinned to every 9 dB, again 25 px. The kept
    // ones are multiples of 9, which is why neither end of the range, -24 and 12, has a label.
    EXPECT_THAT(label_ticks(standard, 100.0F, 3.0F, 36.0F),
                testing::ElementsAre(-18.0F, -9.0F, 0.0F, 9.0F));
    // A window ending at 48 kHz labels 48 kHz.
    const auto labels = frequency_label_values({40000.0F, 48000.0F, 0}, 300.0F);
    EXPECT_EQ(labels.values.back(), 48000.0F);
    const auto wide = frequency_label_values({20.0F, 48000.0F, 0}, 900.0F);
    EXPECT_EQ(format_frequency_labels(wide).back(), "48k");
    // The bottom magnitude tick has no grid line.
    ChartState s = initial_chart_state();
    s.plot_size = {900.0F, 300.0F};
    refresh_chart_transforms(s);
    const TickSet set = build_tick_set(s, 900.0F);
    ASSERT_EQ(set.magnitude.size(), 13U);
    // Ticks run from the bottom up, so front() is the lowest and back() the highest.
    EXPECT_FALSE(set.magnitude.front().grid);
    EXPECT_TRUE(set.magnitude.back().grid);
    EXPECT_EQ(set.frequency_x.size(), 19U);
    EXPECT_GT(set.grid_x.size(), set.frequency_x.size());
}

// Drives one instance through the same events and returns what it published.
template <class M>
std::string drive(std::shared_ptr<ChartCell> cell) {
    Fixture fixture;
    fixture.cell = std::move(cell);
    // Declared after the fixture its callback refers to, so the harness is destroyed first.
    ui::testing::Harness h(viewport, [&] { return fixture.view<M>(); });
    const auto at = [](float x, float y) {
        return ui::Point{plot_origin.x + x, plot_origin.y + y};
    };
    std::string out;
    h.move_cursor(at(300, 100));
    h.press(at(300, 100));
    h.move_cursor(at(320, 100));
    h.move_cursor(at(340, 100));
    h.release(at(340, 100));
    (void)h.send(
        ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::lines(0, 2)}}});
    // Resets the window through the toolbar button, so the string returned ends in the default
    // window whatever the drag and the wheel did.
    h.click({plot_origin.x + 878.0F - 30.0F, 20.0F});
    out = kinds<M>(h.take_messages());
    const auto s = fixture.cell->state.borrow();
    return out + fmt::format(" {} {}", s->view.fmin, s->view.fmax);
}

TEST(ChartInstances, TheThreeInstancesPublishAlike) {
    const auto eq = drive<Eq>(std::make_shared<ChartCell>());
    EXPECT_EQ(eq, drive<Fir>(std::make_shared<ChartCell>()));
    EXPECT_EQ(eq, drive<Crossover>(std::make_shared<ChartCell>()));
    // Two drag moves, one wheel step and the reset make four view changes; the press and the
    // release add none.
    EXPECT_EQ(eq.substr(0, 4), "vvvv");
}

}  // namespace
