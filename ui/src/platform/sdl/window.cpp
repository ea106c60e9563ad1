// The SDL runtime's windows: opening and closing them, their sizes, limits and placement (the
// fitting into the usable area, frame included), and the wait for the window manager's answer to
// a size the runtime asked for.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include <ui/runtime/application.hpp>

#include "platform/sdl/loop.hpp"
#include "platform/sdl/placement.hpp"

namespace ui::runtime {

namespace detail {

namespace {

namespace placement = platform::sdl;

// The frame's top-left corner, in pixels, for the window's client area at `client`: the
// position the toolkit reports and takes, so a stored position opens the window where it was.
SDL_Point outer_position(const SdlWindow& w, SDL_Point client) {
    return placement::outer_origin(client, placement::frame_of(w.sdl));
}

// Whether a move or resize the window reports only answers the toolkit's own fitting; a report
// of anything else ends it.
bool answers_own_placement(SdlWindow::Placement& own, SDL_Point reported) {
    const bool answers = std::ranges::any_of(
        own, [&](const SDL_Point& p) { return p.x == reported.x && p.y == reported.y; });
    if (!answers) {
        own.clear();
    }
    return answers;
}

// The toolkit places the window itself at `to` (on one of its axes' pairs), asked for `asked`.
void place_own(SdlWindow::Placement& own, SDL_Point asked, SDL_Point to) {
    if (own.empty()) {
        own.push_back(asked);
    }
    own.push_back(to);
}

// The usable area of the window's monitor.
SDL_Rect usable_area_of(const SdlWindow& w) {
    const int display = SDL_GetWindowDisplayIndex(w.sdl);
    return placement::usable_area(std::max(display, 0));
}

// The window's client area on the screen, in pixels.
SDL_Rect client_rect(const SdlWindow& w) {
    SDL_Rect r{};
    SDL_GetWindowPosition(w.sdl, &r.x, &r.y);
    SDL_GetWindowSize(w.sdl, &r.w, &r.h);
    return r;
}

// The window, at its client area `client`, moved back into the usable area of its monitor
// where it or its frame reaches past it (after a fit or a restore gave it a new size).
void keep_inside_usable_area(SdlWindow& w, SDL_Rect client) {
    const placement::Frame frame = placement::frame_of(w.sdl);
    const SDL_Rect fitted = placement::fitted_into(client, frame, usable_area_of(w), {0, 0});
    if (fitted.x != client.x || fitted.y != client.y) {
        SDL_SetWindowPosition(w.sdl, fitted.x, fitted.y);
    }
}

// The window's minimum and maximum sizes given to the window manager (WM_NORMAL_HINTS on X11):
// after the renderer, since a GL renderer makes SDL create the native window anew, while the
// window is still hidden, and again once the frame is known where that changes them. The
// minimum is no larger than the usable area of the window's monitor less the frame (none yet:
// the area's whole), so the window at its minimum fits whole.
void set_size_limits(SdlWindow& w) {
    SDL_Point min = w.min_wanted;
    const SDL_Rect usable = usable_area_of(w);
    if (usable.w > 0 && usable.h > 0) {
        const placement::Frame f = placement::frame_of(w.sdl);
        min.x = std::min(min.x, std::max(1, usable.w - f.left - f.right));
        min.y = std::min(min.y, std::max(1, usable.h - f.top - f.bottom));
    }
    const SDL_Point sent{std::max(1, min.x), std::max(1, min.y)};
    if ((min.x > 0 || min.y > 0) &&
        (!w.min_sent || w.min_sent->x != sent.x || w.min_sent->y != sent.y)) {
        SDL_SetWindowMinimumSize(w.sdl, sent.x, sent.y);
        w.min_sent = sent;
    }
    // The fitting keeps the window no smaller than the minimum it really has.
    w.min_pixels = min;
    if (w.max_pixels && !std::exchange(w.max_sent, true)) {
        SDL_SetWindowMaximumSize(w.sdl, w.max_pixels->x, w.max_pixels->y);
    }
}

// How long frames wait at most for the window manager to answer a size the runtime asked for.
constexpr auto native_size_wait = std::chrono::milliseconds(500);

// Whether any window waits for the window manager's answer to a size: X events come as SDL
// events while one does. (A window asking while it opens is not registered yet: the ask itself
// turns them on.)
void watch_configure_events() {
    const bool waiting = std::ranges::any_of(
        registry(), [](const auto& entry) { return entry.second->size_asked.has_value(); });
    (void)SDL_EventState(SDL_SYSWMEVENT, waiting ? SDL_ENABLE : SDL_DISABLE);
}

// The window given a new size by the runtime itself. On X11 the window takes the size the X
// server reports (the manager may keep another), and its frames wait for that answer; elsewhere
// the size is the window's at once.
void ask_size(SdlWindow& w, int width, int height, bool keep_inside = false) {
    const auto serial = detail::ask_native_size(w.sdl, width, height);
    if (!serial) {
        SDL_SetWindowSize(w.sdl, width, height);
        if (keep_inside) {
            SDL_Rect client{};
            SDL_GetWindowPosition(w.sdl, &client.x, &client.y);
            client.w = width;
            client.h = height;
            keep_inside_usable_area(w, client);
        }
        return;
    }
    const bool keep = keep_inside || (w.size_asked && w.size_asked->keep_inside);
    w.size_asked = SdlWindow::SizeAsked{Clock::now() + native_size_wait, *serial, false, keep};
    w.redraw = RedrawRequest::next_frame();
    (void)SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// After the window manager has framed a new window: fitted again with its frame, the fitting's
// answers kept from the application.
void fit_framed_window(SdlWindow& w) {
    const placement::Frame frame = placement::frame_of(w.sdl);
    if (frame == placement::Frame{}) {
        // Not framed (yet): a manager that draws no frame (or has not said) may still have
        // placed the window partly off the usable area; it is fitted there once, as placed.
        if (!std::exchange(w.unframed_fit_pending, false)) {
            return;
        }
    } else {
        w.frame_fit_pending = false;
        w.unframed_fit_pending = false;
        set_size_limits(w);
    }
    const SDL_Rect client = client_rect(w);
    const SDL_Rect fitted = placement::fitted_into(client, frame, usable_area_of(w), w.min_pixels);
    if (fitted.w != client.w || fitted.h != client.h) {
        place_own(w.own_size, {client.w, client.h}, {fitted.w, fitted.h});
        ask_size(w, fitted.w, fitted.h);
    }
    if (fitted.x != client.x || fitted.y != client.y) {
        place_own(w.own_position, placement::outer_origin({client.x, client.y}, frame),
                  placement::outer_origin({fitted.x, fitted.y}, frame));
        SDL_SetWindowPosition(w.sdl, fitted.x, fitted.y);
    }
}

// A new window's geometry in pixels, fitted into the usable area of the monitor it opens on
// when it would not fit (its frame is not known yet). `x` and `y` may be SDL's undefined or
// centred positions, which are kept.
SDL_Rect start_geometry(SdlWindow& w, SDL_Rect asked, bool placed) {
    const SDL_Rect where = placed ? asked : SDL_Rect{0, 0, asked.w, asked.h};
    const SDL_Rect area = placement::usable_area(placement::display_under(where));
    // The minimum is held within the area too once the window exists.
    const SDL_Point min_size{std::min(w.min_pixels.x, area.w), std::min(w.min_pixels.y, area.h)};
    const SDL_Rect fitted = placement::fitted_into(where, {}, area, min_size);
    if (fitted.w != asked.w || fitted.h != asked.h) {
        place_own(w.own_size, {asked.w, asked.h}, {fitted.w, fitted.h});
    }
    if (!placed) {
        return {asked.x, asked.y, fitted.w, fitted.h};
    }
    if (fitted.x != asked.x || fitted.y != asked.y) {
        place_own(w.own_position, {asked.x, asked.y}, {fitted.x, fitted.y});
    }
    return fitted;
}

// Sizes and positions are logical: the zoom scales them to pixels.
SDL_Point pixels(const SdlWindow& w, float x, float y) {
    return {static_cast<int>(std::lround(x * w.zoom)), static_cast<int>(std::lround(y * w.zoom))};
}

SDL_Surface* icon_surface(const image::Handle& icon) {
    const auto& p = icon.pixels();
    return SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(p.rgba.data()), static_cast<int>(p.width),
        static_cast<int>(p.height), 32, static_cast<int>(p.width * 4), SDL_PIXELFORMAT_RGBA32);
}

}  // namespace

// Which SDL windows the runtime has open, for the platform queries.
std::map<window::Id, SdlWindow*>& registry() {
    static std::map<window::Id, SdlWindow*> windows;
    return windows;
}

void Loop::resize_window(SdlWindow& w, Size size) {
    const SDL_Point to = pixels(w, size.width, size.height);
    w.own_size = {};
    // Moved back inside once the size the window gets is known, not the one asked for.
    ask_size(w, to.x, to.y, true);
}

void Loop::move_window(SdlWindow& w, Point position) {
    // The position is the frame's, as the window reports it.
    const SDL_Point to =
        placement::client_origin(pixels(w, position.x, position.y), placement::frame_of(w.sdl));
    w.own_position = {};
    SDL_SetWindowPosition(w.sdl, to.x, to.y);
}

void Loop::focus_window(SdlWindow& w) {
    // A minimised window is brought back first: raising alone leaves it in the task bar.
    if ((SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) != 0) {
        SDL_RestoreWindow(w.sdl);
    }
    SDL_RaiseWindow(w.sdl);
}

void Loop::restore_window(SdlWindow& w) {
    if ((SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MAXIMIZED) != 0) {
        w.keep_inside_pending = true;  // once the restored size is known
    }
    SDL_RestoreWindow(w.sdl);
}

// The most the window may take: the usable area of its monitor less its frame, logical like
// the window's size it limits; none where the platform does not say.
std::optional<Size> Loop::room_for_window(const SdlWindow& w) {
    const auto room = placement::room_for_window(usable_area_of(w), placement::frame_of(w.sdl),
                                                 {w.display_scale, w.zoom});
    if (!room) {
        return std::nullopt;
    }
    return Size{room->width, room->height};
}

// The first window failing ends the run: the program would have nothing to show. A later one
// stays closed and tells the program why, which goes on.
void Loop::open_failed(window::Id id, const Error& error) {
    if (windows_.empty()) {
        failure_ = error;
        exiting_ = true;
        return;
    }
    std::string reason = error.detail.empty() ? error_text(error) : error.detail;
    tracker_.dispatch(id, Event{window::Event{window::OpenFailed{std::move(reason)}}},
                      Status::Ignored, queue_);
}

float Loop::desktop_scale() {
    if (!desktop_scale_) {
        desktop_scale_ = detail::desktop_scale();
    }
    return *desktop_scale_;
}

float Loop::window_zoom(window::Id id) {
    return std::max(0.05f, program_.scale_factor(id)) * desktop_scale();
}

tl::expected<void, Error> Loop::open(action::Window::Open& o) {
    auto w = std::make_unique<SdlWindow>(o.id);
    const window::Settings& s = o.settings;
    w->desktop_scale = desktop_scale();
    w->zoom = window_zoom(o.id);
    w->exit_on_close_request = s.exit_on_close_request;
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= s.resizable ? static_cast<Uint32>(SDL_WINDOW_RESIZABLE) : 0u;
    flags |= s.decorations ? 0u : static_cast<Uint32>(SDL_WINDOW_BORDERLESS);
    // Hidden until its renderer and size limits are set: WM_NORMAL_HINTS carries the limits from
    // the first map, and no window manager is asked to apply them to a shown window.
    flags |= SDL_WINDOW_HIDDEN;
    flags |= s.maximized ? static_cast<Uint32>(SDL_WINDOW_MAXIMIZED) : 0u;
    flags |= s.skip_taskbar ? static_cast<Uint32>(SDL_WINDOW_SKIP_TASKBAR) : 0u;
    int x = static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    int y = static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    if (s.position.kind == window::Position::Kind::Centered) {
        x = y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    } else if (s.position.kind == window::Position::Kind::Specific) {
        // Geometry is logical, like sizes: the zoom scales positions too.
        x = static_cast<int>(std::lround(s.position.point.x * w->zoom));
        y = static_cast<int>(std::lround(s.position.point.y * w->zoom));
    }
    w->title = program_.title(o.id);
    if (s.min_size) {
        w->min_wanted = {static_cast<int>(std::lround(s.min_size->width * w->zoom)),
                         static_cast<int>(std::lround(s.min_size->height * w->zoom))};
        w->min_pixels = w->min_wanted;
    }
    if (s.max_size) {
        w->max_pixels = SDL_Point{static_cast<int>(std::lround(s.max_size->width * w->zoom)),
                                  static_cast<int>(std::lround(s.max_size->height * w->zoom))};
    }
    const SDL_Rect start =
        start_geometry(*w,
                       {x, y, static_cast<int>(std::lround(s.size.width * w->zoom)),
                        static_cast<int>(std::lround(s.size.height * w->zoom))},
                       s.position.kind == window::Position::Kind::Specific);
    w->sdl = SDL_CreateWindow(w->title.c_str(), start.x, start.y, start.w, start.h, flags);
    if (w->sdl == nullptr) {
        return tl::unexpected(Error{Error::Kind::Window, SDL_GetError()});
    }
    // X11 takes one icon; the larger taskbar icon serves both when given.
    const std::optional<image::Handle>& icon = s.taskbar_icon ? s.taskbar_icon : s.icon;
    if (icon) {
        if (SDL_Surface* surface = icon_surface(*icon)) {
            SDL_SetWindowIcon(w->sdl, surface);
            SDL_FreeSurface(surface);
        }
    }
    if (auto presenter = create_presenter(*w); !presenter) {
        return tl::unexpected(presenter.error());
    }
    // Until its first frame the window shows the theme's background, not black.
    const auto background = program_.theme(o.id).palette().background.to_rgba8();
    (void)detail::fill_background(w->sdl, background[0], background[1], background[2]);
    SDL_GetWindowSize(w->sdl, &w->created_size.x, &w->created_size.y);
    // After the renderer: a GL renderer makes SDL create the native window again.
    set_size_limits(*w);
    if (s.visible) {
        SDL_ShowWindow(w->sdl);
    }
    w->xid = detail::x11_window(w->sdl);
    if (s.level == window::Level::AlwaysBelow) {
        (void)detail::keep_below_others(w->sdl);
    }
    if (x_connection_ < 0) {
        x_connection_ = detail::x11_connection(w->sdl);
    }
    if (s.visible && !s.maximized) {
        // The window manager has framed the window by now, or says so with a later event.
        SDL_PumpEvents();
        w->frame_fit_pending = true;
        w->unframed_fit_pending = true;
        fit_framed_window(*w);
    }
    w->measure_display_scale();
    w->canvas.set_defaults(settings_.default_font, settings_.default_text_size);
    w->theme = program_.theme(o.id);
    w->ui.resize(w->logical_size(), w->canvas);
    registry()[o.id] = w.get();
    SdlWindow& ref = *w;
    windows_.push_back(std::move(w));
    opened_any_ = true;
    rebuild(ref);
    std::vector<Message> out;
    SDL_Point p{};
    SDL_GetWindowPosition(ref.sdl, &p.x, &p.y);
    p = outer_position(ref, p);
    tracker_.dispatch(
        o.id, Event{window::Event{window::Opened{ref.to_logical(p.x, p.y), ref.logical_size()}}},
        Status::Ignored, out);
    for (auto& m : out) {
        queue_.push_back(std::move(m));
    }
    return {};
}

void Loop::close(window::Id id) {
    auto it =
        std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->id == id; });
    if (it == windows_.end()) {
        return;
    }
    registry().erase(id);
    windows_.erase(it);
    watch_configure_events();  // it may have been the one waiting
    std::vector<Message> out;
    tracker_.dispatch(id, Event{window::Event{window::Closed{}}}, Status::Ignored, out);
    for (auto& m : out) {
        queue_.push_back(std::move(m));
    }
}

