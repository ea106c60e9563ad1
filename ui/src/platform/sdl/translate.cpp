/*
 * Turns SDL's keys, buttons, wheel steps and cursors into the toolkit's values, and brings typed
 * and pasted text in as well-formed UTF-8. A key event passes through keyboard_events, which
 * builds the logical key, the modified key, the position and the modifiers from that one event.
 * Its text is handed in, because take_typed_text has to remove it from SDL's queue. No state is
 * kept here between calls: the event queue, the clipboard and the error string that clipboard_text
 * clears all belong to SDL.
 */
#include "platform/sdl/translate.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include <unicode_text/utf8.hpp>

namespace ui::platform::sdl {

using keyboard::Code;
using keyboard::Named;

// Maps the key's place on the keyboard, whatever the layout makes of it. The four runs are mapped
// by offset, so the letters, Digit1 to Digit9, F1 to F12 and Numpad1 to Numpad9 must stay
// consecutive and in SDL's order within Code; a value inserted into one of these runs would shift
// the keys behind it.
keyboard::Code physical_key(SDL_Scancode code) {
    // SDL_SCANCODE_C, for example, lies 2 past SDL_SCANCODE_A and so becomes KeyA + 2.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return static_cast<Code>(static_cast<int>(Code::KeyA) + (code - SDL_SCANCODE_A));
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<Code>(static_cast<int>(Code::Digit1) + (code - SDL_SCANCODE_1));
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return static_cast<Code>(static_cast<int>(Code::F1) + (code - SDL_SCANCODE_F1));
    }
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return static_cast<Code>(static_cast<int>(Code::Numpad1) + (code - SDL_SCANCODE_KP_1));
    }
    switch (code) {
        // SDL numbers 0 after 9, in the main row and on the keypad alike, so neither zero falls
        // into the runs above and each needs its own case.
        case SDL_SCANCODE_0:
            return Code::Digit0;
        case SDL_SCANCODE_KP_0:
            return Code::Numpad0;
        case SDL_SCANCODE_MINUS:
            return Code::Minus;
        case SDL_SCANCODE_EQUALS:
            return Code::Equal;
        case SDL_SCANCODE_LEFTBRACKET:
            return Code::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET:
            return Code::BracketRight;
        case SDL_SCANCODE_BACKSLASH:
            return Code::Backslash;
        case SDL_SCANCODE_SEMICOLON:
            return Code::Semicolon;
        case SDL_SCANCODE_APOSTROPHE:
            return Code::Quote;
        case SDL_SCANCODE_GRAVE:
            return Code::Backquote;
        case SDL_SCANCODE_COMMA:
            return Code::Comma;
        case SDL_SCANCODE_PERIOD:
            return Code::Period;
        case SDL_SCANCODE_SLASH:
            return Code::Slash;
        case SDL_SCANCODE_RETURN:
            return Code::Enter;
        case SDL_SCANCODE_TAB:
            return Code::Tab;
        case SDL_SCANCODE_SPACE:
            return Code::Space;
        case SDL_SCANCODE_BACKSPACE:
            return Code::Backspace;
        case SDL_SCANCODE_DELETE:
            return Code::Delete;
        case SDL_SCANCODE_ESCAPE:
            return Code::Escape;
        case SDL_SCANCODE_INSERT:
            return Code::Insert;
        case SDL_SCANCODE_UP:
            return Code::ArrowUp;
        case SDL_SCANCODE_DOWN:
            return Code::ArrowDown;
        case SDL_SCANCODE_LEFT:
            return Code::ArrowLeft;
        case SDL_SCANCODE_RIGHT:
            return Code::ArrowRight;
        case SDL_SCANCODE_HOME:
            return Code::Home;
        case SDL_SCANCODE_END:
            return Code::End;
        case SDL_SCANCODE_PAGEUP:
            return Code::PageUp;
        case SDL_SCANCODE_PAGEDOWN:
            return Code::PageDown;
        case SDL_SCANCODE_LSHIFT:
            return Code::ShiftLeft;
        case SDL_SCANCODE_RSHIFT:
            return Code::ShiftRight;
        case SDL_SCANCODE_LCTRL:
            return Code::ControlLeft;
        case SDL_SCANCODE_RCTRL:
            return Code::ControlRight;
        case SDL_SCANCODE_LALT:
            return Code::AltLeft;
        case SDL_SCANCODE_RALT:
            return Code::AltRight;
        case SDL_SCANCODE_LGUI:
            return Code::SuperLeft;
        case SDL_SCANCODE_RGUI:
            return Code::SuperRight;
        case SDL_SCANCODE_CAPSLOCK:
            return Code::CapsLock;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return Code::NumLock;
        case SDL_SCANCODE_SCROLLLOCK:
            return Code::ScrollLock;
        case SDL_SCANCODE_PRINTSCREEN:
            return Code::PrintScreen;
        case SDL_SCANCODE_PAUSE:
            return Code::Pause;
        case SDL_SCANCODE_APPLICATION:
            return Code::ContextMenu;
        case SDL_SCANCODE_KP_PLUS:
            return Code::NumpadAdd;
        case SDL_SCANCODE_KP_MINUS:
            return Code::NumpadSubtract;
        case SDL_SCANCODE_KP_MULTIPLY:
            return Code::NumpadMultiply;
        case SDL_SCANCODE_KP_DIVIDE:
            return Code::NumpadDivide;
        case SDL_SCANCODE_KP_PERIOD:
            return Code::NumpadDecimal;
        case SDL_SCANCODE_KP_ENTER:
            return Code::NumpadEnter;
        // Keys without a counterpart still yield a value, so a press of one is reported rather
        // than dropped.
        default:
            return Code::Unidentified;
    }
}

