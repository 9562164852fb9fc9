/*
 * Turns a flap position into progress from 0 to 1, with an eased slide when narrow.
 */
#include "vorn/ui/widget/nav_split.hpp"

#include <algorithm>

namespace vorn::ui::widget::nav_split {

double FlapState::reveal() const {
    if (!(position > 0.0)) return 0.0;  // also NaN
    return std::min(position, 1.0);
}

double FlapState::slide() const {
    const double r = reveal();
    if (narrow != NarrowState::Narrow) return r;
    const double rest = 1.0 - r;
    // Ease out: 0.5 gives 0.75.
    return 1.0 - rest * rest;
}

}  // namespace vorn::ui::widget::nav_split
