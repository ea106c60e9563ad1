#pragma once
// The end-to-end driver: the application's own program (state, update, view, subscriptions) run
// by the toolkit's runtime in real windows, with a script of steps that each wait for a condition
// of what the windows show or the state holds, then act as a person would: SDL input aimed at
// widgets found by id or text through a widget operation on the live trees.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/app/application.hpp>
#include <ui/geometry.hpp>
#include <ui/runtime/application.hpp>

#include "forwarding_program.hpp"

namespace desktop_test {
class XInput;
}

namespace e2e {

// What the open windows show: every text and every widget with an id, with their bounds on the
// screen (scrolling taken into account), in tree order, overlays last.
struct Shown {
    struct Text {
        std::string text;
        ui::Rectangle bounds;
    };
    std::vector<Text> texts;
    std::map<std::string, ui::Rectangle> ids;  // the first widget of each id
    std::vector<ui::Rectangle> text_inputs;    // every text field, spin boxes' included
    // Every scrolling area: its bounds on the screen, how far it is scrolled, its content's size.
    struct Scrolled {
        ui::Rectangle bounds;
        ui::Vector offset;
        ui::Size content;
    };
    std::vector<Scrolled> scrollables;
    // Cards over the page that take the clicks aimed beneath them (toasts).
    std::vector<ui::Rectangle> covers;

    [[nodiscard]] bool has(std::string_view text) const;       // a text exactly so
    [[nodiscard]] bool contains(std::string_view part) const;  // a text holding it
    [[nodiscard]] std::optional<ui::Point> centre_of_text(std::string_view text) const;
    [[nodiscard]] std::optional<ui::Point> centre_of_id(std::string_view id) const;
    // The text inside the widget with this id.
    [[nodiscard]] std::optional<ui::Point> centre_of_text_in(std::string_view text,
                                                             std::string_view id) const;
    // The first text field below the text and overlapping it across: a labelled box.
    [[nodiscard]] std::optional<ui::Point> field_under(std::string_view label,
                                                       std::size_t nth = 0) const;
    [[nodiscard]] bool covered(ui::Point p) const;  // under one of the covers
    [[nodiscard]] std::string all_texts() const;    // for failure messages
};

class Driver;

struct Step {
    std::string what;  // what the step waits for, said when it never comes
    std::function<bool(Driver&)> ready;
    std::function<void(Driver&)> act = [](Driver&) {};
};

class Driver final : public window_test::ForwardingProgram<quorvane::Application> {
  public:
    Driver(quorvane::StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
           std::shared_ptr<quorvane::file_ops::FileDialogs> dialogs);

    // Steps run in order; after the last the main window gets a close request, as its close
    // button sends. A step that is not ready within `ceiling` fails the test and ends the run.
    void script(std::vector<Step> steps) { steps_ = std::move(steps); }
    std::chrono::seconds ceiling{90};
    // Ends the run after the last step without the close request (for scripts whose close is
    // not what they test).
    bool exit_at_end = false;
    // Sees each of the application's messages, with the state it meets, before the update.
    std::function<void(const quorvane::Message&, Driver&)> watch;
    // When set, clicks, moves, typing and keys go through this X server (XTEST) at the
    // window's place on the screen instead of being pushed into SDL's queue.
    desktop_test::XInput* x_input = nullptr;
    // How long a click through `x_input` waits for the screen to show, around its point, the
    // frame it was aimed by (another window closing over it, a server still drawing) before the
    // run fails.
    std::chrono::seconds screen_ceiling{30};
    // Called at each report while a click waits for the screen, with what the screen shows.
    std::function<void(Driver&, const std::string&)> while_screen_differs;

