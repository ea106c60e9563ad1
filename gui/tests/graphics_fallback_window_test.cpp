// Under a display: real probe children, the probe window as the window system sees it, and whole
// smoke-mode starts of `quorvane` with the crash test switch.

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/build_settings.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/graphics_fallback/toolkit.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;
using gf::GraphicsBackend;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

const std::string main_program = QUORVANE_PROGRAM;

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return out;
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The environment of one smoke-mode start without USB: its own folders, the fallback on, logs at
// info.
std::vector<std::string> start_environment(const TempDir& home, const std::string& crash) {
    std::vector<std::string> env = {"XDG_STATE_HOME=" + home.path().string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "QUORVANE_SMOKE=1",
                                    "QUORVANE_NO_USB=1",
                                    "QUORVANE_LOG=info",
                                    "QUORVANE_NO_GRAPHICS_FALLBACK",
                                    "SDL_RENDER_DRIVER",
                                    "UI_BACKEND",
                                    "QUORVANE_GRAPHICS_PROBE"};
    env.push_back(crash.empty() ? "QUORVANE_TEST_GRAPHICS_CRASH"
                                : "QUORVANE_TEST_GRAPHICS_CRASH=" + crash);
    return env;
}

// A probe child of `quorvane` for the back-end, with the probe's usual wait.
gf::ProbeOutcome probe(GraphicsBackend backend) {
    gf::ProbeRunOptions options;
    options.executable = main_program;
    return gf::run_probe(backend, 20s, options);
}

// Whether this machine's GL draws on the CPU (Mesa's rasterizers), as the GL probe names its
// adapter: the default back-end then draws in software.
bool gl_on_cpu() {
    static const bool on_cpu = [] {
        const auto gl = probe(GraphicsBackend::Gl);
        const auto* success = std::get_if<gf::ProbeSuccess>(&gl);
        if (success == nullptr) {
            return false;
        }
        for (const std::string name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
            if (success->adapter.find(name) != std::string::npos) {
                return true;
            }
        }
        return false;
    }();
    return on_cpu;
}

gf::State state_in(const TempDir& home) {
    const auto text = read_text(home / "Quorvane/graphics.toml");
    auto states = gf::decode_states(text);
    EXPECT_TRUE(states && !states->empty()) << text;
    return states && !states->empty() ? states->front() : gf::State{};
}

// A state of this machine, as an earlier start left it, naming `working` as the back-end that
// works: the next start goes straight to it, without probes.
void learnt_working(const TempDir& home, GraphicsBackend working) {
    std::filesystem::create_directories(home / "Quorvane");
    gf::State state;
    state.key = gf::machine_key().key;
    state.working = working;
    write_text(home / "Quorvane/graphics.toml", *gf::encode_states(std::vector{state}));
}

// Every line the starts wrote to the log folder of `home`.
std::string log_text(const TempDir& home) {
    std::string text;
    const auto folder = home / "Quorvane/logs";
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            text += read_text(entry.path());
        }
    }
    return text;
}

// Smoke-mode starts with the crash switch `crash`, one after the other, until one runs (exits
// with 0) or `at_most` have been made.
std::vector<ChildResult> starts_until_one_runs(const TempDir& home, const std::string& crash,
                                               int at_most) {
    std::vector<ChildResult> starts;
    for (int i = 0; i < at_most; ++i) {
        starts.push_back(run_child(main_program, {}, start_environment(home, crash)));
        if (starts.back().exited && starts.back().code == 0) {
            break;
        }
    }
    return starts;
}

const std::string software_notice =
    "Graphics: drawing in software after a failure, showing the software rendering notice";

// The start that ran after the crashes drew in software and showed the notice once, and the
// state learnt software with the notice shown.
void expect_software_with_the_notice_once(const ChildResult& ran, const gf::State& state) {
    EXPECT_THAT(ran.out,
                HasSubstr("QUORVANE_SMOKE ok backend=software adapter=SDL software renderer "));
    EXPECT_EQ(count_of(ran.out, software_notice), 1);
    EXPECT_EQ(state.working, GraphicsBackend::Software);
    EXPECT_TRUE(state.notice_shown);
}

// Opens the probe window and asks the window system about it once it has drawn.
class ProbeWindowLook final : public ui::runtime::Program {
  public:
    std::string geometry;
    std::string properties;
    std::string screenshot = (std::filesystem::temp_directory_path() / "probe_window.png").string();

