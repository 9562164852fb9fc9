#pragma once
// The colour set of a theme: twelve roles, used the same way everywhere.

#include "vorn/ui/color.hpp"

namespace vorn::ui::tokens::colors {

struct Colors {
    Color window;    // window background, text-field cards
    Color surface;   // cards, rail, header bars
    Color text;      // primary text and glyphs
    Color muted;     // secondary text, neutral tone
    Color success;   // online, connected, SSH
    Color warning;   // favourites, notices, busy tone
    Color danger;    // offline, problems, errors
    Color info;      // VNC
    Color accent;    // brand marks, empty-state icon
    Color device;    // Vorn devices
    Color focus;     // focus ring
    Color backdrop;  // scrim behind dialogs

    // The one theme: dark, with text at 7:1 or more on window and surface and
    // muted text at 4.5:1 or more.
    static Colors dark();

    // A hover or raise tint over `surface`: level 0.0 is the surface itself,
    // 1.0 the strongest lift; outside 0–1 is clamped. Opaque.
    Color lift(float level) const;

    friend bool operator==(const Colors&, const Colors&) = default;
};

}  // namespace vorn::ui::tokens::colors