    [[nodiscard]] quorvane::AppState& state() { return app().state(); }
    // What every open window shows (the main window's bounds are the ones clicks aim at).
    [[nodiscard]] const Shown& shown() const { return shown_; }
    // What one window shows, in its own coordinates; empty for a window not open.
    [[nodiscard]] const Shown& shown_in(ui::window::Id window) const;
    // Pointer input held back because a toast covered its point, as a person waits for a
    // toast to go before clicking what it hides (so no click can aim at a toast itself), or
    // because the screen did not show the frame there yet.
    [[nodiscard]] int held_inputs() const { return held_inputs_; }
    // Reports taken so far; each asks every window for a redraw.
    [[nodiscard]] int reports() const { return reports_; }
    // The longest wait between two reports after the first: how long the window stood still.
    [[nodiscard]] std::chrono::steady_clock::duration longest_gap() const { return longest_gap_; }
    [[nodiscard]] bool finished() const { return next_ >= steps_.size(); }
    [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }

    // Input into the main window, or into `window` (found in what that window shows). What
    // windows show is in the interface's pixels; `click_at` and `move_to` take the window's.
    using Window = std::optional<ui::window::Id>;
    void click_id(std::string_view id, Window window = {});
    void click_text(std::string_view text, Window window = {});
    void click_text_in(std::string_view text, std::string_view id, Window window = {});
    void click_field_under(std::string_view label, std::size_t nth = 0, Window window = {});
    void click_at(ui::Point p, Window window = {});
    void move_to(ui::Point p, Window window = {});
    void type(std::string_view text, Window window = {});
    void key(std::int32_t keycode, std::uint16_t modifiers = 0, Window window = {});
    // Keys sent through `x_input` in turn with the other input, for keys whose meaning only the
    // X server's layout gives (AltGr); the run fails without `x_input`.
    void x_keys(std::function<void(desktop_test::XInput&)> keys);
    void close_window(ui::window::Id window);
    // The window moved and resized as a window manager does it (the platform then reports the
    // new geometry), and the geometry the platform gives the window now.
    void move_window(ui::Point position, Window window = {});
    void resize_window(ui::Size size, Window window = {});
    [[nodiscard]] std::optional<ui::Rectangle> window_geometry(Window window = {});
    void fail(std::string what);

    ui::Task boot() override;
    ui::Task update(ui::Message message) override;
    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override;
    ui::Subscription subscription() override;

  private:
    ui::Task on_tick();
    void on_report(Shown shown, std::map<ui::window::Id, Shown> windows);
    [[nodiscard]] std::uint32_t sdl_of(Window window);
    [[nodiscard]] ui::Point in_pixels(ui::Point p, Window window);
    [[nodiscard]] const Shown& aimed(Window window) const;
    // Input goes out in the order asked; from the first whose point (the interface's, in
    // `window`) a toast covers, it waits for a report that shows the point free.
    // An input may also wait for the screen: `unready` gives the reason it cannot go yet.
    struct Input {
        std::optional<ui::Point> at;
        Window window;
        std::function<void()> send;
        std::function<std::optional<std::string>()> unready = {};
    };
    void send_input(Input input);
    void pointer_input(ui::Point p, Window window, bool click);  // a click, or a move
    void send_waiting_input();
    [[nodiscard]] bool covered(const Input& input);
    // Whether the input can go now; a run failure once it has waited for the screen too long.
    [[nodiscard]] bool may_send(const Input& input);

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    Shown shown_;
    std::map<ui::window::Id, Shown> windows_shown_;
    bool report_pending_ = false;
    int reports_ = 0;
    std::chrono::steady_clock::time_point last_report_;
    std::chrono::steady_clock::duration longest_gap_{};
    bool closing_ = false;
    bool exit_forced_ = false;
    std::optional<std::chrono::steady_clock::time_point> close_sent_;
    std::chrono::steady_clock::time_point step_began_ = std::chrono::steady_clock::now();
    std::vector<std::string> failures_;
    std::deque<Input> waiting_input_;
    int held_inputs_ = 0;
    std::optional<std::chrono::steady_clock::time_point> screen_wait_began_;
};

// Runs the driver until the application has ended; the run's error or the script's failures.
[[nodiscard]] std::vector<std::string> run(Driver& driver);

}  // namespace e2e
