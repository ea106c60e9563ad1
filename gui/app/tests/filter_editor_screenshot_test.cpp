// The filter-editor window in a real window (Xvfb in `make test`) on a demo Ostrel: a peak band
// added by a click on its Add button and edited, the chart dragged and reset from its toolbar,
// FIR taps typed on the keyboard and applied by a click, a crossover shape changed; every
// screenshot equals the headless rendering of the same state.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/filter_editor_window.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <quorvane/widget/chart/toolbar.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "temp_dir.hpp"
#include "view_probe.hpp"
#include "window_test.hpp"

namespace quorvane {
namespace {

namespace nm = quorvane::screen::normal_mode;
namespace eq = screen::filter_editor::editor_type::eq_filters;
using gui_widget::managed_spin_box::SpinBoxChange;

const ui::Size window_size{1600.0F, 1000.0F};
const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};

nm::NormalModeMessage output_message(nm::OutputChannelMessage message) {
    return {
        nm::NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
            ProfileId::One,
            nm::SlotEditorMessage{nm::SlotEditorMessage::Output{0, std::move(message)}}}}}};
}

nm::NormalModeMessage eq_message(eq::EqFiltersMessage message) {
    return output_message({nm::OutputChannelMessage::Eq{std::move(message)}});
}

nm::NormalModeMessage crossover_message(nm::CrossoverMessage message) {
    return output_message({nm::OutputChannelMessage::Crossover{std::move(message)}});
}

Message target(std::uint8_t kind, std::uint64_t value) {
    return Message{Message::Device{DeviceMessage{DeviceMessage::FilterEditorTarget{kind, value}}}};
}

// Pointer or keyboard input into the window, aimed at what the headless rendering of the same
// state shows.
using Input = std::function<void(std::uint32_t sdl_window, const view_probe::Probe& shown)>;

// The window's messages for each state, the first of them choosing the page, then input as a
// person gives it, one action at a time once the window shows the state before it.
struct Scene {
    std::string name;
    std::vector<Message> app;
    std::vector<nm::NormalModeMessage> unit;
    std::vector<Input> input;
    std::vector<nm::NormalModeMessage> after;  // once the input has been handled
};

ui::Point plot_point(const view_probe::Probe& shown, float dx, float dy) {
    // The plot lies below the chart's toolbar, whose reset button sits at its right end.
    const ui::Rectangle reset = shown.id_box(quorvane::widget::chart::reset_view_id);
    return {reset.x - 400.0F + dx, reset.y + reset.height + 150.0F + dy};
}

