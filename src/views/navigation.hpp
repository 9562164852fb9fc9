#pragma once
// Whether the navigation flap counts as open, as its toggle shows it.

#include "vorn/ui/widget/nav_split.hpp"

namespace ondrel::app {

// The open state when set; unset follows the layout: closed in a narrow
// window, the default-open flag in a wide one.
[[nodiscard]] inline bool flap_effectively_open(const vorn::ui::widget::nav_split::FlapState& flap, bool narrow) {
    using vorn::ui::widget::nav_split::OpenState;
    if (flap.open != OpenState::Unset) return flap.open == OpenState::Open;
    return narrow ? false : flap.default_open;
}

}  // namespace ondrel::app
