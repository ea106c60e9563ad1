// The real program under openbox on small screens, with each graphics back-end (the default, GL,
// and software), as a person meets it: the first start's safety message is passed by a click
// aimed where the screen shows its button (found in the screen's pixels, not in the layout), the
// first frames look the same on both back-ends, and the window manager knows the windows'
// minimum sizes: a drag of the frame below them stops at them and a stored size below them opens
// at them. The secondary windows' minimums are read the same way, with the program run in
// process under openbox.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/theme.hpp>

#include "temp_dir.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace dp = dsp_protocol;

constexpr const char* main_title = "Vellquist Quorvane";
constexpr std::pair<int, int> main_minimum{600, 600};  // the main window's, in pixels

// The back-ends a person meets: SDL's default (GL, llvmpipe here) and the software one.
const std::vector<std::string> backends = {"default", "software"};

struct Desktop {
    std::optional<desktop_test::XServer> server;
    std::optional<desktop_test::WindowManager> manager;
    std::optional<desktop_test::XInput> x;
};

bool start_desktop(Desktop& desktop, int width, int height, const std::filesystem::path& home,
                   std::string& why) {
    desktop.server = desktop_test::XServer::start(width, height, why);
    if (!desktop.server) {
        return false;
    }
    desktop.manager = desktop_test::WindowManager::start(desktop.server->display(), home, why);
    if (!desktop.manager) {
        return false;
    }
    desktop.x.emplace(desktop.server->display());
    if (!desktop.x->connected()) {
        why = "no XTEST on " + desktop.server->display();
        return false;
    }
    return true;
}

std::uint32_t rgb(const ui::Color& c) {
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
    };
    return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// The colour a primary button ("I Understand") is filled with.
std::uint32_t primary_colour() {
    return rgb(ui::Theme::dark().palette().primary);
}

struct Area {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;  // past the last column
    int y1 = 0;
    int pixels = 0;
    [[nodiscard]] int centre_x() const { return (x0 + x1) / 2; }
    [[nodiscard]] int centre_y() const { return (y0 + y1) / 2; }
};

// The largest patch of the colour (pixels touching side by side), as the eye finds a button.
std::optional<Area> largest_patch(const desktop_test::Picture& p, std::uint32_t colour) {
    std::vector<bool> seen(p.pixels.size(), false);
    std::optional<Area> best;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto i = static_cast<std::size_t>(y * p.width + x);
            if (seen[i] || p.pixels[i] != colour) {
                continue;
            }
            Area a{x, y, x + 1, y + 1, 0};
            stack.assign(1, {x, y});
            seen[i] = true;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++a.pixels;
                a.x0 = std::min(a.x0, cx);
                a.y0 = std::min(a.y0, cy);
                a.x1 = std::max(a.x1, cx + 1);
                a.y1 = std::max(a.y1, cy + 1);
                for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, std::pair{cx - 1, cy},
                                             std::pair{cx, cy + 1}, std::pair{cx, cy - 1}}) {
                    if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) {
                        continue;
                    }
                    const auto j = static_cast<std::size_t>(ny * p.width + nx);
                    if (!seen[j] && p.pixels[j] == colour) {
                        seen[j] = true;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            if (!best || a.pixels > best->pixels) {
                best = a;
            }
        }
    }
    return best;
}

// A button's worth of the colour: a patch larger than any glyph or check box.
constexpr int button_pixels = 1500;

int differing(const desktop_test::Picture& a, const desktop_test::Picture& b) {
    if (a.width != b.width || a.height != b.height) {
        return a.width * a.height;
    }
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return count;
}