std::vector<Scene> scenes() {
    using P = eq::FilterParamMessage;
    std::vector<Scene> all;
    all.push_back({"eq",
                   {target(1, 1), target(2, 0), target(0, 0)},
                   {eq_message({eq::EqFiltersMessage::NewOrImport{
                       {eq::NewOrImportMessage::SelectType{eq::FilterType::Peak}}}})},
                   {[](std::uint32_t w, const view_probe::Probe& shown) {
                        window_test::push_click(w, shown.id_centre("new-filter-add"));
                    },
                    [](std::uint32_t w, const view_probe::Probe& shown) {
                        // A pan to the right: the view moves down in frequency.
                        window_test::push_drag(w, plot_point(shown, 0.0F, 0.0F),
                                               plot_point(shown, 300.0F, 0.0F));
                    }},
                   {eq_message({eq::EqFiltersMessage::Filter{
                        0,
                        {eq::FilterMessage::Param{
                            P{P::Peak{{eq::filter_type::Gain{SpinBoxChange::Value{60}}}}}}}}}),
                    eq_message({eq::EqFiltersMessage::Filter{
                        0,
                        {eq::FilterMessage::Param{
                            P{P::Peak{{eq::filter_type::Q{SpinBoxChange::Value{2000}}}}}}}}})}});
    all.push_back(
        {"fir",
         {target(0, 1)},
         {},
         {[](std::uint32_t w, const view_probe::Probe& shown) {
              // The text editor fills the column above the Apply button.
              const ui::Rectangle apply = shown.id_box("fir-apply");
              window_test::push_click(w, {apply.x - 200.0F, apply.y - 100.0F});
              window_test::push_text(w, "0.5");
          },
          // A line at a time, each in a frame of its own, as a person types them.
          [](std::uint32_t w, const view_probe::Probe&) { window_test::push_key(w, SDLK_RETURN); },
          [](std::uint32_t w, const view_probe::Probe&) { window_test::push_text(w, "0.25"); },
          [](std::uint32_t w, const view_probe::Probe&) { window_test::push_key(w, SDLK_RETURN); },
          [](std::uint32_t w, const view_probe::Probe&) { window_test::push_text(w, "-0.125"); },
          [](std::uint32_t w, const view_probe::Probe& shown) {
              window_test::push_click(w, shown.id_centre("fir-apply"));
          }},
         {}});
    all.push_back({"crossover",
                   {target(0, 2)},
                   {crossover_message({nm::CrossoverMessage::SetShape{
                        nm::CrossoverSide::HighPass,
                        static_cast<std::uint8_t>(screen::editor::CrossoverKind::Butterworth)}}),
                    crossover_message({nm::CrossoverMessage::Frequency{
                        nm::CrossoverSide::HighPass, SpinBoxChange::Value{600}}})},
                   {[](std::uint32_t w, const view_probe::Probe& shown) {
                        window_test::push_drag(w, plot_point(shown, 0.0F, 0.0F),
                                               plot_point(shown, -300.0F, 0.0F));
                    },
                    [](std::uint32_t w, const view_probe::Probe& shown) {
                        window_test::push_click(
                            w, shown.id_centre(quorvane::widget::chart::reset_view_id));
                    }},
                   {}});
    return all;
}

