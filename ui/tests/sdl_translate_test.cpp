#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/platform/sdl/translate.hpp"

namespace ui::platform::sdl {
namespace {

TEST(SdlTranslate, KeysReadAsLogicalPhysicalAndModified) {
    EXPECT_EQ(logical_key(SDLK_c), keyboard::Key::character("c"));
    EXPECT_EQ(modified_key(SDLK_c, KMOD_LSHIFT), keyboard::Key::character("C"));
    EXPECT_EQ(modified_key(SDLK_c, KMOD_CAPS | KMOD_LSHIFT), keyboard::Key::character("c"));
    EXPECT_EQ(logical_key(SDLK_RETURN), keyboard::Key::named(keyboard::Named::Enter));
    EXPECT_EQ(logical_key(SDLK_F5), keyboard::Key::named(keyboard::Named::F5));
    EXPECT_EQ(physical_key(SDL_SCANCODE_Z), keyboard::Code::KeyZ);
    EXPECT_EQ(physical_key(SDL_SCANCODE_0), keyboard::Code::Digit0);
    EXPECT_EQ(physical_key(SDL_SCANCODE_9), keyboard::Code::Digit9);
    EXPECT_EQ(physical_key(SDL_SCANCODE_EQUALS), keyboard::Code::Equal);
    EXPECT_EQ(location(SDL_SCANCODE_RCTRL), keyboard::Location::Right);
    EXPECT_EQ(location(SDL_SCANCODE_KP_5), keyboard::Location::Numpad);
    const auto m = modifiers(KMOD_LCTRL | KMOD_RSHIFT);
    EXPECT_TRUE(m.control);
    EXPECT_TRUE(m.shift);
    EXPECT_FALSE(m.alt);
    EXPECT_TRUE(m.command());
    // Ctrl + = reads as '=' for the zoom shortcut whatever the layout.
    EXPECT_EQ(keyboard::to_latin(logical_key(SDLK_EQUALS), physical_key(SDL_SCANCODE_EQUALS)), '=');
}

SDL_KeyboardEvent key_event(Uint32 type, SDL_Keycode sym, SDL_Scancode code, Uint16 mod) {
    SDL_KeyboardEvent e{};
    e.type = type;
    e.keysym.sym = sym;
    e.keysym.scancode = code;
    e.keysym.mod = mod;
    return e;
}

// Ctrl+A as a quick hand queues it: the modifiers come from each event, never from SDL's global
// state (which, read while these are handled, is already past the Ctrl release; here SDL is not
// even started, so it reads no modifier at all).
TEST(SdlTranslate, KeyEventsCarryTheModifiersTheyHappenedWith) {
    const keyboard::Modifiers ctrl{false, true, false, false};
    const auto ctrl_down = keyboard_events(
        key_event(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), std::nullopt);
    ASSERT_EQ(ctrl_down.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<keyboard::KeyPressed>(ctrl_down[0]));
    EXPECT_EQ(ctrl_down[1], keyboard::Event{keyboard::ModifiersChanged{ctrl}});

    const auto a =
        keyboard_events(key_event(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL), std::nullopt);
    ASSERT_EQ(a.size(), 1u);
    const auto& press = std::get<keyboard::KeyPressed>(a[0]);
    EXPECT_EQ(press.key, keyboard::Key::character("a"));
    EXPECT_EQ(press.modifiers, ctrl);
    EXPECT_EQ(press.text, std::nullopt);

    const auto ctrl_up = keyboard_events(
        key_event(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE), std::nullopt);
    ASSERT_EQ(ctrl_up.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<keyboard::KeyReleased>(ctrl_up[0]));
    EXPECT_EQ(ctrl_up[1], keyboard::Event{keyboard::ModifiersChanged{keyboard::Modifiers{}}});

    // The text a key types joins its press; a release carries none and no modifiers event.
    const auto minus = keyboard_events(
        key_event(SDL_KEYDOWN, SDLK_MINUS, SDL_SCANCODE_MINUS, KMOD_NONE), std::string("-"));
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_EQ(std::get<keyboard::KeyPressed>(minus[0]).text, std::optional<std::string>("-"));
    EXPECT_EQ(keyboard_events(key_event(SDL_KEYUP, SDLK_MINUS, SDL_SCANCODE_MINUS, KMOD_NONE),
                              std::nullopt)
                  .size(),
              1u);
}

void push_key(Uint32 type, SDL_Keycode sym, Uint16 mod, Uint32 window = 7) {
    SDL_Event e{};
    e.key = key_event(type, sym, SDL_GetScancodeFromKey(sym), mod);
    e.key.windowID = window;
    SDL_PushEvent(&e);
}
void push_text(const char* text, Uint32 window = 7) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
}

// Ctrl+A, "-1" and Enter queued at once, as a quick hand (or a busy frame) leaves them: each key
// takes only the text right behind it, so neither Ctrl nor A nor Enter takes a later character.
TEST(SdlTranslate, AKeyTakesOnlyTheTextRightBehindIt) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    push_key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    push_key(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
    push_key(SDL_KEYUP, SDLK_a, KMOD_LCTRL);
    push_key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE);
    push_key(SDL_KEYDOWN, SDLK_MINUS, KMOD_NONE);
    push_text("-");
    push_key(SDL_KEYUP, SDLK_MINUS, KMOD_NONE);
    push_key(SDL_KEYDOWN, SDLK_1, KMOD_NONE);
    push_text("1", 8);  // another window's text
    push_key(SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE);
    push_key(SDL_KEYUP, SDLK_RETURN, KMOD_NONE);
    push_text("2");

