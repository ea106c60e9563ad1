/*
 * Sets up a private X desktop for tests and acts on it as a user would. The start functions spawn
 * a server, manager or bus, wait for proof that it is ready (a line on a pipe, a root property, a
 * socket file), and return its owner, or nothing with the reason in `why`. PlacingManager and
 * SelectionOwner serve X events from a thread in the test process until a client message ends it.
 * XInput sends input through Xlib and asks questions through XCB, and Answering uses it to play
 * steps on a dialog. The X server comes first, as the others need its display.
 */
#include "x_desktop.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "child_environment.hpp"

namespace desktop_test {
namespace {

// The first line a child writes to `fd`, waiting at most 30 s; none when it closed first.
std::optional<std::string> first_line(int fd) {
    // Reads one byte at a time, so nothing after the newline is taken from the pipe. Polling in
    // slices of 100 ms brings the loop back to its deadline even when the child stays silent.
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{fd, POLLIN, 0};
        // Covers both a timeout (0) and an interrupted poll (-1): either way the loop tries again
        // until the 30 s are over.
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file or a read error: the child closed its end without finishing a line, so a
        // partial line is dropped.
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
    // Both ends close on exec, so the new program doesn't inherit the pipe under its original
    // numbers, nor does any other child spawned meanwhile.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // env and argv stay in scope past posix_spawnp, because the pointer arrays passed to it must
    // be valid for the whole call.
    auto env = changed_environment(environment);
    const auto env_pointers = exec_pointers(env);
    const auto arg_pointers = exec_pointers(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 doesn't carry the close-on-exec flag, so out_fd is the one end of
    // the pipe that survives into the program.
    posix_spawn_file_actions_adddup2(&actions, out[1], out_fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's own pid. Child::stop relies on that when
    // it signals -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, arg_pointers[0], &actions, &attributes,
                                       arg_pointers.data(), env_pointers.data());
    // After the clean-up the parent closes its writing end. If it stayed open, first_line would
    // not see end of file when the child dies early, and would wait out its 30 s.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // posix_spawnp returns the error number itself and leaves no child on failure, so only the
    // reading end is left to close.
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    // The reading end now belongs to the caller, which has to close it; each start function does
    // so once it has read what it needs.
    return std::pair<Child, int>{Child(pid), out[0]};
}

// XInput keeps its display as a void pointer, and the cast back to the Xlib type is made here
// alone.
Display* x(void* display) {
    return static_cast<Display*>(display);
}

xcb_window_t root_of(xcb_connection_t* connection) {
    // Takes the first screen of the connection. The setup data exists only on a working
    // connection, so check for errors before calling this.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    // Creates the atom if the server doesn't know it yet (the 0 argument) and waits for the reply,
    // so each call costs a round trip. A failed request gives XCB_ATOM_NONE.
    const Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    const xcb_atom_t out = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    return out;
}

// A connection to `display`; none (with the reason) when the server refuses it.
xcb_connection_t* connect_to(const std::string& display, std::string& why) {
    // xcb_connect doesn't return null on failure but a connection in an error state, which still
    // has to be disconnected to free it.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        why = "no connection to " + display;
        return nullptr;
    }
    return connection;
}

// A window nobody sees, of a client that serves from a thread of its own: where the word to stop
// arrives.
xcb_window_t hidden_window(xcb_connection_t* connection) {
    const xcb_window_t window = xcb_generate_id(connection);
    // Input-only and left unmapped: it needs no pixels, only an id that events can be sent to.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root_of(connection), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
}

// Hands each event of `connection` to `handle` (with its type) until the word to stop arrives at
// `window`.
template <class Handle>
void serve_until_stopped(xcb_connection_t* connection, xcb_window_t window, Handle handle) {
    // The wait returns null when the connection breaks, which ends the loop as the stop message
    // does. Errors of unchecked requests arrive here too, as type 0, and both handlers in use
    // ignore them.
    while (const Owned<xcb_generic_event_t> event{xcb_wait_for_event(connection)}) {
        // The top bit marks events made with SendEvent. The stop message is one, so its type
        // arrives as 33 + 128 = 161 and only the mask turns it back into 33, XCB_CLIENT_MESSAGE.
        const auto type = static_cast<std::uint8_t>(event->response_type & 0x7FU);
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event.get())->window == window) {
            return;
        }
        handle(type, event.get());
    }
}

// Ends a client that serves from `thread`: the word to stop sent to its `window`, the thread
// joined, the connection closed.
void stop_serving(void* connection_pointer, xcb_window_t window, std::thread& thread) {
    auto* connection = static_cast<xcb_connection_t*>(connection_pointer);
    // A start that failed before its thread began leaves nothing to join; then only the connection
    // is closed. With a thread, it is joined before the disconnect, because it is still waiting on
    // that connection.
    if (thread.joinable()) {
        xcb_client_message_event_t stop{};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = window;
        stop.type = XCB_ATOM_NOTICE;
        std::array<char, 32> sent{};
        std::memcpy(sent.data(), &stop, sizeof stop);
        // With an empty event mask the server delivers the event to the client that created the
        // window. That is this same connection, so the waiting thread wakes up on it.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, sent.data());
        xcb_flush(connection);
        thread.join();
    }
    xcb_disconnect(connection);
}