AppState demo_state() {
    StartupInputs inputs;
    inputs.config = config::default_config();
    inputs.config.app.show_safety_message_on_startup = false;
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    (void)state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    auto& entry = state.devices.normal_units.at(demo);
    entry.slots[0].value = screen::editor::SlotState::Loaded{
        screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
    entry.selected_slot = ProfileId::One;
    return state;
}

// The window's messages go through the application's update step, as the runtime hands them
// over: the unit's screen update, then the chart refresh.
void apply(AppState& state, const std::vector<Message>& app,
           const std::vector<nm::NormalModeMessage>& unit) {
    std::vector<ui::Message> queue;
    for (const auto& m : app) {
        queue.push_back(ui::Message::make(Message(m)));
    }
    for (const auto& m : unit) {
        queue.push_back(ui::Message::make(
            Message{Message::Device{DeviceMessage{DeviceMessage::Normal{demo, m}}}}));
    }
    (void)app_update_step(state, std::move(queue));
}

struct Shot {
    std::string name;
    std::string path;
    bool taken = false;
    ui::image::Pixels headless;
};

// The chart's view window, low and high frequency.
std::pair<float, float> view_of(const AppState& state) {
    const auto chart = state.editor_chart.cell->state.borrow();
    return {chart->view.fmin, chart->view.fmax};
}

class Script final : public window_test::ScriptedWindow {
  public:
    Script()
        : ScriptedWindow(
              {"filter-editor", "Filter Editor", window_test::fixed_window(window_size), 900}) {}

    AppState state = demo_state();
    std::vector<Scene> pending = scenes();
    std::size_t next_input = 0;
    std::vector<Shot> shots;
    std::vector<std::pair<float, float>> views;  // after each input
    bool closing = false;

    void opened(ui::window::Id id) override {
        state.filter_editor_window = id;
        begin_scene();
    }
    ui::Task on_message(ui::Message& m) override {
        if (m.holds<Message>()) {
            // The window's own messages, from the input: the application's update step.
            std::vector<ui::Message> batch;
            batch.push_back(std::move(m));
            (void)app_update_step(state, std::move(batch));
            frames = 0;
        }
        return {};
    }
    ui::Task on_tick() override {
        if (ticks == 1) {
            // The pointer off the window: a hover readout is no part of the headless rendering.
            SDL_WarpMouseGlobal(1900, 1070);
            frames = 0;
        }
        if (frames < 3 || closing) {
            return {};  // a tick may still come while the window closes: the last shot stands
        }
        Scene& scene = pending.front();
        if (next_input < scene.input.size()) {
            if (next_input > 0) {
                views.push_back(view_of(state));
            }
            give_input(scene.input[next_input++]);
            return {};
        }
        if (!scene.input.empty() && next_input == scene.input.size()) {
            views.push_back(view_of(state));
            ++next_input;
            apply(state, {}, scene.after);
            // The pointer off the window again, its last hover forgotten.
            SDL_WarpMouseGlobal(1900, 1070);
            window_test::push_motion(*sdl(), {1599.0F, 999.0F});
            frames = 0;
            return {};
        }
        take_screenshot();
        pending.erase(pending.begin());
        if (pending.empty()) {
            closing = true;
            return ui::window::close(*main);
        }
        begin_scene();
        return {};
    }
    ui::Element view(ui::window::Id id) override { return state.view(id); }
    ui::Theme theme(ui::window::Id id) override { return state.theme(id); }

  private:
    void begin_scene() {
        const Scene& scene = pending.front();
        apply(state, scene.app, scene.unit);
        if (scene.input.empty()) {
            apply(state, {}, scene.after);
        }
        shots.push_back({scene.name,
                         window_test::temp_png(fmt::format("filter_editor_window_{}", scene.name)),
                         false,
                         {}});
        next_input = 0;
        frames = 0;
    }

    void give_input(const Input& input) {
        ui::testing::Harness headless(window_size,
                                      [&] { return filter_editor_window_view(state); });
        const auto shown = view_probe::probe(headless);
        const auto sdl = this->sdl();
        if (!sdl) {
            ADD_FAILURE() << "no SDL window";
            return;
        }
        input(*sdl, shown);
        frames = 0;
    }

    void take_screenshot() {
        Shot& shot = shots.back();
        shot.taken = window_test::screenshot(*main, shot.path);
        ui::testing::Harness headless(window_size,
                                      [&] { return filter_editor_window_view(state); });
        shot.headless = headless.render(app_theme());
    }
};

TEST(FilterEditorWindow, PagesDrivenByPointerAndKeyboardMatchTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    Script script;
    const auto result = ui::runtime::run(script, application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_EQ(script.shots.size(), 3U);

    // The states the input reached: the click added the band, the keys typed the taps and the
    // click applied them.
    const auto& editor = *screen::editor::loaded_editor(
        script.state.devices.normal_units.at(demo).slots, ProfileId::One);
    ASSERT_EQ(editor.outputs[0].eq.filters.size(), 1U);
    EXPECT_EQ(editor.outputs[0].eq.filters[0].params.peq.gain.value, 60);
    EXPECT_EQ(*editor.outputs[0].fir.applied_taps, (std::vector<double>{0.5, 0.25, -0.125}));
    EXPECT_EQ(editor.outputs[0].high_pass.kind, screen::editor::CrossoverKind::Butterworth);
    // The drag panned the view down in frequency; the toolbar's reset button brought back the
    // crossover chart's default window, 10 Hz to 200 Hz in the whole-default configuration.
    ASSERT_EQ(script.views.size(), 10U);
    EXPECT_LT(script.views[1].second, script.views[0].second * 0.9F);
    EXPECT_LE(script.views[1].first, script.views[0].first);
    EXPECT_GT(script.views[8].first, 10.5F);
    EXPECT_NEAR(script.views[9].first, 10.0F, 1e-3F);
    EXPECT_NEAR(script.views[9].second, 200.0F, 1e-2F);

    for (const auto& shot : script.shots) {
        SCOPED_TRACE(shot.name);
        ASSERT_TRUE(shot.taken) << "no screenshot";
        EXPECT_TRUE(window_test::matches_rendering(shot.path, shot.headless,
                                                   fmt::format("filter_editor_{}", shot.name)));
    }
}

}  // namespace
}  // namespace quorvane