namespace {
// The keys known by name rather than by a character. None means "not a named key", which lets
// logical_key go on to the keypad and the characters. Left and right modifiers share one name
// here; location and physical_key tell them apart.
std::optional<Named> named(SDL_Keycode key) {
    // SDL builds these keycodes from the scancodes, so F1 to F12 are consecutive; Named must keep
    // them so too.
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<Named>(static_cast<int>(Named::F1) + (key - SDLK_F1));
    }
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Named::Enter;
        case SDLK_TAB:
            return Named::Tab;
        // Space has a character as well, but it is caught here first and so never reaches the
        // character branch of logical_key.
        case SDLK_SPACE:
            return Named::Space;
        case SDLK_BACKSPACE:
            return Named::Backspace;
        case SDLK_DELETE:
            return Named::Delete;
        case SDLK_ESCAPE:
            return Named::Escape;
        case SDLK_INSERT:
            return Named::Insert;
        case SDLK_UP:
            return Named::ArrowUp;
        case SDLK_DOWN:
            return Named::ArrowDown;
        case SDLK_LEFT:
            return Named::ArrowLeft;
        case SDLK_RIGHT:
            return Named::ArrowRight;
        case SDLK_HOME:
            return Named::Home;
        case SDLK_END:
            return Named::End;
        case SDLK_PAGEUP:
            return Named::PageUp;
        case SDLK_PAGEDOWN:
            return Named::PageDown;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return Named::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return Named::Control;
        case SDLK_LALT:
        case SDLK_RALT:
            return Named::Alt;
        case SDLK_LGUI:
        case SDLK_RGUI:
            return Named::Super;
        case SDLK_CAPSLOCK:
            return Named::CapsLock;
        case SDLK_NUMLOCKCLEAR:
            return Named::NumLock;
        case SDLK_SCROLLLOCK:
            return Named::ScrollLock;
        case SDLK_PRINTSCREEN:
            return Named::PrintScreen;
        case SDLK_PAUSE:
            return Named::Pause;
        case SDLK_APPLICATION:
            return Named::ContextMenu;
        default:
            return std::nullopt;
    }
}

// One code point as a string of one to four bytes: U+0061 gives one byte, U+00E9 gives two.
std::string utf8(std::uint32_t cp) {
    std::string s;
    unicode_text::append_utf8(s, cp);
    return s;
}

