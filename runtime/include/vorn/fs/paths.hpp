#pragma once
// Per-user directories of the XDG Base Directory rules. A variable that is
// unset, empty or not an absolute path is ignored, as the rules require.

#include <filesystem>
#include <optional>

namespace vorn::fs {

// $XDG_STATE_HOME, else $HOME/.local/state; none when neither is usable.
[[nodiscard]] std::optional<std::filesystem::path> state_dir();

// $XDG_DATA_HOME, else $HOME/.local/share; none when neither is usable.
[[nodiscard]] std::optional<std::filesystem::path> data_dir();

}  // namespace vorn::fs