    std::vector<std::pair<SDL_Keycode, std::optional<std::string>>> presses;
    std::vector<std::string> left_over;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (e.type == SDL_KEYDOWN) {
            presses.emplace_back(e.key.keysym.sym, take_typed_text(e.key));
        } else if (e.type == SDL_KEYUP) {
            EXPECT_EQ(take_typed_text(e.key), std::nullopt);
        } else if (e.type == SDL_TEXTINPUT) {
            left_over.emplace_back(e.text.text);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    using Press = std::pair<SDL_Keycode, std::optional<std::string>>;
    EXPECT_EQ(presses, (std::vector<Press>{{SDLK_LCTRL, std::nullopt},
                                           {SDLK_a, std::nullopt},
                                           {SDLK_MINUS, "-"},
                                           {SDLK_1, std::nullopt},
                                           {SDLK_RETURN, std::nullopt}}));
    // Texts no press took stay events of their own (input-method commits).
    EXPECT_EQ(left_over, (std::vector<std::string>{"1", "2"}));
}

// A right Alt that the layout makes AltGr is no Alt: the text it types reaches every text widget,
// and shortcuts that read Alt see only a real one.
TEST(SdlTranslate, AnAltKeyTheLayoutMakesALevelThreeShiftIsNoAlt) {
    struct Case {
        Uint16 mod;
        Uint16 level3_alts;
        bool alt;
    };
    const Case cases[] = {
        {KMOD_RALT, 0, true},                        // a US layout's right Alt
        {KMOD_RALT, KMOD_RALT, false},               // a German layout's AltGr
        {KMOD_LALT, KMOD_RALT, true},                // its left Alt
        {KMOD_LALT | KMOD_RALT, KMOD_RALT, true},    // both held
        {KMOD_MODE, 0, false},                       // a mode switch
        {KMOD_LCTRL | KMOD_RALT, KMOD_RALT, false},  // Ctrl with AltGr
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mod << " " << c.level3_alts);
        EXPECT_EQ(modifiers(c.mod, c.level3_alts).alt, c.alt);
        const auto q = keyboard_events(key_event(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, c.mod),
                                       std::string("@"), Layout{c.level3_alts, {}});
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(std::get<keyboard::KeyPressed>(q[0]).modifiers.alt, c.alt);
    }
    const auto altgr_up =
        keyboard_events(key_event(SDL_KEYUP, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT), std::nullopt,
                        Layout{KMOD_RALT, {}});
    ASSERT_EQ(altgr_up.size(), 2u);
    EXPECT_EQ(altgr_up[1], keyboard::Event{keyboard::ModifiersChanged{keyboard::Modifiers{}}});
}