// A property of 32-bit items of any type; empty when the window has none.
std::vector<std::uint32_t> items(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property) {
    // The length of 1024 is in 32-bit units, so at most 1024 items are read and a longer property
    // is cut there.
    const Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    std::vector<std::uint32_t> out;
    // A missing property comes back with format 0 and so gives an empty list, as does one made of
    // 8-bit or 16-bit items.
    if (value != nullptr && value->format == 32) {
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
        // The value's length is counted in bytes: 16 bytes make 4 items.
        out.assign(first, first + xcb_get_property_value_length(value.get()) / 4);
    }
    return out;
}

std::vector<xcb_window_t> children_of(xcb_connection_t* connection, xcb_window_t window) {
    // A window that has gone gives no reply, which looks the same to the caller as a window
    // without children. The list runs from the bottom of the stacking order to the top.
    const Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    std::vector<xcb_window_t> out;
    if (tree != nullptr) {
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        out.assign(first, first + xcb_query_tree_children_length(tree.get()));
    }
    return out;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window) {
    const Owned<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so an unmapped frame rules
    // out the client inside it as well.
    const bool out = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    return out;
}

bool named(xcb_connection_t* connection, xcb_window_t window, std::string_view title) {
    const Owned<xcb_get_property_reply_t> name(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr));
    bool out = false;
    if (name != nullptr) {
        // Compares the raw bytes of WM_NAME with the title, exactly and in full. A window without
        // the property counts as one with an empty name.
        out = std::string_view(
                  static_cast<const char*>(xcb_get_property_value(name.get())),
                  static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) == title;
    }
    return out;
}

// The viewable window named `title` among `window`'s descendants, `depth` levels down at most:
// a client sits one or two levels below the root in a window manager's frame.
std::optional<xcb_window_t> named_below(xcb_connection_t* connection, xcb_window_t window,
                                        std::string_view title, int depth) {
    for (const xcb_window_t child : children_of(connection, window)) {
        // Nothing below a window that isn't viewable can be viewable itself, so the whole branch
        // is skipped.
        if (!viewable(connection, child)) {
            continue;
        }
        if (named(connection, child, title)) {
            return child;
        }
        // `depth` counts the levels still allowed, this one included: a call with 3 looks at
        // children, grandchildren and great-grandchildren, and the call with 1 goes no deeper. The
        // first match in depth-first order wins.
        if (depth > 1) {
            if (const auto found = named_below(connection, child, title, depth - 1)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// A window manager has named itself on the root window.
bool managed(xcb_connection_t* connection) {
    // A manager following the EWMH hints sets this property on the root. Its presence alone
    // counts; the window it names isn't looked at.
    return !items(connection, root_of(connection), atom(connection, "_NET_SUPPORTING_WM_CHECK"))
                .empty();
}

// Maps `window` until `taken` holds, at most 30 s. A manager that has just named itself drops
// the windows mapped before its event loop runs, so the window is mapped again every 2 s.
template <class Taken>
bool map_until(xcb_connection_t* connection, xcb_window_t window, Taken taken) {
    xcb_map_window(connection, window);
    xcb_flush(connection);
    auto mapped_at = std::chrono::steady_clock::now();
    return wait_for(
        [&] {
            // Checked before the timer, so a window that has just been taken isn't unmapped again.
            if (taken()) {
                return true;
            }
            if (std::chrono::steady_clock::now() - mapped_at > std::chrono::seconds(2)) {
                // Mapping a window that is already mapped does nothing, so it is unmapped first to
                // make the manager receive a new request.
                xcb_unmap_window(connection, window);
                xcb_map_window(connection, window);
                xcb_flush(connection);
                mapped_at = std::chrono::steady_clock::now();
            }
            return false;
        },
        std::chrono::seconds(30));
}

// The manager takes new windows: a window of the test's own is framed (it gets `WM_STATE`).
bool takes_windows(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t state = atom(connection, "WM_STATE");
    // A manager sets WM_STATE on the client windows it handles, so any value at all shows that the
    // probe was picked up.
    const bool taken =
        map_until(connection, probe, [&] { return !items(connection, probe, state).empty(); });
    // Removed whether or not it was taken, so the probe doesn't stay on the screen the test is
    // about to use.
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return taken;
}

// The test's own configuration: the window manager's decorations, and nothing that moves a
// window the test placed (no edge resistance, no placement of positioned windows).
constexpr std::string_view openbox_configuration =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>no</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
)";

// i3 as the tests run it: a title bar on each window, no bar taking part of the screen, no key
// bindings that would take the tests' keys.
constexpr std::string_view i3_configuration = R"(# i3 config file (v4)
font pango:DejaVu Sans 8
default_border normal 2
focus_follows_mouse no
)";

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is stopped before the new one is taken over, otherwise its pid
        // would be lost and the process left running. Clearing the other's pid leaves one owner
        // per process.
        stop();
        pid_ = other.pid_;
        other.pid_ = 0;
    }
    return *this;
}

void Child::stop() {
    // Also guards the signal below: with a pid of 0, kill would hit the test's own process group.
    if (pid_ <= 0) {
        return;
    }
    // The whole group: a bus takes the services it started with it.
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The process has been reaped and its number may be used again, so a second stop() must find
    // nothing to signal.
    pid_ = 0;
}

int Child::wait() {
    // Stays -1 when there is no child or waitpid fails. Otherwise the result is the raw wait
    // status, to be read with WIFEXITED and WEXITSTATUS. A wait cut short by a signal is repeated.
    int status = -1;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
}

