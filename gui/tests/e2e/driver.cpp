/*
 * Runs a scripted test inside the application's own runtime: Driver wraps the application and
 * passes on the messages that are not its own ticks and reports. A tick asks the runtime for a
 * Report, an operation that walks the widget trees and comes back as a message with texts, ids,
 * fields and covers. on_report stores it, sends input that was held back, then tries the current
 * step, whose action aims clicks by the stored report. Input goes through the X server when
 * x_input is set, otherwise through window_test's push functions. A recorded failure ends the run
 * at the close of the same update_batch, and run() returns the failures.
 */
#include "tests/e2e/driver.hpp"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/toast.hpp>
#include <ui/operation.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/task.hpp>

#include "window_test.hpp"
#include "x_desktop.hpp"

// Last: the X11 headers it brings define macros such as None and Bool.
#include <SDL_syswm.h>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The message a finished Report sends back; update_batch recognises it by this type and keeps it
// from the application.
struct Reported {
    Shown shown;
    std::map<ui::window::Id, Shown> windows;
};

// Collects texts and ids of every window's tree, all together and window by window (the runtime
// names each window before its tree). A scrollable reports its translation just before it
// traverses its content, so each traversal carries the sum of the translations above it.
class Report final : public ui::operation::Operation {
  public:
    // The stack holds the total translation at each depth. With an outer scrollable at y 100 and
    // an inner one at y 40, the inner content is walked with 140 on top, and the pop restores 100
    // for the inner one's siblings. Clearing pending_ keeps a nested container from adding the
    // same translation again.
    void traverse(const std::function<void(Operation&)>& children) override {
        offsets_.push_back(offsets_.back() + pending_);
        pending_ = {};
        children(*this);
        offsets_.pop_back();
    }
    void container(const ui::operation::Id* id, const ui::Rectangle& bounds) override {
        note(id, bounds);
    }
    void focusable(const ui::operation::Id* id, const ui::Rectangle& bounds,
                   ui::operation::Focusable&) override {
        note(id, bounds);
    }
    void text_input(const ui::operation::Id* id, const ui::Rectangle& bounds,
                    ui::operation::TextInput&) override {
        note(id, bounds);
        text_field(bounds);
    }
    void scrollable(const ui::operation::Id* id, const ui::Rectangle& bounds,
                    const ui::Rectangle& content, ui::Vector translation,
                    ui::operation::Scrollable&) override {
        note(id, bounds);
        const Shown::Scrolled seen{on_screen(bounds), translation, content.size()};
        shown_.scrollables.push_back(seen);
        if (window_ != nullptr) {
            window_->scrollables.push_back(seen);
        }
        // Held apart from offsets_ until the next traverse, because the scrollable's own frame
        // does not move with its content.
        pending_ = translation;
    }
    void text(const ui::operation::Id* id, const ui::Rectangle& bounds,
              std::string_view text) override {
        note(id, bounds);
        const Shown::Text seen{std::string(text), on_screen(bounds)};
        shown_.texts.push_back(seen);
        if (window_ != nullptr) {
            window_->texts.push_back(seen);
        }
    }
    void custom(const ui::operation::Id* id, const ui::Rectangle& bounds, void* state,
                const char* kind) override {
        if (std::string_view(kind) == ui::runtime::window_operation_kind) {
            // What follows belongs to this window until the next one is named. The pointer stays
            // valid as more windows are added, since std::map does not move its elements on
            // insertion.
            window_ = &windows_[*static_cast<const ui::window::Id*>(state)];
            return;
        }
        note(id, bounds);
        // A spin box arrives as a custom widget, so it is added to the text fields here;
        // field_under can then find it like a plain text input.
        if (std::string_view(kind) == gui_widget::managed_spin_box::ManagedSpinBox::spin_box_kind) {
            text_field(bounds);
        }
        if (std::string_view(kind) == gui_widget::ToastPart::card_kind) {
            shown_.covers.push_back(on_screen(bounds));
            if (window_ != nullptr) {
                window_->covers.push_back(on_screen(bounds));
            }
        }
    }
    // Moves the collected data out, so a Report serves for one walk; on_tick makes a new one each
    // time.
    ui::operation::Outcome finish() override {
        return ui::operation::Outcome::some(
            ui::Message::make(Reported{std::move(shown_), std::move(windows_)}));
    }

