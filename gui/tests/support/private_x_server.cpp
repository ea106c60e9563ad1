/*
 * Runs a private Xvfb process and drives windows on it with synthetic input. The PrivateXServer
 * constructor spawns the server and reads the display number it reports through a pipe, ending
 * with either display_ or failure_ set; the destructor stops the process and reaps it. XTest opens
 * a connection of its own to a named display. Its input methods queue fake events and then call
 * XSync, so the server has handled them when the method returns, though the receiving program may
 * not have. The remaining methods ask the server about focus, geometry and properties.
 */
#include "tests/support/private_x_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace x_server {

namespace {

using namespace std::chrono_literals;

// Generous: Xvfb starts in well under a second, but a loaded machine may take its time.
constexpr auto start_ceiling = 60s;
constexpr auto stop_ceiling = 10s;

// What the pipe gives before the ceiling, up to the first line.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    // Reads may split the line anywhere, so pieces are gathered until a newline, the deadline, an
    // error or the end of the pipe. Without a newline the caller gets whatever arrived, possibly
    // nothing.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal cut the wait short: go round again, with the time left worked out afresh so
        // that interruptions cannot extend the deadline.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means every write end is closed, as when the server exits early.
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.substr(0, line.find('\n'));
}

// A failed request (focus to a window not yet shown) is not worth ending the test for.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the server. The copy that dup2 makes on
    // descriptor 3 does not carry the flag, so that one stays open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the display number";
        return;
    }
    // The server writes its display number to descriptor 3 once it accepts connections.
    std::vector<std::string> words{
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          fmt::format("{}x{}x24", width, height),
        "-nolisten", "tcp",        "-noreset"};
    // These pointers lead into the strings of words, which must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns the error number itself, so rc is reported and not errno.
    if (rc != 0) {
        ::close(fds[0]);
        failure_ = fmt::format("Xvfb could not be started (error {})", rc);
        return;
    }
    // Stored before the number is read, so the destructor stops the server even when the steps
    // below fail.
    pid_ = pid;
    // The parent's write end is already closed by now. Were it open, a server that died would
    // never end the pipe, and this would wait out the full 60 seconds.
    const std::string number = read_line(fds[0], std::chrono::steady_clock::now() + start_ceiling);
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        failure_ = "Xvfb gave no display number";
        return;
    }
    display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    // No server was started. The check also matters because kill() with 0 or -1 addresses whole
    // groups of processes.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stop_ceiling;
    int status = 0;
    // waitpid gives 0 while the server still runs. Once it returns the pid, the process is reaped;
    // an error ends the loop too. After ten seconds SIGKILL follows, with a blocking wait so that
    // no zombie remains.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

XTest::XTest(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    // The methods below use display_ without checking it, so a caller must know that the
    // connection opened before using them.
    if (display_ == nullptr) {
        return;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    ready_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) != 0;
}

XTest::~XTest() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void XTest::sync() const {
    XSync(display_, False);
}

void XTest::focus(std::uint64_t window) {
    // Only around this request: Xlib's handler is the whole process's, SDL's connection too.
    const auto previous = XSetErrorHandler(ignore_x_errors);
    XSetInputFocus(display_, static_cast<Window>(window), RevertToPointerRoot, CurrentTime);
    // Errors come back asynchronously. Without this round trip, a failed focus request could reach
    // the previous handler after it is restored.
    sync();
    XSetErrorHandler(previous);
}

// The result can be a special value instead of a window: 0 for no focus, 1 for the pointer root.
std::uint64_t XTest::focused() const {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    return window;
}

void XTest::move_pointer(ui::Point on_screen) {
    // Screen -1 means the one the pointer is on. Fractions are cut off, so 10.9 becomes 10.
    XTestFakeMotionEvent(display_, -1, static_cast<int>(on_screen.x), static_cast<int>(on_screen.y),
                         CurrentTime);
    sync();
}

void XTest::click(ui::Point on_screen, unsigned button) {
    move_pointer(on_screen);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

// X reports a wheel notch as a press and release of a button, commonly 4 for up and 5 for down.
void XTest::wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    sync();
}

void XTest::key(std::string_view keysym, bool down) {
    const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    // A name that is unknown or has no key on this layout is ignored without notice.
    if (code == 0) {
        return;
    }
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    sync();
}

void XTest::tap(std::string_view keysym) {
    key(keysym, true);
    key(keysym, false);
}

void XTest::type(std::string_view text) {
    for (const char c : text) {
        // Letters and digits are their own keysym names; the punctuation below has to be spelled
        // out. Characters that still find no key are skipped, and the rest of the text is typed.
        std::string name(1, c);
        switch (c) {
            case '.':
                name = "period";
                break;
            case '-':
                name = "minus";
                break;
            case '/':
                name = "slash";
                break;
            case ' ':
                name = "space";
                break;
            case '_':
                name = "underscore";
                break;
            default:
                break;
        }
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
        if (code == 0) {
            continue;
        }
        // A character on the key's shifted level needs Shift held.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
        if (shifted) {
            key("Shift_L", true);
        }
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        sync();
        if (shifted) {
            key("Shift_L", false);
        }
    }
}

std::optional<ui::Rectangle> XTest::geometry(std::uint64_t window) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The window's own x and y are relative to its parent, which may be a window manager's frame.
    // Translating its corner (0, 0) to the root gives the position on screen.
    XTranslateCoordinates(display_, static_cast<Window>(window), attributes.root, 0, 0, &x, &y,
                          &child);
    return ui::Rectangle{static_cast<float>(x), static_cast<float>(y),
                         static_cast<float>(attributes.width),
                         static_cast<float>(attributes.height)};
}

std::vector<unsigned long> XTest::cardinals(std::uint64_t window, std::string_view property) const {
    // True asks for an existing atom only: a name nobody has interned cannot be a property of the
    // window.
    const Atom atom = XInternAtom(display_, std::string(property).c_str(), True);
    if (atom == 0) {
        return {};
    }
    std::vector<unsigned long> out;
    long offset = 0;
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int rc =
            XGetWindowProperty(display_, static_cast<Window>(window), atom, offset, 1 << 16, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data);
        // An absent property, another type or another item size ends the reading with what was
        // gathered so far.
        if (rc != Success || type != XA_CARDINAL || format != 32) {
            if (data != nullptr) {
                XFree(data);
            }
            return out;
        }
        // Xlib hands 32-bit items as longs, sign-extended: keep the 32 bits.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            out.push_back(items[i] & 0xFFFFFFFFUL);
        }
        XFree(data);
        if (after == 0) {
            return out;
        }
        // The offset counts 32-bit units, as the items do: after a first part of 65536 items, the
        // next read starts at 65536.
        offset += static_cast<long>(count);
    }
}

}  // namespace x_server