std::optional<XServer> XServer::start(int width, int height, std::string& why, Ends ends) {
    // Xvfb writes the display number it took to the descriptor named by -displayfd.
    constexpr int display_fd = 3;
    // The descriptor number goes to Xvfb as an argument and to spawn as the place for the pipe;
    // the two must be the same for the number to arrive.
    auto started =
        spawn({"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
               ends == Ends::with_last_client ? "-terminate"
               : ends == Ends::with_reset     ? "-reset"
                                              : "-noreset"},
              display_fd, {});
    if (!started) {
        why = "Xvfb could not be started";
        return std::nullopt;
    }
    // Xvfb writes the number when it is ready for clients, so this read is also the wait for the
    // server to come up.
    const auto number = first_line(started->second);
    ::close(started->second);
    if (!number || number->empty()) {
        why = "Xvfb named no display";
        return std::nullopt;
    }
    XServer server;
    server.process_ = std::move(started->first);
    // The server writes the bare number: "12" becomes the display name ":12".
    server.display_ = ":" + *number;
    // With -terminate the server exits by itself when its last client leaves, so ending it isn't
    // left to this object.
    if (ends == Ends::with_last_client) {
        server.process_.release();
    }
    return server;
}

std::optional<WindowManager> WindowManager::start(const std::string& display,
                                                  const std::filesystem::path& home,
                                                  std::string& why, Manager kind) {
    const bool i3 = kind == Manager::i3;
    const std::string name = i3 ? "i3" : "openbox";
    const auto config =
        i3 ? home / "config" / "i3" / "config" : home / "config" / "openbox" / "rc.xml";
    // The folder must exist first, since an ofstream doesn't create one. All folders sit under
    // `home`, and the environment below points the manager there, so the user's own settings play
    // no part.
    std::filesystem::create_directories(config.parent_path());
    std::filesystem::create_directories(home / "cache");
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "state");
    // i3 puts its command socket in the runtime folder, which only its user may enter.
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // manager is spawned and reads it.
    std::ofstream(config) << (i3 ? i3_configuration : openbox_configuration);
    std::vector<std::string> argv =
        i3 ? std::vector<std::string>{"i3", "-c", config.string()}
           : std::vector<std::string>{"openbox", "--config-file", config.string()};
    // Its output goes nowhere the test reads: a descriptor it never writes to.
    constexpr int unused_fd = 9;
    auto started = spawn(
        std::move(argv), unused_fd,
        {"DISPLAY=" + display, "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_DATA_HOME=" + (home / "data").string(),
         "XDG_STATE_HOME=" + (home / "state").string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    if (!started) {
        why = name + " could not be started";
        return std::nullopt;
    }
    ::close(started->second);
    WindowManager manager;
    manager.process_ = std::move(started->first);
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // Three checks in order, each needing the one before: the connection works, a manager has
    // named itself on the root, and it really takes a new window. Naming itself isn't enough, as
    // it may do that before its event loop runs.
    const bool ready = xcb_connection_has_error(connection) == 0 &&
                       wait_for([&] { return managed(connection); }, std::chrono::seconds(30)) &&
                       takes_windows(connection);
    xcb_disconnect(connection);
    if (!ready) {
        why = name + " did not take the screen " + display;
        return std::nullopt;
    }
    return manager;
}

std::unique_ptr<PlacingManager> PlacingManager::start(const std::string& display, int x, int y,
                                                      std::string& why) {
    xcb_connection_t* connection = connect_to(display, why);
    if (connection == nullptr) {
        return nullptr;
    }
    // Made early so that it owns the connection: when a return below gives up, the destructor
    // closes it.
    std::unique_ptr<PlacingManager> manager(new PlacingManager());
    manager->connection_ = connection;
    manager->x_ = x;
    manager->y_ = y;
    const xcb_window_t root = root_of(connection);
    // Only one client may redirect the root's children: the check fails where a manager runs.
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Sent as a checked request, so that a refusal comes back here as an error and not later as an
    // event.
    const Owned<xcb_generic_error_t> error(xcb_request_check(
        connection,
        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask)));
    if (error != nullptr) {
        why = "another window manager has the screen " + display;
        return nullptr;
    }
    // The window and the position must be set before the thread starts, because serve() reads them
    // from there without a lock.
    manager->window_ = hidden_window(connection);
    xcb_flush(connection);
    // The thread keeps a raw pointer, so the object must stay at one address. It lives on the heap
    // behind a unique_ptr, and its destructor joins the thread before the memory goes.
    manager->thread_ = std::thread([raw = manager.get()] { raw->serve(); });
    return manager;
}

void PlacingManager::serve() {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    serve_until_stopped(connection, window_, [&](std::uint8_t type, xcb_generic_event_t* event) {
        if (type == XCB_MAP_REQUEST) {
            const auto* request = reinterpret_cast<xcb_map_request_event_t*>(event);
            // Placed before it is mapped, so it first appears at its final position. The focus
            // comes last, since the server refuses it for a window that isn't viewable yet.
            const std::array<std::int32_t, 2> at{x_, y_};
            xcb_configure_window(connection, request->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at.data());
            xcb_map_window(connection, request->window);
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, request->window,
                                XCB_CURRENT_TIME);
            xcb_flush(connection);
        } else if (type == XCB_CONFIGURE_REQUEST) {
            // Granted as asked, in the order the request's mask gives its values.
            const auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
            std::vector<std::int32_t> values;
            const auto mask = request->value_mask;
            // XCB expects one value for each bit set and none for the others. A request that only
            // changes width and height gives a list of two values; zeros in the unused places
            // would be read as the width and height.
            const auto add = [&](std::uint16_t bit, std::int32_t value) {
                if ((mask & bit) != 0) {
                    values.push_back(value);
                }
            };
            add(XCB_CONFIG_WINDOW_X, request->x);
            add(XCB_CONFIG_WINDOW_Y, request->y);
            add(XCB_CONFIG_WINDOW_WIDTH, request->width);
            add(XCB_CONFIG_WINDOW_HEIGHT, request->height);
            add(XCB_CONFIG_WINDOW_BORDER_WIDTH, request->border_width);
            add(XCB_CONFIG_WINDOW_SIBLING, static_cast<std::int32_t>(request->sibling));
            add(XCB_CONFIG_WINDOW_STACK_MODE, request->stack_mode);
            xcb_configure_window(connection, request->window, mask, values.data());
            xcb_flush(connection);
        }
    });
}