    ui::Task boot() override {
        auto [id, open] = ui::window::open(gf::probe_window_settings());
        window_ = id;
        return std::move(open);
    }
    ui::Task update(ui::Message message) override {
        if (message.holds<Presented>() && ++frames_ == 3) {
            const auto handle = ui::runtime::native_window_handle(*window_);
            const std::string id = fmt::format("0x{:x}", handle.value_or(0));
            geometry = command_output("xwininfo -id " + id);
            properties = command_output("xprop -id " + id);
            // A screenshot that could not be taken fails nothing: it only helps a failure's reader.
            [[maybe_unused]] const int shot =
                std::system(("import -window " + id + " " + screenshot + " 2>/dev/null").c_str());
            return ui::exit();
        }
        return ui::Task::none();
    }
    ui::Element view(ui::window::Id window) override {
        (void)window;
        return gf::probe_view();
    }
    std::string title(ui::window::Id window) override {
        (void)window;
        return {};
    }
    ui::Subscription subscription() override {
        return ui::Subscription::window_events(
            [](ui::window::Id, const ui::window::Event& event) -> std::optional<ui::Message> {
                if (std::holds_alternative<ui::window::FramePresented>(event)) {
                    return ui::Message::make(Presented{});
                }
                // Asks for the next frame: the window draws only on change.
                return std::nullopt;
            });
    }

  private:
    struct Presented {};
    std::optional<ui::window::Id> window_;
    int frames_ = 0;
};

}  // namespace

TEST(ProbeChildWindow, GlAndSoftwareChildrenPresentAFrameAndReportWhatDrew) {
    const auto gl = probe(GraphicsBackend::Gl);
    const auto* gl_success = std::get_if<gf::ProbeSuccess>(&gl);
    ASSERT_NE(gl_success, nullptr);
    EXPECT_EQ(gl_success->drew_with, "gl");
    EXPECT_FALSE(gl_success->adapter.empty());
    EXPECT_EQ(probe(GraphicsBackend::Software),
              (gf::ProbeOutcome{gf::ProbeSuccess{"software", "SDL software renderer"}}));
    const ChildResult child = run_child(main_program, {}, {"QUORVANE_GRAPHICS_PROBE=software"});
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(child.out, "QUORVANE_PROBE ok backend=software adapter=SDL software renderer\n");
}

// On a CPU rasterizer the default back-end draws in software and says so, as without any adapter;
// GL asked for by name keeps GL there.
TEST(ProbeChildWindow, TheDefaultChildOnACpuRasterizerDrawsInSoftware) {
    const auto drew = probe(GraphicsBackend::Default);
    const auto* success = std::get_if<gf::ProbeSuccess>(&drew);
    ASSERT_NE(success, nullptr);
    if (gl_on_cpu()) {
        EXPECT_EQ(*success, (gf::ProbeSuccess{"software", "SDL software renderer"}));
    } else {
        EXPECT_EQ(success->drew_with, "gl");
    }
    const ChildResult child = run_child(main_program, {}, {"QUORVANE_GRAPHICS_PROBE=default"});
    EXPECT_EQ(child.code, 0);
    EXPECT_THAT(child.out, HasSubstr(gl_on_cpu() ? "QUORVANE_PROBE ok backend=software adapter=SDL "
                                                   "software renderer\n"
                                                 : "QUORVANE_PROBE ok backend=gl adapter="));
}