  private:
    // Turns layout bounds into the place where the widget is seen: content laid out at y 500 under
    // a scrollable moved by 120 is at y 380.
    ui::Rectangle on_screen(ui::Rectangle r) const {
        r.x -= offsets_.back().x;
        r.y -= offsets_.back().y;
        return r;
    }
    void note(const ui::operation::Id* id, const ui::Rectangle& bounds) {
        if (id != nullptr && id->name() != nullptr) {
            // The first widget with a name keeps it, and later ones of the same name are ignored.
            // In shown_, which joins the windows, that may be a widget of another window than the
            // one meant; the per-window entry below tells them apart.
            shown_.ids.try_emplace(*id->name(), on_screen(bounds));
            if (window_ != nullptr) {
                window_->ids.try_emplace(*id->name(), on_screen(bounds));
            }
        }
    }
    void text_field(const ui::Rectangle& bounds) {
        shown_.text_inputs.push_back(on_screen(bounds));
        if (window_ != nullptr) {
            window_->text_inputs.push_back(on_screen(bounds));
        }
    }

    Shown shown_;
    std::map<ui::window::Id, Shown> windows_;
    // Null until the runtime names a window; what is reported before that goes to shown_ alone.
    Shown* window_ = nullptr;
    // Starts with a zero translation, so back() is valid outside any traversal.
    std::vector<ui::Vector> offsets_{ui::Vector{}};
    ui::Vector pending_;
};

std::string toast_texts(const quorvane::AppState& state) {
    std::string texts;
    for (const auto& toast : state.toasts) {
        texts += fmt::format("\"{}\" ", toast.text);
    }
    return texts;
}

}  // namespace

// Needs the whole text to match, where contains() accepts a part of it.
bool Shown::has(std::string_view text) const {
    for (const auto& t : texts) {
        if (t.text == text) {
            return true;
        }
    }
    return false;
}