PlacingManager::~PlacingManager() {
    // Needs no check for a failed start: stop_serving skips the join when the thread was not
    // started.
    stop_serving(connection_, window_, thread_);
}

std::optional<Weston> Weston::start(const std::string& display,
                                    const std::filesystem::path& runtime, int width, int height,
                                    int scale, std::string& why) {
    std::filesystem::create_directories(runtime);
    // The XDG rules want a runtime folder that only its owner can use; this call replaces whatever
    // mode the folder had before.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // A fixed name is enough, as the socket lives in the runtime folder given by the caller. Two
    // instances at once need two folders.
    const std::string socket = "wayland-test";
    // Its output goes nowhere the test reads: a descriptor it never writes to.
    constexpr int unused_fd = 9;
    auto started =
        spawn({"weston", "--backend=x11-backend.so", "--use-pixman", "--idle-time=0",
               "--socket=" + socket, "--width=" + std::to_string(width),
               "--height=" + std::to_string(height), "--scale=" + std::to_string(scale)},
              unused_fd,
              {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime.string(),
               "HOME=" + runtime.string(), "XDG_CONFIG_HOME=" + (runtime / "config").string()});
    if (!started) {
        why = "weston could not be started";
        return std::nullopt;
    }
    ::close(started->second);
    Weston weston;
    weston.process_ = std::move(started->first);
    weston.socket_ = socket;
    // It takes its lock and socket once its output is up.
    if (!wait_for(
            [&] {
                // Waits for both files, and both must be new: ones left in the folder by an
                // earlier run would end the wait at once, so give each start a fresh folder.
                return std::filesystem::exists(runtime / (socket + ".lock")) &&
                       std::filesystem::exists(runtime / socket);
            },
            std::chrono::seconds(30))) {
        why = "weston never listened on " + (runtime / socket).string();
        return std::nullopt;
    }
    return weston;
}

std::optional<Dock> Dock::start(const std::string& display, Edge edge, int thickness,
                                std::string& why) {
    xcb_connection_t* connection = connect_to(display, why);
    if (connection == nullptr) {
        return std::nullopt;
    }
    // Holds the connection from here on, so each return below that gives up closes it and takes
    // the window with it.
    Dock dock;
    dock.connection_ = connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    // The strut: left, right, top, bottom, then each edge's extent along it.
    std::array<std::uint32_t, 12> strut{};
    // The values for a top dock: full width, at the origin. The other cases change only what
    // differs from it.
    int x = 0;
    int y = 0;
    int w = width;
    int h = thickness;
    const auto t = static_cast<std::uint32_t>(thickness);
    switch (edge) {
        case Edge::top:
            // Extents are inclusive pixel positions. On a screen 1280 wide, a top dock of 30 sets
            // strut[2] to 30 and its range to 0 (strut[8], left at zero) through 1279 (strut[9]).
            strut[2] = t;
            strut[9] = static_cast<std::uint32_t>(width - 1);
            break;
        case Edge::bottom:
            // On a screen 800 high, a thickness of 30 puts the window at y 770. The strut is still
            // 30, as it is measured from the bottom edge.
            y = height - thickness;
            strut[3] = t;
            strut[11] = static_cast<std::uint32_t>(width - 1);
            break;
        case Edge::left:
            w = thickness;
            h = height;
            // Side docks run the full height, so their range goes from 0 to height - 1, in places
            // 4 and 5 for the left edge and 6 and 7 for the right.
            strut[0] = t;
            strut[5] = static_cast<std::uint32_t>(height - 1);
            break;
        case Edge::right:
            x = width - thickness;
            w = thickness;
            h = height;
            strut[1] = t;
            strut[7] = static_cast<std::uint32_t>(height - 1);
            break;
    }
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t background = 0x303040;
    xcb_create_window(
        connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
        static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    // Type, struts and size hints are all set before the window is mapped, because a manager reads
    // them when it takes the window over.
    const xcb_atom_t dock_type = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock_type);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                        strut.size(), strut.data());
    // The older property holds just the first four values, for managers that don't read the
    // partial one.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut.data());
    // Where the test put it, as the user's choice: a manager places a window without it.
    std::array<std::uint32_t, 18> hints{};
    hints[0] = 1U | 2U;  // USPosition | USSize
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(w);
    hints[4] = static_cast<std::uint32_t>(h);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
    constexpr std::string_view title = "Test dock";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, title.size(), title.data());
    // Without a manager nobody would ever update the work area, and waiting for it would only run
    // out map_until's 30 s.
    if (!managed(connection)) {
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return dock;  // nothing keeps the strut out of anything
    }
    const xcb_atom_t workarea = atom(connection, "_NET_WORKAREA");
    // Reads the first desktop's work area as x, y, width and height, and waits until it is smaller
    // than the screen: with 30 taken from 1280 x 800 that is 985600 against 1024000. Once this
    // holds, a test can rely on the space being reserved.
    const bool taken = map_until(connection, window, [&] {
        const auto area = items(connection, screen->root, workarea);
        return area.size() >= 4 &&
               static_cast<int>(area[2]) * static_cast<int>(area[3]) < width * height;
    });
    if (!taken) {
        why = "the window manager kept the dock's strut in the usable area";
        return std::nullopt;
    }
    return dock;
}