TEST(ProbeChildWindow, TopLeftCorner160By60WithoutFrameOrTaskbarEntryBelowTheOthers) {
    ProbeWindowLook look;
    ui::runtime::Settings settings = ui::runtime::default_settings();
    ASSERT_TRUE(ui::runtime::run(look, settings));
    EXPECT_THAT(look.geometry, HasSubstr("Absolute upper-left X:  0\n"));
    EXPECT_THAT(look.geometry, HasSubstr("Absolute upper-left Y:  0\n"));
    EXPECT_THAT(look.geometry, HasSubstr("Width: 160\n"));
    EXPECT_THAT(look.geometry, HasSubstr("Height: 60\n"));
    EXPECT_THAT(look.properties, HasSubstr("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_THAT(look.properties, HasSubstr("_NET_WM_STATE_BELOW"));
    // Not resizable: the minimum and maximum sizes are the size.
    EXPECT_THAT(look.properties, HasSubstr("program specified minimum size: 160 by 60"));
    EXPECT_THAT(look.properties, HasSubstr("program specified maximum size: 160 by 60"));
}

TEST(GraphicsStarts, CrashingGpuStartsEndOnSoftwareWithTheNoticeOnce) {
    if (gl_on_cpu()) {
        GTEST_SKIP() << "the default back-end draws in software here: no GPU start to crash";
    }
    TempDir home;
    const auto starts = starts_until_one_runs(home, "start:gpu", 8);
    ASSERT_EQ(starts.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(starts[i].exited) << i;
        EXPECT_EQ(starts[i].code, SIGSEGV) << i;
    }
    EXPECT_THAT(starts[0].err,
                HasSubstr("QUORVANE_TEST_GRAPHICS_CRASH: crashing at start on default"));
    EXPECT_THAT(starts[2].err, HasSubstr("QUORVANE_TEST_GRAPHICS_CRASH: crashing at start on gl"));
    const gf::State state = state_in(home);
    expect_software_with_the_notice_once(starts.back(), state);
    EXPECT_EQ(
        state.failures,
        (std::vector<gf::Failure>{
            {GraphicsBackend::Default,
             "start: closed before its first frame twice in a row, though its probe passed"},
            {GraphicsBackend::Dx12, "probe: exit code 1: not available on this system"},
            {GraphicsBackend::Gl,
             "start: closed before its first frame twice in a row, though its probe passed"}}));
    EXPECT_TRUE(state.start_crashes.empty());

    const ChildResult next = run_child(main_program, {}, start_environment(home, "start:gpu"));
    EXPECT_EQ(next.code, 0);
    EXPECT_THAT(next.out, HasSubstr("QUORVANE_SMOKE ok backend=software "));
    EXPECT_EQ(count_of(next.out, software_notice), 0);
    EXPECT_FALSE(std::filesystem::exists(home / "Quorvane/graphics-start.toml"));
}

// On a CPU rasterizer the GL start crashes twice (its probes pass), and the default back-end's
// probe then draws in software: software is chosen, learnt, and the notice shown once.
TEST(GraphicsStarts, CrashingGlStartsOnACpuRasterizerEndOnSoftwareWithTheNoticeOnce) {
    if (!gl_on_cpu()) {
        GTEST_SKIP() << "a GPU here: the default back-end starts on GL";
    }
    TempDir home;
    learnt_working(home, GraphicsBackend::Gl);
    const auto starts = starts_until_one_runs(home, "start:gpu", 6);
    ASSERT_EQ(starts.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(starts[i].exited) << i;
        EXPECT_EQ(starts[i].code, SIGSEGV) << i;
        EXPECT_THAT(starts[i].err,
                    HasSubstr("QUORVANE_TEST_GRAPHICS_CRASH: crashing at start on gl"));
    }
    const gf::State state = state_in(home);
    expect_software_with_the_notice_once(starts.back(), state);
    EXPECT_EQ(state.failures,
              (std::vector<gf::Failure>{
                  {GraphicsBackend::Gl,
                   "start: closed before its first frame twice in a row, though its probe "
                   "passed"}}));
}

// A first start learns what the default back-end drew with: GL on a GPU; on a CPU rasterizer
// software, chosen as a success (no failure, no notice) and remembered.
TEST(GraphicsStarts, WithoutTheSwitchTheStateRecordsWhatDrew) {
    TempDir home;
    const ChildResult start = run_child(main_program, {}, start_environment(home, ""));
    ASSERT_EQ(start.code, 0) << start.out << start.err;
    const auto line = start.out.find("QUORVANE_SMOKE ok backend=");
    ASSERT_NE(line, std::string::npos);
    const std::string started = start.out.substr(line, start.out.find('\n', line) - line);
    const gf::State state = state_in(home);
    ASSERT_TRUE(state.adapter);
    if (gl_on_cpu()) {
        EXPECT_EQ(state.working, GraphicsBackend::Software);
        EXPECT_EQ(*state.adapter, "SDL software renderer");
        EXPECT_THAT(started, HasSubstr("QUORVANE_SMOKE ok backend=software adapter=SDL software "
                                       "renderer frames="));
        EXPECT_THAT(log_text(home),
                    HasSubstr("Graphics backend chosen backend=\"software\" remember=true"));
    } else {
        EXPECT_EQ(state.working, GraphicsBackend::Default);
        EXPECT_THAT(started, HasSubstr("QUORVANE_SMOKE ok backend=gl adapter=" + *state.adapter +
                                       " frames="));
    }
    EXPECT_THAT(start.out, testing::Not(HasSubstr("software rendering notice")));
    EXPECT_FALSE(state.notice_shown);
    EXPECT_TRUE(state.failures.empty());
    EXPECT_TRUE(state.timeouts.empty());
    EXPECT_FALSE(std::filesystem::exists(home / "Quorvane/graphics-start.toml"));

    // The next start takes what was learnt, without a probe.
    const ChildResult later = run_child(main_program, {}, start_environment(home, ""));
    ASSERT_EQ(later.code, 0) << later.out << later.err;
    EXPECT_THAT(later.out, testing::Not(HasSubstr("probing backends")));
    EXPECT_THAT(later.out, HasSubstr(gl_on_cpu() ? "QUORVANE_SMOKE ok backend=software "
                                                 : "QUORVANE_SMOKE ok backend=gl "));
}

// GL asked for through the toolkit's variable draws with GL on any adapter, a CPU rasterizer too.
TEST(GraphicsStarts, TheToolkitVariableNamingGlDrawsWithGl) {
    TempDir home;
    auto env = start_environment(home, "");
    std::erase(env, std::string("UI_BACKEND"));
    env.emplace_back("UI_BACKEND=gl");
    const ChildResult start = run_child(main_program, {}, env);
    ASSERT_EQ(start.code, 0) << start.out << start.err;
    EXPECT_THAT(start.out, HasSubstr("QUORVANE_SMOKE ok backend=gl adapter="));
    EXPECT_THAT(start.out, HasSubstr("UI_BACKEND set: the graphics backend is the one asked for"));
}

TEST(GraphicsStarts, AStartThatCannotRunRecordsItsFailureAndTriesOnceMore) {
    TempDir home;
    // A hand-edited state naming DX12, which this system has no renderer for.
    learnt_working(home, GraphicsBackend::Dx12);
    const ChildResult start = run_child(main_program, {}, start_environment(home, ""));
    EXPECT_EQ(start.code, 1);
    // The relaunch with --graphics-retried writes to the same output and runs.
    // The default back-end's probe draws in software on a CPU rasterizer.
    EXPECT_THAT(start.out, HasSubstr(gl_on_cpu() ? "QUORVANE_SMOKE ok backend=software"
                                                 : "QUORVANE_SMOKE ok backend=gl"));
    const gf::State after = state_in(home);
    EXPECT_EQ(
        after.failures,
        (std::vector<gf::Failure>{{GraphicsBackend::Dx12, "start: not available on this system"}}));
    EXPECT_EQ(after.working, gl_on_cpu() ? GraphicsBackend::Software : GraphicsBackend::Default);
}

namespace {

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from);
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
        from = end + 1;
    }
    return lines;
}

