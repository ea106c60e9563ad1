// The SDL2 runtime: windows, the event loop on the main thread, frames drawn by the Cairo
// renderer into a frame buffer that SDL presents through its render driver. This file holds the
// loop itself: the run and its wait, the tasks it polls and the actions they return; `loop.hpp`
// names the files of the rest.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include <quorvane/overloaded.hpp>
#include <ui/fonts.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/display.hpp>
#include <ui/runtime/platform.hpp>

#include "platform/sdl/loop.hpp"
#include "platform/sdl/translate.hpp"
#include "runtime/frame_pacing.hpp"
#include "runtime/wake.hpp"

namespace ui::runtime {

namespace detail {

void Loop::spawn(Task task) {
    if (!task.is_none()) {
        tasks_.push_back(std::move(task));
    }
}

void Loop::poll_tasks() {
    // New tasks may be added while polling (actions that open windows do not, but replies
    // become messages): iterate by index over a snapshot size.
    for (std::size_t i = 0; i < tasks_.size();) {
        bool done = false;
        for (;;) {
            Task::Poll p = tasks_[i].poll(waker_);
            if (p.kind == Task::Poll::Kind::Done) {
                done = true;
                break;
            }
            if (p.kind == Task::Poll::Kind::Pending) {
                break;
            }
            if (auto* m = std::get_if<Message>(&*p.output)) {
                queue_.push_back(std::move(*m));
            } else {
                perform(std::move(std::get<Action>(*p.output)));
            }
        }
        if (done) {
            tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

SdlWindow* Loop::find(Uint32 sdl_id) {
    for (auto& w : windows_) {
        if (SDL_GetWindowID(w->sdl) == sdl_id) {
            return w.get();
        }
    }
    return nullptr;
}

SdlWindow* Loop::find(window::Id id) {
    for (auto& w : windows_) {
        if (w->id == id) {
            return w.get();
        }
    }
    return nullptr;
}

void Loop::perform(Action action) {
    std::visit(quorvane::Overloaded{
                   [&](action::Widget& a) { perform_widget(a, action.outcome_mapper()); },
                   [&](action::Clipboard& a) { perform_clipboard(a); },
                   [&](action::Window& a) { perform_window(a); },
                   [&](action::System& a) { perform_system(a); },
                   [&](action::Exit&) { exiting_ = true; },
               },
               action.kind());
}

void Loop::perform_widget(action::Widget& a, const std::optional<Mapper>& outcome_mapper) {
    // An update that asks for an operation has changed the state its windows' views
    // borrow from: the operation walks the views of that state, never the last ones.
    for (auto& w : windows_) {
        rebuild(*w);
    }
    auto op = std::move(a.operation);
    while (op) {
        for (auto& w : windows_) {
            window::Id id = w->id;
            const Size area = w->logical_size();
            op->custom(nullptr, Rectangle{0.0f, 0.0f, area.width, area.height}, &id,
                       window_operation_kind);
            w->ui.operate(w->canvas, *op);
        }
        auto outcome = op->finish();
        op.reset();
        if (outcome.kind == operation::Outcome::Kind::Some) {
            Message m = std::move(outcome.message);
            if (outcome_mapper) {
                m = (*outcome_mapper)(std::move(m));
            }
            queue_.push_back(std::move(m));
        } else if (outcome.kind == operation::Outcome::Kind::Chain) {
            op = std::move(outcome.next);
        }
    }
    for (auto& w : windows_) {
        w->redraw = RedrawRequest::next_frame();
    }
}

void Loop::perform_clipboard(action::Clipboard& a) {
    const bool primary = a.kind == clipboard::Kind::Primary;
    if (a.write) {
        const int rc = primary ? SDL_SetPrimarySelectionText(a.write->c_str())
                               : SDL_SetClipboardText(a.write->c_str());
        if (a.on_written) {
            queue_.push_back(
                a.on_written(rc == 0 ? std::nullopt : std::optional<std::string>(SDL_GetError())));
        }
    } else if (a.on_read) {
        queue_.push_back(a.on_read(platform::sdl::clipboard_text(a.kind)));
    }
}

void Loop::perform_system(action::System& a) {
    if (!machine_) {
        machine_ = read_system_information();
    }
    SystemInformation info = *machine_;
    if (!windows_.empty()) {
        info.graphics_backend = windows_.front()->backend;
        info.graphics_adapter = windows_.front()->adapter;
    }
    if (a.reply) {
        queue_.push_back(a.reply(std::move(info)));
    }
}

void Loop::perform_window(action::Window& a) {
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, action::Window::Open>) {
                if (auto result = open(r); !result) {
                    open_failed(r.id, result.error());
                } else if (r.on_open) {
                    queue_.push_back(r.on_open(r.id));
                }
            } else if constexpr (std::is_same_v<R, action::Window::Close>) {
                close(r.id);
            } else {
                SdlWindow* w = find(r.id);
                if (w == nullptr) {
                    return;  // the window went away before its action ran
                }
                if constexpr (std::is_same_v<R, action::Window::Resize>) {
                    resize_window(*w, r.size);
                } else if constexpr (std::is_same_v<R, action::Window::Move>) {
                    move_window(*w, r.position);
                } else if constexpr (std::is_same_v<R, action::Window::Focus>) {
                    focus_window(*w);
                } else if constexpr (std::is_same_v<R, action::Window::Maximize>) {
                    if (r.maximized) {
                        SDL_MaximizeWindow(w->sdl);
                    } else {
                        restore_window(*w);
                    }
                } else if constexpr (std::is_same_v<R, action::Window::GetSize>) {
                    queue_.push_back(r.reply(w->logical_size()));
                } else if constexpr (std::is_same_v<R, action::Window::GetScaleFactor>) {
                    // The window's own factor (the display's, or the desktop's): the application
                    // knows its zoom.
                    queue_.push_back(r.reply(w->window_scale()));
                } else if constexpr (std::is_same_v<R, action::Window::GetMonitorSize>) {
                    queue_.push_back(r.reply(room_for_window(*w)));
                } else if constexpr (std::is_same_v<R, action::Window::IsMaximized>) {
                    queue_.push_back(
                        r.reply((SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) != 0));
                }
            }
        },
        a.request);
}

void Loop::step() {
    poll_tasks();
    tracker_.collect(Clock::now(), queue_);
    if (queue_.empty()) {
        return;
    }
    while (!queue_.empty()) {
        std::vector<Message> batch;
        batch.swap(queue_);
        // A reply that continued a task's chain (`Task::then`) leaves an empty message.
        std::erase_if(batch, [](const Message& m) { return m.empty(); });
        if (!batch.empty()) {
            for (Task& t : program_.update_batch(std::move(batch))) {
                spawn(std::move(t));
            }
        }
        poll_tasks();  // actions run now; their replies join the queue
    }
    if (!exiting_) {
        (void)tracker_.update(program_.subscription(), Clock::now());
    }
    for (auto& w : windows_) {
        rebuild(*w);
    }
}

std::optional<Instant> Loop::next_wake() const {
    std::optional<Instant> next = tracker_.next_deadline();
    for (const auto& w : windows_) {
        const auto at = frame_due(w->redraw, w->last_frame, w->stepped_since_frame, Clock::now());
        if (at) {
            next = next ? std::min(*next, *at) : *at;
        }
    }
    return next;
}

tl::expected<void, Error> Loop::run() {
    // The display check has the video subsystem open already: this takes it over.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return tl::unexpected(Error{Error::Kind::Platform, SDL_GetError()});
    }
    // SDL falls back to a driver that draws nowhere when it cannot reach the display: a run
    // there would go on for ever with nobody to see it.
    if (const auto unseen = unseen_video_driver()) {
        SDL_Quit();
        return tl::unexpected(Error{Error::Kind::Display, no_display_text(*unseen)});
    }
    switch (settings_.backend) {
        case Backend::Gl:
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
            break;
        case Backend::Software:
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
            break;
        case Backend::Default:
            break;
    }
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (settings_.load_embedded_fonts) {
        fonts::load_embedded();
    }
    for (auto font : settings_.fonts) {
        (void)fonts::load(font);
    }
    wake_state_->type.store(SDL_RegisterEvents(1));
    waker_ = Waker(
        std::make_shared<const std::function<void()>>([state = wake_state_] { state->wake(); }));
    SDL_StartTextInput();

