/*
 * Runs a scripted test against a real window. A timer and the runtime's window events become Tick
 * and Frame messages, which ScriptedWindow::update sorts into on_tick, on_frame and on_message.
 * The script answers by queueing SDL events that carry the window's SDL id, and by taking a
 * screenshot, which matches_rendering reads back from its PNG and compares. boot() fills `main`,
 * so it must run before sdl() has an id to give and before shoot_and_close() may be called.
 */
#include "window_test.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include <ui/render/software.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>

namespace window_test {

bool has_display() {
    // Only the variable's presence counts; no connection to the server is tried here.
    return std::getenv("DISPLAY") != nullptr;
}

ui::window::Settings fixed_window(ui::Size size, ui::Point position) {
    ui::window::Settings s;
    s.size = size;
    s.position = ui::window::Position::specific(position);
    s.resizable = false;
    return s;
}

ui::Subscription frames() {
    return ui::Subscription::window_events(
        [](ui::window::Id id, const ui::window::Event& e) -> std::optional<ui::Message> {
            if (std::holds_alternative<ui::window::FramePresented>(e)) {
                return ui::Message::make(Frame{id});
            }
            // Other window events yield no message, so they reach neither the frame count nor
            // on_message.
            return std::nullopt;
        });
}

ui::Subscription ticks_and_frames(std::chrono::milliseconds period) {
    std::vector<ui::Subscription> subs;
    subs.push_back(
        ui::Subscription::every(period, [](ui::Instant) { return ui::Message::make(Tick{}); }));
    subs.push_back(frames());
    return ui::Subscription::batch(std::move(subs));
}

std::optional<std::uint32_t> sdl_window(ui::window::Id window) {
    return ui::runtime::platform_window_id(window);
}

// screenshot is declared before options_ and therefore initialised first, which is why it can
// still read options.name before options is moved from. Swapping the two declarations would break
// that.
ScriptedWindow::ScriptedWindow(Options options)
    : screenshot(temp_png(options.name)), options_(std::move(options)) {}

ui::Task ScriptedWindow::boot() {
    // The id is known before the window exists, so `main` and opened() are served before the task
    // runs. The open task reports with a Tick of its own, which counts towards the limit like a
    // timer tick.
    auto [id, open] =
        ui::window::open(options_.window, [](ui::window::Id) { return ui::Message::make(Tick{}); });
    main = id;
    opened(id);
    // `open` is a structured binding, which a return statement doesn't move by itself, hence the
    // explicit move.
    return std::move(open);
}

ui::Task ScriptedWindow::update(ui::Message m) {
    if (m.holds<Frame>()) {
        ++frames;
        on_frame();
        return {};
    }
    if (!m.holds<Tick>()) {
        return on_message(m);
    }
    // Counts first and compares after: with a limit of 400, ticks 1 to 400 reach on_tick and the
    // 401st fails the test. ADD_FAILURE doesn't stop the program, so the exit task has to. Frames
    // and other messages don't count.
    if (++ticks > options_.tick_limit) {
        ADD_FAILURE() << "the " << options_.name << " script stalled";
        return ui::exit();
    }
    return on_tick();
}

std::optional<std::uint32_t> ScriptedWindow::sdl() const {
    return main ? sdl_window(*main) : std::nullopt;
}

ui::Task ScriptedWindow::shoot_and_close() {
    // Qualified because the member string `screenshot` hides the function of that name. The
    // picture is taken before the close task is even returned, so the window is still up. `main`
    // must be set.
    screenshot_taken = window_test::screenshot(*main, screenshot);
    return ui::window::close(*main);
}

void push_motion(std::uint32_t sdl_window, ui::Point p) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = sdl_window;
    motion.motion.x = static_cast<int>(p.x);
    motion.motion.y = static_cast<int>(p.y);
    SDL_PushEvent(&motion);
}

namespace {

// The type and the state field both tell whether the button is down and have to agree. Positions
// are cut to whole pixels: 10.9 becomes 10.
void push_button(std::uint32_t sdl_window, ui::Point p, bool down) {
    SDL_Event button{};
    button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    button.button.windowID = sdl_window;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    button.button.clicks = 1;
    button.button.x = static_cast<int>(p.x);
    button.button.y = static_cast<int>(p.y);
    SDL_PushEvent(&button);
}

}  // namespace

void push_click(std::uint32_t sdl_window, ui::Point p) {
    // The pointer moves there first, so that anything tracking the cursor from motion events has
    // it over the target when the press arrives.
    push_motion(sdl_window, p);
    push_button(sdl_window, p, true);
    push_button(sdl_window, p, false);
}

