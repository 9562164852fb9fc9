#pragma once
// State of a navigation flap that slides in from the left: its position and
// what it should be. The owner eases the position; reveal and slide turn it
// into drawing fractions.

#include <cstdint>

namespace vorn::ui::widget::nav_split {

enum class OpenState : std::uint8_t { Unset, Closed, Open };  // Unset: follow the default
enum class NarrowState : std::uint8_t { Unset, Wide, Narrow };  // Unset: no layout yet

struct FlapState {
    double position = 1.0;  // 0.0 closed … 1.0 open
    OpenState open = OpenState::Unset;
    NarrowState narrow = NarrowState::Unset;
    bool default_open = true;

    // How much of the flap is shown: the position clamped to 0–1 (NaN gives 0).
    double reveal() const;
    // How far the flap has slid in, 0 (just off the left edge) to 1 (in
    // place). Beside the content (wide) it moves with the content edge, so it
    // equals reveal; over the content (narrow) it eases out, arriving early.
    double slide() const;

    friend bool operator==(const FlapState&, const FlapState&) = default;
};

}  // namespace vorn::ui::widget::nav_split
