// The SDL runtime's events and input: SDL's events taken apart and delivered to the windows'
// interfaces as the toolkit's (pointer, keys, touch, input method, the window's own), what an
// update asks of the platform back (text input area, clipboard), and the pointer's shape.

#include <span>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/sdl/loop.hpp"
#include "platform/sdl/translate.hpp"

namespace ui::runtime {

namespace detail {

void Loop::absorb(SdlWindow& w, UserInterface::UpdateResult& result) {
    w.redraw = w.redraw.earliest(result.redraw);
    if (result.layout_invalidated || result.widgets_invalidated) {
        w.redraw = RedrawRequest::next_frame();
    }
    if (result.input_method && result.input_method->enabled) {
        const Rectangle c = result.input_method->cursor * w.zoom;
        SDL_Rect rect{static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.width),
                      static_cast<int>(c.height)};
        SDL_SetTextInputRect(&rect);
        w.ime_enabled = true;
    } else if (result.input_method) {
        w.ime_enabled = false;
    }
    for (auto& write : result.clipboard_writes) {
        if (write.kind == clipboard::Kind::Primary) {
            SDL_SetPrimarySelectionText(write.text.c_str());
        } else {
            SDL_SetClipboardText(write.text.c_str());
        }
    }
    for (auto kind : result.clipboard_reads) {
        w.pending.push_back(Event{
            clipboard::Event{clipboard::ReadResult{kind, platform::sdl::clipboard_text(kind)}}});
    }
}

void Loop::deliver(SdlWindow& w, const Event& event) {
    auto result = w.ui.update(std::span<const Event>(&event, 1), w.cursor, w.canvas, queue_);
    const Status status = result.statuses.empty() ? Status::Ignored : result.statuses.front();
    tracker_.dispatch(w.id, event, status, queue_);
    absorb(w, result);
    update_cursor(w);
}

void Loop::update_cursor(SdlWindow& w) {
    if (SDL_GetMouseFocus() != w.sdl) {
        // The pointer is elsewhere: the shape is worked out and set again when it enters.
        w.interaction.reset();
        return;
    }
    const mouse::Interaction m = w.ui.mouse_interaction(w.cursor, w.canvas);
    if (w.interaction == m) {
        return;
    }
    w.interaction = m;
    const SDL_SystemCursor id = platform::sdl::system_cursor(m);
    auto& c = cursors_[id];
    if (c == nullptr) {
        c = SDL_CreateSystemCursor(id);
    }
    SDL_SetCursor(c);
}

void Loop::handle(const SDL_Event& e) {
    if (e.type == wake_state_->type.load()) {
        return;  // taken with the signal
    }
    switch (e.type) {
        case SDL_MOUSEMOTION:
            on_mouse_motion(e.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            on_mouse_button(e.button);
            break;
        case SDL_MOUSEWHEEL:
            on_mouse_wheel(e.wheel);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            on_key(e.key);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            on_finger(e.tfinger);
            break;
        case SDL_TEXTINPUT:
            on_text_input(e.text);
            break;
        case SDL_TEXTEDITING:
            on_text_editing(e.edit);
            break;
        case SDL_KEYMAPCHANGED:
            layout_.reset();
            break;
        case SDL_QUIT:
            on_quit();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            on_render_reset();
            break;
        case SDL_WINDOWEVENT:
            on_window_event(e.window);
            break;
        case SDL_SYSWMEVENT:
            on_system_event(e.syswm);
            break;
        default:
            break;
    }
}

void Loop::on_mouse_motion(const SDL_MouseMotionEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        w->cursor = Cursor::available(w->to_logical(e.x, e.y));
        deliver(*w, Event{mouse::Event{mouse::CursorMoved{*w->cursor.position()}}});
    }
}

void Loop::on_mouse_button(const SDL_MouseButtonEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        w->stepped_since_frame = true;
        w->cursor = Cursor::available(w->to_logical(e.x, e.y));
        if (auto b = platform::sdl::button(e.button)) {
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                deliver(*w, Event{mouse::Event{mouse::ButtonPressed{*b}}});
            } else {
                deliver(*w, Event{mouse::Event{mouse::ButtonReleased{*b}}});
            }
        }
    }
}

