/*
 * Starts helper servers as child processes, then feeds synthetic input to an X display. Both
 * `start` functions take the same path: `spawn` launches the program with one descriptor on a
 * pipe, `first_line` waits for the line that names the display or the bus address, and the `Child`
 * moves into the returned object. If the line never comes, the `Child` still held by the local
 * result ends the process on return. `XInput` works over a connection of its own and syncs with
 * the server after what it sends. Apart from the destructor, its methods use the connection
 * unchecked, so `connected()` has to be true first.
 */
#include "tests/support/x_desktop.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace desktop_test {
namespace {

// The first line a child writes to `fd`, waiting at most 30 s; none when it closed first.
std::optional<std::string> first_line(int fd) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // Waiting in slices of 100 ms lets the loop look at the deadline again even when the child
        // stays silent. A closed pipe also wakes `poll`, and the read below then reports the end.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the pipe: no process holds the writing end any more. A line begun
        // without its newline is dropped.
        if (got <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return std::nullopt;
}

// Starts `argv` in a process group of its own with its standard output (or `out_fd`'s number)
// on a pipe; gives the child and the pipe's reading end.
std::optional<std::pair<Child, int>> spawn(std::vector<std::string> argv, int out_fd,
                                           const std::vector<std::string>& environment) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copy that `adddup2` makes
    // on `out_fd` does not inherit the flag, so that one stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const std::string& change : environment) {
            // The comparison includes the '=', so a change "PATH=/x" replaces "PATH=/bin" but
            // leaves "PATH_EXTRA=1" alone. Each change therefore has to contain an '='.
            replaced = replaced || text.rfind(change.substr(0, change.find('=') + 1), 0) == 0;
        }
        if (!replaced) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // The pointers refer into the strings of `env` and `argv`, so neither vector may change
    // between here and the spawn. Both arrays end with a null pointer, as exec requires.
    std::vector<char*> env_pointers;
    for (auto& entry : env) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);
    std::vector<char*> arg_pointers;
    for (auto& arg : argv) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], out_fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's own pid. `Child::stop` depends on this
    // when it signals the negated pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, arg_pointers[0], &actions, &attributes,
                                       arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // The parent's writing end is closed by now. If it stayed open, `first_line` would never see
    // the end of the pipe when the child exits early.
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    return std::pair<Child, int>{Child(pid), out[0]};
}

Display* x(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

// Ends the process held so far before taking over the other one, which would otherwise be left
// running with no owner. The source is set to 0 so that only one object ever ends the process.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = 0;
    }
    return *this;
}

// May be called repeatedly; 0 means there is nothing to end. The guard matters because signalling
// group 0 would hit the test's own process group. The wait has no time limit and reaps only the
// direct child.
void Child::stop() {
    if (pid_ <= 0) {
        return;
    }
    // The whole group: a bus takes the services it started with it.
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

std::optional<XServer> XServer::start(int width, int height, std::string& why) {
    // Xvfb writes the display number it took to the descriptor named by -displayfd.
    constexpr int display_fd = 3;
    // A size of 800 by 600 becomes the argument "800x600x24", where the last part is the colour
    // depth.
    auto started =
        spawn({"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
              display_fd, {});
    if (!started) {
        why = "Xvfb could not be started";
        return std::nullopt;
    }
    // This blocks until the server reports its number, so no display name is handed out before
    // then. A number of 99 becomes ":99".
    const auto number = first_line(started->second);
    ::close(started->second);
    if (!number || number->empty()) {
        why = "Xvfb named no display";
        return std::nullopt;
    }
    XServer server;
    server.process_ = std::move(started->first);
    server.display_ = ":" + *number;
    return server;
}

std::optional<SessionBus> SessionBus::start(const std::filesystem::path& folder,
                                            const std::vector<Service>& services,
                                            const std::vector<std::string>& environment,
                                            std::string& why) {
    const auto service_folder = folder / "services";
    std::filesystem::create_directories(service_folder);
    for (const Service& service : services) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the daemon starts and looks for it.
        std::ofstream(service_folder / (service.name + ".service"))
            << "[D-BUS Service]\nName=" << service.name << "\nExec=" << service.exec << "\n";
    }
    // Only this folder: the system's service folders would start whatever the machine has.
    const auto config = folder / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir="
        << folder.string() << "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>"
        << service_folder.string()
        << "</servicedir>\n  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
           "</busconfig>\n";
    // `--nofork` keeps the daemon as the direct child; otherwise the pid in `Child` would be that
    // of a parent that has already exited. The address goes to descriptor 1, the one `spawn` puts
    // on the pipe.
    auto started = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                          "--nopidfile", "--print-address=1"},
                         1, environment);
    if (!started) {
        why = "dbus-daemon could not be started";
        return std::nullopt;
    }
    const auto address = first_line(started->second);
    ::close(started->second);
    if (!address || address->empty()) {
        why = "dbus-daemon gave no address";
        return std::nullopt;
    }
    SessionBus bus;
    bus.process_ = std::move(started->first);
    bus.address_ = *address;
    return bus;
}

