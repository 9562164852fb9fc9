#pragma once
// Colours of the window's chrome, derived from the theme.

#include "vorn/ui/color.hpp"
#include "vorn/ui/theme.hpp"

namespace vorn::ui::chrome::shell {

// Hairlines between the rail or a header bar and the content.
Color chrome_hairline(const theme::Theme& theme);
// Fill of floating panels (dialogs): slightly above the surface.
Color panel_ground(const theme::Theme& theme);
// Outline of floating panels.
Color panel_border(const theme::Theme& theme);

}  // namespace vorn::ui::chrome::shell
