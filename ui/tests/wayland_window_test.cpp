// The runtime natively on Wayland: weston on an Xvfb server of the test's own (its x11 back-end,
// pixman rendering), the program with no X display to fall back on. Each back-end starts there
// and draws its window, as weston shows it on the X screen, and text copied by another program
// (wl-copy) pastes.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ui/runtime/application.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/text.hpp>

#include "child_environment.hpp"
#include "x_desktop.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// A colour no window decoration or desktop of weston draws.
constexpr std::uint32_t fill_rgb = 0xC81EB4;
// The same colour as fill_rgb, byte for byte: 0xC8, 0x1E, 0xB4 make 0xC81EB4. The two change
// together, since update() counts screen pixels that equal fill_rgb exactly.
constexpr Color fill = Color::rgb8(0xC8, 0x1E, 0xB4);
// Holds a character outside ASCII, so a paste that damages multi-byte UTF-8 text fails the
// comparison at the end of the test.
const std::string copied = "copied in another program \xE2\x80\x94 pasted here";

// A process with these variables changed ("NAME=value", or "NAME" alone to remove it), in a
// process group of its own; none when it could not start.
std::optional<desktop_test::Child> spawn(std::vector<std::string> argv,
                                         const std::vector<std::string>& changes) {
    auto env = desktop_test::changed_environment(changes);
    const auto envp = desktop_test::exec_pointers(env);
    const auto args = desktop_test::exec_pointers(argv);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The group set below counts only with this flag. Group 0 means a new group whose id is the
    // child's own pid, so a signal to the group also reaches what the child starts.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // The program is looked up on PATH. The result is an error number, not -1 with errno, so
    // anything but 0 is a failure.
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        return std::nullopt;
    }
    return desktop_test::Child(pid);
}

// weston nested in an X server: its output is a window of that server.
struct Weston {
    // Empty until the folder has been made; the destructor takes that as the sign that there is
    // nothing to remove.
    std::filesystem::path runtime_dir;
    // A fixed name is enough, because Wayland looks it up inside XDG_RUNTIME_DIR and each Weston
    // has a folder of its own.
    std::string socket = "wayland-quorvane-test";
    desktop_test::Child process;

