// The main window's overview panel in a real window (Xvfb in `make test`): an eight-output demo
// slot whose outputs carry one peak filter each, wide enough for the panel below the strips. Its
// traces come from the application's update step, and one legend entry is toggled through it
// while the window runs; the screenshot is compared with the headless rendering of the same state.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "main_window_views_fixture.hpp"
#include "window_test.hpp"

namespace {

namespace overview = quorvane::screen::overview;
namespace profile = dsp_protocol::profile;

// The whole Xvfb screen: eight strips at their natural width leave room for the panel below.
const ui::Size window_size{1920.0F, 1080.0F};
constexpr overview::OutputIndex toggled = 2;

using quorvane::screen::normal_mode::NormalModeMessage;
using quorvane::screen::normal_mode::ProfileEditorMessage;

// One message of the demo unit's screen through the application's update step.
void step(quorvane::AppState& state, NormalModeMessage message) {
    const auto unit = *state.selected_device;
    std::vector<ui::Message> queue;
    queue.push_back(ui::Message::make(quorvane::Message{quorvane::Message::Device{
        quorvane::DeviceMessage{quorvane::DeviceMessage::Normal{unit, std::move(message)}}}}));
    (void)quorvane::app_update_step(state, std::move(queue));
}

quorvane::AppState overview_state() {
    quorvane::AppState state = main_window_fixture::demo_state();
    auto& entry = state.devices.normal_units.begin()->second;
    auto* editor = quorvane::screen::editor::loaded_editor(entry.slots, entry.selected_slot);
    const profile::ChannelSource sources[] = {
        profile::ChannelSource::Left, profile::ChannelSource::Right, profile::ChannelSource::Both};
    for (std::size_t k = 0; k < editor->outputs.size(); ++k) {
        editor->outputs[k].source = quorvane::screen::editor::same(sources[k % 3]);
        editor->outputs[k].eq = quorvane::screen::filter_editor::editor_type::eq_filters::
            eq_filters_editor_from_filters({profile::EqFilter{
                true, profile::Peq{
                          static_cast<std::uint32_t>(4000 * (k + 1)),
                          k % 2 == 0 ? static_cast<std::int16_t>(40 * (k + 1)) : std::int16_t{-60},
                          250}}});
    }
    // The slot as the unit's screen holds it; the update step computes its traces.
    step(state, NormalModeMessage{NormalModeMessage::Tick{}});
    return state;
}

// What the legend entry publishes when clicked, through the application's update step.
void toggle_legend_entry(quorvane::AppState& state) {
    step(state, NormalModeMessage{NormalModeMessage::ProfileTab{
                    ProfileEditorMessage{ProfileEditorMessage::SignalChainEvent{2, toggled}}}});
}

class Script final : public window_test::ScriptedWindow {
  public:
    Script()
        : ScriptedWindow(
              {"overview_window_test", "Quorvane", window_test::fixed_window(window_size)}) {}

    quorvane::AppState state = overview_state();
    int frames_after_toggle = -1;

    void opened(ui::window::Id id) override { state.main_window = id; }
    void on_frame() override {
        if (frames_after_toggle >= 0) {
            ++frames_after_toggle;
        }
    }
    ui::Task on_tick() override {
        if (frames >= 3 && frames_after_toggle < 0) {
            toggle_legend_entry(state);
            frames_after_toggle = 0;
            return {};
        }
        if (frames_after_toggle >= 3 && !screenshot_taken) {
            return shoot_and_close();
        }
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
};

// Pixels within a few steps of an opaque colour.
std::size_t pixels_near(const ui::image::Pixels& p, ui::Color c) {
    const auto close = [](std::uint8_t byte, float value) {
        return std::abs(static_cast<float>(byte) - value * 255.0F) < 6.0F;
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        if (close(p.rgba[i], c.r) && close(p.rgba[i + 1], c.g) && close(p.rgba[i + 2], c.b)) {
            ++count;
        }
    }
    return count;
}

TEST(OverviewWindow, ToggledLegendEntryMatchesTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_TRUE(script.screenshot_taken);

    quorvane::AppState state = overview_state();
    ui::testing::Harness headless(window_size, [&] { return quorvane::main_window_view(state); });
    const auto before = headless.render(quorvane::app_theme());
    toggle_legend_entry(state);
    ASSERT_TRUE(state.overview.chain.has_value());
    EXPECT_TRUE(state.overview.chain->hidden.contains(toggled));
    headless.rebuild();
    const auto expected = headless.render(quorvane::app_theme());

    // The panel is there and draws the traces; the toggle hid output 3's trace only.
    EXPECT_GT(pixels_near(expected, overview::output_colour(0)), 200U);
    EXPECT_GT(pixels_near(before, overview::output_colour(toggled)), 200U);
    EXPECT_LT(pixels_near(expected, overview::output_colour(toggled)),
              pixels_near(before, overview::output_colour(toggled)) / 4);
    EXPECT_GT(pixels_near(expected, overview::output_colour(toggled + 1)), 200U);

    EXPECT_TRUE(window_test::matches_rendering(script.screenshot, expected, "overview"));
}

}  // namespace
