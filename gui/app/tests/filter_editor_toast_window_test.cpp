// The application in real windows (Xvfb in `make test`) on a demo Ostrel: an EQ import finishes
// in the filter-editor window while nothing moves the pointer or types, as when a file chooser
// has just closed. The window shows the import's toast frame after frame through its timer and
// its expiry, driven by nothing but the toast's own redraws.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_message.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <ui/runtime/application.hpp>

#include "forwarding_program.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace nm = quorvane::screen::normal_mode;
namespace eq = screen::filter_editor::editor_type::eq_filters;
namespace profile = dsp_protocol::profile;

// The script looks the unit up with normal_units.at(demo), which throws if there is no such entry,
// so this id has to name the same unit the CreateDemo message creates.
const DeviceId demo{DeviceId::Demo{DeviceModel::Ostrel}};

// One message type serves both timers, the 50 ms script step and the 30 s watchdog; the phase at
// the time it is handled decides what it means.
struct Tick {};
struct Presented {
    ui::window::Id window;
    ui::Instant at;
};

// Aimed at output 0 of profile One, the same place toasts() reads, so the import's effect shows up
// in the count.
ui::Message eq_message(eq::EqFiltersMessage message) {
    return wrap({Message::Device{DeviceMessage{DeviceMessage::Normal{
        demo, nm::NormalModeMessage{nm::NormalModeMessage::ProfileTab{
                  nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
                      ProfileId::One,
                      nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                          0, {nm::OutputChannelMessage::Eq{std::move(message)}}}}}}}}}}}});
}

// What the import task ends in once the chooser gave a file with one peak band.
ui::Message imported() {
    file_ops::ImportedFilters filters;
    filters.filters.push_back(profile::EqFilter{true, profile::Peq{1000, 30, 700}});
    return eq_message({eq::EqFiltersMessage::NewOrImport{
        {eq::NewOrImportMessage::Imported{eq::EqImportResult{std::move(filters)}}}}});
}

StartupInputs startup() {
    StartupInputs in;
    in.config = config::default_config();
    in.config.app.show_safety_message_on_startup = false;
    in.config.app.check_for_updates_on_startup = false;
    in.config.window.position = {0, 0};
    in.config.window.filter_editor_position = {0, 0};
    return in;
}

// The application with a script beside it. Its ticks stop once the import has been handed
// over: from then on only the application's own subscriptions and the windows run the loop.
class Importer final : public window_test::ForwardingProgram<Application> {
  public:
    // The first tick leaves Opening, and three presented editor frames let a later tick leave
    // Settling. Watching ends in Done either on an editor frame after the toast has gone or on a
    // watchdog tick, which also sets stalled.
    enum class Phase { Opening, Settling, Watching, Done };

    Importer() : ForwardingProgram(startup(), nullptr, nullptr) {}

    Phase phase = Phase::Opening;
    std::optional<ui::window::Id> editor;
    int settling_frames = 0;
    // The zero point for frames and toast_gone_after, taken just before the import is handed over.
    std::optional<ui::Instant> imported_at;
    std::vector<ui::Clock::duration> frames;  // the editor window's, after the import
    std::optional<ui::Clock::duration> toast_gone_after;
    bool stalled = false;

