#pragma once
// A desktop of the test's own: an Xvfb server of the size it needs, a private session bus whose
// service folder holds only what the test means to start, and input sent through that X server
// with XTEST, as a person's keyboard and pointer send it. XTEST input goes to the whole server
// and `make stress` runs many window tests at once, so each test that sends it starts a server of
// its own. Without a window manager the test gives a window the input focus itself; a test that
// needs windows placed and decorated as on a desktop starts openbox on its server, and a dock
// that keeps part of the screen for itself.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <ui/geometry.hpp>

namespace desktop_test {

// What XCB hands over (a reply, an event, an error) is the caller's, to be freed with free().
struct FreeWithFree {
    void operator()(void* pointer) const {
        std::free(pointer);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    }
};
template <class T>
using Owned = std::unique_ptr<T, FreeWithFree>;

// A process the test started, in a process group of its own; ended with the group when the
// object goes.
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop();
    void release() { pid_ = 0; }  // left to end by itself
    int wait();                   // until it ends by itself; its wait status

  private:
    pid_t pid_ = 0;
};

class XServer {
  public:
    enum class Ends {
        with_this,         // when this object goes; clients may come and go before
        with_last_client,  // when its last client leaves: a library that keeps its connection
                           // for the process's life (GTK, SDL) ends the process when its
                           // server goes first
        with_reset,        // when this object goes, resetting whenever its last client leaves
                           // (the X default: a bare server, `xinit`, a kiosk)
    };
    // A new Xvfb server on a display number it picks itself (so servers started at once never
    // collide); none (with the reason) when it cannot start.
    static std::optional<XServer> start(int width, int height, std::string& why,
                                        Ends ends = Ends::with_this);
    [[nodiscard]] const std::string& display() const { return display_; }

  private:
    Child process_;
    std::string display_;
};

// Which real window manager a test runs: openbox (it frames and places windows as asked) or i3
// (it tiles every window and keeps the size it gives, whatever the window asks).
enum class Manager { openbox, i3 };

// A window manager on a server, with a configuration of the test's own (openbox: decorations on,
// one desktop, no edge resistance; i3: title bars, no bar, no key bindings) and the test's HOME
// and XDG folders under `home`, so nothing of the user's desktop is read or written. Ends with
// the object.
class WindowManager {
  public:
    // Started and managing the screen (it has named itself on the root window); none (with the
    // reason) when it cannot start.
    static std::optional<WindowManager> start(const std::string& display,
                                              const std::filesystem::path& home, std::string& why,
                                              Manager manager = Manager::openbox);

  private:
    Child process_;
};

// The least window manager that places windows: it puts each new window's top-left corner at
// `at` with the size the window asks for, grants every later move and resize as asked, and draws
// no frame and publishes nothing (no _NET_FRAME_EXTENTS, no _NET_WORKAREA), as some compositors'
// X11 window managers do. Serves from a thread of its own until the object goes.
class PlacingManager {
  public:
    // Managing the screen; none (with the reason) when another manager has it.
    static std::unique_ptr<PlacingManager> start(const std::string& display, int x, int y,
                                                 std::string& why);
    PlacingManager(const PlacingManager&) = delete;
    PlacingManager& operator=(const PlacingManager&) = delete;
    ~PlacingManager();

  private:
    PlacingManager() = default;
    void serve();

    void* connection_ = nullptr;  // XCB
    std::uint32_t window_ = 0;    // where the destructor's word to stop arrives
    int x_ = 0;
    int y_ = 0;
    std::thread thread_;
};

// weston as a Wayland desktop nested in an X server (its x11 back-end, drawing with pixman): one
// output of `width` x `height` in window coordinates at `scale` (an X window `scale` times that),
// its socket in `runtime` (the Wayland clients' XDG_RUNTIME_DIR, which only its user may enter).
// Ends with the object.
class Weston {
  public:
    // Started and listening; none (with the reason) when it cannot start.
    static std::optional<Weston> start(const std::string& display,
                                       const std::filesystem::path& runtime, int width, int height,
                                       int scale, std::string& why);
    [[nodiscard]] const std::string& socket() const { return socket_; }

