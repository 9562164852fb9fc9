#pragma once
// The event loop on the UI thread: one root widget, its document, frames in
// a window or headless, host effects to the device host, and the automation
// bridge's commands.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/options.hpp"
#include "runner/signals.hpp"
#include "runner/window.hpp"
#include "vorn/ui/app.hpp"
#include "vorn/ui/clipboard.hpp"
#include "vorn/ui/device_host.hpp"
#include "vorn/ui/host.hpp"
#include "vorn/ui/launch.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/persist.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/widget.hpp"

namespace vorn::ui::atspi {
class Export;
}

namespace vorn::ui::runner {

class AutomationBridge;

using Clock = std::chrono::steady_clock;

// The document, persisted or (with persistence off) in memory only.
class DocumentStore {
public:
    explicit DocumentStore(persist::PersistedDocument persisted) : persisted_(std::move(persisted)) {}
    DocumentStore() : memory_(doc::Document()) {}

    doc::Document& document() { return persisted_ ? persisted_->document() : *memory_; }
    bool persisted() const { return persisted_.has_value(); }
    // Why changes cannot be saved (the document was opened for reading only).
    std::optional<std::string> read_only() const { return persisted_ ? persisted_->read_only() : std::nullopt; }
    // Whether the document holds changes not saved yet.
    bool unsaved() const;
    [[nodiscard]] std::expected<void, std::string> save();
    // Whether the file brought in something new.
    [[nodiscard]] std::expected<bool, std::string> reload();

private:
    std::optional<persist::PersistedDocument> persisted_;
    std::optional<doc::Document> memory_;
};

struct RunnerConfig {
    Options options;
    std::string title;
    std::pair<std::uint32_t, std::uint32_t> size;  // logical pixels
    double headless_scale = 1.0;
    std::uint32_t headless_frame_rate = 60;
    std::optional<std::uint32_t> max_frame_rate;
    std::chrono::milliseconds reload_interval{1000};
    std::chrono::milliseconds save_delay{250};
    theme::Theme theme = theme::Theme::dark();
    bool resizable = true;
    bool fullscreen = false;
    bool high_dpi = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> min_window_size;
    std::vector<std::string> document_roots;
    std::vector<std::string> operation_kinds;
    launch::CloseQuery can_close;
    std::optional<launch::Hook> on_first_frame;
    int answer_fd = 1;  // where automation answers go
};

class Runner {
public:
    // Opens the window unless headless; the error names DISPLAY and --headless.
    [[nodiscard]] static std::expected<std::unique_ptr<Runner>, std::string> create(
        RunnerConfig config, std::unique_ptr<app::App> app, DocumentStore store,
        std::unique_ptr<widget::Widget> widget);
    ~Runner();

    // Runs until the window closes, a stop signal arrives or the automation
    // input ends; saves the document last. Answers the exit status.
    [[nodiscard]] int run();

    // ---- what the automation bridge drives
    widget::Widget& widget() { return *widget_; }
    app::App& app() { return *app_; }
    doc::Document& document() { return store_.document(); }
    const DocumentStore& store() const { return store_; }
    const RunnerConfig& config() const { return config_; }
    double scale_factor() const;
    Size logical_size() const;
    const render::Renderer& renderer() const { return renderer_; }
    // Frames that changed pixels (and went to the window, when there is one).
    std::uint64_t presented_frames() const { return presented_frames_; }

    // Delivers one input event as the window would; answers the handled flag.
    bool deliver_input(const event::Event& event, const event::Modifiers& modifiers);
    // After the bridge or an event changed the document: sync, save.
    void after_document_change();
    // One loop turn without waiting: events, reload, effects, and a frame
    // (always drawn when `force_draw`).
    void step(bool force_draw);
    // Runs turns for `duration`, at the frame rate.
    void run_for(std::chrono::milliseconds duration);
    // Draws a fresh frame now.
    [[nodiscard]] std::expected<void, std::string> draw_now();

    // Effects go to the bridge instead of the device host when automation is
    // on and no loopback host runs.
    bool effects_to_bridge() const;
    std::vector<host::HostEffect> take_bridge_effects();
    void deliver_host_event(const host::HostEvent& event);
    // What reached the loopback device host since the last call.
    device_host::ReceivedInputs take_device_inputs() { return device_host_.take_received_inputs(); }

    // Also true once SIGINT or SIGTERM came, so long commands end early.
    bool stop_requested() const { return stop_ || signals_.requested(); }
    // Why the runner is stopping, for answers cut short: "SIGINT",
    // "SIGTERM" or "stopping" (input or output of the bridge ended).
    [[nodiscard]] std::string stop_reason() const;
    void request_stop() { stop_ = true; }

private:
    Runner(RunnerConfig config, std::unique_ptr<app::App> app, DocumentStore store,
           std::unique_ptr<widget::Widget> widget, std::optional<Window> window);

    void start();
    void layout();
    void frame_if_due(bool force_draw);
    [[nodiscard]] std::expected<void, std::string> draw();
    void route_effects();
    void reload_if_due();
    // Saves once the oldest unsaved change is `save_delay` old, or now.
    void save_if_changed(bool now = false);
    void release_free_memory_if_due();
    void handle_window_events(std::vector<WindowEvent> events);
    void read_automation();
    int wait_timeout_ms();
    // Sleeps until something may need the loop; `with_input` also wakes for
    // automation input (not while a command runs the loop itself).
    void wait(int timeout_ms, bool with_input);
    Clock::duration frame_interval() const;
    bool frame_wanted();

    RunnerConfig config_;
    std::unique_ptr<app::App> app_;
    DocumentStore store_;
    std::unique_ptr<widget::Widget> widget_;
    std::optional<Window> window_;
    std::unique_ptr<clipboard::Clipboard> clipboard_;
    device_host::DeviceHost device_host_;
    std::unique_ptr<AutomationBridge> bridge_;
    std::unique_ptr<atspi::Export> atspi_;  // the tree for screen readers, when a session bus is there
    StopSignals signals_;

    layout::LayoutTree layout_tree_;
    widget::NodeWidgetMap node_widgets_;
    std::optional<layout::NodeId> root_node_;
    scene::Scene scene_;
    text_render::TextRenderer text_;
    render::Renderer renderer_;

    doc::Heads synced_heads_;
    std::deque<host::HostEffect> bridge_effects_;
    bool layout_dirty_ = true;
    bool redraw_ = true;        // a frame is wanted
    bool picture_lost_ = false;  // the window needs its whole picture again (exposed, shown)
    bool stop_ = false;
    bool first_frame_done_ = false;
    std::uint64_t presented_frames_ = 0;
    bool save_failed_ = false;
    Clock::time_point last_frame_{};
    Clock::time_point next_reload_{};
    // Freed memory is handed back to the system at most this often.
    static constexpr std::chrono::seconds memory_release_interval{10};
    Clock::time_point next_memory_release_{};
    std::optional<Clock::time_point> unsaved_since_;
    Size drawn_size_{};
};

}  // namespace vorn::ui::runner