// An X event, passed on while a window waits for the window manager's answer to a size: its
// first configure event from the ask on is that answer.
void Loop::on_system_event(const SDL_SysWMEvent& e) {
    if (e.msg == nullptr) {
        return;
    }
    const auto configured = detail::configured_window(*e.msg);
    if (!configured) {
        return;
    }
    for (auto& w : windows_) {
        if (w->size_asked && w->xid == configured->first &&
            static_cast<long>(configured->second - w->size_asked->serial) >= 0) {
            w->size_asked->answered = true;
        }
    }
}

void Loop::resized(SdlWindow& w, SDL_Point size) {
    w.measure_display_scale();
    w.ui.resize(w.logical_size(), w.canvas);
    w.redraw = RedrawRequest::next_frame();
    if (w.frame_fit_pending) {
        fit_framed_window(w);
    }
    if (std::exchange(w.keep_inside_pending, false)) {
        keep_inside_usable_area(w, client_rect(w));
    }
    if (!answers_own_placement(w.own_size, size)) {
        deliver(w, Event{window::Event{window::Resized{w.logical_size()}}});
    }
}

void Loop::moved(SdlWindow& w, SDL_Point client) {
    if (w.frame_fit_pending) {
        fit_framed_window(w);
    }
    const SDL_Point outer = outer_position(w, client);
    if (!answers_own_placement(w.own_position, outer)) {
        deliver(w, Event{window::Event{window::Moved{w.to_logical(outer.x, outer.y)}}});
    }
}

// Whether the window's frame may be drawn now: not while the window manager has still to answer
// a size the runtime asked for (until the wait's end).
bool Loop::native_size_settled(SdlWindow& w, Instant now) {
    if (!w.size_asked) {
        return true;
    }
    if (!w.size_asked->answered && now < w.size_asked->due) {
        return false;
    }
    // SDL has the size the X server reported by now (the manager's answer, or no answer at all):
    // the layout has it too.
    const bool keep_inside = w.size_asked->keep_inside;
    w.size_asked.reset();
    watch_configure_events();
    if (keep_inside) {
        keep_inside_usable_area(w, client_rect(w));
    }
    w.whole_next = true;
    return true;
}

SDL_Window* sdl_window(window::Id window) {
    auto it = registry().find(window);
    return it == registry().end() ? nullptr : it->second->sdl;
}

}  // namespace detail

std::optional<std::uint32_t> platform_window_id(window::Id window) {
    auto it = detail::registry().find(window);
    if (it == detail::registry().end()) {
        return std::nullopt;
    }
    return SDL_GetWindowID(it->second->sdl);
}

}  // namespace ui::runtime