// The keypad types its characters with Num Lock on and moves with it off; its operators and
// Enter are the same either way, and Ctrl changes none of them (Ctrl with its + zooms).
TEST(SdlTranslate, TheKeypadsKeysAreTheirCharactersOrTheirMoves) {
    using keyboard::Key;
    using keyboard::Named;
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        Key key;
    };
    const Case cases[] = {
        {SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM, Key::character("1")},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, KMOD_NUM, Key::character("9")},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, Key::character("0")},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, Key::character(".")},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NONE, Key::named(Named::End)},
        {SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, Key::named(Named::ArrowDown)},
        {SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, Key::named(Named::ArrowLeft)},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, Key{}},
        {SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, Key::named(Named::ArrowRight)},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE, Key::named(Named::Home)},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, Key::named(Named::ArrowUp)},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, KMOD_NONE, Key::named(Named::PageUp)},
        {SDLK_KP_3, SDL_SCANCODE_KP_3, KMOD_NONE, Key::named(Named::PageDown)},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NONE, Key::named(Named::Insert)},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, Key::named(Named::Delete)},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, Key::character("+")},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_LCTRL | KMOD_NUM, Key::character("+")},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_RCTRL, Key::character("-")},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, KMOD_NUM, Key::character("*")},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, Key::character("/")},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, Key::named(Named::Enter)},
    };
    // The layout is not asked about the keypad: its level-2 symbols are the Num Lock ones.
    int asked = 0;
    const Layout layout{0, [&](SDL_Keycode, Uint16) -> std::optional<std::string> {
                            ++asked;
                            return "?";
                        }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sym << " mod " << std::hex << c.mod);
        const auto events =
            keyboard_events(key_event(SDL_KEYDOWN, c.sym, c.code, c.mod), std::nullopt, layout);
        ASSERT_EQ(events.size(), 1u);
        const auto& press = std::get<keyboard::KeyPressed>(events[0]);
        EXPECT_EQ(press.key, c.key);
        EXPECT_EQ(press.modified_key, c.key);
        EXPECT_EQ(press.location, keyboard::Location::Numpad);
        EXPECT_EQ(press.modifiers.control, (c.mod & KMOD_CTRL) != 0);
    }
    EXPECT_EQ(asked, 0);
}

// A key's modified character is the layout's for the modifiers held other than Ctrl (Ctrl+Shift+0
// is "=" on a German layout); where the layout cannot say, Shift and Caps Lock make ASCII letters
// capitals. The key itself stays the first level's.
TEST(SdlTranslate, TheModifiedKeyIsTheLayoutsCharacterForTheModifiers) {
    std::vector<std::pair<SDL_Keycode, Uint16>> asked;
    const Layout german{KMOD_RALT, [&](SDL_Keycode key, Uint16 mod) -> std::optional<std::string> {
                            asked.emplace_back(key, mod);
                            if (key == SDLK_0 && (mod & KMOD_SHIFT) != 0) {
                                return "=";
                            }
                            if (key == SDLK_q && (mod & KMOD_RALT) != 0) {
                                return "@";
                            }
                            return std::nullopt;
                        }};
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        std::string key;
        std::string modified;
    };
    const Case cases[] = {
        {SDLK_0, SDL_SCANCODE_0, KMOD_LCTRL | KMOD_LSHIFT, "0", "="},
        {SDLK_0, SDL_SCANCODE_0, KMOD_LCTRL, "0", "0"},
        {SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT, "q", "@"},
        {SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT, "c", "C"},  // the layout is silent
        {SDLK_c, SDL_SCANCODE_C, KMOD_CAPS, "c", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modified);
        asked.clear();
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            const auto events =
                keyboard_events(key_event(type, c.sym, c.code, c.mod), std::nullopt, german);
            ASSERT_FALSE(events.empty());
            const auto [key, modified] = std::visit(
                [](const auto& e) -> std::pair<keyboard::Key, keyboard::Key> {
                    if constexpr (std::is_same_v<std::decay_t<decltype(e)>,
                                                 keyboard::ModifiersChanged>) {
                        return {};
                    } else {
                        return {e.key, e.modified_key};
                    }
                },
                events[0]);
            EXPECT_EQ(key, keyboard::Key::character(c.key));
            EXPECT_EQ(modified, keyboard::Key::character(c.modified));
        }
        // Asked with the event's own modifiers, once for the press and once for the release.
        EXPECT_EQ(asked, (std::vector<std::pair<SDL_Keycode, Uint16>>(2, {c.sym, c.mod})));
    }
    // Named keys are named whatever the layout says.
    EXPECT_EQ(modified_key(SDLK_RETURN, KMOD_LSHIFT, german),
              keyboard::Key::named(keyboard::Named::Enter));
}