// The program started in private folders on the display, with a back-end, ended by the test.
class Program {
  public:
    Program(const std::filesystem::path& home, const std::string& display,
            const std::string& backend) {
        const std::string command = fmt::format(
            "env -u UI_BACKEND -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY HOME={0} "
            "XDG_CONFIG_HOME={0}/config "
            "XDG_STATE_HOME={0}/state XDG_DATA_HOME={0}/data XDG_CACHE_HOME={0}/cache DISPLAY={1} "
            "{2} {3} --no-usb 2>{0}/stderr.txt",
            home.string(), display, backend == "default" ? "" : "UI_BACKEND=" + backend,
            QUORVANE_EXECUTABLE);
        pipe_ = ::popen(command.c_str(), "r");
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { (void)end(); }
    // Waits for its end: its exit status, -1 for none.
    int end() {
        if (pipe_ == nullptr) {
            return status_;
        }
        char buffer[512];
        while (std::fread(buffer, 1, sizeof buffer, pipe_) > 0) {
        }
        const int raw = ::pclose(pipe_);
        pipe_ = nullptr;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }

  private:
    std::FILE* pipe_ = nullptr;
    int status_ = -1;
};

// The minimum size the window gives the window manager, as `xprop WM_NORMAL_HINTS` reads it.
std::optional<std::pair<int, int>> hinted_minimum(const std::string& display, unsigned long xid,
                                                  std::string& said) {
    const std::string command =
        fmt::format("xprop -display {} -id {} WM_NORMAL_HINTS 2>&1", display, xid);
    said.clear();
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            said.append(buffer, got);
        }
        (void)::pclose(pipe);
    }
    std::smatch m;
    static const std::regex minimum("minimum size: ([0-9]+) by ([0-9]+)");
    if (!std::regex_search(said, m, minimum)) {
        return std::nullopt;
    }
    return std::pair{std::stoi(m[1]), std::stoi(m[2])};
}

std::optional<std::pair<int, int>> size_of(desktop_test::XInput& x, unsigned long xid) {
    const auto g = x.geometry(xid);
    if (!g) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(std::lround(g->width)),
                     static_cast<int>(std::lround(g->height))};
}

std::string text_of(const std::optional<std::pair<int, int>>& size) {
    return size ? fmt::format("{} x {}", size->first, size->second) : "none";
}

bool inside(const ui::Rectangle& r, const ui::Rectangle& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}

// The frame dragged far below the window's minimum, and the size it stops at once it has
// settled (the same size ten looks in a row). A window at its minimum already is first dragged
// wider, so that the drag shows the frame following it.
std::optional<std::pair<int, int>> dragged_small(desktop_test::XInput& x, unsigned long xid) {
    const auto shrink = [&] {
        const auto frame = x.outer(xid);
        return frame && x.drag_corner(xid, static_cast<int>(frame->x) + 150,
                                      static_cast<int>(frame->y) + 120);
    };
    if (!shrink()) {
        const auto frame = x.outer(xid);
        if (!frame ||
            !x.drag_corner(xid, static_cast<int>(frame->x + frame->width) + 100,
                           static_cast<int>(frame->y + frame->height) - 1) ||
            !shrink()) {
            return std::nullopt;
        }
    }
    std::optional<std::pair<int, int>> last;
    int same = 0;
    (void)desktop_test::wait_for(
        [&] {
            const auto now = size_of(x, xid);
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 10;
        },
        20s);
    return last;
}

// Where the screenshots go: QUORVANE_SHOTS names a folder, else the temporary one.
std::filesystem::path shot_path(const std::string& name) {
    const char* folder = std::getenv("QUORVANE_SHOTS");
    const std::filesystem::path base =
        folder != nullptr && folder[0] != '\0' ? folder : std::filesystem::temp_directory_path();
    return base / (name + ".png");
}

std::string backend_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

struct Screen {
    int width;
    int height;
};

std::string screen_name(const ::testing::TestParamInfo<Screen>& info) {
    return fmt::format("{}x{}", info.param.width, info.param.height);
}

class RealStart : public ::testing::TestWithParam<Screen> {};