constexpr std::string_view cannot_start = "Graphics: the GUI toolkit could not start this backend";
constexpr std::string_view started_again =
    "Graphics: started Quorvane again to try the next backend";
constexpr std::string_view not_started_again = "Graphics: could not start Quorvane again";

}  // namespace

// A start whose video driver cannot run: the failure is logged and recorded, Quorvane starts
// itself again once with --graphics-retried, and that second process fails the same way
// without starting a third.
TEST(GraphicsStarts, AStartTheToolkitCannotRunIsLoggedAndStartedAgainOnce) {
    TempDir home;
    learnt_working(home, GraphicsBackend::Default);
    auto env = start_environment(home, "");
    env.emplace_back("SDL_VIDEODRIVER=quorvane-no-such-driver");
    const ChildResult start = run_child(main_program, {}, env);
    EXPECT_EQ(start.code, 1) << start.out << start.err;
    const std::string log = log_text(home);
    // Two processes ran; the first failed on the default back-end and logged it (the second
    // fails the same way on whatever its probes leave it, if it starts a back-end at all), and
    // only the first started another.
    EXPECT_EQ(lines_with(log, "Quorvane starting").size(), 2U) << log;
    const auto warnings = lines_with(log, std::string(cannot_start));
    ASSERT_GE(warnings.size(), 1U) << log;
    EXPECT_LE(warnings.size(), 2U) << log;
    bool default_named = false;
    for (const auto& line : warnings) {
        EXPECT_THAT(line, HasSubstr("WARN"));
        EXPECT_THAT(line, HasSubstr("quorvane::graphics_fallback"));
        EXPECT_THAT(line, HasSubstr("backend="));
        EXPECT_THAT(line, HasSubstr("error="));
        default_named = default_named || line.find("default (Vulkan, DX12)") != std::string::npos;
    }
    EXPECT_TRUE(default_named) << log;
    const auto again = lines_with(log, std::string(started_again));
    ASSERT_EQ(again.size(), 1U) << log;
    EXPECT_THAT(again[0], HasSubstr("INFO"));
    EXPECT_TRUE(lines_with(log, std::string(not_started_again)).empty()) << log;
    const gf::State after = state_in(home);
    ASSERT_FALSE(after.failures.empty());
    EXPECT_EQ(after.failures[0].backend, GraphicsBackend::Default);
    EXPECT_THAT(after.failures[0].how, HasSubstr("start: "));
}

