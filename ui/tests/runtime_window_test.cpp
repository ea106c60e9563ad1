// Runs the real runtime under a display (Xvfb in `make test`): two windows, typing into a
// focused field, a resize, closing one window, a screenshot compared with the headless
// rendering of the same tree, and the final task that runs after the last window closed.

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/text.hpp>

#include "tests/support/widgets.hpp"
#include "window_test.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Drives real windows through small programs, one per test; runtime::run blocks until the program
// ends, and the test then asserts on what the program recorded in its fields. A 30 ms timer sends
// Tick, which update uses to poll for open windows, take the next scripted step and give up after
// 400 ticks, about 12 seconds, so that a missing event fails the test instead of hanging it. Query
// replies, key presses and window events become the message structs declared here and return
// through the same update. Each test skips itself when DISPLAY is unset.
struct Tick {};
struct Opened {
    window::Id id;
};
// Reply to window::get_size, in logical units: the zoom is already divided out.
struct SizeReported {
    Size size;
};
struct ScaleReported {
    float scale;
};
struct Info {
    SystemInformation info;
};
// captured is true when a widget had consumed the key press by the time the keyboard listener saw
// it.
struct KeySeen {
    bool captured;
};
struct WindowClosed {
    window::Id id;
};
struct Saved {};
// One frame of window id has been presented on screen.
struct Frame {
    window::Id id;
};

// Used for the real window and for the headless harness alike, so that the two images have the
// same dimensions and can be compared pixel by pixel.
const Size main_size{360, 240};
const std::string typed = "hello";

// The main window's tree, shared by the runtime and the headless rendering.
Element main_view(const std::string& value) {
    // The tree may depend on value alone: anything else read here could differ between the running
    // window and the headless harness and break the image comparison.
    return test::Flex(
        Axis::Vertical,
        test::elements(
            test::Label("Quorvane window test", 16.0f),
            test::Field(widget::Id("name"), value, 200.0f),
            test::Flex(Axis::Horizontal,
                       test::elements(
                           test::Box(Length::fixed(60), Length::fixed(30), Color::hex(0xD0342C)),
                           test::Box(Length::fill(), Length::fixed(30), Color::hex(0x3B6FD4))),
                       8.0f, {}, Alignment::Start, Length::fill())),
        10.0f, Padding::all(12.0f), Alignment::Start, Length::fill(), Length::fill());
}

class Script final : public runtime::Program {
  public:
    // The script moves forward through these phases on Tick messages, and each phase waits for its
    // own condition before it starts the next one.
    enum class Phase { Opening, Typing, Resizing, Shooting, Closing, Ending, Done };