// The keypad's keys that type or move; none for the rest (its Enter is named with the main one).
std::optional<keyboard::Key> keypad_key(SDL_Keycode key, bool num_lock) {
    using keyboard::Key;
    // With Num Lock off the digits are the moves printed beside them; 5 is nothing.
    constexpr std::optional<Named> moves[] = {
        Named::Insert, Named::End,        Named::ArrowDown, Named::PageDown, Named::ArrowLeft,
        std::nullopt,  Named::ArrowRight, Named::Home,      Named::ArrowUp,  Named::PageUp};
    // The table is indexed by the digit itself, 0 to 9. With Num Lock off, 5 gives an empty Key
    // and not nullopt: the keypad has answered, and logical_key must look no further.
    const auto digit = [&](int d) {
        if (num_lock) {
            return Key::character(std::string(1, static_cast<char>('0' + d)));
        }
        const auto move = moves[d];
        return move ? Key::named(*move) : Key{};
    };
    // SDLK_KP_7 is 6 past SDLK_KP_1, so digit(7) gives "7" with Num Lock on and Home with it off.
    // SDLK_KP_0 follows 9 in SDL's order and is handled in the switch.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        return digit(1 + static_cast<int>(key - SDLK_KP_1));
    }
    switch (key) {
        case SDLK_KP_0:
            return digit(0);
        case SDLK_KP_PERIOD:
        case SDLK_KP_DECIMAL:
            return num_lock ? Key::character(".") : Key::named(Named::Delete);
        case SDLK_KP_COMMA:
            return Key::character(",");
        case SDLK_KP_PLUS:
            return Key::character("+");
        case SDLK_KP_MINUS:
            return Key::character("-");
        case SDLK_KP_MULTIPLY:
            return Key::character("*");
        case SDLK_KP_DIVIDE:
            return Key::character("/");
        case SDLK_KP_EQUALS:
        case SDLK_KP_EQUALSAS400:
            return Key::character("=");
        // Not a keypad key handled here, unlike the empty Key that 5 can give.
        default:
            return std::nullopt;
    }
}
}  // namespace

// The order of the tests matters: names come first, so the keypad's Enter is Enter, then the
// keypad, whose meaning depends on Num Lock, and last the plain characters.
keyboard::Key logical_key(SDL_Keycode key, Uint16 mod) {
    if (auto n = named(key)) {
        return keyboard::Key::named(*n);
    }
    if (auto k = keypad_key(key, (mod & KMOD_NUM) != 0)) {
        return *k;
    }
    // A keycode without SDLK_SCANCODE_MASK is the Unicode code point of the key's character, so 97
    // becomes "a". With the mask set it is only a scancode in disguise and must not be encoded as
    // text; the test for a positive value keeps out SDLK_UNKNOWN, which is 0.
    if ((key & SDLK_SCANCODE_MASK) == 0 && key > 0) {
        return keyboard::Key::character(utf8(static_cast<std::uint32_t>(key)));
    }
    return keyboard::Key{};
}

// Starts from the logical key and replaces its character: the layout's answer wins, and the ASCII
// rule for Shift and Caps Lock serves only when the layout has none.
keyboard::Key modified_key(SDL_Keycode key, Uint16 mod, const Layout& layout) {
    keyboard::Key k = logical_key(key, mod);
    // Points into k, so what is written through c changes the key that is returned.
    auto* c = std::get_if<std::string>(&k.value);
    // The mask has to be tested besides the null pointer, because the keypad's digits and
    // operators hold strings too and would otherwise be sent to the layout.
    if (c == nullptr || (key & SDLK_SCANCODE_MASK) != 0) {
        return k;  // a named key, or the keypad's, which the layout's shifts leave alone
    }
    if (layout.character) {
        // An empty string counts as no answer, so the key keeps its character and falls through to
        // the ASCII rule.
        if (auto given = layout.character(key, mod); given && !given->empty()) {
            *c = std::move(*given);
            return k;
        }
    }
    // One byte of UTF-8 is always ASCII. A letter such as "é" takes two bytes and is left as it
    // is, and so is "1" with Shift, since only a to z are raised below.
    if (c->size() == 1) {
        // Shift and Caps Lock cancel each other: either one alone turns "a" into "A", both
        // together leave "a".
        const bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
        if (upper && (*c)[0] >= 'a' && (*c)[0] <= 'z') {
            (*c)[0] = static_cast<char>((*c)[0] - 'a' + 'A');
        }
    }
    return k;
}