Dock& Dock::operator=(Dock&& other) noexcept {
    // The swap hands this dock's old connection to `other`, whose destructor closes it, so neither
    // connection is closed twice or lost.
    std::swap(connection_, other.connection_);
    return *this;
}

Dock::~Dock() {
    if (connection_ != nullptr) {
        // The server destroys a client's windows when its connection closes, so this also takes
        // the dock off the screen.
        xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
    }
}

std::unique_ptr<SelectionOwner> SelectionOwner::start(const std::string& display,
                                                      std::string_view selection, std::string bytes,
                                                      std::string& why) {
    xcb_connection_t* connection = connect_to(display, why);
    if (connection == nullptr) {
        return nullptr;
    }
    // Owns the connection from here on, so a failure below closes it through the destructor.
    std::unique_ptr<SelectionOwner> owner(new SelectionOwner());
    owner->connection_ = connection;
    owner->bytes_ = std::move(bytes);
    const xcb_window_t window = hidden_window(connection);
    owner->window_ = window;
    const xcb_atom_t name = atom(connection, selection);
    xcb_set_selection_owner(connection, window, name, XCB_CURRENT_TIME);
    // Setting an owner gives no answer of its own, so the server is asked who holds the selection
    // now. The query also makes sure the request before it has been processed.
    const Owned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, name), nullptr));
    const bool owned = reply != nullptr && reply->owner == window;
    if (!owned) {
        why = "could not own the selection " + std::string(selection);
        return nullptr;
    }
    // Started last: serve() reads bytes_, window_ and connection_ from the thread, and nothing
    // changes them after this point.
    owner->thread_ = std::thread([raw = owner.get()] { raw->serve(); });
    return owner;
}

void SelectionOwner::serve() {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    // Looked up once before the loop, so that answering a request needs no further round trip for
    // atoms.
    const xcb_atom_t targets = atom(connection, "TARGETS");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t text = atom(connection, "TEXT");
    serve_until_stopped(connection, window_, [&](std::uint8_t type, xcb_generic_event_t* event) {
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            // An old client names no property: the target's name is the property then.
            xcb_atom_t property =
                request->property == XCB_ATOM_NONE ? request->target : request->property;
            // A requestor usually asks for TARGETS first, to learn which formats it can have. The
            // list must match the targets answered in the next branch.
            if (request->target == targets) {
                const std::array<xcb_atom_t, 4> offered{targets, utf8, XCB_ATOM_STRING, text};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(offered.size()),
                                    offered.data());
            } else if (request->target == utf8 || request->target == XCB_ATOM_STRING ||
                       request->target == text) {
                // TEXT leaves the choice of encoding to the owner, so that reply is typed
                // UTF8_STRING. The other two targets are answered under their own type, with the
                // same bytes.
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    request->target == text ? utf8 : request->target, 8,
                                    static_cast<std::uint32_t>(bytes_.size()), bytes_.data());
            } else {
                // A notify without a property tells the requestor that this target is refused.
                // Sending nothing would leave it waiting.
                property = XCB_ATOM_NONE;
            }
            // Sent only after the property has been written, as the requestor reads the property
            // as soon as this event arrives. Time, selection and target repeat the request, so
            // that it can match the answer to its question.
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            // An event is sent as 32 bytes, more than the notify record holds.
            std::array<char, 32> sent{};
            std::memcpy(sent.data(), &notify, sizeof notify);
            xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, sent.data());
            xcb_flush(connection);
        }
    });
}

SelectionOwner::~SelectionOwner() {
    stop_serving(connection_, window_, thread_);
}

std::optional<SessionBus> SessionBus::start(const std::filesystem::path& folder,
                                            const std::vector<Service>& services,
                                            const std::vector<std::string>& environment,
                                            std::string& why) {
    const auto service_folder = folder / "services";
    std::filesystem::create_directories(service_folder);
    // One activation file for each service, written before the daemon starts, so that it finds
    // them when it first reads the folder.
    for (const Service& service : services) {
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
    // --nofork keeps the daemon in the process that was spawned, so the pid in Child is the one to
    // stop. The 1 in --print-address and the 1 given to spawn are the same descriptor. Services
    // the daemon starts inherit the environment passed here.
    auto started = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                          "--nopidfile", "--print-address=1"},
                         1, environment);
    if (!started) {
        why = "dbus-daemon could not be started";
        return std::nullopt;
    }
    // The daemon prints its address once it listens, so this read is also the wait for it to be
    // ready.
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