    // Takes the script's own messages out of the batch and passes the rest on together, in their
    // order. The toast check comes last, so it sees the state after both the script and the
    // application have handled this batch.
    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        std::vector<ui::Message> theirs;
        std::vector<ui::Task> tasks;
        for (auto& m : messages) {
            if (m.holds<Tick>()) {
                if (ui::Task t = tick(); !t.is_none()) {
                    tasks.push_back(std::move(t));
                }
            } else if (const auto* p = m.get_if<Presented>()) {
                presented(*p);
            } else {
                theirs.push_back(std::move(m));
            }
        }
        // A batch of nothing but ticks and frame reports does not run the application's batch
        // update, so the test's observation alone gives it no work.
        if (!theirs.empty()) {
            auto more = app().update_batch(std::move(theirs));
            std::move(more.begin(), more.end(), std::back_inserter(tasks));
        }
        // Set once, at the first batch that finds the list empty. The import is handed over inside
        // tick() in the loop above, so the check cannot run between setting the start time and
        // that update.
        if (phase == Phase::Watching && imported_at && !toast_gone_after && toasts() == 0) {
            toast_gone_after = ui::Clock::now() - *imported_at;
        }
        // presented() returns no task, so it leaves a flag and the exit is issued here; exiting_
        // keeps later batches from issuing it again.
        if (finished_ && !exiting_) {
            exiting_ = true;
            tasks.push_back(ui::exit());
        }
        return tasks;
    }
    // The timer depends on the phase. A 50 ms tick kept running while Watching would wake the loop
    // by itself and could hide a toast that fails to ask for its own redraws.
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(app().subscription());
        if (phase != Phase::Watching) {
            subs.push_back(ui::Subscription::every(
                50ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        } else {
            // A watchdog far beyond the toast's time: it ends a run whose toast never went.
            subs.push_back(ui::Subscription::every(
                30s, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        }
        // Frames of other windows may be reported too; presented() drops those that are not the
        // editor's.
        subs.push_back(window_test::frames_presented(0x7E58, [](ui::window::Id id, ui::Instant at) {
            return ui::Message::make(Presented{id, at});
        }));
        return ui::Subscription::batch(std::move(subs));
    }

  private:
    std::size_t toasts() {
        const auto* slot = screen::editor::loaded_editor(
            app().state().devices.normal_units.at(demo).slots, ProfileId::One);
        return slot == nullptr ? 0 : slot->outputs[0].eq.toasts.size();
    }

    ui::Task tick() {
        AppState& state = app().state();
        switch (phase) {
            case Phase::Opening: {
                (void)app().update(
                    wrap({Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}}));
                auto& entry = state.devices.normal_units.at(demo);
                // The slot is put straight into the loaded state, so there is an editor to import
                // into without reading a profile from a unit.
                entry.slots[0].value = screen::editor::SlotState::Loaded{
                    screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
                entry.selected_slot = ProfileId::One;
                std::vector<ui::Task> steps;
                for (const auto& [kind, value] :
                     {std::pair<std::uint8_t, std::uint64_t>{1, 1}, {2, 0}, {0, 0}}) {
                    steps.push_back(app().update(wrap({Message::Device{
                        DeviceMessage{DeviceMessage::FilterEditorTarget{kind, value}}}})));
                }
                // This has to run before the next line, which copies the window id that frame
                // reports are later compared with.
                steps.push_back(perform_action(state, AppAction{AppAction::OpenFilterEditor{}}));
                editor = state.filter_editor_window;
                phase = Phase::Settling;
                return ui::Task::batch(std::move(steps));
            }
            case Phase::Settling:
                // The pointer rests off both windows.
                SDL_WarpMouseGlobal(1900, 1070);
                // Three presented frames show that the editor window is up and drawing before the
                // clock starts.
                if (settling_frames < 3) {
                    return {};
                }
                phase = Phase::Watching;
                imported_at = ui::Clock::now();
                return app().update(imported());
            // A tick in this phase counts as the watchdog's, and ends the run as stalled.
            case Phase::Watching:
                stalled = true;
                phase = Phase::Done;
                return ui::exit();
            case Phase::Done:
                return {};
        }
        return {};
    }

    void presented(const Presented& p) {
        if (!editor || p.window != *editor) {
            return;
        }
        if (phase == Phase::Settling) {
            ++settling_frames;
        } else if (phase == Phase::Watching && imported_at) {
            // The frame is recorded before the end check, so the closing frame is counted as well.
            // Its own timestamp is used, so a delay in handling the batch does not shift it.
            frames.push_back(p.at - *imported_at);
            // toast_gone_after is set at the end of update_batch, so a frame reported in that same
            // batch does not end the run; the next one does.
            if (toast_gone_after) {
                phase = Phase::Done;  // a frame without the toast: the run ends
                finished_ = true;
            }
        }
    }

    bool finished_ = false;
    bool exiting_ = false;
};

TEST(FilterEditorToastWindow, TheImportToastIsDrawnThroughItsTimerWithNoInput) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    TempDir dir;
    // Both variables are set before the program is built, so what it looks up through them points
    // into the temporary directory.
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    Importer program;
    const auto result = ui::runtime::run(program, application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_FALSE(program.stalled) << "the toast never went";
    ASSERT_TRUE(program.toast_gone_after.has_value());
    // The range is half open: a frame at exactly 1 s is not counted in 0 s to 1 s.
    const auto between = [&](ui::Clock::duration from, ui::Clock::duration to) {
        return std::ranges::count_if(program.frames,
                                     [&](ui::Clock::duration d) { return d >= from && d < to; });
    };
    // Two frames are asked for because one could come from the import's own update. The run ends
    // soon after the toast goes, so frames between 4 s and 5 s also need it to have lasted about
    // that long.
    EXPECT_GE(between(0s, 1s), 2) << "sliding in";
    EXPECT_GE(between(2s, 3s), 2) << "the bar growing";
    EXPECT_GE(between(4s, 5s), 2) << "sliding out";
}

}  // namespace
}  // namespace quorvane
