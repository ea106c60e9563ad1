#pragma once
// An X server of the test's own and input sent through it with XTEST, as a mouse and a keyboard
// send it. XTEST input goes to the whole server, and `make stress` runs many window tests at
// once: a test that sends it starts its own server (of the screen size it needs), so no two tests
// ever share the pointer or the keyboard. There is no window manager: the test gives a window
// the input focus itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/geometry.hpp>

struct _XDisplay;  // Xlib's Display, kept out of the tests' includes (its macros clash)

namespace x_server {

// Xvfb with one screen of `width` × `height` pixels on a display number it picks itself (so
// servers started at once never collide); ended when this goes.
class PrivateXServer {
  public:
    PrivateXServer(int width, int height);
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer();

    // Empty when the server could not be started; `failure` then says why.
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

  private:
    int pid_ = -1;
    std::string display_;
    std::string failure_;
};

// A connection of its own to an X server: input through XTEST and what the server knows of a
// window. Positions are the screen's pixels; windows are X window ids.
class XTest {
  public:
    explicit XTest(const std::string& display);
    XTest(const XTest&) = delete;
    XTest& operator=(const XTest&) = delete;
    ~XTest();

    // Connected, and the server has the XTEST extension.
    [[nodiscard]] bool ready() const { return ready_; }

    // The keyboard focus to `window` (there is no window manager to give it).
    void focus(std::uint64_t window);
    [[nodiscard]] std::uint64_t focused() const;
    void move_pointer(ui::Point on_screen);
    void click(ui::Point on_screen, unsigned button = 1);
    // `notches` clicks of a wheel button: 4 up, 5 down, 6 left, 7 right.
    void wheel(unsigned button, int notches);
    // A key by its keysym name ("Shift_L", "Escape", "a"), pressed or released.
    void key(std::string_view keysym, bool down);
    void tap(std::string_view keysym);
    // Each character typed as its key (ASCII letters, digits, '.', '-', '/', ' ').
    void type(std::string_view text);

    // The window's place on the screen and its size in pixels, as the server has them.
    [[nodiscard]] std::optional<ui::Rectangle> geometry(std::uint64_t window) const;
    // A property of 32-bit items (CARDINAL), as longs; empty when the window has none.
    [[nodiscard]] std::vector<unsigned long> cardinals(std::uint64_t window,
                                                       std::string_view property) const;

  private:
    void sync() const;
    _XDisplay* display_ = nullptr;
    bool ready_ = false;
};

}  // namespace x_server