    spawn(program_.boot());
    step();
    (void)tracker_.update(program_.subscription(), Clock::now());

    bool drained = false;
    while (!drained) {
        // Wait for an event or the next deadline.
        SDL_Event e;
        int timeout = -1;
        if (const auto next = next_wake()) {
            const auto ms =
                std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 1000));
        } else if (!tasks_.empty() || windows_.empty()) {
            timeout = 50;
        }
        if (!queue_.empty()) {
            timeout = 0;  // messages of the last frame (FramePresented) are handled at once
        }
        bool pumped = false;  // SDL's queue holds all there is: take it without pumping again
        if (x_connection_ >= 0) {
            // SDL's own wait would be woken through the X server, a round trip through
            // another process for every message from another thread.
            SDL_PumpEvents();
            pumped = true;
            if (timeout != 0 && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
                const std::array fds{x_connection_, wake_state_->signal.fd()};
                std::array readable{false, false};
                (void)wait_readable(fds, timeout, readable);
                if (readable[0]) {
                    SDL_PumpEvents();  // the X server sent something while the loop waited
                }
            }
        } else {
            wake_state_->in_sdl_wait.store(true);
            if (wake_state_->signal.pending()) {
                timeout = 0;
            }
            if (timeout < 0 ? SDL_WaitEvent(&e) == 1 : SDL_WaitEventTimeout(&e, timeout) == 1) {
                handle(e);
            }
            wake_state_->in_sdl_wait.store(false);
        }
        (void)wake_state_->signal.take();  // before the work it stands for is done
        // SDL_PollEvent pumps again: one more read of the X connection for every event taken.
        const auto next_event = [&e, pumped] {
            return pumped ? SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1
                          : SDL_PollEvent(&e) == 1;
        };
        while (next_event()) {
            handle(e);
        }
        step();
        const Instant now = Clock::now();
        for (auto& w : windows_) {
            const auto due = frame_due(w->redraw, w->last_frame, w->stepped_since_frame, now);
            if (due && *due <= now) {
                draw(*w);
            }
        }
        if (!queue_.empty()) {
            step();  // the frames' own messages (FramePresented), without another wait
        }
        if (exiting_ && !windows_.empty()) {
            while (!windows_.empty()) {
                close(windows_.back()->id);
            }
            step();
        }
        // After the last window: the tasks returned up to now run to their end, then stop.
        const bool idle = tasks_.empty() && queue_.empty();
        if (windows_.empty() && (opened_any_ || exiting_ || idle)) {
            if (tracker_.size() > 0) {
                tracker_.clear();
            }
            step();
            // Only final tasks (the saves) hold the exit; an open dialog or a download is dropped.
            std::erase_if(tasks_, [](const Task& t) { return !t.is_final(); });
            drained = tasks_.empty() && queue_.empty();
        }
    }
    for (auto& [id, c] : cursors_) {
        SDL_FreeCursor(c);
    }
    cursors_.clear();
    registry().clear();
    wake_state_->type.store(0);  // wakers that outlive the run push nothing
    SDL_Quit();
    if (failure_) {
        return tl::unexpected(*failure_);
    }
    return {};
}

}  // namespace detail

tl::expected<void, Error> run(Program& program, const Settings& settings) {
    detail::Loop loop(program, settings);
    auto result = loop.run();
    if (!result) {
        const std::string line =
            fmt::format("ui: {}: {}\n", error_text(result.error()), result.error().detail);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return result;
}

}  // namespace ui::runtime
