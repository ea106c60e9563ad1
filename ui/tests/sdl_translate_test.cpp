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

}  // namespace
}  // namespace ui::platform::sdl