// Tells apart the keys that share a logical key, such as the two Shifts or the two Enters.
keyboard::Location location(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_LGUI:
            return keyboard::Location::Left;
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_RGUI:
            return keyboard::Location::Right;
        default:
            // This works as a range because SDL numbers the keypad from the divide key through the
            // operators, Enter and the digits to the period without a gap. Num Lock comes just
            // before it and counts as Standard.
            return (code >= SDL_SCANCODE_KP_DIVIDE && code <= SDL_SCANCODE_KP_PERIOD)
                       ? keyboard::Location::Numpad
                       : keyboard::Location::Standard;
    }
}

// The bits in level3_alts are Alt keys that must not count as Alt. With KMOD_RALT there, the right
// Alt alone leaves the alt flag off, while the left one still sets it; with 0 both count.
keyboard::Modifiers modifiers(Uint16 mod, Uint16 level3_alts) {
    const auto alt = static_cast<Uint16>(KMOD_ALT & ~level3_alts);
    // The values are matched to the fields by position: Shift, Ctrl, Alt, then the GUI key.
    return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & alt) != 0,
            (mod & KMOD_GUI) != 0};
}

// Call it while the press is being handled, before further events are taken from the queue, since
// it judges by what lies at the head.
std::optional<std::string> take_typed_text(const SDL_KeyboardEvent& press) {
    SDL_Event next;
    // The peek spans all event types on purpose: asking for text events alone would skip over
    // other events and find the text of a later key. It removes nothing, so every early return
    // leaves the queue as it was. The window must match too, or text meant for another window
    // would be taken.
    if (press.type != SDL_KEYDOWN ||
        SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
        next.type != SDL_TEXTINPUT || next.text.windowID != press.windowID) {
        return std::nullopt;
    }
    // The first text event of the queue is the one just peeked at its head.
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    // The text lies inside the local event, so it is copied into a string before the function
    // returns.
    return system_text(next.text.text);
}

// Gives one event, or two for a modifier key, in the order they should be delivered. The text goes
// into a press only; with a release it is ignored.
std::vector<keyboard::Event> keyboard_events(const SDL_KeyboardEvent& event,
                                             std::optional<std::string> text,
                                             const Layout& layout) {
    const Uint16 level3_alts = layout.level3_alts;
    const SDL_Keysym& k = event.keysym;
    std::vector<keyboard::Event> out;
    // Anything that is not SDL_KEYDOWN is treated as a release.
    if (event.type == SDL_KEYDOWN) {
        keyboard::KeyPressed p;
        p.key = logical_key(k.sym, k.mod);
        p.modified_key = modified_key(k.sym, k.mod, layout);
        p.physical_key = physical_key(k.scancode);
        p.location = location(k.scancode);
        p.modifiers = modifiers(k.mod, level3_alts);
        p.text = std::move(text);
        p.repeat = event.repeat != 0;
        out.emplace_back(std::move(p));
    } else {
        keyboard::KeyReleased r;
        r.key = logical_key(k.sym, k.mod);
        r.modified_key = modified_key(k.sym, k.mod, layout);
        r.physical_key = physical_key(k.scancode);
        r.location = location(k.scancode);
        r.modifiers = modifiers(k.mod, level3_alts);
        out.emplace_back(std::move(r));
    }
    // Chosen by keycode, not scancode, so a key that the layout turns into a modifier counts as
    // one. Caps Lock and Num Lock add no second event.
    switch (k.sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
            out.emplace_back(keyboard::ModifiersChanged{modifiers(k.mod, level3_alts)});
            break;
        default:
            break;
    }
    return out;
}

// Each button gives a value: one without a name of its own keeps SDL's number, so button 6 becomes
// Other with 6.
std::optional<mouse::Button> button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return mouse::Button::left();
        case SDL_BUTTON_RIGHT:
            return mouse::Button::right();
        case SDL_BUTTON_MIDDLE:
            return mouse::Button::middle();
        case SDL_BUTTON_X1:
            return mouse::Button{mouse::Button::Kind::Back, 0};
        case SDL_BUTTON_X2:
            return mouse::Button{mouse::Button::Kind::Forward, 0};
        default:
            return mouse::Button{mouse::Button::Kind::Other, b};
    }
}

