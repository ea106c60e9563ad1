#pragma once
// A desktop of the test's own: an Xvfb server of the size it needs, a private session bus whose
// service folder holds only what the test means to start, and input sent through that X server
// with XTEST, as a person's keyboard and pointer send it. Each test that sends XTEST input needs
// a server of its own: the input goes to the whole server.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace desktop_test {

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

  private:
    pid_t pid_ = 0;
};

class XServer {
  public:
    // A new Xvfb server on the first free display; none (with the reason) when it cannot start.
    static std::optional<XServer> start(int width, int height, std::string& why);
    [[nodiscard]] const std::string& display() const { return display_; }

  private:
    Child process_;
    std::string display_;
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

// Keyboard and pointer input through the X server (XTEST), and the windows it shows.
class XInput {
  public:
    explicit XInput(const std::string& display);
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    ~XInput();
    [[nodiscard]] bool connected() const { return display_ != nullptr; }

    void move(int x, int y);
    void click(int x, int y);  // the left button, pressed and released at the place
    // A key by its X name ("Return", "Escape", "a"), with Control held when `control` is set.
    void key(std::string_view name, bool control = false);
    void type(std::string_view text);  // printable ASCII, key by key (Shift where needed)

    // The top-level window named `title`, if one is mapped.
    [[nodiscard]] std::optional<unsigned long> find_window(std::string_view title);
    // Where a window's top-left corner lies on the screen.
    [[nodiscard]] std::optional<std::pair<int, int>> origin(unsigned long window);
    // Keyboard input goes to `window` (there is no window manager to give it).
    void focus(unsigned long window);

  private:
    void* display_ = nullptr;
};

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