XInput::XInput(const std::string& display)
    : display_(XOpenDisplay(display.c_str())), queries_(xcb_connect(display.c_str(), nullptr)) {
    // Both connections must work. If the second one failed, the first is closed and set to null,
    // so a null display_ marks the whole object as unusable.
    if (xcb_connection_has_error(static_cast<xcb_connection_t*>(queries_)) != 0 &&
        display_ != nullptr) {
        XCloseDisplay(x(display_));
        display_ = nullptr;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Without the XTEST extension no input can be made, which counts as no display at all.
    if (display_ != nullptr && !XTestQueryExtension(x(display_), &event, &error, &major, &minor)) {
        XCloseDisplay(x(display_));
        display_ = nullptr;
    }
}

XInput::~XInput() {
    if (display_ != nullptr) {
        XCloseDisplay(x(display_));
    }
    // Needs no check: xcb_connect gives an object even on failure, and that has to be released as
    // well.
    xcb_disconnect(static_cast<xcb_connection_t*>(queries_));
}

void XInput::move(int to_x, int to_y) {
    XTestFakeMotionEvent(x(display_), 0, to_x, to_y, CurrentTime);
    // Waits until the server has handled the motion. Without it, a question sent next over the
    // other connection could still see the pointer in its old place.
    XSync(x(display_), False);
}

void XInput::click(int at_x, int at_y, unsigned button) {
    // The press goes to whatever lies under the pointer, so the pointer has to arrive first. Press
    // and release are each synced, so the server has handled one before the other is sent.
    move(at_x, at_y);
    XTestFakeButtonEvent(x(display_), button, True, CurrentTime);
    XSync(x(display_), False);
    XTestFakeButtonEvent(x(display_), button, False, CurrentTime);
    XSync(x(display_), False);
}

void XInput::wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
        // In X a wheel notch is a press and release of a button, by convention 4 for up and 5 for
        // down. The direction is therefore in `button`, and a count of zero or less sends nothing.
        XTestFakeButtonEvent(x(display_), button, True, CurrentTime);
        XTestFakeButtonEvent(x(display_), button, False, CurrentTime);
    }
    XSync(x(display_), False);
}

void XInput::hold(std::string_view name, bool down) {
    // Copied into a std::string, because Xlib needs a terminated name and a string_view may not
    // have one. An unknown name, or a symbol no key produces, is passed over silently. A key sent
    // down stays down until the same name comes with `down` false.
    const KeySym symbol = XStringToKeysym(std::string(name).c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x(display_), symbol);
    if (code == 0) {
        return;
    }
    XTestFakeKeyEvent(x(display_), code, down ? True : False, CurrentTime);
    XSync(x(display_), False);
}

namespace {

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
    // Modifiers go down before the key and up after it, in reverse order, so the key's press and
    // release both happen while they are held, and none is left down for the next call.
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

namespace {

// The key code at the place XKB names so; 0 when the keyboard has no such key.
KeyCode code_at(Display* display, std::string_view key_name) {
    // Loads the keyboard's description with its key code range; the key names aren't part of it
    // and are fetched separately below.
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr) {
        return 0;
    }
    KeyCode found = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
        // Key codes start at 8, so 0 is free to mean that nothing has been found, and the loop
        // stops at the first match.
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && found == 0;
             ++code) {
            // A name fills a field of four characters with no terminator when all are used, as in
            // "AC01", so its length has to be limited.
            const std::string_view name(
                keyboard->names->keys[code].name,
                strnlen(keyboard->names->keys[code].name, XkbKeyNameLength));
            if (name == key_name) {
                found = static_cast<KeyCode>(code);
            }
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return found;
}

}  // namespace

void XInput::hold_at(std::string_view key_name, bool down) {
    // Chooses the key by its place and not by its symbol, so the layout doesn't matter: AC01 types
    // a on a US layout and q on a French one. A place the keyboard doesn't have is ignored.
    if (const KeyCode code = code_at(x(display_), key_name); code != 0) {
        XTestFakeKeyEvent(x(display_), code, down ? True : False, CurrentTime);
        XSync(x(display_), False);
    }
}

void XInput::key_at(std::string_view key_name) {
    hold_at(key_name, true);
    hold_at(key_name, false);
}

void XInput::type(std::string_view text) {
    for (const char c : text) {
        // Printable ASCII keysyms are the characters' own codes.
        press(x(display_), static_cast<KeySym>(static_cast<unsigned char>(c)), false);
    }
}

// The questions about windows go over an XCB connection of their own: a window may go while
// it is looked at, and XCB hands that error to the caller, where Xlib would hand it to the
// process's one error handler (which GTK and SDL in the same process rely on).
std::optional<unsigned long> XInput::find_window(std::string_view title) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    // Three levels allow for a client inside nested frames, one more than the two that
    // named_below's comment speaks of.
    return named_below(connection, root_of(connection), title, 3);
}

std::optional<ui::Rectangle> XInput::outer(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_window_t root = root_of(connection);
    auto top = static_cast<xcb_window_t>(window);
    // Climbs from the client to the ancestor directly below the root, which is the manager's
    // frame. For client, frame, root that is one step; an unframed window is its own top. The
    // limit of 8 keeps the climb finite if windows are reparented meanwhile.
    for (int level = 0; level < 8; ++level) {
        const Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr));
        if (tree == nullptr) {
            return std::nullopt;
        }
        const xcb_window_t parent = tree->parent;
        if (parent == root || parent == XCB_WINDOW_NONE) {
            break;
        }
        top = parent;
    }
    return geometry(top);
}

ui::Rectangle XInput::usable_area() {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto area = items(connection, screen->root, atom(connection, "_NET_WORKAREA"));
    // The property lists four values per desktop, so the first four belong to the first one.
    // Without a manager to set it, the whole screen is usable.
    if (area.size() >= 4) {
        return {static_cast<float>(area[0]), static_cast<float>(area[1]),
                static_cast<float>(area[2]), static_cast<float>(area[3])};
    }
    return {0, 0, static_cast<float>(screen->width_in_pixels),
            static_cast<float>(screen->height_in_pixels)};
}

