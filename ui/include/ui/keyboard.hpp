#pragma once
// Keyboard events: logical key (what the layout produces), physical key (where it sits),
// the text it types, and the modifiers.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ui::keyboard {

enum class Named : std::uint8_t {
    Enter,
    Tab,
    Space,
    Backspace,
    Delete,
    Escape,
    Insert,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    Shift,
    Control,
    Alt,
    Super,
    CapsLock,
    NumLock,
    ScrollLock,
    PrintScreen,
    Pause,
    ContextMenu,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// Logical key: a named key, the character(s) it produces under the layout, or unidentified.
struct Key {
    struct Unidentified {
        friend bool operator==(Unidentified, Unidentified) = default;
    };
    std::variant<Unidentified, Named, std::string> value;

    static Key named(Named n) { return Key{n}; }
    static Key character(std::string c) { return Key{std::move(c)}; }
    [[nodiscard]] bool is(Named n) const {
        const auto* v = std::get_if<Named>(&value);
        return v != nullptr && *v == n;
    }
    [[nodiscard]] const std::string* as_character() const {
        return std::get_if<std::string>(&value);
    }
    friend bool operator==(const Key&, const Key&) = default;
};

// Physical key position (US layout names).
enum class Code : std::uint16_t {
    Unidentified,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Minus,
    Equal,
    BracketLeft,
    BracketRight,
    Backslash,
    Semicolon,
    Quote,
    Backquote,
    Comma,
    Period,
    Slash,
    Enter,
    Tab,
    Space,
    Backspace,
    Delete,
    Escape,
    Insert,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    CapsLock,
    NumLock,
    ScrollLock,
    PrintScreen,
    Pause,
    ContextMenu,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Numpad0,
    Numpad1,
    Numpad2,
    Numpad3,
    Numpad4,
    Numpad5,
    Numpad6,
    Numpad7,
    Numpad8,
    Numpad9,
    NumpadAdd,
    NumpadSubtract,
    NumpadMultiply,
    NumpadDivide,
    NumpadDecimal,
    NumpadEnter,
};

enum class Location : std::uint8_t { Standard, Left, Right, Numpad };

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool logo = false;
    // The platform's command key (control here).
    [[nodiscard]] constexpr bool command() const { return control; }
    [[nodiscard]] constexpr bool any() const { return shift || control || alt || logo; }
    friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

struct KeyPressed {
    Key key;
    Key modified_key;  // the key with modifiers applied (shift + a = "A")
    Code physical_key = Code::Unidentified;
    Location location = Location::Standard;
    Modifiers modifiers;
    std::optional<std::string> text;  // what the key types, if anything
    bool repeat = false;
    friend bool operator==(const KeyPressed&, const KeyPressed&) = default;
};

struct KeyReleased {
    Key key;
    Key modified_key;
    Code physical_key = Code::Unidentified;
    Location location = Location::Standard;
    Modifiers modifiers;
    friend bool operator==(const KeyReleased&, const KeyReleased&) = default;
};

struct ModifiersChanged {
    Modifiers modifiers;
    friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
};

using Event = std::variant<KeyPressed, KeyReleased, ModifiersChanged>;

// The Latin letter or digit a key stands for in shortcuts: the key's own character when it is
// ASCII, else the character of its physical position (so Ctrl+C works on a Cyrillic layout).
[[nodiscard]] std::optional<char> to_latin(const Key& key, Code physical_key);

}  // namespace ui::keyboard
