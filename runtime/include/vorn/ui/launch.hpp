#pragma once
// Launching an application: the descriptor an application's main routine
// fills, and `run_or_exit`, which runs the process from there on: the
// persisted document, the action registry, the root widget, the window (or
// headless frames), the event loop and the automation bridge.
//
// Command line (read from the process itself): --headless, --size WxH,
// --scale S, --automation, --review-state NAME; see README.md and
// docs/automation.md.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/ui/app.hpp"
#include "vorn/ui/persist.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/widget.hpp"

namespace vorn::ui::launch {

// What the context factory is told about this launch.
struct LaunchContext {
    std::optional<std::string> review_state;  // from --review-state NAME
};

// The context factory's answer: the root widget and, optionally, a window
// title that replaces the application id.
struct ContextResult {
    std::unique_ptr<widget::Widget> widget;
    std::optional<std::string> window_title;
};

using Factory = std::function<std::unique_ptr<widget::Widget>()>;
using ContextFactory = std::function<ContextResult(const LaunchContext&)>;
using RegisterActions = std::function<void(app::App&)>;
// Width and height of a new window in logical pixels.
using WindowSize = std::function<std::pair<std::int32_t, std::int32_t>()>;
// Asked when the window's close button is pressed; true lets it close.
using CloseQuery = std::function<bool()>;
using PersistOpen = std::function<std::expected<persist::PersistedDocument, persist::PersistError>()>;
using DocumentHook = std::function<void(doc::Document&)>;
using Hook = std::function<void()>;

struct LaunchDescriptor {
    // 1. A reverse-domain identifier; the window title unless one is given.
    std::string app_id;
    // 2. Root keys of the document that belong to the application; when
    //    any are named, the automation bridge's `document` shows only them.
    std::vector<std::string> document_roots;
    // 3. Environment variables that must be present, or the launch fails.
    std::vector<std::string> required_env;
    // 4. Action kinds the bridge hands to the operation entry points besides
    //    those of the widget's operation registry.
    std::vector<std::string> operation_kinds;
    // 5. Arguments taken before the command line's own.
    std::vector<std::string> default_args;
    // 6. The review-state names the application knows; --review-state with
    //    another name is passed on with a warning.
    std::vector<std::string> review_states;
    // 7.
    std::optional<std::string> window_title;
    std::optional<std::pair<std::int32_t, std::int32_t>> min_window_size;
    std::optional<std::uint32_t> max_frame_rate;
    std::optional<theme::Theme> theme;
    // 8. Builds the root widget when no context factory is given.
    Factory create_default;
    // 9. Called after the first frame, and after the final save.
    std::optional<Hook> on_first_frame;
    std::optional<Hook> on_exit;
    // 10. Builds the root widget from the launch context; preferred over 8.
    ContextFactory create_for_context;
    // 11. Called once with the opened document, before the first sync.
    std::optional<DocumentHook> prepare_document;
    // 12. Registers the application's action decoders.
    RegisterActions register_actions;
    // 13.
    std::optional<std::chrono::milliseconds> reload_interval;  // default 1 s
    // How long a change may wait to be saved, so bursts save once; default
    // 250 ms. The document is always saved before exit.
    std::optional<std::chrono::milliseconds> save_delay;
    std::optional<double> default_scale;                       // headless, default 1
    std::optional<std::string> log_level;                      // spdlog level name
    // 14.
    WindowSize window_size;
    // 15.
    CloseQuery can_close;
    // 16. Opens the persisted document (normally `persist::open`).
    PersistOpen persist_open;
    // 17. Flags: 1 on, 0 off.
    std::uint8_t resizable = 1;
    std::uint8_t start_fullscreen = 0;
    std::uint8_t high_dpi = 1;
    std::uint8_t persist_document = 1;
};

// Runs the application with these arguments (without the program name) and
// answers the exit status: 0 after a clean exit, 1 when the launch failed
// (bad arguments, no display, no document) or the final save failed.
[[nodiscard]] int run(const LaunchDescriptor& descriptor, std::span<const std::string> args);

// Runs with the process's own command line and exits with `run`'s status.
[[noreturn]] void run_or_exit(const LaunchDescriptor& descriptor);

}  // namespace vorn::ui::launch
