// Kept apart: the X11 headers behind SDL_syswm.h define macros (None, Cursor) that clash with
// the toolkit's names.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <ui/runtime/platform.hpp>
#include <unicode_text/utf8.hpp>

#include "platform/sdl/desktop_scale.hpp"
#include "platform/sdl/layout.hpp"

namespace ui::runtime {

namespace detail {
SDL_Window* sdl_window(window::Id window);

namespace {

struct X11Window {
    Display* display;
    ::Window window;
};

// The window's X server connection and id; none where the window system is not X11.
std::optional<X11Window> x11_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Window{info.info.x11.display, info.info.x11.window};
}

}  // namespace

// Puts a window below the others: the state property for a window system without a window
// manager (SDL has written its own states by now), and the request a window manager acts on.
// False when the window system is not X11.
bool keep_below_others(SDL_Window* window) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return false;
    }
    Display* display = x11->display;
    const ::Window native = x11->window;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom below = XInternAtom(display, "_NET_WM_STATE_BELOW", False);
    XChangeProperty(display, native, state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&below), 1);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = native;
    request.xclient.message_type = state;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    request.xclient.data.l[1] = static_cast<long>(below);
    request.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    return true;
}

// The colour the X server fills the window with where nothing is drawn yet: from its map to its
// first presented frame (and in the part a resize adds, until the next frame) the window shows
// it, not black. False when the window system is not X11 or its visual has no direct colours.
bool fill_background(SDL_Window* window, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return false;
    }
    Display* display = x11->display;
    const ::Window native = x11->window;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, native, &attributes) == 0 || attributes.visual == nullptr ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
        return false;
    }
    // SDL gives a DirectColor window (Xvfb's default visual) a colour map of its own that maps
    // each channel to itself, as TrueColor does: the pixel is the channels in their masks.
    const auto channel = [](std::uint8_t value, unsigned long mask) {
        if (mask == 0) {
            return 0UL;
        }
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
    };
    const Visual& visual = *attributes.visual;
    const unsigned long pixel = channel(red, visual.red_mask) | channel(green, visual.green_mask) |
                                channel(blue, visual.blue_mask);
    XSetWindowBackground(display, native, pixel);
    XClearWindow(display, native);
    XFlush(display);
    return true;
}

// The X server connection's socket, for a loop that waits on it; -1 when the window system is
// not X11.
int x11_connection(SDL_Window* window) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return -1;
    }
    return ConnectionNumber(x11->display);
}

// Asks the window manager for the window's new size straight through the X server, without
// SDL's own wait for the window to change (100 ms whenever the manager keeps the size). SDL takes
// the size the window gets from the configure event that answers. The answer is the first
// configure event whose serial is at least the one returned; none where the window system is not
// X11 (SDL_SetWindowSize serves there).
std::optional<unsigned long> ask_native_size(SDL_Window* window, int width, int height) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return std::nullopt;
    }
    Display* display = x11->display;
    const unsigned long serial = NextRequest(display);
    XResizeWindow(display, x11->window, static_cast<unsigned>(std::max(1, width)),
                  static_cast<unsigned>(std::max(1, height)));
    XFlush(display);
    return serial;
}

// The X window a configure event is about, with its serial; none for any other event.
std::optional<std::pair<std::uint64_t, unsigned long>> configured_window(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11 || msg.msg.x11.event.type != ConfigureNotify) {
        return std::nullopt;
    }
    const XConfigureEvent& e = msg.msg.x11.event.xconfigure;
    return std::pair{static_cast<std::uint64_t>(e.window), e.serial};
}

// The window's X window id; 0 where the window system is not X11.
std::uint64_t x11_window(SDL_Window* window) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return 0;
    }
    return static_cast<std::uint64_t>(x11->window);
}

namespace {

// Which Alt keys (KMOD_LALT, KMOD_RALT) the keyboard layout makes a level-3 shift (AltGr) or a
// mode switch: SDL names keys by their place, so a German layout's AltGr comes as right Alt. The
// key at each place is found by its XKB name, and what it types on its first level in the
// current group decides.
Uint16 level3_alt_keys(Display* display, XkbDescPtr keyboard, int group) {
    Uint16 level3 = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const char* name = keyboard->names->keys[code].name;
            const bool right = std::strncmp(name, "RALT", XkbKeyNameLength) == 0;
            if (!right && std::strncmp(name, "LALT", XkbKeyNameLength) != 0) {
                continue;
            }
            const int groups = XkbKeyNumGroups(keyboard, code);
            if (groups == 0) {
                continue;
            }
            const KeySym symbol = XkbKeySymEntry(keyboard, code, 0, group < groups ? group : 0);
            if (symbol == XK_ISO_Level3_Shift || symbol == XK_Mode_switch) {
                level3 = static_cast<Uint16>(level3 | (right ? KMOD_RALT : KMOD_LALT));
            }
        }
    }
    return level3;
}

