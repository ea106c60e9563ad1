// The filter-editor window smaller than its layout (a small screen, a large zoom), in a real
// window (Xvfb in `make test`): the content keeps the size it is made for and scrolls, so the
// wheel brings the new filter's card (Gain and Q) and "Import..." into sight and a click on the
// card acts; the
// screenshot equals the headless rendering of the same state.
#include <optional>
#include <string>
#include <string_view>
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
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "dialog_report.hpp"
#include "temp_dir.hpp"
#include "window_test.hpp"

namespace quorvane {
namespace {

namespace nm = quorvane::screen::normal_mode;
namespace eq = screen::filter_editor::editor_type::eq_filters;

const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};

// Far enough to pass the whole layout: a notch moves the view 60 units.
constexpr int notches = 40;

Message device_message(nm::NormalModeMessage m) {
    return Message{Message::Device{DeviceMessage{DeviceMessage::Normal{demo, std::move(m)}}}};
}

// A demo Ostrel's first output on the EQ page: a new peak filter being made, or the card that
// offers a new filter and "Import...".
AppState editor_state(bool making_a_filter) {
    StartupInputs inputs;
    inputs.config = config::default_config();
    inputs.config.app.show_safety_message_on_startup = false;
    AppState state = initial_state(std::move(inputs), ui::window::Id::unique());
    (void)state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    auto& entry = state.devices.normal_units.at(demo);
    entry.slots[0].value = screen::editor::SlotState::Loaded{
        screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
    entry.selected_slot = ProfileId::One;
    std::vector<ui::Message> queue;
    for (const auto& [kind, value] :
         {std::pair<std::uint8_t, std::uint64_t>{1, 1}, {2, 0}, {0, 0}}) {
        queue.push_back(ui::Message::make(Message{
            Message::Device{DeviceMessage{DeviceMessage::FilterEditorTarget{kind, value}}}}));
    }
    if (making_a_filter) {
        queue.push_back(ui::Message::make(device_message({nm::NormalModeMessage::ProfileTab{
            nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
                ProfileId::One,
                nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                    0, nm::OutputChannelMessage{nm::OutputChannelMessage::Eq{eq::EqFiltersMessage{
                           eq::EqFiltersMessage::NewOrImport{{eq::NewOrImportMessage::SelectType{
                               eq::FilterType::Peak}}}}}}}}}}}})));
    }
    (void)app_update_step(state, std::move(queue));
    return state;
}

std::size_t filters_of(const AppState& state) {
    const auto* editor =
        screen::editor::loaded_editor(state.devices.normal_units.at(demo).slots, ProfileId::One);
    return editor != nullptr ? editor->outputs[0].eq.filters.size() : 0;
}

// The editor in a window of `pixels` at `zoom`: the wheel down at `wheel_at`, a
// screenshot, a click at `click_at` (the window's pixels).
class Script final : public window_test::ScriptedWindow {
  public:
    enum class Phase { Opening, Scrolling, Clicking, Done };

    Script(ui::Size pixels, float zoom)
        : ScriptedWindow({"filter-editor", "Filter Editor",
                          window_test::fixed_window({pixels.width / zoom, pixels.height / zoom}),
                          600}),
          zoom_(zoom) {}

    AppState state = editor_state(true);
    ui::Point wheel_at;
    ui::Point click_at;
    ui::image::Pixels expected;
    std::optional<std::size_t> filters_after_click;

    void opened(ui::window::Id id) override { state.filter_editor_window = id; }
    ui::Task on_message(ui::Message& m) override {
        if (m.holds<Message>()) {
            std::vector<ui::Message> batch;
            batch.push_back(std::move(m));
            (void)app_update_step(state, std::move(batch));
        }
        return {};
    }
    ui::Task on_tick() override {
        if (ticks == 1) {
            // The pointer off the window: a hover readout is no part of the headless rendering.
            SDL_WarpMouseGlobal(1900, 1070);
        }
        const auto sdl = this->sdl();
        if (!sdl) {
            return {};
        }
        ++in_phase_;
        if (phase_ == Phase::Opening && frames >= 3 && in_phase_ > 3) {
            window_test::push_wheel(*sdl, wheel_at, -notches);
            next(Phase::Scrolling);
        } else if (phase_ == Phase::Scrolling && frames >= 2 && in_phase_ > 10) {
            screenshot_taken = window_test::screenshot(*main, screenshot);
            window_test::push_click(*sdl, click_at);
            next(Phase::Clicking);
        } else if (phase_ == Phase::Clicking && in_phase_ > 10) {
            filters_after_click = filters_of(state);
            next(Phase::Done);
            return ui::window::close(*main);
        }
        return {};
    }
    ui::Element view(ui::window::Id id) override { return state.view(id); }
    ui::Theme theme(ui::window::Id id) override { return state.theme(id); }
    float scale_factor(ui::window::Id) override { return zoom_; }