// A server without XTEST is treated like a failed connection: the display is closed and left null,
// so `connected()` answers for both.
XInput::XInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (display_ != nullptr && !XTestQueryExtension(x(display_), &event, &error, &major, &minor)) {
        XCloseDisplay(x(display_));
        display_ = nullptr;
    }
}

XInput::~XInput() {
    if (display_ != nullptr) {
        XCloseDisplay(x(display_));
    }
}

// `XSync` returns once the server has handled the motion, but the application under test may not
// have reacted yet. Tests still have to wait for its effect.
void XInput::move(int to_x, int to_y) {
    XTestFakeMotionEvent(x(display_), 0, to_x, to_y, CurrentTime);
    XSync(x(display_), False);
}

// A button event carries no position and acts wherever the pointer is, so the move has to come
// first.
void XInput::click(int at_x, int at_y) {
    move(at_x, at_y);
    XTestFakeButtonEvent(x(display_), 1, True, CurrentTime);
    XSync(x(display_), False);
    XTestFakeButtonEvent(x(display_), 1, False, CurrentTime);
    XSync(x(display_), False);
}

namespace {

// Modifiers go down before the key and come up in reverse order after it, so none stays held for
// the next key. A symbol that the keyboard map lacks sends nothing.
void press(Display* display, KeySym symbol, bool control) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) {
        return;
    }
    // Shift where the symbol sits on the key's second level ('A', '_', ':').
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol &&
                       XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
    if (control) {
        XTestFakeKeyEvent(display, control_code, True, CurrentTime);
    }
    if (shift) {
        XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    }
    if (control) {
        XTestFakeKeyEvent(display, control_code, False, CurrentTime);
    }
    XSync(display, False);
}

}  // namespace

void XInput::key(std::string_view name, bool control) {
    press(x(display_), XStringToKeysym(std::string(name).c_str()), control);
}

void XInput::type(std::string_view text) {
    for (const char c : text) {
        // Printable ASCII keysyms are the characters' own codes.
        press(x(display_), static_cast<KeySym>(static_cast<unsigned char>(c)), false);
    }
}

// Looks only at direct children of the root, which is where top-level windows sit without a window
// manager to reparent them. The title has to equal the whole WM_NAME.
std::optional<unsigned long> XInput::find_window(std::string_view title) {
    Display* display = x(display_);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<unsigned long> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        XTextProperty name;
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            if (std::string_view(reinterpret_cast<const char*>(name.value), name.nitems) == title) {
                found = children[i];
            }
            XFree(name.value);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Translates the window's own point (0, 0) into root coordinates, so nested windows work too.
std::optional<std::pair<int, int>> XInput::origin(unsigned long window) {
    Display* display = x(display_);
    int at_x = 0;
    int at_y = 0;
    ::Window child = 0;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &at_x, &at_y,
                              &child) == 0) {
        return std::nullopt;
    }
    return std::pair{at_x, at_y};
}

// If the window stops being viewable, focus falls back to whichever window is under the pointer. X
// answers with an error when the window is not viewable at the time of the call.
void XInput::focus(unsigned long window) {
    XSetInputFocus(x(display_), window, RevertToPointerRoot, CurrentTime);
    XSync(x(display_), False);
}

}  // namespace desktop_test
