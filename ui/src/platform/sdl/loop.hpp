#pragma once
// The SDL runtime's own types, shared by its files: the state of a window (`SdlWindow`), the
// loop's wake (`WakeState`), the loop itself (`Loop`), and the native calls they make.
//   runtime.cpp  the loop: run, tasks, actions
//   window.cpp   windows: opening, closing, sizes, limits, placement, the native-size wait
//   frames.cpp   frames: views rebuilt, drawn, presented (the presenter), compared
//   events.cpp   events and input: SDL events to the toolkit's, cursors, clipboard results

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/runtime/view_stamp.hpp>
#include <ui/user_interface.hpp>

#include "platform/sdl/layout.hpp"
#include "render/frame_record.hpp"
#include "runtime/wake.hpp"

namespace ui::runtime::detail {

// Native calls (native.cpp).
bool keep_below_others(SDL_Window* window);
bool fill_background(SDL_Window* window, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
int x11_connection(SDL_Window* window);
std::optional<unsigned long> ask_native_size(SDL_Window* window, int width, int height);
std::optional<std::pair<std::uint64_t, unsigned long>> configured_window(const SDL_SysWMmsg& msg);
std::uint64_t x11_window(SDL_Window* window);
float desktop_scale();
platform::sdl::Layout keyboard_layout(SDL_Window* window);

struct SdlWindow {
    window::Id id;
    SDL_Window* sdl = nullptr;
    // The software back-end has no SDL renderer: the frame goes straight to the window's own
    // surface, only where it changed (a renderer would copy it twice more and send it whole).
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    // The canvas's pixels as an SDL surface to blit from, made again when the canvas is.
    SDL_Surface* frame = nullptr;
    const std::uint8_t* frame_pixels = nullptr;
    Uint32 frame_format = 0;
    render::SoftwareRenderer canvas;
    // The last frame's drawing, to find what the next one changes.
    render::FrameRecord record;
    bool whole_next = true;  // the texture or the window lost the last frame's pixels
    // Draws every frame whole, to compare with, while a frame comparison is asked for.
    std::unique_ptr<render::SoftwareRenderer> check;
    UserInterface ui{Size{}};
    Cursor cursor = Cursor::unavailable();
    RedrawRequest redraw = RedrawRequest::next_frame();
    std::vector<Event> pending;  // delivered before the next frame (clipboard results)
    std::string title;
    Theme theme;
    // Logical to window coordinates: the application's zoom, times the desktop's scale.
    float zoom = 1.0f;
    // The desktop's scale where the platform reports none (X11), else 1; in `zoom` already.
    float desktop_scale = 1.0f;
    float display_scale = 1.0f;
    bool exit_on_close_request = true;
    // The shape last set while the pointer was over the window; none while it is elsewhere.
    std::optional<mouse::Interaction> interaction;
    bool ime_enabled = false;
    Instant last_frame{};
    std::uint64_t frames_presented = 0;
    // A key or button pressed or a wheel notch turned since the last frame: the frame it asks
    // for is drawn at once, not at the next interval. Such input comes a few dozen times a
    // second at most, and all that is queued goes into one frame, so it cannot flood the window
    // the way pointer motion would.
    bool stepped_since_frame = false;
    ViewStamp stamp;
    std::string backend;  // "gl" or "software"
    std::string adapter;
    // Where the toolkit put the window itself to fit it on the screen (the frame's corner, the
    // window's size, in pixels), with where it was asked to open, while it is so placed. The
    // window events that report one of these answer the fitting, not the user, and are not
    // passed on; the first that reports something else (the user took the window) ends that.
    using Placement = std::vector<SDL_Point>;
    Placement own_position;
    Placement own_size;
    // The minimum the application asks for, and the one the window has: no larger than the
    // usable area less the frame. The maximum, if any. Pixels.
    SDL_Point min_wanted{0, 0};
    SDL_Point min_pixels{0, 0};
    std::optional<SDL_Point> max_pixels;
    // The limits last given to the window manager: each is sent again only when it changes.
    std::optional<SDL_Point> min_sent;
    bool max_sent = false;
    // Fitted before the window manager framed it: fitted again, frame included, once it says.
    bool frame_fit_pending = false;
    // Restored from maximised: moved back into the usable area once it has its new size.
    bool keep_inside_pending = false;
    // Shown and not framed yet: kept inside the usable area where the window manager placed it.
    bool unframed_fit_pending = false;
    // A size the runtime asked the X server for, and until when frames wait for the window
    // manager's answer (the first configure event from the ask's serial on; a manager that keeps
    // the size sends one too). A frame drawn before it would be drawn at a size the window is
    // about to lose. Moved back into the usable area at the answer, when the fit asks for it.
    struct SizeAsked {
        Instant due;
        unsigned long serial = 0;
        bool answered = false;
        bool keep_inside = false;
    };
    std::optional<SizeAsked> size_asked;
    std::uint64_t xid = 0;         // the X window, on X11
    SDL_Point created_size{0, 0};  // the size the window had when its renderer was made

    explicit SdlWindow(window::Id i) : id(i) {}
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow() {
        if (frame != nullptr) {
            SDL_FreeSurface(frame);
        }
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (sdl != nullptr) {
            SDL_DestroyWindow(sdl);
        }
    }

    [[nodiscard]] Size logical_size() const {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        return {static_cast<float>(w) / zoom, static_cast<float>(h) / zoom};
    }
    [[nodiscard]] float scale() const { return display_scale * zoom; }
    // The window's scale factor, which the application multiplies with its zoom.
    [[nodiscard]] float window_scale() const { return display_scale * desktop_scale; }
    [[nodiscard]] Point to_logical(int x, int y) const {
        return {static_cast<float>(x) / zoom, static_cast<float>(y) / zoom};
    }
    void pixel_size(int& width, int& height) const {
        if (renderer != nullptr) {
            SDL_GetRendererOutputSize(renderer, &width, &height);
        } else {
            SDL_GetWindowSizeInPixels(sdl, &width, &height);
        }
    }
    void measure_display_scale() {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        pixel_size(dw, dh);
        display_scale = w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
    }
};

// Which SDL windows the runtime has open, for the platform queries.
std::map<window::Id, SdlWindow*>& registry();

// Wakes the loop from any thread; shared so that a late waker never reaches a finished loop.
// The loop sleeps in poll(2) on the X connection and `signal`'s descriptor. Without an X
// connection to poll (no window yet, another video driver) it sleeps in SDL's wait, and a wake
// also pushes an SDL event.
struct WakeState {
    Wake signal;
    std::atomic<Uint32> type{0};
    std::atomic<bool> in_sdl_wait{false};
    void wake() {
        // The signal is raised before `in_sdl_wait` is read and the loop sets it before it
        // looks at the signal: one of the two sees the other.
        if (signal.signal() && in_sdl_wait.load()) {
            const Uint32 t = type.load();
            if (t != 0) {
                SDL_Event e{};
                e.type = t;
                SDL_PushEvent(&e);
            }
        }
    }
};

class Loop {
  public:
    Loop(Program& program, const Settings& settings)
        : program_(program),
          settings_(settings),
          whole_frames_(render::whole_frames_forced()),
          wake_state_(std::make_shared<WakeState>()),
          tracker_([state = wake_state_] { state->wake(); }) {}

    tl::expected<void, Error> run();

  private:
    void spawn(Task task);
    void poll_tasks();
    void perform(Action action);
    void perform_widget(action::Widget& a, const std::optional<Mapper>& outcome_mapper);
    void perform_clipboard(action::Clipboard& a);
    void perform_window(action::Window& w);
    void perform_system(action::System& a);
    tl::expected<void, Error> open(action::Window::Open& open);
    tl::expected<void, Error> create_presenter(SdlWindow& w);
    [[nodiscard]] bool draws_in_software() const;
    void open_failed(window::Id id, const Error& error);
    float desktop_scale();
    float window_zoom(window::Id id);
    void close(window::Id id);
    void handle(const SDL_Event& e);
    void on_mouse_motion(const SDL_MouseMotionEvent& e);
    void on_mouse_button(const SDL_MouseButtonEvent& e);
    void on_mouse_wheel(const SDL_MouseWheelEvent& e);
    void on_key(const SDL_KeyboardEvent& e);
    void on_finger(const SDL_TouchFingerEvent& e);
    void on_text_input(const SDL_TextInputEvent& e);
    void on_text_editing(const SDL_TextEditingEvent& e);
    void on_quit();
    void on_render_reset();
    void on_window_event(const SDL_WindowEvent& e);
    void on_system_event(const SDL_SysWMEvent& e);
    void request_close(SdlWindow& w);
    void resized(SdlWindow& w, SDL_Point size);
    static void resize_window(SdlWindow& w, Size size);
    static void move_window(SdlWindow& w, Point position);
    static void focus_window(SdlWindow& w);
    static void restore_window(SdlWindow& w);
    static std::optional<Size> room_for_window(const SdlWindow& w);
    void moved(SdlWindow& w, SDL_Point client);
    void deliver(SdlWindow& w, const Event& event);
    void absorb(SdlWindow& w, UserInterface::UpdateResult& result);
    void step();
    void rebuild(SdlWindow& w);
    void draw(SdlWindow& w);
    static bool native_size_settled(SdlWindow& w, Instant now);
    std::optional<std::vector<render::PixelBox>> draw_frame(SdlWindow& w, int width, int height);
    void present_frame(SdlWindow& w, int width, int height,
                       const std::optional<std::vector<render::PixelBox>>& damage);
    void present_surface(SdlWindow& w, int width, int height,
                         const std::optional<std::vector<render::PixelBox>>& damage);
    std::optional<FrameComparison> compare_frame(
        SdlWindow& w, const std::optional<std::vector<render::PixelBox>>& damage);
    void compare_shown(SdlWindow& w, FrameComparison& c);
    void update_cursor(SdlWindow& w);
    SdlWindow* find(Uint32 sdl_id);
    SdlWindow* find(window::Id id);
    [[nodiscard]] std::optional<Instant> next_wake() const;

    Program& program_;
    Settings settings_;
    bool whole_frames_;
    std::shared_ptr<WakeState> wake_state_;
    int x_connection_ = -1;  // the X server's socket, once a window has opened
    subscription::Tracker tracker_;
    std::vector<std::unique_ptr<SdlWindow>> windows_;
    std::vector<Task> tasks_;
    std::vector<Message> queue_;
    Waker waker_;
    bool exiting_ = false;
    bool opened_any_ = false;
    std::optional<Error> failure_;
    std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
    std::optional<SystemInformation> machine_;
    std::optional<float> desktop_scale_;  // read as the first window opens
    // The default back-end found its GL adapter a CPU rasterizer: its windows draw as the
    // software back-end's do.
    bool default_in_software_ = false;
    // The keyboard layout's AltGr keys and characters; read again when the layout changes.
    std::optional<platform::sdl::Layout> layout_;
};

}  // namespace ui::runtime::detail