void push_drag(std::uint32_t sdl_window, ui::Point from, ui::Point to, int steps) {
    push_motion(sdl_window, from);
    push_button(sdl_window, from, true);
    // Starts at 1, since the pointer is already at `from`, and ends exactly on `to`: from x 0 to
    // 80 in 8 steps the moves go to 10, 20 and so on up to 80. With 0 steps there is only the
    // press and the release.
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        push_motion(sdl_window, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    push_button(sdl_window, to, false);
}

void push_wheel(std::uint32_t sdl_window, ui::Point p, int notches) {
    push_motion(sdl_window, p);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = sdl_window;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    // Both the whole and the precise amount are filled in, so a reader of either field sees the
    // same turn.
    wheel.wheel.y = notches;
    wheel.wheel.preciseY = static_cast<float>(notches);
    wheel.wheel.mouseX = static_cast<int>(p.x);
    wheel.wheel.mouseY = static_cast<int>(p.y);
    SDL_PushEvent(&wheel);
}

namespace {

void push_key_event(std::uint32_t sdl_window, bool down, SDL_Keycode keycode,
                    std::uint16_t modifiers) {
    SDL_Event key{};
    key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    key.key.windowID = sdl_window;
    key.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    key.key.keysym.sym = keycode;
    key.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    key.key.keysym.mod = modifiers;
    SDL_PushEvent(&key);
}

}  // namespace

void push_key(std::uint32_t sdl_window, std::int32_t keycode, std::uint16_t modifiers) {
    // The modifier keys go down first and up last, as fingers press them.
    const std::pair<std::uint16_t, SDL_Keycode> keys[] = {
        {KMOD_CTRL, SDLK_LCTRL}, {KMOD_SHIFT, SDLK_LSHIFT}, {KMOD_ALT, SDLK_LALT}};
    // Holds the modifiers down so far, as each event must report them. For left Ctrl and left
    // Shift: Ctrl goes down with Ctrl, Shift with both, the key with both, then Ctrl goes up with
    // Shift left and Shift goes up with nothing left.
    std::uint16_t held = 0;
    for (const auto& [mask, modifier] : keys) {
        if ((modifiers & mask) != 0) {
            held = static_cast<std::uint16_t>(held | (modifiers & mask));
            push_key_event(sdl_window, true, modifier, held);
        }
    }
    push_key_event(sdl_window, true, keycode, modifiers);
    push_key_event(sdl_window, false, keycode, modifiers);
    for (const auto& [mask, modifier] : keys) {
        if ((modifiers & mask) != 0) {
            held = static_cast<std::uint16_t>(held & ~(modifiers & mask));
            push_key_event(sdl_window, false, modifier, held);
        }
    }
}

void push_text(std::uint32_t sdl_window, std::string_view text) {
    // As a keyboard types: per character a key press, the text it makes, the release.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        // The first byte of a UTF-8 character gives its length, tested from the highest range
        // down: 0xC3 means 2 bytes, 0xE2 means 3, and anything below 0xC0 counts as 1. The text
        // should be valid UTF-8.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // Only a one-byte character doubles as a key code. For a longer one the key stays unknown,
        // and the text event alone carries the character.
        const SDL_Keycode sym = length == 1 ? static_cast<SDL_Keycode>(lead) : SDLK_UNKNOWN;
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.windowID = sdl_window;
        down.key.state = SDL_PRESSED;
        down.key.keysym.sym = sym;
        down.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        SDL_PushEvent(&down);
        SDL_Event input{};
        input.type = SDL_TEXTINPUT;
        input.text.windowID = sdl_window;
        const auto piece = text.substr(i, length);
        // Copies at most 4 bytes into a zeroed array, so the text stays null-terminated.
        piece.copy(input.text.text, piece.size());
        SDL_PushEvent(&input);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        SDL_PushEvent(&up);
        i += length;
    }
}

void push_close(std::uint32_t sdl_window) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = sdl_window;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
}

std::string temp_png(std::string_view name) {
    return (std::filesystem::temp_directory_path() / fmt::format("{}.png", name)).string();
}

bool screenshot(ui::window::Id window, const std::string& path) {
    const auto xid = ui::runtime::native_window_handle(window);
    // No native handle, or a zero one, means there is no X window to capture.
    if (!xid || *xid == 0) {
        return false;
    }
    const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null", *xid, path);
    return std::system(cmd.c_str()) == 0;
}

::testing::AssertionResult matches_rendering(const std::string& shot_path,
                                             const ui::image::Pixels& expected,
                                             std::string_view name) {
    // Written before any check, so the image is there to look at whichever check fails below. A
    // failed write is ignored and doesn't decide the result.
    static_cast<void>(ui::render::write_png(expected, temp_png(fmt::format("{}_expected", name))));
    const auto shot = ui::render::read_png(shot_path);
    if (!shot) {
        return ::testing::AssertionFailure() << "screenshot " << shot_path << ": " << shot.error();
    }
    if (shot->width != expected.width || shot->height != expected.height) {
        return ::testing::AssertionFailure()
               << name << ": screenshot " << shot->width << " x " << shot->height << ", rendering "
               << expected.width << " x " << expected.height;
    }
    const auto diff = ui::testing::compare(*shot, expected, 8);
    // One pixel in 200, rounded down: 320 x 200 allows 320 differing pixels, and an image of fewer
    // than 200 pixels allows none. The size check above must come first, because the comparison
    // goes pixel by pixel.
    const std::size_t allowed = static_cast<std::size_t>(expected.width) * expected.height / 200;
    if (diff.differing_pixels > allowed) {
        return ::testing::AssertionFailure()
               << name << ": " << diff.differing_pixels << " pixels differ (at most " << allowed
               << "), max channel difference " << diff.max_channel;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace window_test