// Uses the precise fields, as the integer ones would lose a touchpad's fractions.
mouse::ScrollDelta wheel_delta(const SDL_MouseWheelEvent& e) {
    // With a flipped direction SDL reports the opposite sign, and multiplying by -1 undoes it: a
    // flipped preciseY of -1 gives y = 1, one line up.
    const float flip = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    // SDL counts a tilt to the right as positive; the toolkit, like its vertical axis, counts
    // towards the start (left, up) as positive.
    const float x = -e.preciseX * flip;
    const float y = e.preciseY * flip;
    // Whole notches are lines; fractional steps come from touchpads.
    const bool lines = std::floor(x) == x && std::floor(y) == y;
    // Both axes share one unit, so a fraction on either makes both pixels, at 20 to a step: x = 1
    // with y = 0.5 gives 20 and 10 pixels. Zero is whole, so a purely vertical notch stays a line.
    return lines ? mouse::ScrollDelta::lines(x, y)
                 : mouse::ScrollDelta::pixels(x * 20.0f, y * 20.0f);
}

// SDL's set of system cursors is smaller than the toolkit's, so several interactions share one:
// both grabs show the pointing hand.
SDL_SystemCursor system_cursor(mouse::Interaction interaction) {
    using mouse::Interaction;
    // There is no default case, so a compiler that checks switches over enums can point out an
    // Interaction added later; until it is handled, it gets the arrow below.
    switch (interaction) {
        case Interaction::None:
        case Interaction::Idle:
            return SDL_SYSTEM_CURSOR_ARROW;
        case Interaction::Pointer:
        case Interaction::Grab:
        case Interaction::Grabbing:
            return SDL_SYSTEM_CURSOR_HAND;
        case Interaction::Text:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case Interaction::Crosshair:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case Interaction::Working:
            return SDL_SYSTEM_CURSOR_WAIT;
        case Interaction::NotAllowed:
            return SDL_SYSTEM_CURSOR_NO;
        case Interaction::ResizingHorizontally:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case Interaction::ResizingVertically:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case Interaction::Move:
            return SDL_SYSTEM_CURSOR_SIZEALL;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

// A null pointer gives an empty string and is never passed to the conversion.
std::string system_text(const char* text) {
    return text != nullptr ? unicode_text::to_valid_utf8(text) : std::string();
}

// Reads once, and on Wayland tries again while the failure looks temporary. It blocks the calling
// thread meanwhile, for about 1.5 seconds or a little more, as a read begun before the deadline is
// allowed to finish.
std::optional<std::string> clipboard_text(clipboard::Kind kind) {
    const bool primary = kind == clipboard::Kind::Primary;
    // SDL's Wayland driver waits 14 ms for the program that holds the text to start sending
    // it; a busy one misses that, and the text comes back empty with the error set. Each try
    // asks the holder again, for as long as a paste may take.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The driver's name is null while SDL's video is not initialised; a string_view must not be
    // built from that.
    const bool wayland = driver != nullptr && std::string_view(driver) == "wayland";
    // Elsewhere the deadline is already reached when the loop tests it, so the first read is the
    // only one.
    const Uint64 until = SDL_GetTicks64() + (wayland ? 1500 : 0);
    // SDL keeps its last error until it is cleared. An old one left here would make a clipboard
    // that is simply empty look like a failed read and be retried until the deadline.
    SDL_ClearError();
    char* text = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
    // Another try needs all four: no text, an error from this read, a holder that still offers
    // text, and time left. Empty text without an error is a real answer and ends the loop at once.
    while ((text == nullptr || text[0] == '\0') && SDL_GetError()[0] != '\0' &&
           (primary ? SDL_HasPrimarySelectionText() : SDL_HasClipboardText()) &&
           SDL_GetTicks64() < until) {
        // SDL hands over a new string with each read, so the old one is freed before its pointer
        // is overwritten; SDL_free accepts null.
        SDL_free(text);
        SDL_ClearError();
        text = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
    }
    std::optional<std::string> content;
    if (text != nullptr && text[0] != '\0') {
        content = system_text(text);
    }
    // Freed only after system_text has made its own copy, and on the empty path as well, since an
    // empty string is allocated too.
    SDL_free(text);
    return content;
}

}  // namespace ui::platform::sdl