    Phase phase = Phase::Opening;
    // boot sets both ids before it returns; update, view, scale_factor and title dereference them
    // without a check.
    std::optional<window::Id> main;
    std::optional<window::Id> second;
    std::string value;
    std::optional<Size> reported;
    std::optional<float> scale;
    // Key presses that arrived with Status::Captured; typing "hello" must bring it to 5.
    int captured_keys = 0;
    std::optional<SystemInformation> info;
    bool second_closed = false;
    bool saved = false;
    // Holds the promise for as long as the script lives, so that the task waiting on it stays
    // pending while the run ends.
    std::optional<Promise> unanswered;
    bool saved_before_return = false;
    // Presented frames of the main window counted once value is complete; the screenshot waits for
    // the first, because an earlier frame could still show a shorter text.
    int frames_after_typing = 0;
    // Keys sent so far. It runs ahead of value.size() while a key is on its way, which stops the
    // next tick from sending the same key twice.
    std::size_t pushed = 0;
    int ticks = 0;
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "ui_window_test.png").string();
    bool screenshot_taken = false;

    Task boot() override {
        window::Settings a;
        a.size = main_size;
        // The main window covers x from 0 to 360 and the second starts at 500, so the second
        // cannot cover pixels that the screenshot captures.
        a.position = window::Position::specific({0, 0});
        // A user or window manager resize would change the layout and the image size that the
        // comparison relies on.
        a.resizable = false;
        // 16 x 16 pixels at 4 bytes each, 1024 bytes; the buffer length has to match the
        // dimensions given to from_rgba.
        std::vector<std::uint8_t> icon(16 * 16 * 4, 0xC0);
        a.icon = image::Handle::from_rgba(16, 16, std::move(icon));
        // open hands back the id at once, together with a task that must be returned to the
        // runtime for the window to appear. The id can therefore be stored now, but the platform
        // window exists only later.
        auto [id_a, open_a] =
            window::open(a, [](window::Id id) { return Message::make(Opened{id}); });
        window::Settings b;
        b.size = {300, 200};
        b.position = window::Position::specific({500, 0});
        b.min_size = Size{100, 100};
        auto [id_b, open_b] =
            window::open(b, [](window::Id id) { return Message::make(Opened{id}); });
        main = id_a;
        second = id_b;
        std::vector<Task> both;
        both.push_back(std::move(open_a));
        both.push_back(std::move(open_b));
        return Task::batch(std::move(both));
    }

    Task update(Message m) override {
        // The field does not keep its text: it publishes the new value here, and view passes it
        // back in on the next rebuild.
        if (m.holds<test::Changed>()) {
            value = std::move(m).take<test::Changed>().value;
            return {};
        }
        if (auto* s = m.get_if<SizeReported>()) {
            reported = s->size;
            return {};
        }
        if (auto* s = m.get_if<ScaleReported>()) {
            scale = s->scale;
            return {};
        }
        if (m.holds<Info>()) {
            info = std::move(m).take<Info>().info;
            return {};
        }
        if (auto* k = m.get_if<KeySeen>()) {
            // Presses that no widget captured add nothing, so a key that missed the focused field
            // shows up as a count below 5.
            captured_keys += k->captured ? 1 : 0;
            return {};
        }
        if (auto* c = m.get_if<WindowClosed>()) {
            if (c->id == *second) {
                second_closed = true;
                // A task that never ends (a dialog nobody answers) must not hold the exit.
                auto [never, waiting] = oneshot();
                // The promise moves into the member before the task is returned; left as a local,
                // it would be destroyed at the end of this block and its task would no longer be
                // waiting on a live promise.
                unanswered = std::move(never);
                return std::move(waiting).into_task();
            }
            if (c->id == *main) {
                // The final save: runs after the last window has gone.
                return Task::perform([] {
                           std::this_thread::sleep_for(100ms);
                           return Message::make(Saved{});
                       })
                    .mark_final();
            }
            return {};
        }
        if (m.holds<Saved>()) {
            saved = true;
            return {};
        }
        if (auto* f = m.get_if<Frame>()) {
            // Frames of the second window, and those presented while the text is incomplete, do
            // not count.
            if (f->id == *main && value == typed) {
                ++frames_after_typing;
            }
            return {};
        }
        // From here on only the timer drives the script; other messages, such as Opened, end here
        // and change nothing.
        if (!m.holds<Tick>()) {
            return {};
        }
        if (++ticks > 400) {
            ADD_FAILURE() << "the window script stalled in phase " << static_cast<int>(phase);
            return ui::exit();
        }
        switch (phase) {
            case Phase::Opening:
                // platform_window_id is empty until the window really exists. Both are needed,
                // since later phases send keys to one and resize the other.
                if (runtime::platform_window_id(*main) && runtime::platform_window_id(*second)) {
                    phase = Phase::Typing;
                    std::vector<Task> start;
                    // Focus is requested in the step that enters Typing and the first key goes out
                    // on a later tick, because a key sent to an unfocused field would not change
                    // value.
                    start.push_back(widget::focus(widget::Id("name")));
                    start.push_back(system::information(
                        [](SystemInformation i) { return Message::make(Info{std::move(i)}); }));
                    return Task::batch(std::move(start));
                }
                break;
            case Phase::Typing:
                // One key per step: the field publishes its value plus the key, and a
                // second key before the rebuild would start from the same value.
                if (value.size() < typed.size() && value == typed.substr(0, value.size()) &&
                    pushed == value.size()) {
                    // Sends the character that follows what the field has published. With value
                    // "he" and pushed 2 it sends "l" and pushed becomes 3; further ticks send
                    // nothing until value is "hel" and the two agree again.
                    window_test::push_text(*runtime::platform_window_id(*main),
                                           std::string_view(typed).substr(value.size(), 1));
                    ++pushed;
                } else if (value == typed) {
                    phase = Phase::Resizing;
                    // The second window is resized, not the main one, whose size must stay as the
                    // headless rendering has it.
                    return window::resize(*second, {320, 240});
                }
                break;
            case Phase::Resizing:
                // A resize takes effect some time after it is requested, so a reply may still
                // carry the old 300 x 200. The queries are repeated on each tick until the new
                // size is reported and a scale has arrived.
                if (reported && *reported == Size{320, 240} && value == typed && scale) {
                    phase = Phase::Shooting;
                } else {
                    std::vector<Task> queries;
                    queries.push_back(window::get_size(
                        *second, [](Size s) { return Message::make(SizeReported{s}); }));
                    queries.push_back(window::get_scale_factor(
                        *second, [](float f) { return Message::make(ScaleReported{f}); }));
                    return Task::batch(std::move(queries));
                }
                break;
            case Phase::Shooting:
                // value is complete before the frame that shows it is drawn, so the text alone is
                // not enough to go by.
                if (frames_after_typing >= 1) {
                    // The external import command captures the window by its native handle and
                    // writes a PNG. std::system blocks update while it runs, so the tree cannot
                    // change during the capture.
                    const auto xid = runtime::native_window_handle(*main);
                    const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null",
                                                        xid.value_or(0), screenshot);
                    // The handle is tested before the command runs, so nothing is launched for a
                    // missing or zero handle. A failed capture does not stop the script: the
                    // windows still close, and the test reports it through screenshot_taken.
                    screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
                    phase = Phase::Closing;
                    // The second window goes first and the main one only after its Closed event,
                    // so the unanswered task is already pending when the last window closes.
                    return window::close(*second);
                }
                break;
            case Phase::Closing:
                if (second_closed) {
                    phase = Phase::Ending;
                    return window::close(*main);
                }
                break;
            // The script has no steps left; the run returns by itself after the main window has
            // closed and the final task has finished.
            case Phase::Ending:
            case Phase::Done:
                break;
        }
        return {};
    }

    Element view(window::Id id) override {
        if (id == *main) {
            return main_view(value);
        }
        return test::column(test::elements(test::Label("Second window"), test::Counter({80, 40})));
    }
    // The second window runs at an application zoom of 1.25.
    float scale_factor(window::Id id) override { return id == *second ? 1.25f : 1.0f; }
    std::string title(window::Id id) override { return id == *main ? "Main" : "Second"; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(Subscription::every(30ms, [](Instant) { return Message::make(Tick{}); }));
        subs.push_back(Subscription::keyboard(
            [](window::Id, const keyboard::Event& e, Status s) -> std::optional<Message> {
                // Only presses are reported; counting releases as well would give more than one
                // message per typed character.
                if (std::holds_alternative<keyboard::KeyPressed>(e)) {
                    return Message::make(KeySeen{s == Status::Captured});
                }
                return std::nullopt;
            }));
        // Events of both windows pass through this one listener, so each message carries the id
        // that update needs to tell them apart.
        subs.push_back(Subscription::window_events(
            [](window::Id id, const window::Event& e) -> std::optional<Message> {
                if (std::holds_alternative<window::Closed>(e)) {
                    return Message::make(WindowClosed{id});
                }
                if (std::holds_alternative<window::FramePresented>(e)) {
                    return Message::make(Frame{id});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }
};

TEST(RuntimeWindow, TwoWindowsTypingResizeCloseAndScreenshot) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    runtime::Settings settings = runtime::default_settings();
    const auto result = runtime::run(script, settings);
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());

    EXPECT_EQ(script.value, typed);
    ASSERT_TRUE(script.reported.has_value());
    EXPECT_EQ(*script.reported, (Size{320, 240}));  // logical, at a zoom of 1.25
    ASSERT_TRUE(script.scale.has_value());
    // The window's scale factor is the display's (1 under Xvfb); the zoom is the program's own.
    EXPECT_FLOAT_EQ(*script.scale, 1.0f);
    // The field captured every key; the keyboard listener saw them all the same.
    EXPECT_EQ(script.captured_keys, static_cast<int>(typed.size()));
    EXPECT_TRUE(script.second_closed);
    EXPECT_TRUE(script.saved) << "run returned before the final task finished";

    ASSERT_TRUE(script.info.has_value());
    // Either back-end is accepted, since which one is picked depends on the machine that runs the
    // test.
    EXPECT_TRUE(script.info->graphics_backend == "gl" ||
                script.info->graphics_backend == "software")
        << script.info->graphics_backend;
    EXPECT_FALSE(script.info->graphics_adapter.empty());

    // Without this check a failed capture would go on to read a missing file, or one left in the
    // temporary directory by an earlier run.
    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();

    // The harness reads this string by reference whenever it builds the view, so it is declared
    // first and outlives the harness.
    std::string value = typed;
    testing::Harness headless(main_size, [&] { return main_view(value); });
    // The field had focus when the screenshot was taken, so it needs focus here too or it would be
    // drawn differently.
    auto focus = operation::focus(widget::Id("name"));
    headless.operate(*focus);
    // The comparison relies on the real window having been drawn with the light theme as well.
    const auto expected = headless.render(Theme::light());
    (void)render::write_png(
        expected,
        (std::filesystem::temp_directory_path() / "ui_window_test_expected.png").string());
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = testing::compare(*shot, expected, 8);
    // One pixel in 200 may differ: 360 x 240 is 86400 pixels, so up to 432 are allowed.
    EXPECT_LE(diff.differing_pixels, expected.width * expected.height / 200)
        << "max channel difference " << diff.max_channel;
}

}  // namespace
}  // namespace ui

