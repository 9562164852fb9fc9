/*
 * Derives the chrome's colours from the given theme on each call and stores none, so a changed
 * theme takes effect at the next call.
 */
#include "vorn/ui/chrome/shell.hpp"

namespace vorn::ui::chrome::shell {
namespace {
constexpr float hairline_opacity = 0.09f;
constexpr float ground_lift = 0.35f;
constexpr float border_opacity = 0.16f;
}  // namespace

Color chrome_hairline(const theme::Theme& theme) { return theme.colors.text.with_alpha(hairline_opacity); }

Color panel_ground(const theme::Theme& theme) { return theme.colors.lift(ground_lift); }

Color panel_border(const theme::Theme& theme) { return theme.colors.text.with_alpha(border_opacity); }

}  // namespace vorn::ui::chrome::shell
