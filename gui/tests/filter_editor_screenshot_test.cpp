// The filter-editor window in a real window (Xvfb in `make test`) on a demo Ostrel: a peak band
// added and edited, FIR taps typed and applied, a crossover shape changed, each reached by the
// window's own messages; every screenshot equals the headless rendering of the same state.
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/main_window.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_update.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "temp_dir.hpp"
#include "tests/support/window_test.hpp"

namespace quorvane {
namespace {

namespace nm = normal_mode;
namespace eq = screen::filter_editor::editor_type::eq_filters;
namespace fir = screen::filter_editor::editor_type::fir;
namespace te = ui::widget::text_editor;
using gui_widget::managed_spin_box::SpinBoxChange;

using window_test::Frame;
using window_test::Tick;

// The real window and the headless harness both take this size. If the two differed, layout and
// pixels would no longer line up and the comparison would fail for a reason unrelated to the
// editor.
const ui::Size window_size{1600.0F, 1000.0F};
// Key of the demo unit in `normal_units` and the address on each unit message. It must name the
// same model as the `CreateDemo` message in `demo_state()`, or the `at(demo)` lookups throw.
const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};

// Wraps an output message in the layers a unit's message passes through: profile tab, slot of
// profile One, output 0. The same slot and output are loaded in `demo_state()` and read back by
// the test, so a change to either index here must be made there too.
nm::NormalModeMessage output_message(nm::OutputChannelMessage message) {
    return {
        nm::NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
            ProfileId::One,
            nm::SlotEditorMessage{nm::SlotEditorMessage::Output{0, std::move(message)}}}}}};
}

nm::NormalModeMessage eq_message(eq::EqFiltersMessage message) {
    return output_message({nm::OutputChannelMessage::Eq{std::move(message)}});
}

nm::NormalModeMessage fir_message(fir::FirMessage message) {
    return output_message({nm::OutputChannelMessage::Fir{std::move(message)}});
}

nm::NormalModeMessage crossover_message(nm::CrossoverMessage message) {
    return output_message({nm::OutputChannelMessage::Crossover{std::move(message)}});
}

// Passes the raw pair on unchecked. The scenes send kind 0 with value 0, 1 and 2 ahead of the eq,
// fir and crossover edits.
Message target(std::uint8_t kind, std::uint64_t value) {
    return Message{Message::Device{DeviceMessage{DeviceMessage::FilterEditorTarget{kind, value}}}};
}

// The window's messages for each state, the first of them choosing the page.
struct Scene {
    // Goes into the screenshot's file name, the name given to the comparison and the failure
    // trace, so it must differ from scene to scene.
    std::string name;
    std::vector<Message> app;
    std::vector<nm::NormalModeMessage> unit;
};

// The scenes run in this order on one `AppState` and nothing is reset between them. A later scene
// therefore starts with the edits of the earlier ones, and the test can check all three results at
// the end.
std::vector<Scene> scenes() {
    using P = eq::FilterParamMessage;
    std::vector<Scene> all;
    // The order inside the scene matters: the type is chosen, then the filter is added, and only
    // then is there a filter at index 0 for the gain and Q messages to edit.
    all.push_back(
        {"eq",
         {target(1, 1), target(2, 0), target(0, 0)},
         {eq_message({eq::EqFiltersMessage::NewOrImport{
              {eq::NewOrImportMessage::SelectType{eq::FilterType::Peak}}}}),
          eq_message({eq::EqFiltersMessage::NewOrImport{{eq::NewOrImportMessage::Add{}}}}),
          eq_message({eq::EqFiltersMessage::Filter{
              0,
              {eq::FilterMessage::Param{
                  P{P::Peak{{eq::filter_type::Gain{SpinBoxChange::Value{60}}}}}}}}}),
          eq_message({eq::EqFiltersMessage::Filter{
              0,
              {eq::FilterMessage::Param{
                  P{P::Peak{{eq::filter_type::Q{SpinBoxChange::Value{2000}}}}}}}}})}});
    // The taps go in as keystrokes, one edit per character, with a line feed sent as Enter. The
    // text has 15 characters, so this makes 13 inserts and 2 Enters, leaving three lines.
    std::vector<nm::NormalModeMessage> typing;
    for (const char c : std::string("0.5\n0.25\n-0.125")) {
        typing.push_back(c == '\n'
                             ? fir_message({fir::FirMessage::Edit{te::Edit{te::edit::Enter{}}}})
                             : fir_message({fir::FirMessage::Edit{
                                   te::Edit{te::edit::Insert{std::string(1, c)}}}}));
    }
    // Typing alone is not enough for the final check, which reads `applied_taps`.
    typing.push_back(fir_message({fir::FirMessage::Apply{}}));
    all.push_back({"fir", {target(0, 1)}, std::move(typing)});
    all.push_back({"crossover",
                   {target(0, 2)},
                   {crossover_message({nm::CrossoverMessage::SetShape{
                        nm::CrossoverSide::HighPass,
                        static_cast<std::uint8_t>(screen::editor::CrossoverKind::Butterworth)}}),
                    crossover_message({nm::CrossoverMessage::Frequency{
                        nm::CrossoverSide::HighPass, SpinBoxChange::Value{600}}})}});
    return all;
}