#include <csignal>

namespace ui {
namespace {

// Unlike WindowClosed, this is only a request: the window is still open until update closes it.
struct CloseAsked {
    window::Id id;
};

// SIGTERM (a logout, `kill`) reaches the program as a close request of each window, which
// then ends as it chooses; here it closes, so the run returns.
class TerminatedScript final : public runtime::Program {
  public:
    std::optional<window::Id> main;
    // A list rather than a flag, so that a request delivered twice for one signal is noticed.
    std::vector<window::Id> close_requests;
    // Limits the script to one signal, as ticks go on arriving until the window has closed.
    bool signalled = false;
    int ticks = 0;

    Task boot() override {
        window::Settings s;
        s.size = {200, 120};
        // Leaves the decision to the program: the request arrives as an event, and the window goes
        // only when update returns window::close.
        s.exit_on_close_request = false;
        auto [id, open] = window::open(s, [](window::Id w) { return Message::make(Opened{w}); });
        main = id;
        return std::move(open);
    }
    Task update(Message m) override {
        if (auto* c = m.get_if<CloseAsked>()) {
            close_requests.push_back(c->id);
            return window::close(c->id);
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        if (++ticks > 400) {
            ADD_FAILURE() << "SIGTERM never became a close request";
            return ui::exit();
        }
        // The signal waits for the platform window, since before that there is no window to ask.
        if (!signalled && runtime::platform_window_id(*main)) {
            signalled = true;
            // raise runs the signal's handler before it returns. The runtime must have installed
            // its own by now, because the default action of SIGTERM would end the whole test
            // process.
            std::raise(SIGTERM);
        }
        return {};
    }
    Element view(window::Id) override { return test::Label("Terminated"); }
    std::string title(window::Id) override { return "Terminated"; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(Subscription::every(30ms, [](Instant) { return Message::make(Tick{}); }));
        subs.push_back(Subscription::window_events(
            [](window::Id id, const window::Event& e) -> std::optional<Message> {
                if (std::holds_alternative<window::CloseRequested>(e)) {
                    return Message::make(CloseAsked{id});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }
};

TEST(RuntimeWindow, TerminationSignalAsksEveryWindowToClose) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    TerminatedScript script;
    const auto result = runtime::run(script, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    ASSERT_TRUE(script.signalled);
    // Stops the test before the index below if no request came, and fails on a duplicate.
    ASSERT_EQ(script.close_requests.size(), 1u);
    EXPECT_EQ(script.close_requests[0], *script.main);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Texts in the order the operation met them, so a comparison also checks the order of the windows.
struct Walked {
    std::vector<std::pair<std::uint64_t, std::string>> seen;  // (window, text); 0 before any
};

// Records which window each text belongs to, by the runtime's window reports.
class WindowTexts final : public operation::Operation {
  public:
    // state is an untyped pointer, and only this kind says that it points to a window::Id; the
    // cast must stay behind the check. The id then applies to every text that follows, until the
    // next window is reported.
    void custom(const operation::Id*, const Rectangle&, void* state, const char* kind) override {
        if (std::string_view(kind) == runtime::window_operation_kind) {
            window_ = static_cast<const window::Id*>(state)->value();
        }
    }
    void text(const operation::Id*, const Rectangle&, std::string_view text) override {
        // The text is copied into a string because the message outlives the walk, while the view
        // belongs to the widget being visited.
        walked_.seen.emplace_back(window_, std::string(text));
    }
    operation::Outcome finish() override {
        // Moves the collected texts out, leaving the operation empty; the message then reaches
        // update as the operation's result.
        return operation::Outcome::some(Message::make(std::move(walked_)));
    }

  private:
    std::uint64_t window_ = 0;
    Walked walked_;
};

// An update that changes what the views show and asks for an operation in one step: the
// operation walks the new views, window by window.
class OperatingScript final : public runtime::Program {
  public:
    // In opening order: index 0 is the window whose view says "one", and the test expects the walk
    // to follow this order.
    std::vector<window::Id> windows;
    int opened = 0;
    // Both the text shown and the guard that lets the operation be requested only once.
    std::string label = "before";
    std::optional<Walked> walked;
    int ticks = 0;

    Task boot() override {
        std::vector<Task> open;
        // The windows are 200 wide and start at 0 and 300, so they do not overlap.
        for (const float x : {0.0f, 300.0f}) {
            window::Settings s;
            s.size = {200, 100};
            s.position = window::Position::specific({x, 0});
            auto [id, task] =
                window::open(s, [](window::Id w) { return Message::make(Opened{w}); });
            windows.push_back(id);
            open.push_back(std::move(task));
        }
        return Task::batch(std::move(open));
    }
    Task update(Message m) override {
        if (m.holds<Opened>()) {
            ++opened;
        } else if (auto* w = m.get_if<Walked>()) {
            walked = std::move(*w);
            return ui::exit();
        } else if (m.holds<Tick>()) {
            if (++ticks > 400) {
                ADD_FAILURE() << "the windows never opened";
                return ui::exit();
            }
            // The label changes in the same update that returns the operation, so a walk over
            // views built earlier would report "before". The changed label also keeps later ticks
            // from asking again while the answer is on its way.
            if (opened == 2 && label == "before") {
                label = "after";
                return widget::operate(std::make_unique<WindowTexts>());
            }
        }
        return {};
    }
    Element view(window::Id id) override {
        return widget::text(fmt::format("{} {}", label, id == windows.at(0) ? "one" : "two"));
    }
    std::string title(window::Id) override { return "Operating"; }
    Subscription subscription() override {
        return Subscription::every(30ms, [](Instant) { return Message::make(Tick{}); });
    }
};

TEST(RuntimeWindow, OperationsWalkTheViewsOfTheStateThatAskedForThemWindowByWindow) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    OperatingScript script;
    const auto result = runtime::run(script, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    ASSERT_TRUE(script.walked.has_value());
    using Seen = std::vector<std::pair<std::uint64_t, std::string>>;
    // Compares the whole list: a stale "before", a text given to the wrong window, a repeated walk
    // or the reverse order would each fail.
    EXPECT_EQ(script.walked->seen, (Seen{{script.windows[0].value(), "after one"},
                                         {script.windows[1].value(), "after two"}}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// scale and maximized start at values the test does not expect, 0 and true, so a step of the chain
// that never filled its field is caught.
struct Chained {
    Size size;
    float scale = 0;
    std::optional<Size> monitor;
    bool maximized = true;
};
struct Partial {  // an answer on the way, for the next continuation
    Chained so_far;
};
struct Leaked {};  // an answer on the way that reached the program instead of the chain
// The display size in raw pixels, asked from SDL directly, so that the runtime's logical monitor
// size is checked against an independent source.
struct DisplayPixels {
    int width = 0;
    int height = 0;
};

// Window queries chained with `then`: each continuation runs on the previous query's reply,
// in a real window at a zoom of 1.25, and only the last message reaches the program.
class ChainScript final : public runtime::Program {
  public:
    std::optional<window::Id> main;
    std::optional<Chained> chained;
    std::optional<DisplayPixels> display;
    int chained_count = 0;
    int leaked = 0;
    bool asked = false;
    int ticks = 0;
    int ticks_after = 0;

    Task boot() override {
        window::Settings s;
        s.size = {400, 240};
        s.position = window::Position::specific({0, 0});
        auto [id, open] = window::open(s, [](window::Id w) { return Message::make(Opened{w}); });
        main = id;
        return std::move(open);
    }
    Task update(Message m) override {
        // Counts as well as stores, so a chain that delivered its end twice would fail the test.
        if (auto* c = m.get_if<Chained>()) {
            chained = *c;
            ++chained_count;
            return {};
        }
        if (m.holds<Leaked>()) {
            ++leaked;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        if (++ticks > 400) {
            ADD_FAILURE() << "the chained queries never answered";
            return ui::exit();
        }
        // ticks_after advances only once chained is set, because && stops at the first false
        // operand. The window closes on the sixth such tick, roughly 180 ms later, which leaves
        // time for a stray message to be counted.
        if (chained && ++ticks_after > 5) {
            return window::close(*main);  // a few steps later: nothing else came
        }
        if (asked || !runtime::platform_window_id(*main)) {
            return {};
        }
        asked = true;
        SDL_DisplayMode mode{};
        // SDL's video system is already running, since the window exists. On failure display stays
        // empty and the test fails on that instead of comparing with zeros.
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0) {
            display = DisplayPixels{mode.w, mode.h};
        }
        // The continuations run after update has returned, so they capture this copy of the id by
        // value.
        const window::Id id = *main;
        return window::get_size(id,
                                [](Size size) {
                                    Chained c;
                                    c.size = size;
                                    return Message::make(Partial{c});
                                })
            .then([id](Message&& first) {
                // Each step takes the partial answer out of the previous reply and captures it in
                // the next query's callback, which adds one field. The callbacks are mutable
                // because a captured copy is otherwise const.
                auto c = std::move(first).take<Partial>().so_far;
                return window::get_scale_factor(id, [c](float scale) mutable {
                    c.scale = scale;
                    return Message::make(Partial{c});
                });
            })
            .then([id](Message&& second) {
                auto c = std::move(second).take<Partial>().so_far;
                return window::get_monitor_size(id, [c](std::optional<Size> monitor) mutable {
                    c.monitor = monitor;
                    return Message::make(Partial{c});
                });
            })
            .then([id](Message&& third) {
                auto c = std::move(third).take<Partial>().so_far;
                return window::is_maximized(id, [c](bool maximized) mutable {
                    c.maximized = maximized;
                    // The end is a plain Chained, not wrapped in Partial; that difference in type
                    // is how map and update recognise the finished answer.
                    return Message::make(c);
                });
            })
            .map([](Message&& last) {
                // Only the chain's end passes here; an answer on the way would be a leak.
                return last.holds<Partial>() ? Message::make(Leaked{}) : std::move(last);
            });
    }
    Element view(window::Id) override { return test::Label("Chained queries"); }
    std::string title(window::Id) override { return "Chained queries"; }
    float scale_factor(window::Id) override { return 1.25f; }
    Subscription subscription() override {
        return Subscription::every(30ms, [](Instant) { return Message::make(Tick{}); });
    }
};

TEST(RuntimeWindow, ThenContinuesOnTheRepliesOfWindowQueries) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    ChainScript script;
    const auto result = runtime::run(script, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    ASSERT_TRUE(script.chained.has_value()) << "the chain stopped at its first reply";
    EXPECT_EQ(script.chained_count, 1);
    EXPECT_EQ(script.leaked, 0);
    // Geometry is logical: 400 x 240 at a zoom of 1.25 is 500 x 300 pixels; the monitor too.
    EXPECT_EQ(script.chained->size, (Size{400, 240}));
    // The zoom of 1.25 must not show up in the window's own scale factor.
    EXPECT_FLOAT_EQ(script.chained->scale, 1.0f);
    ASSERT_TRUE(script.display.has_value());
    ASSERT_TRUE(script.chained->monitor.has_value());
    // A display 1280 pixels wide, for example, has to be reported as 1280 / 1.25 = 1024.
    EXPECT_FLOAT_EQ(script.chained->monitor->width,
                    static_cast<float>(script.display->width) / 1.25f);
    EXPECT_FLOAT_EQ(script.chained->monitor->height,
                    static_cast<float>(script.display->height) / 1.25f);
    EXPECT_FALSE(script.chained->maximized);
}

}  // namespace
}  // namespace ui