// The same start with its arguments and environment at the system's limit: the start itself
// fits, but the second start, one argument longer, does not, and only that is logged.
TEST(GraphicsStarts, AStartAgainThatCannotBeMadeIsLogged) {
    // However long the temporary folder's path: the links live in a short folder of their own.
    const TempDir outer;
    const auto long_tmp = outer / std::string(150, 'l');
    std::filesystem::create_directory(long_tmp);
    const ScopedEnv tmpdir("TMPDIR", long_tmp.c_str());
    TempDir home;
    learnt_working(home, GraphicsBackend::Default);
    const TempDir links(std::filesystem::path("/tmp"));
    // Both programs are reached through paths of one length, so that they take the same room.
    const auto probe = links / "t";
    const auto program = links / "q";
    // The second start's path (/proc/self/exe) is then at most 26 bytes shorter than the
    // first's while its extra argument takes 27, so it needs more room than the first.
    ASSERT_LE(program.string().size(), 40U) << "a shorter temporary folder is needed";
    std::filesystem::create_symlink("/bin/true", probe);
    std::filesystem::create_symlink(main_program, program);
    auto base = start_environment(home, "");
    base.emplace_back("SDL_VIDEODRIVER=quorvane-no-such-driver");
    // Pads in variables of at most 100,000 bytes each (one string may not exceed 128 KiB).
    const auto padded = [&](std::size_t size) {
        auto env = base;
        for (std::size_t i = 0; size > 0; ++i) {
            const std::size_t part = std::min<std::size_t>(size, 100'000);
            env.push_back(fmt::format("QUORVANE_TEST_PAD_{}=", i) + std::string(part, 'p'));
            size -= part;
        }
        return env;
    };
    const auto fits = [&](std::size_t size) {
        const ChildResult r = run_child(probe.string(), {}, padded(size));
        return r.exited && r.code == 0;
    };
    std::size_t low = 0;            // fits
    std::size_t high = 16'000'000;  // does not
    ASSERT_TRUE(fits(low));
    ASSERT_FALSE(fits(high));
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    const ChildResult start = run_child(program.string(), {}, padded(low));
    EXPECT_EQ(start.code, 1) << start.err.substr(0, 2000);
    const std::string log = log_text(home);
    EXPECT_EQ(lines_with(log, "Quorvane starting").size(), 1U) << "no second process";
    EXPECT_EQ(lines_with(log, std::string(cannot_start)).size(), 1U);
    EXPECT_TRUE(lines_with(log, std::string(started_again)).empty());
    const auto failed = lines_with(log, std::string(not_started_again));
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_THAT(failed[0], HasSubstr("WARN"));
    EXPECT_THAT(failed[0], HasSubstr("error=\"Argument list too long\""));
}

// A crash leaves its line in the log file; the process still ends by the signal (status 139 to
// a shell) with the switch's own line on standard error.
TEST(GraphicsStarts, ACrashAtStartLeavesOneLineInTheLog) {
    TempDir home;
    // Whatever back-end the start chooses.
    const ChildResult start = run_child("/bin/sh", {"-c", "\"$0\"; exit $?", main_program},
                                        start_environment(home, "start:*"));
    ASSERT_TRUE(start.exited);
    EXPECT_EQ(start.code, 139) << start.err;
    EXPECT_THAT(start.err,
                HasSubstr(fmt::format("QUORVANE_TEST_GRAPHICS_CRASH: crashing at start on {}\n",
                                      gl_on_cpu() ? "software" : "default")));
    const std::string log = log_text(home);
    const std::string line =
        fmt::format(" ERROR main quorvane::logger: Crashed on signal 11 (SIGSEGV) version=\"{}\"\n",
                    quorvane::build_settings::version_text);
    EXPECT_EQ(count_of(log, line), 1) << log;
    EXPECT_EQ(count_of(log, "Crashed on signal"), 1);
}
