#pragma once
// The theme handed to every painter: its colour set and the sizes painters
// share.

#include "vorn/ui/tokens/colors.hpp"

namespace vorn::ui::theme {

struct Theme {
    tokens::colors::Colors colors;

    static Theme dark() { return Theme{tokens::colors::Colors::dark()}; }

    friend bool operator==(const Theme&, const Theme&) = default;
};

}  // namespace vorn::ui::theme