// The character of a key symbol: Latin-1's are their code points, Unicode's carry theirs, the
// keypad's are ASCII; none for the rest (functions, and legacy sets no shortcut needs).
std::optional<std::uint32_t> symbol_character(KeySym symbol) {
    if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF)) {
        return static_cast<std::uint32_t>(symbol);
    }
    if ((symbol & 0xFF000000UL) == 0x01000000UL) {
        return static_cast<std::uint32_t>(symbol & 0x00FFFFFFUL);
    }
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9) {
        return static_cast<std::uint32_t>('0' + (symbol - XK_KP_0));
    }
    switch (symbol) {
        case XK_KP_Equal:
            return '=';
        case XK_KP_Multiply:
            return '*';
        case XK_KP_Add:
            return '+';
        case XK_KP_Separator:
            return ',';
        case XK_KP_Subtract:
            return '-';
        case XK_KP_Decimal:
            return '.';
        case XK_KP_Divide:
            return '/';
        default:
            return std::nullopt;
    }
}

// SDL names a character key by the character of its first level in the current group.
std::optional<KeyCode> key_named(XkbDescPtr keyboard, int group, SDL_Keycode key) {
    const auto character = static_cast<std::uint32_t>(key);
    const KeySym wanted = character < 0x100 ? character : (0x01000000UL | character);
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        const int groups = XkbKeyNumGroups(keyboard, code);
        if (groups != 0 &&
            XkbKeySymEntry(keyboard, code, 0, group < groups ? group : 0) == wanted) {
            return static_cast<KeyCode>(code);
        }
    }
    return std::nullopt;
}

struct FreeKeyboard {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};

// What the keyboard gives a key with SDL's modifiers other than Ctrl, from the layout as it was
// when read: the shift levels, AltGr, Caps Lock and Num Lock in the current group.
class LayoutCharacters {
  public:
    LayoutCharacters(Display* display, XkbDescPtr keyboard, int group, Uint16 level3_alts)
        : keyboard_(keyboard, FreeKeyboard{}),
          group_(group),
          level3_alts_(level3_alts),
          level3_mask_(XkbKeysymToModifiers(display, XK_ISO_Level3_Shift) |
                       XkbKeysymToModifiers(display, XK_Mode_switch)),
          num_lock_mask_(XkbKeysymToModifiers(display, XK_Num_Lock)) {}

    std::optional<std::string> operator()(SDL_Keycode key, Uint16 mod) const {
        if ((key & SDLK_SCANCODE_MASK) != 0 || key <= 0x20 || key == SDLK_DELETE) {
            return std::nullopt;
        }
        const auto code = key_named(keyboard_.get(), group_, key);
        if (!code) {
            return std::nullopt;
        }
        unsigned state = 0;
        state |= (mod & KMOD_SHIFT) != 0 ? ShiftMask : 0U;
        state |= (mod & KMOD_CAPS) != 0 ? LockMask : 0U;
        state |= (mod & KMOD_NUM) != 0 ? num_lock_mask_ : 0U;
        state |= (mod & (level3_alts_ | KMOD_MODE)) != 0 ? level3_mask_ : 0U;
        unsigned consumed = 0;
        KeySym symbol = NoSymbol;
        if (XkbTranslateKeyCode(keyboard_.get(), *code,
                                XkbBuildCoreState(state, static_cast<unsigned>(group_)), &consumed,
                                &symbol) == False) {
            return std::nullopt;
        }
        const auto character = symbol_character(symbol);
        if (!character) {
            return std::nullopt;
        }
        std::string text;
        unicode_text::append_utf8(text, *character);
        return text;
    }

  private:
    std::shared_ptr<XkbDescRec> keyboard_;
    int group_ = 0;
    Uint16 level3_alts_ = 0;
    unsigned level3_mask_ = 0;
    unsigned num_lock_mask_ = 0;
};

}  // namespace

// The keyboard layout as the X server has it now; the level-3 Alt keys and each key's
// characters. Nothing off X11.
platform::sdl::Layout keyboard_layout(SDL_Window* window) {
    const auto x11 = x11_of(window);
    if (!x11) {
        return {};
    }
    Display* display = x11->display;
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (keyboard == nullptr) {
        return {};
    }
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    platform::sdl::Layout layout;
    layout.level3_alts = level3_alt_keys(display, keyboard, group);
    layout.character = LayoutCharacters(display, keyboard, group, layout.level3_alts);
    return layout;
}

namespace {

// Xft.dpi as the X server's resources hold it (what `xrdb` loaded), read through a connection
// of its own: SDL's is only reachable through a window, and the scale is needed to make one.
std::optional<std::string> xft_dpi() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> value;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue found{};
            if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &found) == True &&
                found.addr != nullptr && type != nullptr && std::strcmp(type, "String") == 0) {
                value = std::string(found.addr);
            }
            XrmDestroyDatabase(database);
        }
    }
    XCloseDisplay(display);
    return value;
}

}  // namespace

// The desktop's scale for windows where SDL reports none: on X11 every window's scale is 1
// whatever the desktop asks. Elsewhere SDL's own scale holds, and this is 1.
float desktop_scale() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return 1.0f;
    }
    const auto dpi = xft_dpi();
    const char* gdk = std::getenv("GDK_SCALE");
    return platform::sdl::desktop_scale_from(
        dpi ? std::optional<std::string_view>(*dpi) : std::nullopt,
        gdk != nullptr ? std::optional<std::string_view>(gdk) : std::nullopt);
}

}  // namespace detail

std::optional<std::uint64_t> native_window_handle(window::Id window) {
    SDL_Window* w = detail::sdl_window(window);
    if (w == nullptr) {
        return std::nullopt;
    }
    return detail::x11_window(w);
}

}  // namespace ui::runtime