void XInput::minimise(unsigned long window) {
    // Only asks the window manager, by a message to the root window. The sync covers the sending
    // and not the result, so poll minimised() afterwards.
    XIconifyWindow(x(display_), window, DefaultScreen(x(display_)));
    XSync(x(display_), False);
}

bool XInput::minimised(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    constexpr std::uint32_t iconic = 3;
    const auto state =
        items(connection, static_cast<xcb_window_t>(window), atom(connection, "WM_STATE"));
    // The first item of WM_STATE is the state, where 3 is iconic. A window that no manager has
    // taken has no such property and counts as not minimised.
    return !state.empty() && state[0] == iconic;
}

void XInput::close(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    xcb_client_message_event_t message{};
    // Asks the client to close its window, as a title bar's close button does, and doesn't destroy
    // anything. The client decides what follows, so the window may well stay.
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

std::optional<std::pair<int, int>> XInput::origin(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Translates the window's own (0, 0) into root coordinates. Its geometry alone would not do:
    // inside a manager's frame, that position is relative to the frame.
    const Owned<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window), root, 0, 0),
        nullptr));
    if (place == nullptr) {
        return std::nullopt;
    }
    const std::pair<int, int> at{place->dst_x, place->dst_y};
    return at;
}

std::optional<std::uint32_t> XInput::pixel(unsigned long window, int at_x, int at_y) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    // The position is relative to the window. A window that has gone, or a point that can't be
    // read, gives an error instead of an image and so nullopt.
    const Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window),
                      static_cast<std::int16_t>(at_x), static_cast<std::int16_t>(at_y), 1, 1, ~0U),
        nullptr));
    if (image == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> colour;
    if (xcb_get_image_data_length(image.get()) >= 4) {
        std::uint32_t value = 0;  // 32 bits a pixel at depth 24
        std::memcpy(&value, xcb_get_image_data(image.get()), 4);
        // Drops the top byte, which holds no colour at depth 24, so that equal colours compare
        // equal: 0xFF303040 becomes 0x303040.
        colour = value & 0xFFFFFFU;
    }
    return colour;
}

std::optional<std::uint64_t> XInput::picture(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto at = origin(window);
    const Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window)), nullptr));
    if (!at || geometry == nullptr) {
        return std::nullopt;
    }
    // Only the part on the screen can be read (a chooser may be taller than a small screen).
    const int width = std::min<int>(geometry->width, screen->width_in_pixels - at->first);
    const int height = std::min<int>(geometry->height, screen->height_in_pixels - at->second);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window), 0,
                      0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      ~0U),
        nullptr));
    if (image == nullptr) {
        return std::nullopt;
    }
    // 32 bits a pixel at depth 24. One colour all over: nothing drawn yet.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    const auto count = static_cast<std::size_t>(xcb_get_image_data_length(image.get())) / 4;
    bool varied = false;
    // The hash stands in for the image, so that Answering can compare two looks without keeping
    // the pixels. It takes a whole pixel per step and depends on their order.
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the pixels
    for (std::size_t i = 0; i < count; ++i) {
        // Compares each pixel with the first: one that differs is enough to show that the window
        // has content.
        varied = varied || pixels[i] != pixels[0];
        hash = (hash ^ pixels[i]) * 1099511628211ULL;
    }
    if (!varied) {
        return std::nullopt;
    }
    return hash;
}

std::optional<Picture> XInput::screen() {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // An image of the root window includes the windows on top of it, so this is the screen as a
    // user sees it.
    const Owned<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, 0,
                                          root->width_in_pixels, root->height_in_pixels, ~0U),
                            nullptr));
    if (image == nullptr) {
        return std::nullopt;
    }
    Picture picture{root->width_in_pixels, root->height_in_pixels, {}};
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    const auto count = static_cast<std::size_t>(xcb_get_image_data_length(image.get())) / 4;
    picture.pixels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        picture.pixels.push_back(pixels[i] & 0xFFFFFFU);  // 32 bits a pixel at depth 24
    }
    // Makes sure that a returned picture holds exactly width times height pixels, row by row, so
    // that callers can index it by y * width + x.
    if (picture.pixels.size() !=
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        return std::nullopt;
    }
    return picture;
}

bool XInput::drag_corner(unsigned long window, int to_x, int to_y) {
    const auto frame = outer(window);
    if (!frame) {
        return false;
    }
    // The last pixel inside the frame: one at x 100 with width 200 covers 100 to 299, so the
    // corner is at 299.
    const int from_x = static_cast<int>(frame->x + frame->width) - 1;
    const int from_y = static_cast<int>(frame->y + frame->height) - 1;
    move(from_x, from_y);
    // The button must be down before the manager is asked to resize, as it follows the pointer of
    // a drag already under way. The sync puts the press ahead of the message, which goes over the
    // other connection.
    XTestFakeButtonEvent(x(display_), 1, True, CurrentTime);
    XSync(x(display_), False);
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom(connection, "_NET_WM_MOVERESIZE");
    message.data.data32[0] = static_cast<std::uint32_t>(from_x);
    message.data.data32[1] = static_cast<std::uint32_t>(from_y);
    message.data.data32[2] = 4;  // _NET_WM_MOVERESIZE_SIZE_BOTTOMRIGHT
    message.data.data32[3] = 1;  // the left button
    message.data.data32[4] = 1;  // from an application
    // Sent to the root with these two masks, because the client listening for them there is the
    // window manager. The client window itself is only named in the message.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The manager has begun once the frame follows the pointer (a grab would not tell: the
    // press holds the pointer already).
    bool wiggle = false;
    const bool followed = wait_for(
        [&] {
            // Moves by one pixel in turn, so that each look causes real motion; a pointer sent to
            // where it already stands would give the manager nothing to follow.
            wiggle = !wiggle;
            move(to_x + (wiggle ? 1 : 0), to_y);
            const auto now = outer(window);
            return now && (now->width != frame->width || now->height != frame->height);
        },
        std::chrono::seconds(10));
    // Puts the pointer on the exact target, free of the extra pixel, and lets go there. This also
    // runs after a timeout, so the button isn't left held for later calls.
    move(to_x, to_y);
    XTestFakeButtonEvent(x(display_), 1, False, CurrentTime);
    XSync(x(display_), False);
    return followed;
}