    // Gives a compositor that is ready for clients, or none with the reason in `why`. Each early
    // return destroys `w`, whose destructor stops the process and removes the folder made so far.
    static std::optional<Weston> start(const std::string& display, std::string& why) {
        Weston w;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-weston-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X's, so the pattern has to be a string of
        // our own that can be changed.
        if (::mkdtemp(pattern.data()) == nullptr) {
            why = "no runtime folder";
            return std::nullopt;
        }
        // Set before anything else can fail, so that the destructor finds the folder to remove.
        w.runtime_dir = pattern;
        ::chmod(w.runtime_dir.c_str(), 0700);
        // DISPLAY makes weston a client of the test's X server. The two bare names are removed so
        // that nothing of a Wayland session around the test is passed on. Idle time 0 keeps weston
        // from blanking the output while pixels are being counted.
        auto child = spawn({"weston", "--backend=x11-backend.so", "--use-pixman",
                            "--socket=" + w.socket, "--width=1024", "--height=700", "--idle-time=0",
                            "--log=" + (w.runtime_dir / "weston.log").string()},
                           {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + w.runtime_dir.string(),
                            "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
        if (!child) {
            why = "weston could not be started (install weston)";
            return std::nullopt;
        }
        w.process = std::move(*child);
        // A started process does not yet accept clients. The socket file is the sign that it does,
        // and a program run earlier would find nothing to connect to.
        if (!desktop_test::wait_for(
                [&] { return std::filesystem::exists(w.runtime_dir / w.socket); }, 30s)) {
            why = "weston made no socket";
            return std::nullopt;
        }
        return w;
    }
    // The declared destructor suppresses the implicit moves, and start() needs one to hand `w`
    // over inside the optional.
    Weston() = default;
    Weston(Weston&&) = default;
    Weston& operator=(Weston&&) = default;
    ~Weston() {
        // The process stops before its folder goes, as its socket and log are in there.
        process.stop();
        if (!runtime_dir.empty()) {
            // With an error code remove_all reports a failed removal instead of throwing, which
            // would end the program in a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(runtime_dir, ignored);
        }
    }
};

// The variables of the process changed for the runtime's run, then put back.
class NativeWayland {
  public:
    // All four values are saved before the first change. The environment belongs to the whole
    // process, so the object should live just as long as the run that needs it.
    explicit NativeWayland(const Weston& weston) {
        keep("DISPLAY");
        keep("WAYLAND_DISPLAY");
        keep("XDG_RUNTIME_DIR");
        keep("SDL_VIDEODRIVER");
        ::unsetenv("DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("WAYLAND_DISPLAY", weston.socket.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", weston.runtime_dir.c_str(), 1);
    }
    // A copy would put the variables back a second time, at some later moment.
    NativeWayland(const NativeWayland&) = delete;
    NativeWayland& operator=(const NativeWayland&) = delete;
    ~NativeWayland() {
        for (const auto& [name, value] : kept_) {
            // A variable that was not set is removed again; setting it to an empty string would be
            // a different state.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    void keep(const std::string& name) {
        // The text is copied at once, since a later setenv or unsetenv may invalidate the pointer
        // getenv returned.
        const char* value = std::getenv(name.c_str());
        kept_.emplace_back(name,
                           value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

struct Tick {};
struct Info {
    SystemInformation info;
};
// No text is an answer too: it still ends the run, and the test then fails on the comparison
// instead of on the time limit.
struct Pasted {
    std::optional<std::string> text;
};

// One window filled with a colour; once it has presented frames: what drew it, what the X
// screen shows of it through weston, and what the clipboard holds.
class Filled final : public runtime::Program {
  public:
    explicit Filled(desktop_test::XInput& screen) : screen_(screen) {}
    std::string backend;
    // Counted over the whole X screen at the last look, not only inside the window.
    int filled_pixels = 0;
    std::optional<std::string> pasted;
    // A Wayland compositor offers the clipboard only to the client with the keyboard focus, so the
    // paste waits for this.
    bool focused = false;
    bool timed_out = false;

    Task boot() override {
        window::Settings settings;
        settings.size = {320.0f, 200.0f};
        auto [id, open] = window::open(settings);
        // A name from a structured binding is not moved from by a plain return, hence the explicit
        // move.
        return std::move(open);
    }
    // Ticks drive the run one stage after another: wait for two frames, ask what draws, count
    // pixels until the window is full, then read the clipboard. The answer to that read ends the
    // program.
    Task update(Message message) override {
        if (const auto* info = message.get_if<Info>()) {
            backend = info->info.graphics_backend;
            return Task::none();
        }
        if (auto* paste = message.get_if<Pasted>()) {
            pasted = paste->text;
            return exit_when_done();
        }
        if (message.holds<Focus>()) {
            focused = true;
            return Task::none();
        }
        if (message.holds<Tick>()) {
            ++ticks_;
            // Ticks come every 50 ms, so 600 of them are 30 s; the next one gives up.
            if (ticks_ > 600) {  // 30 s
                timed_out = true;
                return exit();
            }
            if (frames_ < 2) {
                return Task::none();
            }
            // The flag keeps later ticks from asking again while the answer is still on its way.
            if (backend.empty() && !asked_information_) {
                asked_information_ = true;
                return system::information(
                    [](SystemInformation i) { return Message::make(Info{std::move(i)}); });
            }
            // Screens are grabbed only until one shows the full 320 * 200 = 64000 pixels. A grab
            // that fails leaves the old count, and the next tick tries again.
            if (filled_pixels < 320 * 200) {
                if (const auto picture = screen_.screen()) {
                    int count = 0;
                    for (const std::uint32_t p : picture->pixels) {
                        // The whole value is compared, so pixels must come as 0xRRGGBB with the
                        // top byte zero.
                        count += p == fill_rgb ? 1 : 0;
                    }
                    filled_pixels = count;
                }
            }
            // Can follow in the same tick that found the window full. The flag limits the run to
            // one read.
            if (filled_pixels >= 320 * 200 && focused && !asked_paste_) {
                asked_paste_ = true;
                return clipboard::read(clipboard::Kind::Standard,
                                       [](std::optional<std::string> text) {
                                           return Message::make(Pasted{std::move(text)});
                                       });
            }
        }
        if (message.holds<Presented>()) {
            ++frames_;
        }
        return Task::none();
    }
    Element view(window::Id) override {
        // The text is empty and the container fills both ways, so its background covers all of the
        // window.
        return widget::container(widget::text(""))
            .width(Length::fill())
            .height(Length::fill())
            .style([](const Theme&) {
                widget::ContainerStyle style;
                style.background = Background{fill};
                return style;
            });
    }
    std::string title(window::Id) override { return "Quorvane on Wayland"; }
    Subscription subscription() override {
        std::vector<Subscription> all;
        all.push_back(Subscription::every(50ms, [](Instant) { return Message::make(Tick{}); }));
        // Only presented frames and a gained focus become messages; other window events publish
        // nothing.
        all.push_back(Subscription::window_events(
            [](window::Id, const window::Event& event) -> std::optional<Message> {
                if (std::holds_alternative<window::FramePresented>(event)) {
                    return Message::make(Presented{});
                }
                if (std::holds_alternative<window::Focused>(event)) {
                    return Message::make(Focus{});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(all));
    }

  private:
    struct Presented {};
    struct Focus {};
    Task exit_when_done() { return exit(); }
    desktop_test::XInput& screen_;
    int frames_ = 0;
    int ticks_ = 0;
    bool asked_information_ = false;
    bool asked_paste_ = false;
};

struct BackendCase {
    // What is asked for, next to the name system information must then report.
    runtime::Backend backend;
    const char* drew_with;
};

class OnWeston : public ::testing::TestWithParam<BackendCase> {};

// The locals go in reverse order: program, wl-copy, X connection, weston, X server. Each thing is
// gone before the one it depends on. The 1024x700 output fits whole on the 1280x800 screen.
TEST_P(OnWeston, TheBackEndStartsDrawsAndPastesWhatAnotherProgramCopied) {
    std::string why;
    auto server = desktop_test::XServer::start(1280, 800, why);
    ASSERT_TRUE(server) << why;
    auto weston = Weston::start(server->display(), why);
    ASSERT_TRUE(weston) << why;
    desktop_test::XInput screen(server->display());
    ASSERT_TRUE(screen.connected());
    // wl-copy stays to serve the text it took; it goes with its process group.
    auto copy = spawn({"wl-copy", "--foreground", copied},
                      {"DISPLAY", "WAYLAND_DISPLAY=" + weston->socket,
                       "XDG_RUNTIME_DIR=" + weston->runtime_dir.string()});
    ASSERT_TRUE(copy) << "wl-copy could not be started (install wl-clipboard)";
    Filled program(screen);
    {
        // In a scope of its own, so the variables are back before the checks below, and also when
        // the ASSERT inside returns early.
        const NativeWayland native(*weston);
        runtime::Settings settings = runtime::default_settings();
        settings.backend = GetParam().backend;
        const auto ran = runtime::run(program, settings);
        ASSERT_TRUE(ran) << runtime::error_text(ran.error());
    }
    // On a timeout the message tells which stage the run was stuck in.
    EXPECT_FALSE(program.timed_out)
        << "filled " << program.filled_pixels << " focused=" << program.focused;
    EXPECT_EQ(program.backend, GetParam().drew_with);
    EXPECT_GE(program.filled_pixels, 320 * 200);
    EXPECT_EQ(program.pasted, std::optional<std::string>(copied));
}

INSTANTIATE_TEST_SUITE_P(Backends, OnWeston,
                         ::testing::Values(BackendCase{runtime::Backend::Software, "software"},
                                           BackendCase{runtime::Backend::Gl, "gl"},
                                           // GL on a CPU rasterizer too: on Wayland the
                                           // surface goes through a GL texture all the same.
                                           BackendCase{runtime::Backend::Default, "gl"}));

}  // namespace
}  // namespace ui