// The first start of each back-end on a desktop of its own. With GL the first frames after the
// start fit were once drawn 25 pixels below the layout taking the clicks: the button the screen
// showed did nothing.
TEST_P(RealStart, TheCautionIsPassedWhereTheScreenShowsItsButton) {
    const Screen screen = GetParam();
    std::map<std::string, desktop_test::Picture> first_frames;
    for (const std::string& backend : backends) {
        SCOPED_TRACE(backend);
        TempDir home;
        Desktop desktop;
        std::string why;
        ASSERT_TRUE(start_desktop(desktop, screen.width, screen.height, home / "wm", why)) << why;
        auto& x = *desktop.x;
        Program program(home.path(), desktop.server->display(), backend);

        std::optional<unsigned long> xid;
        std::optional<Area> button;
        std::optional<desktop_test::Picture> shown;
        ASSERT_TRUE(desktop_test::wait_for([&] {
            xid = x.find_window(main_title);
            shown = xid ? x.screen() : std::nullopt;
            button = shown ? largest_patch(*shown, primary_colour()) : std::nullopt;
            return button && button->pixels >= button_pixels;
        })) << "no \"I Understand\" on the screen; "
            << read_text(home / "stderr.txt");
        first_frames[backend] = *shown;
        EXPECT_TRUE(desktop_test::screenshot(
            desktop.server->display(),
            shot_path(fmt::format("real_start_{}_{}x{}", backend, screen.width, screen.height))));

        std::string said;
        EXPECT_EQ(hinted_minimum(desktop.server->display(), *xid, said), main_minimum) << said;

        x.click(button->centre_x(), button->centre_y());
        const Area pressed = *button;
        EXPECT_TRUE(desktop_test::wait_for(
            [&] {
                const auto now = x.screen();
                if (!now) {
                    return false;
                }
                int left = 0;
                for (int y = pressed.y0; y < pressed.y1; ++y) {
                    for (int px = pressed.x0; px < pressed.x1; ++px) {
                        left += now->at(px, y) == primary_colour() ? 1 : 0;
                    }
                }
                return left < pressed.pixels / 4;
            },
            30s))
            << "the click at (" << button->centre_x() << ", " << button->centre_y()
            << ") on the drawn button left the safety message up";

        const auto stopped = dragged_small(x, *xid);
        EXPECT_EQ(stopped, main_minimum) << "a drag of the frame stopped at " << text_of(stopped);

        x.close(*xid);
        EXPECT_EQ(program.end(), 0) << read_text(home / "stderr.txt");
    }
    ASSERT_EQ(first_frames.size(), backends.size());
    const auto& gl = first_frames.at("default");
    const auto& software = first_frames.at("software");
    // The same drawing from both back-ends: only a few pixels may differ, not a shifted picture.
    EXPECT_LE(differing(gl, software), gl.width * gl.height / 200)
        << "the first frames of the default back-end and the software one differ";
}

INSTANTIATE_TEST_SUITE_P(Screens, RealStart,
                         ::testing::Values(Screen{1280, 720}, Screen{1366, 768}), screen_name);

class StoredSize : public ::testing::TestWithParam<std::string> {};

// A main-window size stored below the minimum (as a manager that did not know the minimum once
// let a user drag it) opens at the minimum.
TEST_P(StoredSize, BelowTheMinimumOpensAtIt) {
    const std::string backend = GetParam();
    TempDir home;
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1280, 720, home / "wm", why)) << why;
    auto& x = *desktop.x;
    quorvane::config::Config c = quorvane::config::default_config();
    c.app.show_safety_message_on_startup = false;
    c.app.check_for_updates_on_startup = false;
    c.window.position = {40, 40};
    c.window.size = {580, 294};
    c.window.fitted_once = true;
    std::filesystem::create_directories(home / "config/Quorvane");
    write_text(home / "config/Quorvane/Quorvane.toml", *quorvane::config::write_config_document(c));
    Program program(home.path(), desktop.server->display(), backend);
    std::optional<unsigned long> xid;
    std::optional<std::pair<int, int>> size;
    EXPECT_TRUE(desktop_test::wait_for([&] {
        xid = x.find_window(main_title);
        size = xid ? size_of(x, *xid) : std::nullopt;
        return xid && x.picture(*xid) && size == main_minimum;
    })) << "the main window opened at "
        << text_of(size);
    if (xid) {
        x.close(*xid);
    }
    EXPECT_EQ(program.end(), 0) << read_text(home / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoredSize, ::testing::ValuesIn(backends), backend_name);

// The secondary windows under openbox on 1280 x 720 at zoom 1.5, the program in process with
// each back-end: the manager knows their minimums, the filter editor lies inside the usable
// area whole, and a drag of its frame below its minimum stops there.
class SecondaryHints : public Scenario, public ::testing::WithParamInterface<std::string> {
  protected:
    // The test brings its own display: none is needed around it.
    void SetUp() override {
        config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
        state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
    }
};