  private:
    Child process_;
    std::string socket_;
};

// Where a dock sits on the screen.
enum class Edge { top, bottom, left, right };

// A dock window of the test's own along one edge of the screen: a window of the dock type with a
// strut (`_NET_WM_STRUT_PARTIAL`), so a window manager keeps `thickness` pixels along that edge
// out of the usable area. Its connection holds it; it goes with the object.
class Dock {
  public:
    // Mapped; with a window manager running, once the manager's usable area leaves the strut
    // out. None (with the reason) when it cannot be made.
    static std::optional<Dock> start(const std::string& display, Edge edge, int thickness,
                                     std::string& why);
    Dock(Dock&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
    Dock& operator=(Dock&& other) noexcept;
    Dock(const Dock&) = delete;
    Dock& operator=(const Dock&) = delete;
    ~Dock();

  private:
    Dock() = default;
    void* connection_ = nullptr;  // XCB
};

// A selection ("CLIPBOARD", "PRIMARY") that the test owns, holding bytes as another program may
// put them there, unchecked: it answers requests for them (as UTF8_STRING, STRING or TEXT) and
// for its TARGETS from a thread of its own, until the object goes.
class SelectionOwner {
  public:
    // Owning the selection; none (with the reason) when it could not take it.
    static std::unique_ptr<SelectionOwner> start(const std::string& display,
                                                 std::string_view selection, std::string bytes,
                                                 std::string& why);
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;
    ~SelectionOwner();

  private:
    SelectionOwner() = default;
    void serve();

    void* connection_ = nullptr;  // XCB
    std::uint32_t window_ = 0;
    std::string bytes_;
    std::thread thread_;
};

// A D-Bus service the bus may start: its well-known name and its program.
struct Service {
    std::string name;
    std::string exec;
};

class SessionBus {
  public:
    // A session bus in `folder` that may start only `services`; `environment` ("NAME=value")
    // is added to what the bus and the services it starts see.
    static std::optional<SessionBus> start(const std::filesystem::path& folder,
                                           const std::vector<Service>& services,
                                           const std::vector<std::string>& environment,
                                           std::string& why);
    [[nodiscard]] const std::string& address() const { return address_; }

  private:
    Child process_;
    std::string address_;
};

// What the screen shows: rows of 0xRRGGBB pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    [[nodiscard]] std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Keyboard and pointer input through the X server (XTEST), and the windows it shows. Positions
// are the screen's pixels; windows are X window ids.
class XInput {
  public:
    explicit XInput(const std::string& display);
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    ~XInput();
    // Connected, and the server has the XTEST extension.
    [[nodiscard]] bool connected() const { return display_ != nullptr; }

    void move(int x, int y);
    // A button pressed and released at the place: 1 the left one.
    void click(int x, int y, unsigned button = 1);
    // `notches` clicks of a wheel button where the pointer is: 4 up, 5 down, 6 left, 7 right.
    void wheel(unsigned button, int notches);
    // A key by its X name ("Return", "Escape", "a"), with Control held when `control` is set.
    void key(std::string_view name, bool control = false);
    // A key by its X name ("Shift_L") held down or let go, for what other input happens under it.
    void hold(std::string_view name, bool down);
    void type(std::string_view text);  // printable ASCII, key by key (Shift where needed)
    // A key by its place, as XKB names it ("RALT", "AD01" the key left of the top letter row's
    // second), held down or let go, or pressed and let go: what it types is the layout's.
    void hold_at(std::string_view key_name, bool down);
    void key_at(std::string_view key_name);

