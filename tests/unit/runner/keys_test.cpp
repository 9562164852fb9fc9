/*
 * Checks how SDL key input is translated into the key events of the UI. Scancodes become
 * layout-independent code names and back again, keycodes become logical keys with the help of the
 * modifiers and the typed text, and SDL modifier masks become a set of flags. The first two tests
 * run tables through a single loop, so a new key needs one more row. A failing row is identified
 * by its code or by SDL's name for the key.
 */
#include <gtest/gtest.h>

#include "runner/sdl_keys.hpp"

namespace {

using namespace vorn::ui;
using runner::logical_key;
using runner::physical_code;

TEST(Keys, PhysicalCodes) {
    struct Case {
        SDL_Scancode scancode;
        const char* code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, "KeyA"},           {SDL_SCANCODE_Z, "KeyZ"},         {SDL_SCANCODE_1, "Digit1"},
        {SDL_SCANCODE_0, "Digit0"},         {SDL_SCANCODE_F1, "F1"},          {SDL_SCANCODE_F24, "F24"},
        {SDL_SCANCODE_RETURN, "Enter"},     {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_SPACE, "Space"},      {SDL_SCANCODE_GRAVE, "Backquote"}, {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
        {SDL_SCANCODE_RGUI, "MetaRight"},   {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        {SDL_SCANCODE_UP, "ArrowUp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(physical_code(c.scancode), c.code) << c.code;
        // The same row is checked backwards, so two scancodes cannot share a code name without one
        // of them failing here.
        EXPECT_EQ(runner::scancode_for_code(c.code), c.scancode) << c.code;
    }
    EXPECT_EQ(physical_code(SDL_SCANCODE_UNKNOWN), std::nullopt);
    // "KeyAA" starts with the valid code "KeyA", so this fails if a lookup accepts a matching
    // prefix.
    EXPECT_EQ(runner::scancode_for_code("KeyAA"), std::nullopt);
}

TEST(Keys, LogicalKeys) {
    struct Case {
        SDL_Keycode keycode;
        Uint16 modifiers;
        // No value means that the press typed no text, which differs from typing some character.
        std::optional<std::string> typed;
        event::LogicalKey expected;
    };
    // Space shows the order of the rules: it typed " ", yet the result is the named key and not a
    // character.
    const Case cases[] = {
        {SDLK_RETURN, KMOD_NONE, std::nullopt, event::NamedKey{"Enter"}},
        {SDLK_KP_ENTER, KMOD_NONE, std::nullopt, event::NamedKey{"Enter"}},
        {SDLK_SPACE, KMOD_NONE, std::string(" "), event::NamedKey{"Space"}},
        {SDLK_LEFT, KMOD_SHIFT, std::nullopt, event::NamedKey{"ArrowLeft"}},
        {SDLK_F5, KMOD_NONE, std::nullopt, event::NamedKey{"F5"}},
        {SDLK_LCTRL, KMOD_CTRL, std::nullopt, event::NamedKey{"Control"}},
        {SDLK_RGUI, KMOD_NONE, std::nullopt, event::NamedKey{"Meta"}},
        // The text the press typed decides (layouts, Shift, dead keys).
        {SDLK_a, KMOD_SHIFT, std::string("A"), event::CharacterKey{"A"}},
        {SDLK_2, KMOD_SHIFT, std::string("@"), event::CharacterKey{"@"}},
        {SDLK_e, KMOD_NONE, std::string("é"), event::CharacterKey{"é"}},
        // No text (Control held): the key's own character, Shift or Caps Lock upper-casing letters.
        {SDLK_c, KMOD_CTRL, std::nullopt, event::CharacterKey{"c"}},
        {SDLK_n, KMOD_CTRL | KMOD_SHIFT, std::nullopt, event::CharacterKey{"N"}},
        {SDLK_n, KMOD_CTRL | KMOD_CAPS, std::nullopt, event::CharacterKey{"N"}},
        {SDLK_n, KMOD_CTRL | KMOD_CAPS | KMOD_SHIFT, std::nullopt, event::CharacterKey{"n"}},
        {SDLK_1, KMOD_CTRL, std::nullopt, event::CharacterKey{"1"}},
        {static_cast<SDL_Keycode>(0xE9), KMOD_CTRL, std::nullopt, event::CharacterKey{"é"}},
        {SDLK_UNKNOWN, KMOD_NONE, std::nullopt, event::UnidentifiedKey{}},
        {SDLK_BRIGHTNESSUP, KMOD_NONE, std::nullopt, event::UnidentifiedKey{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logical_key(c.keycode, c.modifiers, c.typed), c.expected) << SDL_GetKeyName(c.keycode);
    }
}

TEST(Keys, Modifiers) {
    // Right Ctrl with left GUI sets the second and fourth flags, and the next check sets the first
    // and third, so the two masks together cover the four flags.
    EXPECT_EQ(runner::modifiers_from(KMOD_RCTRL | KMOD_LGUI), (event::Modifiers{false, true, false, true}));
    EXPECT_EQ(runner::modifiers_from(KMOD_LSHIFT | KMOD_RALT), (event::Modifiers{true, false, true, false}));
    // Num Lock and Caps Lock are lock states, not held modifiers, so they leave the default value.
    EXPECT_EQ(runner::modifiers_from(KMOD_NUM | KMOD_CAPS), event::Modifiers{});
}

}  // namespace