TEST_P(SecondaryHints, TheManagerKnowsTheMinimums) {
    const std::string backend = GetParam();
    ScopedEnv chosen("UI_BACKEND", backend == "default" ? nullptr : backend.c_str());
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1280, 720, dir / "wm", why)) << why;
    ScopedEnv display("DISPLAY", desktop.server->display().c_str());
    auto& x = *desktop.x;
    const ui::Rectangle area = x.usable_area();

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Hints"));
    auto in = inputs();
    in.config.window.scale_factor = 1.5F;
    in.config.window.fitted_once = true;
    in.config.window.size = {800, 460};
    in.config.window.position = {0, 0};
    // Clicks go into the program's own queue: the editor covers the main window's menu bar.
    Driver driver(std::move(in), host, nullptr);
    const auto xid_of = [](std::optional<ui::window::Id> w) {
        return w ? ui::runtime::native_window_handle(*w).value_or(0) : 0;
    };
    std::optional<std::pair<int, int>> editor_hint;
    std::optional<std::pair<int, int>> telemetry_hint;
    std::optional<std::pair<int, int>> editor_stopped;
    std::future<std::optional<std::pair<int, int>>> drag;
    std::optional<ui::Rectangle> editor_outer;
    int editor_frame_height = 0;  // what the frame adds to the editor's height
    std::string said;
    driver.script({
        open_filter_editor_once_loaded(),
        {"the filter editor drawn in its frame, inside the usable area",
         [&](Driver& d) {
             const auto xid = xid_of(d.state().filter_editor_window);
             editor_outer = xid != 0 ? x.outer(xid) : std::nullopt;
             const auto window = d.state().filter_editor_window;
             const auto frames = window ? ui::runtime::frames_presented(*window) : std::nullopt;
             return xid != 0 && frames && *frames >= 2 && editor_outer &&
                    inside(*editor_outer, area);
         },
         [&](Driver& d) {
             const auto xid = xid_of(d.state().filter_editor_window);
             if (const auto client = x.geometry(xid)) {
                 editor_frame_height =
                     static_cast<int>(std::lround(editor_outer->height - client->height));
             }
             EXPECT_TRUE(desktop_test::screenshot(desktop.server->display(),
                                                  shot_path("secondary_hints_editor_" + backend)));
             editor_hint = hinted_minimum(desktop.server->display(), xid, said);
             // Beside the program's loop, which must go on answering while the frame moves.
             drag = std::async(std::launch::async, [&x, xid] { return dragged_small(x, xid); });
         }},
        {"the editor's frame dragged",
         [&](Driver&) { return drag.wait_for(0s) == std::future_status::ready; },
         [&](Driver& d) {
             editor_stopped = drag.get();
             d.click_text("Debug");
         }},
        {"the \"Debug\" list", [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
        {"the telemetry window drawn",
         [&](Driver& d) {
             const auto xid = xid_of(d.state().telemetry_window);
             return xid != 0 && x.picture(xid);
         },
         [&](Driver& d) {
             std::string telemetry_said;
             telemetry_hint = hinted_minimum(desktop.server->display(),
                                             xid_of(d.state().telemetry_window), telemetry_said);
             said += telemetry_said;
         }},
    });
    driver.ceiling = 60s;
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures) << "; the editor's frame "
                                  << (editor_outer
                                          ? fmt::format("{} x {} at ({}, {})", editor_outer->width,
                                                        editor_outer->height, editor_outer->x,
                                                        editor_outer->y)
                                          : "never seen");
    // At zoom 1.5 the editor's minimum (1024 x 768) is capped by the usable area less the frame.
    ASSERT_TRUE(editor_hint.has_value()) << said;
    EXPECT_EQ(editor_hint->first, 1024) << said;
    EXPECT_GT(editor_frame_height, 0);
    EXPECT_EQ(editor_hint->second, static_cast<int>(area.height) - editor_frame_height) << said;
    EXPECT_EQ(editor_stopped, editor_hint)
        << "a drag of the editor's frame stopped at " << text_of(editor_stopped);
    EXPECT_EQ(telemetry_hint, (std::pair{800, 500})) << said;
}

INSTANTIATE_TEST_SUITE_P(Backends, SecondaryHints, ::testing::ValuesIn(backends), backend_name);

}  // namespace
}  // namespace e2e