bool Shown::contains(std::string_view part) const {
    for (const auto& t : texts) {
        if (t.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::optional<ui::Point> Shown::centre_of_text(std::string_view text) const {
    for (const auto& t : texts) {
        if (t.text == text) {
            return t.bounds.center();
        }
    }
    return std::nullopt;
}

std::optional<ui::Point> Shown::centre_of_id(std::string_view id) const {
    const auto found = ids.find(std::string(id));
    if (found == ids.end()) {
        return std::nullopt;
    }
    return found->second.center();
}

// Picks one of several equal texts by the widget around it: the text's centre must lie within that
// widget's bounds, edges included. An unknown id gives none, as does a text found only outside the
// area.
std::optional<ui::Point> Shown::centre_of_text_in(std::string_view text,
                                                  std::string_view id) const {
    const auto area = ids.find(std::string(id));
    if (area == ids.end()) {
        return std::nullopt;
    }
    for (const auto& t : texts) {
        const ui::Point c = t.bounds.center();
        const ui::Rectangle& r = area->second;
        if (t.text == text && c.x >= r.x && c.x <= r.right() && c.y >= r.y &&
            c.y <= r.y + r.height) {
            return c;
        }
    }
    return std::nullopt;
}

// Finds the nearest field below the nth label with this text, counting from 0. A label at y 100
// with height 20 ends at 120; of two fields that overlap it sideways at y 124 and 180, the one at
// 124 is taken. If that label has no field below it the answer is none, and later labels are not
// tried.
std::optional<ui::Point> Shown::field_under(std::string_view label, std::size_t nth) const {
    std::size_t seen = 0;
    for (const auto& t : texts) {
        // The count goes up only for texts equal to the label, because the first test cuts the
        // second one short.
        if (t.text != label || seen++ != nth) {
            continue;
        }
        const ui::Rectangle* best = nullptr;
        for (const auto& field : text_inputs) {
            const bool across = field.x < t.bounds.right() && t.bounds.x < field.right();
            // One unit of slack lets a field that touches the label, or overlaps it by a rounding
            // error, still count as below it.
            if (across && field.y >= t.bounds.y + t.bounds.height - 1.0F &&
                (best == nullptr || field.y < best->y)) {
                best = &field;
            }
        }
        if (best != nullptr) {
            return best->center();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool Shown::covered(ui::Point p) const {
    return std::ranges::any_of(covers, [&](const ui::Rectangle& r) { return r.contains(p); });
}

std::string Shown::all_texts() const {
    std::string out;
    for (const auto& t : texts) {
        out += fmt::format("\"{}\" ", t.text);
    }
    return out;
}

Driver::Driver(quorvane::StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
               std::shared_ptr<quorvane::file_ops::FileDialogs> dialogs)
    : ForwardingProgram(std::move(inputs), std::move(host), std::move(dialogs)) {}

// Gives 0 when the window has no SDL window. SDL numbers its windows from 1, so a lookup of 0
// finds nothing and the callers take their failure path.
std::uint32_t Driver::sdl_of(Window window) {
    return window_test::sdl_window(window.value_or(app().state().main_window)).value_or(0);
}

// Reports are in layout units and input is in window pixels: at a scale factor of 1.5 the point
// (100, 40) becomes (150, 60).
ui::Point Driver::in_pixels(ui::Point p, Window window) {
    const float zoom = app().scale_factor(window.value_or(app().state().main_window));
    return {p.x * zoom, p.y * zoom};
}

// Without a window the search covers the texts and ids of all windows, while in_pixels and sdl_of
// take the main window. A click meant for a secondary window therefore has to name it.
const Shown& Driver::aimed(Window window) const {
    return window ? shown_in(*window) : shown_;
}

// A window missing from the last report yields an empty Shown, so callers need no check of their
// own. The reference to a found one lasts until the next report replaces the map.
const Shown& Driver::shown_in(ui::window::Id window) const {
    static const Shown none;
    const auto found = windows_shown_.find(window);
    return found == windows_shown_.end() ? none : found->second;
}

// Only records the failure and returns, so the caller carries on; update_batch sees the list at
// its end and asks for the exit.
void Driver::fail(std::string what) {
    failures_.push_back(std::move(what));
}

namespace {

// The X11 side of an SDL window; none for a window of another window system.
std::optional<SDL_SysWMinfo> x11_of(std::uint32_t sdl_window) {
    SDL_Window* sdl = SDL_GetWindowFromID(sdl_window);
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller has, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    if (sdl == nullptr || SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return info;
}

// Where a point of an SDL window lies on the X screen.
std::optional<std::pair<int, int>> on_screen(desktop_test::XInput& input, std::uint32_t sdl_window,
                                             ui::Point p) {
    const auto info = x11_of(sdl_window);
    if (!info) {
        return std::nullopt;
    }
    const auto origin = input.origin(info->info.x11.window);
    if (!origin) {
        return std::nullopt;
    }
    return std::pair{origin->first + static_cast<int>(p.x), origin->second + static_cast<int>(p.y)};
}

// Whether the screen shows, around a point of the window (its pixels), the frame the runtime drew
// and laid out for its input: a frame drawn off its layout (once, the GL back-end's first frames
// after the start fit) shows a control elsewhere than where the click aimed at it lands. The
// reason when it does not.
std::optional<std::string> drawn_elsewhere(desktop_test::XInput& input, ui::window::Id window,
                                           std::uint32_t sdl_window, ui::Point p) {
    const auto info = x11_of(sdl_window);
    if (!info) {
        return std::nullopt;
    }
    // The frame's pixels reach the server before the screen is read through another connection.
    XSync(info->info.x11.display, False);
    int samples = 0;
    int differing = 0;
    // Five rows by thirteen columns, 65 points at most, wider than high around the aimed point.
    for (int dy = -6; dy <= 6; dy += 3) {
        for (int dx = -24; dx <= 24; dx += 4) {
            const int x = static_cast<int>(p.x) + dx;
            const int y = static_cast<int>(p.y) + dy;
            const auto drawn = ui::runtime::drawn_colour(window, x, y);
            const auto shown = drawn ? input.pixel(info->info.x11.window, x, y) : std::nullopt;
            // A point that either side cannot give is left out of both counts.
            if (!shown) {
                continue;
            }
            ++samples;
            differing += *drawn != *shown ? 1 : 0;
        }
    }
    // Accepts up to a tenth of the points differing: of 65 samples, 6 pass (60 <= 65) and 7 do not
    // (70 > 65). With no samples at all the test also holds, so an unreadable area does not hold
    // the click back.
    if (differing * 10 <= samples) {
        return std::nullopt;
    }
    return fmt::format(
        "the screen does not show the frame laid out around ({}, {}), where the click goes: {} of "
        "{} pixels differ",
        p.x, p.y, differing, samples);
}

// An SDL key as the X key that sends it.
std::string x_key_name(std::int32_t keycode) {
    switch (keycode) {
        case SDLK_ESCAPE:
            return "Escape";
        case SDLK_RETURN:
            return "Return";
        case SDLK_TAB:
            return "Tab";
        case SDLK_BACKSPACE:
            return "BackSpace";
        default:
            // Works for letters and digits, whose SDL keycode is the character code and whose X
            // name is that character. A key with a longer X name needs a case of its own above.
            return std::string(1, static_cast<char>(keycode));
    }
}

}  // namespace

// Input without a point, such as typing, is never covered. The point is in layout units, like the
// covers it is compared with.
bool Driver::covered(const Input& input) {
    // A window's own covers: a toast of another window hides nothing here.
    return input.at &&
           shown_in(input.window.value_or(app().state().main_window)).covered(*input.at);
}

// Decides whether the input at the head of the line may go now. A cover holds it back with no
// limit here, leaving that to the step's ceiling in on_tick; a differing screen holds it for
// screen_ceiling at most. The wait is timed from the first refusal and the clock is cleared once
// the input is let go.
bool Driver::may_send(const Input& input) {
    if (covered(input)) {
        return false;
    }
    auto differs = input.unready ? input.unready() : std::nullopt;
    if (!differs) {
        screen_wait_began_.reset();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!screen_wait_began_) {
        screen_wait_began_ = now;
    }
    if (now - *screen_wait_began_ <= screen_ceiling) {
        if (while_screen_differs) {
            while_screen_differs(*this, *differs);
        }
        return false;
    }
    // The frame never showed there: the click would land elsewhere than it aims.
    screen_wait_began_.reset();
    fail(fmt::format("{} (for {} s)", *differs, screen_ceiling.count()));
    // Lets the input go although the failure is recorded, so it does not stay at the head of the
    // line and report the same failure again.
    return true;
}

// Sends at once only when nothing is waiting; otherwise the input joins the end of the line, so a
// key typed after a held click cannot overtake it.
void Driver::send_input(Input input) {
    if (waiting_input_.empty() && may_send(input)) {
        input.send();
        return;
    }
    ++held_inputs_;
    waiting_input_.push_back(std::move(input));
}

// Called with each new report. It stops at the first input that may not go yet, even if later ones
// could, to keep the order in which the script gave them.
void Driver::send_waiting_input() {
    while (!waiting_input_.empty() && may_send(waiting_input_.front())) {
        const Input input = std::move(waiting_input_.front());
        waiting_input_.pop_front();
        input.send();
    }
}

// Takes the point in window pixels and keeps it in layout units for the cover test: at scale
// factor 2, (300, 200) is stored as (150, 100). The SDL window and its place on the screen are
// looked up when the input is sent, since it may have waited and the window may have moved
// meanwhile.
void Driver::pointer_input(ui::Point p, Window window, bool click) {
    const float zoom = app().scale_factor(window.value_or(app().state().main_window));
    Input input{
        ui::Point{p.x / zoom, p.y / zoom}, window, [this, p, window, click] {
            if (x_input == nullptr) {
                click ? window_test::push_click(sdl_of(window), p)
                      : window_test::push_motion(sdl_of(window), p);
            } else if (const auto at = on_screen(*x_input, sdl_of(window), p)) {
                click ? x_input->click(at->first, at->second)
                      : x_input->move(at->first, at->second);
            } else {
                fail(click ? "no X window to click in" : "no X window to move the pointer in");
            }
        }};
    if (click && x_input != nullptr) {
        // A click through the X server waits for the screen to show the frame at its point.
        input.unready = [this, p, window] {
            return drawn_elsewhere(*x_input, window.value_or(app().state().main_window),
                                   sdl_of(window), p);
        };
    }
    send_input(std::move(input));
}

void Driver::click_at(ui::Point p, Window window) {
    pointer_input(p, window, true);
}

void Driver::move_to(ui::Point p, Window window) {
    pointer_input(p, window, false);
}

void Driver::click_id(std::string_view id, Window window) {
    if (const auto p = aimed(window).centre_of_id(id)) {
        click_at(in_pixels(*p, window), window);
    } else {
        fail(fmt::format("no widget \"{}\" to click", id));
    }
}

void Driver::click_text(std::string_view text, Window window) {
    if (const auto p = aimed(window).centre_of_text(text)) {
        click_at(in_pixels(*p, window), window);
    } else {
        fail(fmt::format("no text \"{}\" to click; shown: {}", text, aimed(window).all_texts()));
    }
}

void Driver::click_text_in(std::string_view text, std::string_view id, Window window) {
    if (const auto p = aimed(window).centre_of_text_in(text, id)) {
        click_at(in_pixels(*p, window), window);
    } else {
        fail(fmt::format("no text \"{}\" in \"{}\" to click; shown: {}", text, id,
                         aimed(window).all_texts()));
    }
}

void Driver::click_field_under(std::string_view label, std::size_t nth, Window window) {
    if (const auto p = aimed(window).field_under(label, nth)) {
        click_at(in_pixels(*p, window), window);
    } else {
        fail(fmt::format("no field under \"{}\" ({}) to click", label, nth));
    }
}

// The text is copied into the closure, because the input may be sent after the caller's string has
// gone.
void Driver::type(std::string_view text, Window window) {
    send_input({std::nullopt, window, [this, text = std::string(text), window] {
                    if (x_input != nullptr) {
                        x_input->type(text);  // to the window that has the keyboard focus
                        return;
                    }
                    window_test::push_text(sdl_of(window), text);
                }});
}

// Through the X server only Ctrl is passed on; the pushed SDL event carries all the modifiers
// given.
void Driver::key(std::int32_t keycode, std::uint16_t modifiers, Window window) {
    send_input({std::nullopt, window, [this, keycode, modifiers, window] {
                    if (x_input != nullptr) {
                        x_input->key(x_key_name(keycode), (modifiers & KMOD_CTRL) != 0);
                        return;
                    }
                    window_test::push_key(sdl_of(window), keycode, modifiers);
                }});
}

void Driver::x_keys(std::function<void(desktop_test::XInput&)> keys) {
    send_input({std::nullopt, std::nullopt, [this, keys = std::move(keys)] {
                    if (x_input == nullptr) {
                        fail("no X server to send keys through");
                        return;
                    }
                    keys(*x_input);
                }});
}

// Goes out at once, past any waiting input, and does nothing for a window without an SDL window.
void Driver::close_window(ui::window::Id window) {
    if (const auto sdl = window_test::sdl_window(window)) {
        window_test::push_close(*sdl);
    }
}

namespace {

// The X window under an SDL window; moved and resized through the X server, as a window manager
// does it, so the platform reports the change (SDL reports none of its own moves).
template <class Change>
bool change_x_window(std::uint32_t sdl_window, Change change) {
    SDL_Window* sdl = SDL_GetWindowFromID(sdl_window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl == nullptr || SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    change(info.info.x11.display, info.info.x11.window);
    // Xlib buffers requests on the client's side; the flush sends them now instead of with some
    // later call.
    XFlush(info.info.x11.display);
    return true;
}

}  // namespace

void Driver::move_window(ui::Point position, Window window) {
    // ::Window is the X11 type; a plain Window here would be the driver's optional window id.
    const bool moved = change_x_window(sdl_of(window), [&](Display* display, ::Window x_window) {
        XMoveWindow(display, x_window, static_cast<int>(position.x), static_cast<int>(position.y));
    });
    if (!moved) {
        fail("no X window to move");
    }
}

void Driver::resize_window(ui::Size size, Window window) {
    const bool resized = change_x_window(sdl_of(window), [&](Display* display, ::Window x_window) {
        XResizeWindow(display, x_window, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
    });
    if (!resized) {
        fail("no X window to resize");
    }
}

// The geometry as SDL holds it, which can lag behind a move or resize just sent through the X
// server until SDL has handled the event.
std::optional<ui::Rectangle> Driver::window_geometry(Window window) {
    SDL_Window* sdl = SDL_GetWindowFromID(sdl_of(window));
    if (sdl == nullptr) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    return ui::Rectangle{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                         static_cast<float>(height)};
}

ui::Task Driver::boot() {
    // The first step's ceiling also covers the application's start.
    step_began_ = std::chrono::steady_clock::now();
    return app().boot();
}

// Goes through update_batch so that a single message meets the same sorting and failure check.
ui::Task Driver::update(ui::Message message) {
    std::vector<ui::Message> one;
    one.push_back(std::move(message));
    return ui::Task::batch(update_batch(std::move(one)));
}

// Ticks and reports are dealt with inside the loop, and the application's messages follow together
// after it in their own order. A step that runs on a report in this batch therefore sees the
// application's state before the batch's other messages.
std::vector<ui::Task> Driver::update_batch(std::vector<ui::Message> messages) {
    std::vector<ui::Task> tasks;
    std::vector<ui::Message> theirs;
    for (auto& m : messages) {
        if (m.holds<window_test::Tick>()) {
            tasks.push_back(on_tick());
        } else if (auto* reported = m.get_if<Reported>()) {
            on_report(std::move(reported->shown), std::move(reported->windows));
        } else {
            // The watcher runs before the application handles the message, so it sees the state
            // from before the change.
            if (const auto* app = m.get_if<quorvane::Message>(); app != nullptr && watch) {
                watch(*app, *this);
            }
            theirs.push_back(std::move(m));
        }
    }
    if (!theirs.empty()) {
        for (auto& t : app().update_batch(std::move(theirs))) {
            tasks.push_back(std::move(t));
        }
    }
    // Placed after all handling, so it catches failures from the watcher, the steps and sent input
    // alike. closing_ makes the exit a single request, and exit_forced_ makes later ticks do
    // nothing.
    if (!failures_.empty() && !closing_) {
        closing_ = true;
        exit_forced_ = true;
        tasks.push_back(ui::exit());
    }
    return tasks;
}

// One tick of the run: wait for the application to end once closing, start closing when the script
// is done, fail a step that is overdue, or else ask for the next report. At most one report is
// under way at a time.
ui::Task Driver::on_tick() {
    const auto now = std::chrono::steady_clock::now();
    if (closing_) {
        // close_sent_ is unset when the end came through an exit request, so there is no close to
        // wait for.
        if (!close_sent_ || exit_forced_) {
            return {};
        }
        if (now - *close_sent_ > ceiling / 3) {
            // The close was asked for as its button asks; the application never ended.
            exit_forced_ = true;
            failures_.push_back(fmt::format(
                "the application did not end after its window was closed; shown: {}; toasts: {}",
                shown_.all_texts(), toast_texts(app().state())));
            // The exit has to be returned here: closing_ is already set, so update_batch will not
            // add one for this failure.
            return ui::exit();
        }
        if (report_pending_) {
            return {};
        }
        report_pending_ = true;
        // Reports go on while closing, so that the message above shows what was on the screen when
        // the application failed to end.
        return ui::widget::operate(std::make_unique<Report>());
    }
    // The last step's input may still be held back, and closing before it is sent would drop it
    // unnoticed.
    if (finished() && !report_pending_ && waiting_input_.empty()) {
        closing_ = true;
        if (exit_at_end) {
            return ui::exit();
        }
        close_sent_ = now;
        close_window(app().state().main_window);
        return {};
    }
    // Also when a report never comes back: the step fails instead of the run hanging.
    if ((!finished() || !waiting_input_.empty()) &&
        std::chrono::steady_clock::now() - step_began_ > ceiling) {
        const std::string shot = window_test::temp_png(fmt::format(
            "e2e_{}_failed", ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The result is dropped because the picture is only an aid; the failure below is recorded
        // with or without it.
        static_cast<void>(window_test::screenshot(app().state().main_window, shot));
        const std::string waiting =
            waiting_input_.empty() ? "" : " (input still waiting under a toast or for the screen)";
        // Steps are counted from 1 in messages. Once the script is finished next_ no longer names
        // a step, so the text for the last step's input stands in for steps_[next_].
        fail(fmt::format("step {} never came{}: {}; shown: {}; toasts: {}", next_ + 1, waiting,
                         finished() ? "the last step's input" : steps_[next_].what,
                         shown_.all_texts(), toast_texts(app().state())));
        return {};
    }
    if (report_pending_) {
        return {};
    }
    report_pending_ = true;
    return ui::widget::operate(std::make_unique<Report>());
}

// Takes in a report and moves the script on by one step at most. The next step then waits for
// another report, so its condition is tested against a picture taken after this step's action.
void Driver::on_report(Shown shown, std::map<ui::window::Id, Shown> windows) {
    report_pending_ = false;
    const auto now = std::chrono::steady_clock::now();
    // The first report has none before it, so gaps are measured from the second on.
    if (reports_ > 0) {
        longest_gap_ = std::max(longest_gap_, now - last_report_);
    }
    last_report_ = now;
    ++reports_;
    shown_ = std::move(shown);
    windows_shown_ = std::move(windows);
    // Runs after the new report is stored, since covers are looked up in it. While input still
    // waits, the step is not tested: its condition may already hold only because that input has
    // not taken effect.
    send_waiting_input();
    if (finished() || closing_ || !waiting_input_.empty()) {
        return;
    }
    Step& step = steps_[next_];
    if (step.ready(*this)) {
        if (std::getenv("E2E_TRACE") != nullptr) {
            fmt::print(stderr, "e2e: step {} ready after {} ms: {}\n", next_ + 1,
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - step_began_)
                           .count(),
                       step.what);
        }
        step.act(*this);
        ++next_;
        // Restarted after the action, so time spent in it does not count against the next step.
        step_began_ = std::chrono::steady_clock::now();
    }
}

// The application's own subscriptions keep running beside the tick, which comes every 25 ms and
// drives the script.
ui::Subscription Driver::subscription() {
    std::vector<ui::Subscription> subs;
    subs.push_back(app().subscription());
    subs.push_back(ui::Subscription::every(
        25ms, [](ui::Instant) { return ui::Message::make(window_test::Tick{}); }));
    return ui::Subscription::batch(std::move(subs));
}

// An early end is a failure even when nothing else was recorded. A run stopped by a failing step
// thus lists two entries: the step's own message first, then the early end.
std::vector<std::string> run(Driver& driver) {
    const auto result = ui::runtime::run(driver, quorvane::application_fonts());
    std::vector<std::string> failures = driver.failures();
    if (!result) {
        failures.push_back(ui::runtime::error_text(result.error()));
    } else if (!driver.finished()) {
        failures.emplace_back("the application ended before the script did");
    }
    return failures;
}

}  // namespace e2e