  private:
    void next(Phase p) {
        phase_ = p;
        frames = 0;
        in_phase_ = 0;
    }
    float zoom_;
    Phase phase_ = Phase::Opening;
    int in_phase_ = 0;
};

TEST(ContentScrollWindow, TheWheelBringsTheFilterEditorsControlsIntoSight) {
    WINDOW_TEST_NEEDS_DISPLAY();
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    struct Case {
        ui::Size pixels;
        float zoom;
    };
    for (const Case c :
         {Case{{1280, 720}, 1.0F}, Case{{1024, 768}, 1.5F}, Case{{1366, 768}, 1.5F}}) {
        const std::string name =
            fmt::format("filter_editor_{}x{}_{}", c.pixels.width, c.pixels.height, c.zoom);
        SCOPED_TRACE(name);
        const ui::Size logical{c.pixels.width / c.zoom, c.pixels.height / c.zoom};
        const ui::Rectangle window{0, 0, logical.width, logical.height};
        // In the editor's padding, over nothing that takes the wheel itself.
        const ui::Point wheel_at{6.0F, 6.0F};
        const auto wheel_down = [&](ui::testing::Harness& h) {
            h.move_cursor(wheel_at);
            static_cast<void>(h.send(ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{
                ui::mouse::ScrollDelta::lines(0.0F, -static_cast<float>(notches))}}}));
        };
        const auto in_sight = [&](const std::optional<ui::Rectangle>& r) {
            return r && window.contains(*r);
        };
        // The card that offers "Import...", before a filter type is chosen (cut off at zoom 1.5).
        {
            const AppState offering = editor_state(false);
            ui::testing::Harness h(
                logical, [&] { return filter_editor_window_view(offering); }, c.zoom);
            wheel_down(h);
            EXPECT_TRUE(in_sight(quorvane::testing::report_of(h).bounds_of("Import...")));
        }
        // The new filter's card, Gain and Q at its foot.
        const auto card = [](const quorvane::testing::DialogReport& shown) {
            const auto found = shown.ids.find("new-filter");
            return found != shown.ids.end() ? std::optional(found->second) : std::nullopt;
        };
        const AppState shown_state = editor_state(true);
        ui::testing::Harness headless(
            logical, [&] { return filter_editor_window_view(shown_state); }, c.zoom);
        EXPECT_FALSE(in_sight(card(quorvane::testing::report_of(headless))))
            << "the window is smaller than the editor's layout";
        wheel_down(headless);
        EXPECT_TRUE(in_sight(card(quorvane::testing::report_of(headless))));
        const auto scrolled = quorvane::testing::report_of(headless);
        const auto add = scrolled.ids.find("new-filter-add");
        ASSERT_NE(add, scrolled.ids.end());

        Script script(c.pixels, c.zoom);
        script.screenshot = window_test::temp_png(name);
        script.wheel_at = {wheel_at.x * c.zoom, wheel_at.y * c.zoom};
        const ui::Point press = add->second.center();
        script.click_at = {press.x * c.zoom, press.y * c.zoom};
        const auto result = ui::runtime::run(script, application_fonts());
        ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
        EXPECT_EQ(script.filters_after_click, 1U) << "the click on the card's + adds the filter";
        ASSERT_TRUE(script.screenshot_taken);
        EXPECT_TRUE(
            window_test::matches_rendering(script.screenshot, headless.render(app_theme()), name));
    }
}

}  // namespace
}  // namespace quorvane
