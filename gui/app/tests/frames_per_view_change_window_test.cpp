// The application in real windows (Xvfb in `make test`) on a simulated Ostrel that reports
// telemetry, with the telemetry window open on its Audio I/O page while the test changes input
// 1's level ten times a second: a second near the top of the scale, then two seconds far below,
// so that the meters' bars and hold markers fall through both their shaded and their solid
// parts. Each window's presented frames are read back and counted against the changes of its
// view: rebuilds, and frames whose pixels differ from the window's frame before. A frame that
// shows exactly what the one before showed is a frame without a change.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/perform_action.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>

#include "forwarding_program.hpp"
#include "simulated_telemetry_unit.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace testing = dsp_device::testing;

struct Tick {};
struct Presented {
    ui::window::Id window;
};

StartupInputs startup() {
    StartupInputs in;
    in.config = config::default_config();
    in.config.app.show_safety_message_on_startup = false;
    in.config.app.check_for_updates_on_startup = false;
    in.config.window.position = {0, 0};
    in.config.window.size = {1600, 1000};
    in.config.window.telemetry_position = {1000, 0};
    return in;
}

// Input 1's linear peak in the unit's telemetry reply.
void set_input_one_peak(testing::SimulatedUnit& u, float peak) {
    const auto bits = std::bit_cast<std::uint32_t>(peak);
    u.with([&](testing::UnitState& s) {
        for (std::size_t i = 0; i < 4; ++i) {
            s.telemetry[69 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    });
}

// The level of the test's n-th tick: ten ticks a little below the top of the scale, stepping
// by 1 dB, then twenty ticks at -40 dBFS.
float level_at(int tick) {
    const int phase = tick % 30;
    const float db = phase < 10 ? -12.0F + static_cast<float>(phase) : -40.0F;
    return std::pow(10.0F, db / 20.0F);
}

// What a window presented while the test measured.
struct Counts {
    int frames = 0;
    // The same pixels as the window's frame before, though no rebuild came between them. (The
    // frame after a rebuild may show nothing new: a meter's drop starts its fall there.)
    int unchanged_frames = 0;
    int view_changes = 0;  // rebuilds
    std::optional<std::size_t> last_frame;
    bool rebuilt = false;  // since the last frame
};

// The pixels of a window's last presented frame (the software back-end copies each frame into
// the window's surface, which keeps them until the next frame), as one hash.
std::optional<std::size_t> frame_hash(ui::window::Id window) {
    const auto sdl_id = ui::runtime::platform_window_id(window);
    SDL_Window* sdl = sdl_id ? SDL_GetWindowFromID(*sdl_id) : nullptr;
    SDL_Surface* surface = sdl != nullptr ? SDL_GetWindowSurface(sdl) : nullptr;
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
        return std::nullopt;
    }
    const int w = surface->w;
    const int h = surface->h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) {
        return std::nullopt;
    }
    return std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(std::uint32_t)));
}

class Metered final : public window_test::ForwardingProgram<Application> {
  public:
    enum class Phase { Loading, Settling, Measuring, Done };

    Metered(std::shared_ptr<testing::SimulatedHost> host,
            std::shared_ptr<testing::SimulatedUnit> unit)
        : ForwardingProgram(startup(), std::move(host), nullptr), unit_(std::move(unit)) {}