void Loop::on_mouse_wheel(const SDL_MouseWheelEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        const mouse::ScrollDelta delta = platform::sdl::wheel_delta(e);
        // A notch is a step the user takes, as a key is: its frame is drawn at once. A
        // touchpad's steps come as a stream at the device's rate, as pointer motion does.
        if (delta.unit == mouse::ScrollDelta::Unit::Lines) {
            w->stepped_since_frame = true;
        }
        deliver(*w, Event{mouse::Event{mouse::WheelScrolled{delta}}});
    }
}

void Loop::on_key(const SDL_KeyboardEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        w->stepped_since_frame = true;
        if (!layout_) {
            layout_ = detail::keyboard_layout(w->sdl);
        }
        // The text a key types arrives as the next event: it joins the press.
        for (auto& k :
             platform::sdl::keyboard_events(e, platform::sdl::take_typed_text(e), *layout_)) {
            deliver(*w, Event{std::move(k)});
        }
    }
}

void Loop::on_finger(const SDL_TouchFingerEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        const Size s = w->logical_size();
        const Point p{e.x * s.width, e.y * s.height};
        const auto id = static_cast<touch::Finger>(e.fingerId);
        if (e.type == SDL_FINGERDOWN) {
            deliver(*w, Event{touch::Event{touch::FingerPressed{id, p}}});
        } else if (e.type == SDL_FINGERMOTION) {
            deliver(*w, Event{touch::Event{touch::FingerMoved{id, p}}});
        } else {
            deliver(*w, Event{touch::Event{touch::FingerLifted{id, p}}});
        }
    }
}

// Text without a key press: a committed input-method composition.
void Loop::on_text_input(const SDL_TextInputEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        w->stepped_since_frame = true;
        deliver(
            *w,
            Event{input_method::Event{input_method::Commit{platform::sdl::system_text(e.text)}}});
    }
}

void Loop::on_text_editing(const SDL_TextEditingEvent& e) {
    if (SdlWindow* w = find(e.windowID)) {
        input_method::Preedit p{platform::sdl::system_text(e.text), std::nullopt};
        if (e.start >= 0 && e.length > 0) {
            p.selection = std::pair<std::size_t, std::size_t>(
                static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.start + e.length));
        }
        deliver(*w, Event{input_method::Event{std::move(p)}});
    }
}

// SIGTERM or SIGINT (a logout, `kill`, Ctrl+C in the terminal): every window is asked to close,
// as its close button would, so the program ends through its own close.
void Loop::on_quit() {
    std::vector<window::Id> ids;
    for (const auto& w : windows_) {
        ids.push_back(w->id);
    }
    for (const window::Id id : ids) {
        if (SdlWindow* w = find(id)) {
            request_close(*w);
        }
    }
}

// Textures lost their pixels: every window is drawn and uploaded whole.
void Loop::on_render_reset() {
    for (auto& w : windows_) {
        w->whole_next = true;
        w->redraw = RedrawRequest::next_frame();
    }
}

void Loop::on_window_event(const SDL_WindowEvent& e) {
    SdlWindow* w = find(e.windowID);
    if (w == nullptr) {
        return;
    }
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            resized(*w, {e.data1, e.data2});
            break;
        case SDL_WINDOWEVENT_MOVED:
            moved(*w, {e.data1, e.data2});
            break;
        case SDL_WINDOWEVENT_ENTER:
            deliver(*w, Event{mouse::Event{mouse::CursorEntered{}}});
            break;
        case SDL_WINDOWEVENT_LEAVE:
            w->cursor = Cursor::unavailable();
            deliver(*w, Event{mouse::Event{mouse::CursorLeft{}}});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            deliver(*w, Event{window::Event{window::Focused{}}});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            deliver(*w, Event{window::Event{window::Unfocused{}}});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            w->redraw = RedrawRequest::next_frame();
            w->whole_next = true;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            request_close(*w);
            break;
        default:
            break;
    }
}

// Asks the window to close as its close button does; one that closes on the request closes now.
void Loop::request_close(SdlWindow& w) {
    const window::Id id = w.id;
    const bool close_now = w.exit_on_close_request;
    deliver(w, Event{window::Event{window::CloseRequested{}}});
    if (close_now) {
        close(id);
    }
}

}  // namespace detail

}  // namespace ui::runtime