    // The application's window named `title`, if one is mapped (a window manager's frame holds
    // it below the root).
    [[nodiscard]] std::optional<unsigned long> find_window(std::string_view title);
    // The window with its frame, as the window manager placed it: the window's ancestor that is
    // a child of the root (the window itself without a window manager).
    [[nodiscard]] std::optional<ui::Rectangle> outer(unsigned long window);
    // The part of the screen windows may take, as the window manager publishes it
    // (`_NET_WORKAREA`); the whole screen without one.
    [[nodiscard]] ui::Rectangle usable_area();
    // The window asks to be minimised, as a task bar asks for it (a client message the window
    // manager acts on); and whether it is, as the window manager marks it (`WM_STATE` iconic).
    void minimise(unsigned long window);
    [[nodiscard]] bool minimised(unsigned long window);
    // The window is asked to close, as a window manager's close button asks (WM_DELETE_WINDOW).
    void close(unsigned long window);
    // Where a window's top-left corner lies on the screen.
    [[nodiscard]] std::optional<std::pair<int, int>> origin(unsigned long window);
    // A digest of what the window shows; none while it shows one colour all over (its toolkit
    // has not drawn it yet) or cannot be read.
    [[nodiscard]] std::optional<std::uint64_t> picture(unsigned long window);
    // The colour (0xRRGGBB) the window shows at its pixel (`x`, `y`); none when it cannot be read.
    [[nodiscard]] std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);
    // The whole screen's pixels; none when they cannot be read.
    [[nodiscard]] std::optional<Picture> screen();
    // The window's frame dragged by its bottom-right corner to (`to_x`, `to_y`) as a person drags
    // it: the button held there, the window manager asked to resize from that corner
    // (`_NET_WM_MOVERESIZE`), the pointer moved there and the button let go. False when the
    // frame never followed the pointer.
    bool drag_corner(unsigned long window, int to_x, int to_y);
    // Keyboard input goes to `window` (there is no window manager to give it).
    void focus(unsigned long window);
    [[nodiscard]] unsigned long focused();
    // The window's place on the screen and its size in pixels, as the server has them.
    [[nodiscard]] std::optional<ui::Rectangle> geometry(unsigned long window);
    // A property of 32-bit items (CARDINAL); empty when the window has none.
    [[nodiscard]] std::vector<unsigned long> cardinals(unsigned long window,
                                                       std::string_view property);

  private:
    void* display_ = nullptr;  // Xlib, for XTEST
    void* queries_ = nullptr;  // XCB, for what the server knows of windows
};

// Answers the window titled `title` with steps of keys, looking again on each `poll`. GTK drops
// keys that reach a chooser before the field they are for is drawn, so the window gets the focus
// first, and each step goes once the window has shown one new picture for a few looks in a row
// (drawn in its focused colours, then with what the step before opened); the last step is sent
// again while the window stays. True once it was answered and is gone.
class Answering {
  public:
    using Keys = std::function<void(XInput&)>;
    Answering(XInput& input, std::string title, std::vector<Keys> steps)
        : input_(input), title_(std::move(title)), steps_(std::move(steps)) {}
    bool poll();

  private:
    XInput& input_;
    std::string title_;
    std::vector<Keys> steps_;
    std::size_t next_ = 0;
    bool focused_ = false;
    std::optional<std::uint64_t> last_;  // the picture of the last look
    int looks_ = 0;                      // looks in a row that showed it
    std::optional<std::uint64_t> sent_;  // the picture when the last step was sent
};

// The whole screen of `display` as a PNG file at `path` (frames, docks and all); false when it
// could not be taken.
bool screenshot(const std::string& display, const std::filesystem::path& path);

// Waits for `ready` at most `ceiling`, polling: true when it held.
template <class Ready>
bool wait_for(Ready ready, std::chrono::seconds ceiling = std::chrono::seconds(60));

}  // namespace desktop_test

#include <thread>

template <class Ready>
bool desktop_test::wait_for(Ready ready, std::chrono::seconds ceiling) {
    const auto until = std::chrono::steady_clock::now() + ceiling;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
