#pragma once
// How Ondrel describes itself to the runtime at start-up: the launch
// descriptor and the callbacks it carries.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "vorn/ui/app.hpp"
#include "vorn/ui/launch.hpp"
#include "vorn/ui/widget.hpp"

namespace ondrel::app {

// The review-state names the application knows, matched byte for byte.
inline constexpr std::array<std::string_view, 13> REVIEW_STATES = {
    "narrow",          "narrow-open",        "form",           "form-vorn",       "session-ssh",
    "session-vnc",     "session-rdp",        "session-vorn",   "session-connecting",
    "session-failed",  "confirm-connect",    "confirm-delete", "confirm-ssh-trust",
};

// The environment variable that selects the sample workspace when it is
// exactly "1".
inline constexpr const char* sample_switch = "VORN_ONDREL_SAMPLE";

// The descriptor `main` hands to the runtime, filled completely.
[[nodiscard]] vorn::ui::launch::LaunchDescriptor launch_descriptor();

// The program's main routine: hands the descriptor to the runtime, which runs
// the process to its end.
[[noreturn]] void main();

// The plain factory: the normal application, no review state.
[[nodiscard]] std::unique_ptr<vorn::ui::widget::Widget> create_default_app();
// The context factory: the sample workspace when the switch is exactly "1",
// else the normal application; the context's review state applied either way.
[[nodiscard]] vorn::ui::launch::ContextResult create_for_context(const vorn::ui::launch::LaunchContext& context);
// Whether the environment asks for the sample workspace.
[[nodiscard]] bool sample_requested();

// Registers the "ondrel.action" decoder in the runtime's action registry.
void register_actions(vorn::ui::app::App& application);
// A new window's size: 1280 × 800 logical pixels.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> default_window_size();
// The runtime's callback that is always answered with true.
[[nodiscard]] bool launch_answer_true();

}  // namespace ondrel::app