// Builds the state through the ordinary start-up and demo messages, then fills the profile slot by
// hand so that no scene depends on a profile being loaded first.
AppState demo_state() {
    StartupInputs inputs;
    inputs.config = config::default_config();
    inputs.config.app.show_safety_message_on_startup = false;
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    (void)state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    // `at` throws when the unit is absent, so the `CreateDemo` update has to come before this
    // line.
    auto& entry = state.devices.normal_units.at(demo);
    entry.slots[0].value = screen::editor::SlotState::Loaded{
        screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
    entry.selected_slot = ProfileId::One;
    return state;
}

// The window's messages go through the application's update step, as the runtime hands them
// over: the unit's screen update, then the chart refresh.
void apply(AppState& state, const Scene& scene) {
    // A scene is handed over as one batch, with the page messages ahead of the unit messages. The
    // scene is const, so each message is copied into the queue.
    std::vector<ui::Message> queue;
    for (const auto& m : scene.app) {
        queue.push_back(ui::Message::make(Message(m)));
    }
    for (const auto& m : scene.unit) {
        queue.push_back(ui::Message::make(
            Message{Message::Device{DeviceMessage{DeviceMessage::Normal{demo, m}}}}));
    }
    (void)app_update_step(state, std::move(queue));
}

// One scene's result: the picture of the real window and the pixels the harness drew for the same
// state, kept until the loop has ended and they can be compared.
struct Shot {
    std::string name;
    std::string path;
    bool taken = false;
    ui::image::Pixels headless;
};

// A small state machine run by two messages. Frames are counted; a tick looks at the count and,
// once the current scene has been drawn often enough, takes its picture and applies the next scene
// or closes the window.
class Script final : public ui::runtime::Program {
  public:
    AppState state = demo_state();
    std::optional<ui::window::Id> window;
    // Scenes not yet applied. `boot()` takes the first of the three, so two are left when the
    // first picture is taken, and the list is empty when the third one is.
    std::vector<Scene> pending = scenes();
    std::vector<Shot> shots;
    // Frames presented since the state last changed; set back to 0 with each new scene.
    int frames = 0;
    int ticks = 0;
    bool closing = false;

    ui::Task boot() override {
        auto [id, open] =
            ui::window::open(window_test::fixed_window(window_size),
                             [](ui::window::Id) { return ui::Message::make(Tick{}); });
        window = id;
        // Set before the first scene is applied, so the state knows its editor window by the time
        // `view(id)` asks it for that window's content.
        state.filter_editor_window = id;
        next_scene();
        return std::move(open);
    }
    ui::Task update(ui::Message m) override {
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};  // the view's own messages change nothing here
        }
        // Turns a window that never presents its frames into a test failure at tick 601 instead of
        // an endless loop.
        if (++ticks > 600) {
            ADD_FAILURE() << "the filter-editor script stalled";
            return ui::exit();
        }
        if (ticks == 1) {
            // The pointer off the window: a hover readout is no part of the headless rendering.
            SDL_WarpMouseGlobal(1900, 1070);
            // Frames drawn before the pointer moved away do not count, so the first picture also
            // waits for three fresh ones.
            frames = 0;
        }
        if (frames < 3 || closing) {
            return {};  // a tick may still come while the window closes: the last shot stands
        }
        // Must come before `next_scene()`, which changes the state and appends the shot that
        // `shots.back()` would then mean.
        take_screenshot();
        if (pending.empty()) {
            closing = true;
            return ui::window::close(*window);
        }
        next_scene();
        return {};
    }
    ui::Element view(ui::window::Id id) override { return state.view(id); }
    std::string title(ui::window::Id) override { return "Filter Editor"; }
    ui::Theme theme(ui::window::Id id) override { return state.theme(id); }
    ui::Subscription subscription() override { return window_test::ticks_and_frames(); }

  private:
    // Needs a non-empty `pending`. The shot is added as the scene is applied, so a shot's
    // existence does not yet mean its picture was taken.
    void next_scene() {
        apply(state, pending.front());
        const auto& name = pending.front().name;
        shots.push_back(
            {name, window_test::temp_png(fmt::format("filter_editor_window_{}", name)), false, {}});
        // `name` refers into this element, so the erase has to wait until the shot holds its own
        // copy.
        pending.erase(pending.begin());
        frames = 0;
    }

    void take_screenshot() {
        Shot& shot = shots.back();
        shot.taken = window_test::screenshot(*window, shot.path);
        // Rendered right after the screenshot, while the state is still the one on screen; by the
        // end of the run it would hold later edits.
        ui::testing::Harness headless(window_size,
                                      [&] { return filter_editor_window_view(state); });
        shot.headless = headless.render(app_theme());
    }
};

TEST(FilterEditorWindow, PagesReachedByMessagesMatchTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    TempDir dir;
    // Both directories are redirected before `Script` is built, because its `state` member already
    // goes through the application's start-up state.
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    Script script;
    const auto result = ui::runtime::run(script, application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_EQ(script.shots.size(), 3U);

    // The states the messages reached.
    const auto& editor = *screen::editor::loaded_editor(
        script.state.devices.normal_units.at(demo).slots, ProfileId::One);
    // An assertion, not an expectation: the count must be exactly one, since the scene adds one
    // filter and then edits it twice.
    ASSERT_EQ(editor.outputs[0].eq.filters.size(), 1U);
    // Three typed lines give three taps: 0.5, 0.25 and -0.125.
    EXPECT_EQ(editor.outputs[0].fir.applied_taps->size(), 3U);
    EXPECT_EQ(editor.outputs[0].high_pass.kind, screen::editor::CrossoverKind::Butterworth);

    for (const auto& shot : script.shots) {
        SCOPED_TRACE(shot.name);
        ASSERT_TRUE(shot.taken) << "no screenshot";
        EXPECT_TRUE(window_test::matches_rendering(shot.path, shot.headless,
                                                   fmt::format("filter_editor_{}", shot.name)));
    }
}

}  // namespace
}  // namespace quorvane
