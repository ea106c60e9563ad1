// The main window in a real window (Xvfb in `make test`): an eight-output demo unit with its slot
// tabs, settings, strips, menu bar, device selector and master volume, screenshot compared with
// the headless rendering of the same state.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/main_window.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "main_window_views_fixture.hpp"
#include "window_test.hpp"

namespace {

// Shared by the real window and the headless harness, so both images come out with the same
// dimensions.
const ui::Size window_size{1600.0F, 1000.0F};

// Draws one demo state until it has been on screen for a few frames, then takes a single
// screenshot and closes the window, which ends the run.
class Script final : public window_test::ScriptedWindow {
  public:
    Script()
        : ScriptedWindow(
              {"main_window_window_test", "Quorvane", window_test::fixed_window(window_size)}) {}

    quorvane::AppState state = main_window_fixture::demo_state();

    // The id must reach the state, because view and theme below pass the same id back into it.
    void opened(ui::window::Id id) override { state.main_window = id; }
    ui::Task on_tick() override {
        // Waiting for three frames lets the window draw before it is captured. The flag keeps
        // later ticks from shooting again while the window closes.
        if (frames >= 3 && !screenshot_taken) {
            return shoot_and_close();
        }
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
};

TEST(MainWindowWindow, DemoOstrelMatchesTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    // A run without an error does not prove a picture was taken, so this is checked before the
    // picture is compared.
    ASSERT_TRUE(script.screenshot_taken);

    // Built afresh, not taken from the script, so the comparison rests on demo_state giving the
    // same state on each call.
    const quorvane::AppState state = main_window_fixture::demo_state();
    // The lambda captures the state by reference, so the state has to be declared first and
    // outlive the harness.
    ui::testing::Harness headless(window_size, [&] { return quorvane::main_window_view(state); });
    EXPECT_TRUE(window_test::matches_rendering(
        script.screenshot, headless.render(quorvane::app_theme()), "main_window"));
}

// The main window over a demo Ostrel and then with the Preferences dialog open, in a real window
// of 1920 x 1080: each screenshot is the headless rendering of the same state. With
// QUORVANE_SCREENSHOT_DIR set, the two screenshots are kept there as main.png and prefs.png.
class FullHdScript final : public window_test::ScriptedWindow {
  public:
    // Takes over the states, which are shown in vector order. The vector must not be empty, since
    // view and theme index it from the first frame. The size is a static constant, so the base can
    // use it before the members exist.
    explicit FullHdScript(std::vector<quorvane::AppState>&& states)
        : ScriptedWindow(
              {"main_window_full_hd", "Quorvane", window_test::fixed_window(full_hd), 600}),
          states_(std::move(states)) {}
    [[nodiscard]] const std::vector<quorvane::AppState>& states() const { return states_; }
    // Paths of the pictures taken so far; the picture at index i shows the state at index i.
    std::vector<std::string> shots;

    void opened(ui::window::Id id) override {
        for (auto& s : states_) {
            s.main_window = id;
        }
    }
    ui::Task on_tick() override {
        if (frames < 3) {
            return {};
        }
        // The count of finished shots numbers the file, so two states give the endings 0 and 1.
        const std::string shot =
            window_test::temp_png("main_window_full_hd_" + std::to_string(shots.size()));
        // After a failed capture nothing is recorded and the frame count stays, so the next tick
        // tries the same state again.
        if (!window_test::screenshot(*main, shot)) {
            return {};
        }
        shots.push_back(shot);
        // Closing before the index moves on keeps it in range: with two states, the second shot
        // makes the sizes equal while shown_ is still 1.
        if (shots.size() == states_.size()) {
            return ui::window::close(*main);
        }
        ++shown_;
        // Starting the count again gives the new state its own three frames; otherwise the next
        // tick could capture the old picture.
        frames = 0;
        return {};
    }
    ui::Element view(ui::window::Id window) override { return states_[shown_].view(window); }
    ui::Theme theme(ui::window::Id window) override { return states_[shown_].theme(window); }

    static constexpr ui::Size full_hd{1920.0F, 1080.0F};

  private:
    std::vector<quorvane::AppState> states_;
    std::size_t shown_ = 0;
};

quorvane::AppState with_preferences() {
    quorvane::AppState state = main_window_fixture::demo_state();
    // Both flags are fixed here, to opposite values, so the picture does not depend on the demo's
    // settings.
    state.config.app.check_for_updates_on_startup = false;
    state.config.app.show_safety_message_on_startup = true;
    state.modal = quorvane::AppModal{quorvane::AppModal::Preferences{}};
    return state;
}

TEST(MainWindowWindow, AtFullHdTheMainWindowAndPreferencesMatchTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    std::vector<quorvane::AppState> states;
    states.push_back(main_window_fixture::demo_state());
    states.push_back(with_preferences());
    FullHdScript script(std::move(states));
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    // The loop below indexes shots and names by state, so it needs exactly two pictures.
    ASSERT_EQ(script.shots.size(), 2U);
    const char* names[] = {"main", "prefs"};
    for (std::size_t i = 0; i < script.states().size(); ++i) {
        const quorvane::AppState& state = script.states()[i];
        ui::testing::Harness headless(FullHdScript::full_hd,
                                      [&] { return quorvane::main_window_view(state); });
        EXPECT_TRUE(window_test::matches_rendering(
            script.shots[i], headless.render(quorvane::app_theme()), names[i]));
        // This copy_file overload throws when it fails, for example when the directory does not
        // exist. Pictures from an earlier run are replaced.
        if (const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR")) {
            std::filesystem::copy_file(
                script.shots[i], std::filesystem::path(dir) / (std::string(names[i]) + ".png"),
                std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