void XInput::focus(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    // Checked, so the focus is set before any key that follows on the other connection.
    const Owned<xcb_generic_error_t> refused(xcb_request_check(
        connection,
        xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                    static_cast<xcb_window_t>(window), XCB_CURRENT_TIME)));
}

unsigned long XInput::focused() {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    const Owned<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // 0 stands for no focus or no reply. X may also report 1, meaning that the focus follows the
    // pointer, so the result isn't always a window's id.
    const unsigned long window = focus != nullptr ? focus->focus : 0;
    return window;
}

std::optional<ui::Rectangle> XInput::geometry(unsigned long window) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    // Position and size come from two requests, and the window may vanish between them, so a
    // result needs both answers.
    const auto at = origin(window);
    const Owned<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window)), nullptr));
    std::optional<ui::Rectangle> out;
    if (at && size != nullptr) {
        out = ui::Rectangle{static_cast<float>(at->first), static_cast<float>(at->second),
                            static_cast<float>(size->width), static_cast<float>(size->height)};
    }
    return out;
}

std::vector<unsigned long> XInput::cardinals(unsigned long window, std::string_view property) {
    auto* connection = static_cast<xcb_connection_t*>(queries_);
    // Asks for the atom without creating it (the 1 argument): if nobody has used the name, no
    // window can have the property, and the answer is an empty list.
    const Owned<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(property.size()),
                        property.data()),
        nullptr));
    xcb_atom_t name = XCB_ATOM_NONE;
    if (atom != nullptr) {
        name = atom->atom;
    }
    if (name == XCB_ATOM_NONE) {
        return {};
    }
    // The whole property in one reply: its length is in 32-bit units.
    const Owned<xcb_get_property_reply_t> value(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
                                                name, XCB_ATOM_CARDINAL, 0, UINT32_MAX / 4),
                               nullptr));
    std::vector<unsigned long> out;
    // When the property has another type, the reply names that type and carries no value, so it is
    // treated like a missing one.
    if (value != nullptr && value->type == XCB_ATOM_CARDINAL && value->format == 32) {
        const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(value.get())) / 4;
        out.assign(items, items + count);
    }
    return out;
}

bool screenshot(const std::string& display, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    auto started = spawn({"import", "-display", display, "-window", "root", path.string()}, 9, {});
    if (!started) {
        return false;
    }
    ::close(started->second);
    // Waits for the tool to end, since only then is the file complete. The exit status and the
    // file are both checked. Descriptor 9 is just a place for the pipe, and its reading end is
    // already closed.
    const int status = started->first.wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(path);
}

// Meant to be called again and again: each call takes one look and sends one step at most. It
// returns true once the window has gone after at least one step; before the window first appears,
// next_ is 0 and the answer is false.
bool Answering::poll() {
    const auto window = input_.find_window(title_);
    if (!window) {
        return next_ > 0;
    }
    if (!focused_) {
        // First the focus: the window is drawn again in its focused colours.
        input_.focus(*window);
        focused_ = true;
        return false;
    }
    // Each step once the window has shown the same new picture for a few looks in a row: drawn
    // after the focus, and after what the step before opened. The last step goes again while
    // the window stays, as a person presses Return again when a field took the first one for
    // its completion.
    const auto picture = input_.picture(*window);
    // Counts repeats of the same picture. A new picture starts at 0, so reaching 4 takes five
    // equal looks in a row. No picture at all, as with a window not drawn yet, also starts over.
    looks_ = picture && picture == last_ ? looks_ + 1 : 0;
    last_ = picture;
    // The picture must also differ from the one the last step was sent on, so a step that has had
    // no visible effect yet isn't followed by the next.
    const bool next_ready = next_ < steps_.size() && looks_ >= 4 && picture != sent_;
    // next_ equal to the number of steps means that the last one has been sent. Sending it again
    // takes a longer count, 10, and doesn't need a changed picture.
    const bool again = next_ == steps_.size() && looks_ >= 10;
    if (picture && (next_ready || again)) {
        // Focused again before each step, since the step before may have moved the focus, and keys
        // go to whichever window has it.
        input_.focus(*window);
        steps_[next_ready ? next_ : steps_.size() - 1](input_);
        // Stops at the number of steps, so repeats of the last step leave it there. Clearing
        // looks_ below makes the next step wait for a new run of equal pictures.
        next_ = std::min(next_ + 1, steps_.size());
        sent_ = picture;
        looks_ = 0;
    }
    return false;
}

}  // namespace desktop_test