    Phase phase = Phase::Loading;
    int level_changes = 0;  // while measuring
    std::map<ui::window::Id, Counts> counts;
    bool timed_out = false;
    bool unreadable = false;
    std::string unreadable_error;
    ui::window::Id main_window() { return app().state().main_window; }
    std::optional<ui::window::Id> telemetry_window() { return app().state().telemetry_window; }

    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        std::vector<ui::Message> theirs;
        std::vector<ui::Task> tasks;
        bool tick = false;
        for (auto& m : messages) {
            if (m.holds<Tick>()) {
                tick = true;
            } else if (const auto* p = m.get_if<Presented>()) {
                presented(p->window);
            } else {
                theirs.push_back(std::move(m));
            }
        }
        if (!theirs.empty()) {
            tasks = app().update_batch(std::move(theirs));
        }
        if (tick) {
            if (ui::Task t = step(); !t.is_none()) {
                tasks.push_back(std::move(t));
            }
        }
        count_view_changes();
        return tasks;
    }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(app().subscription());
        subs.push_back(
            ui::Subscription::every(100ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(window_test::frames_presented(0xF4A3, [](ui::window::Id id, ui::Instant) {
            return ui::Message::make(Presented{id});
        }));
        return ui::Subscription::batch(std::move(subs));
    }

  private:
    [[nodiscard]] bool loaded() {
        const auto& units = app().state().devices.normal_units;
        if (units.empty()) {
            return false;
        }
        for (const auto& [id, entry] : units) {
            for (const auto slot : dsp_protocol::all_profile_ids) {
                if (screen::editor::loaded_editor(entry.slots, slot) == nullptr) {
                    return false;
                }
            }
            if (!entry.normal.meters_shown || !entry.normal.displayed.meters) {
                return false;
            }
        }
        return true;
    }

    // Every frame is read back, also before measuring: the first measured frame is compared
    // with the one before it.
    void presented(ui::window::Id window) {
        const auto hash = frame_hash(window);
        if (!hash) {
            // A frame reported after its window closed (the program ends) has nothing to read.
            if (phase == Phase::Measuring) {
                unreadable = true;
                unreadable_error = SDL_GetError();
            }
            return;
        }
        Counts& c = counts[window];
        if (phase == Phase::Measuring) {
            ++c.frames;
            if (c.last_frame == hash && !c.rebuilt) {
                ++c.unchanged_frames;
            }
        }
        c.last_frame = hash;
        c.rebuilt = false;
    }

    // The versions the runtime reads after this batch: a change is a rebuild of that window, or
    // new live values (meter levels) it draws with the view it has.
    void count_view_changes() {
        std::vector<ui::window::Id> open{main_window()};
        if (const auto t = telemetry_window()) {
            open.push_back(*t);
        }
        for (const auto w : open) {
            const auto v = std::pair{app().view_version(w), app().redraw_version(w)};
            auto [it, fresh] = versions_.try_emplace(w, v);
            if (!fresh && it->second != v) {
                it->second = v;
                counts[w].rebuilt = true;
                if (phase == Phase::Measuring) {
                    ++counts[w].view_changes;
                }
            }
        }
    }

    ui::Task step() {
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ > 120s) {
            timed_out = true;
            return ui::exit();
        }
        switch (phase) {
            case Phase::Loading: {
                if (!loaded()) {
                    return {};
                }
                phase = Phase::Settling;
                // The pointer rests over the main window's strips.
                SDL_WarpMouseGlobal(800, 500);
                ui::Task open =
                    perform_action(app().state(), AppAction{AppAction::OpenTelemetry{}});
                app().state().telemetry_tab = 2;  // Audio I/O, as its tab's press sets it
                return open;
            }
            case Phase::Settling:
                // Until the connect notice has gone and a level cycle begins.
                change_level();
                if (telemetry_window() && app().state().toasts.empty() && level_step_ % 30 == 0) {
                    phase = Phase::Measuring;
                }
                return {};
            case Phase::Measuring:
                change_level();
                ++level_changes;
                if (level_changes >= 60) {  // two cycles
                    phase = Phase::Done;
                    return ui::exit();
                }
                return {};
            case Phase::Done:
                return {};
        }
        return {};
    }

    void change_level() {
        ++level_step_;
        set_input_one_peak(*unit_, level_at(level_step_));
    }

    std::shared_ptr<testing::SimulatedUnit> unit_;
    std::map<ui::window::Id, std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
        versions_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int level_step_ = 0;
};

TEST(FramesPerViewChangeWindow, EveryPresentedFrameShowsAChangeOfItsWindow) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = simulated_telemetry::plugged_ostrel(4242);
    host->plug(unit);
    Metered program(host, unit);
    // Read back from the window's own surface: the software back-end keeps the presented frame.
    ui::runtime::Settings settings = application_fonts();
    settings.backend = ui::runtime::Backend::Software;
    const auto result = ui::runtime::run(program, settings);
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_FALSE(program.timed_out) << "the unit never loaded or the toast never went";
    ASSERT_FALSE(program.unreadable)
        << "a presented frame could not be read back: " << program.unreadable_error;
    ASSERT_EQ(program.phase, Metered::Phase::Done);

    const ui::window::Id main = program.main_window();
    ASSERT_TRUE(program.counts.contains(main));
    ASSERT_EQ(program.counts.size(), 2U) << "the telemetry window presented no frame";
    // The levels move the main window's meters; nothing else there changes.
    EXPECT_GT(program.counts[main].view_changes, 0);
    EXPECT_LE(program.counts[main].view_changes, program.level_changes + 2);
    for (const auto& [window, c] : program.counts) {
        SCOPED_TRACE(window == main ? "main window" : "telemetry window");
        SCOPED_TRACE(::testing::Message()
                     << c.frames << " frames, " << c.view_changes << " view changes");
        EXPECT_GT(c.frames, 0);
        // Where a bar leaves the shaded quarter its gradient nears the solid colour: now and then
        // one frame there rounds to the same pixels. A bar falling frame by frame shows dozens.
        EXPECT_LE(c.unchanged_frames, 2);
    }
}

}  // namespace
}  // namespace quorvane