// What the system hands over may hold any bytes: a key's text reaches the widgets well-formed.
TEST(SdlTranslate, TypedTextIsMadeWellFormed) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    push_key(SDL_KEYDOWN, SDLK_a, KMOD_NONE);
    push_text("a\xFF\xE2\x82(");
    std::optional<std::string> typed;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (e.type == SDL_KEYDOWN) {
            typed = take_typed_text(e.key);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    EXPECT_EQ(typed, std::optional<std::string>("a\uFFFD\uFFFD("));
    EXPECT_EQ(system_text("\xC0\xAF\xF0\x9F\x8E\xB5"), "\uFFFD\uFFFD\U0001F3B5");
    EXPECT_EQ(system_text(nullptr), "");
}

TEST(SdlTranslate, InteractionsMapToSystemCursors) {
    using mouse::Interaction;
    struct Case {
        Interaction interaction;
        SDL_SystemCursor cursor;
    };
    const Case cases[] = {
        {Interaction::None, SDL_SYSTEM_CURSOR_ARROW},
        {Interaction::Idle, SDL_SYSTEM_CURSOR_ARROW},
        {Interaction::Pointer, SDL_SYSTEM_CURSOR_HAND},
        {Interaction::Text, SDL_SYSTEM_CURSOR_IBEAM},
        {Interaction::Crosshair, SDL_SYSTEM_CURSOR_CROSSHAIR},
        {Interaction::NotAllowed, SDL_SYSTEM_CURSOR_NO},
        {Interaction::ResizingHorizontally, SDL_SYSTEM_CURSOR_SIZEWE},
        {Interaction::ResizingVertically, SDL_SYSTEM_CURSOR_SIZENS},
        {Interaction::Working, SDL_SYSTEM_CURSOR_WAIT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_cursor(c.interaction), c.cursor) << static_cast<int>(c.interaction);
    }
    EXPECT_EQ(button(SDL_BUTTON_LEFT), mouse::Button::left());
    EXPECT_EQ(button(SDL_BUTTON_RIGHT), mouse::Button::right());
}

// Whole notches are lines (the runtime draws their frame at once); a touchpad's fractional steps
// are pixels. Positive towards the start on both axes, with the system's direction undone.
TEST(SdlTranslate, WheelNotchesAreLinesAndTouchpadStepsPixels) {
    struct Case {
        const char* what;
        float x;
        float y;
        bool flipped;
        mouse::ScrollDelta delta;
    };
    const Case cases[] = {
        {"a notch down", 0.0f, -1.0f, false, mouse::ScrollDelta::lines(0.0f, -1.0f)},
        {"three notches up", 0.0f, 3.0f, false, mouse::ScrollDelta::lines(0.0f, 3.0f)},
        {"a notch up, flipped", 0.0f, 1.0f, true, mouse::ScrollDelta::lines(0.0f, -1.0f)},
        {"a tilt to the right", 1.0f, 0.0f, false, mouse::ScrollDelta::lines(-1.0f, 0.0f)},
        {"a touchpad's step down", 0.0f, -0.25f, false, mouse::ScrollDelta::pixels(0.0f, -5.0f)},
        {"a touchpad's step left, flipped", 0.5f, 0.0f, true,
         mouse::ScrollDelta::pixels(10.0f, 0.0f)},
        {"a notch and a part", 0.0f, -1.5f, false, mouse::ScrollDelta::pixels(0.0f, -30.0f)},
    };
    for (const Case& c : cases) {
        SDL_MouseWheelEvent e{};
        e.type = SDL_MOUSEWHEEL;
        e.preciseX = c.x;
        e.preciseY = c.y;
        e.x = static_cast<Sint32>(c.x);
        e.y = static_cast<Sint32>(c.y);
        e.direction = c.flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        EXPECT_EQ(wheel_delta(e), c.delta) << c.what;
    }
}

}  // namespace
}  // namespace ui::platform::sdl
