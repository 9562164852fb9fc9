#include "runner/runner.hpp"

#include <malloc.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "runner/automation.hpp"
#include "runner/sdl_clipboard.hpp"
#include "vorn/ui/atspi.hpp"

namespace vorn::ui::runner {
namespace {

// Longest sleep of a windowed loop: SDL cannot wait on the signal pipe, so
// the loop looks at it at least this often.
constexpr int window_wait_cap_ms = 100;
// The same while automation commands may arrive on stdin.
constexpr int window_wait_cap_automation_ms = 5;
// Longest sleep of a headless loop with nothing to do: it still reloads the
// document on time because the reload deadline is part of the timeout.
constexpr int idle_wait_cap_ms = 1000;
// Effects kept for the bridge's `effects`; older ones are dropped.
constexpr std::size_t max_bridge_effects = 4096;

int ms_until(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(ms, idle_wait_cap_ms));
}

}  // namespace

// ---- DocumentStore ----------------------------------------------------------

std::expected<void, std::string> DocumentStore::save() {
    if (!persisted_) {
        memory_->commit();
        return {};
    }
    if (!persisted_->changed_since_save()) return {};
    if (auto saved = persisted_->save(); !saved) return std::unexpected(saved.error().message);
    return {};
}

bool DocumentStore::unsaved() const {
    return persisted_ ? persisted_->changed_since_save() : memory_->pending_operations() > 0;
}

std::expected<bool, std::string> DocumentStore::reload() {
    if (!persisted_) return false;
    auto changed = persisted_->reload_and_merge();
    if (!changed) return std::unexpected(changed.error().message);
    return *changed;
}

// ---- Runner -------------------------------------------------------------------

std::expected<std::unique_ptr<Runner>, std::string> Runner::create(RunnerConfig config, std::unique_ptr<app::App> app,
                                                                   DocumentStore store,
                                                                   std::unique_ptr<widget::Widget> widget) {
    std::optional<Window> window;
    if (!config.options.headless) {
        // The one place a user looks that needs no part of the application.
        std::string title = config.title;
        if (store.read_only()) title += " — changes cannot be saved";
        WindowConfig window_config{
            .title = std::move(title),
            .width = config.size.first,
            .height = config.size.second,
            .resizable = config.resizable,
            .fullscreen = config.fullscreen,
            .high_dpi = config.high_dpi,
            .min_size = config.min_window_size,
        };
        auto opened = Window::open(window_config);
        if (!opened) return std::unexpected(opened.error());
        window = std::move(*opened);
    }
    return std::unique_ptr<Runner>(
        new Runner(std::move(config), std::move(app), std::move(store), std::move(widget), std::move(window)));
}

Runner::Runner(RunnerConfig config, std::unique_ptr<app::App> app, DocumentStore store,
               std::unique_ptr<widget::Widget> widget, std::optional<Window> window)
    : config_(std::move(config)),
      app_(std::move(app)),
      store_(std::move(store)),
      widget_(std::move(widget)),
      window_(std::move(window)),
      device_host_(device_host::DeviceHost::create_from_environment()) {
    if (window_) {
        clipboard_ = std::make_unique<SdlClipboard>();
    } else {
        clipboard_ = std::make_unique<clipboard::MemoryClipboard>();
    }
    if (config_.options.automation) bridge_ = std::make_unique<AutomationBridge>(*this, STDIN_FILENO, config_.answer_fd);
}

Runner::~Runner() = default;

double Runner::scale_factor() const { return window_ ? window_->scale_factor() : config_.headless_scale; }

Size Runner::logical_size() const {
    if (window_) return window_->logical_size();
    return Size{static_cast<double>(config_.size.first), static_cast<double>(config_.size.second)};
}

Clock::duration Runner::frame_interval() const {
    std::uint32_t rate = window_ ? static_cast<std::uint32_t>(window_->refresh_rate()) : config_.headless_frame_rate;
    if (config_.max_frame_rate && *config_.max_frame_rate > 0) rate = std::min(rate, *config_.max_frame_rate);
    rate = std::max<std::uint32_t>(rate, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000LL / rate));
}

int Runner::run() {
    start();
    while (!stop_) {
        if (signals_.requested()) {
            spdlog::info("stopping on signal {}", signals_.signal_number());
            break;
        }
        wait(wait_timeout_ms(), true);
        if (bridge_) read_automation();
        if (stop_) break;
        step(false);
    }
    if (auto saved = store_.save(); !saved) {
        spdlog::error("cannot save the document before exit: {}", saved.error());
        return 1;
    }
    return save_failed_ ? 1 : 0;
}

void Runner::start() {
    // No desktop setting reaches us here; the runtime's own setting stands in.
    const char* reduced = std::getenv("VORN_REDUCED_MOTION");
    widget_->set_reduced_motion(reduced != nullptr && std::string_view(reduced) == "1");
    widget_->sync_document(document());
    synced_heads_ = document().heads();
    save_if_changed();
    layout();
    // ---- screen-reader export: actions from it run as the bridge's semantic command runs them
    atspi_ = atspi::Export::start(config_.title, atspi::Hooks{
        .perform = [this](std::string_view id, const a11y::SemanticAction& action) {
            const auto before = document().heads();
            const bool handled = widget_->perform_semantic_action(id, action, document());
            if (document().heads() != before) after_document_change();
            return handled;
        },
        .screen_origin = [this] {
            int x = 0, y = 0;
            if (window_) SDL_GetWindowPosition(SDL_GetWindowFromID(window_->window_id()), &x, &y);
            return Point{static_cast<double>(x), static_cast<double>(y)};
        },
        .tree = [this] { return widget_->accessibility_tree(); },
    });
    if (auto drawn = draw(); !drawn) spdlog::error("cannot draw the first frame: {}", drawn.error());
    route_effects();
    next_reload_ = Clock::now() + config_.reload_interval;
}

void Runner::step(bool force_draw) {
    if (atspi_) atspi_->dispatch();
    if (window_) handle_window_events(window_->wait_events(0));
    if (!effects_to_bridge()) {
        if (auto* bridge = widget_->host_bridge()) {
            for (const auto& event : device_host_.poll_events()) bridge->on_host_event(event);
        }
    }
    reload_if_due();
    if (bridge_) bridge_->poll_abandoned();
    frame_if_due(force_draw);
    route_effects();
    save_if_changed();
    release_free_memory_if_due();
}

void Runner::release_free_memory_if_due() {
    // Loading a large document, searches and tree answers free much more than
    // the application keeps; the allocator holds on to it unless asked.
    const auto now = Clock::now();
    if (now < next_memory_release_) return;
    next_memory_release_ = now + memory_release_interval;
    ::malloc_trim(0);
}

void Runner::run_for(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (!stop_) {
        if (signals_.requested()) {
            stop_ = true;
            break;
        }
        const auto now = Clock::now();
        if (now >= end) break;
        wait(std::min(wait_timeout_ms(), ms_until(end, now)), false);
        step(false);
    }
}

std::string Runner::stop_reason() const {
    switch (signals_.signal_number()) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "stopping";
    }
}

bool Runner::frame_wanted() {
    return layout_dirty_ || redraw_ || picture_lost_ || widget_->needs_repaint() || widget_->wants_animation_frame();
}

int Runner::wait_timeout_ms() {
    const auto now = Clock::now();
    if (frame_wanted()) return ms_until(last_frame_ + frame_interval(), now);
    auto wake = next_reload_;
    if (unsaved_since_ && *unsaved_since_ + config_.save_delay < wake) wake = *unsaved_since_ + config_.save_delay;
    if (auto deadline = widget_->next_deadline(); deadline && *deadline < wake) wake = *deadline;
    // Operations the bridge stopped waiting for are still polled at the frame rate.
    if (bridge_ && bridge_->has_abandoned()) wake = std::min(wake, now + frame_interval());
    return ms_until(wake, now);
}

void Runner::wait(int timeout_ms, bool with_input) {
    if (window_) {
        int cap = bridge_ ? window_wait_cap_automation_ms : window_wait_cap_ms;
        if (atspi_) cap = atspi_->wait_cap_ms(cap);
        handle_window_events(window_->wait_events(std::min(timeout_ms, cap)));
        return;
    }
    pollfd fds[4];
    nfds_t count = 0;
    fds[count++] = pollfd{signals_.fd(), POLLIN, 0};
    fds[count++] = pollfd{device_host_.events_fd(), POLLIN, 0};
    if (with_input && bridge_ && !bridge_->input_closed()) fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    if (atspi_) fds[count++] = pollfd{atspi_->poll_fd(), POLLIN, 0};
    // An interrupted poll simply ends the wait early.
    [[maybe_unused]] int ready = ::poll(fds, count, timeout_ms);
}

void Runner::read_automation() {
    bridge_->read_available();
    if (bridge_->input_closed()) {
        spdlog::info("automation input ended; stopping");
        stop_ = true;
    }
}

void Runner::handle_window_events(std::vector<WindowEvent> events) {
    for (auto& event : events) {
        if (auto* input = std::get_if<InputEvent>(&event)) {
            deliver_input(input->event, input->modifiers);
        } else if (std::holds_alternative<CloseRequested>(event)) {
            if (!config_.can_close || config_.can_close()) stop_ = true;
        } else if (std::holds_alternative<NeedsLayout>(event)) {
            // A window surface of a new size holds no picture yet.
            layout_dirty_ = true;
            picture_lost_ = true;
        } else if (std::holds_alternative<NeedsRedraw>(event)) {
            picture_lost_ = true;
        } else if (std::holds_alternative<WindowGone>(event)) {
            // Not a request the application may refuse: there is no window left.
            spdlog::warn("the window was destroyed by another client; saving and stopping");
            stop_ = true;
        }
    }
}

bool Runner::deliver_input(const event::Event& event, const event::Modifiers& modifiers) {
    event::EventContext context{.scale_factor = scale_factor(), .modifiers = modifiers, .handled = false};
    widget::RuntimeContext runtime{.clipboard = clipboard_.get(), .now = Clock::now()};
    const auto before = document().heads();
    widget_->handle_event(event, context, document(), runtime);
    if (document().heads() != before) after_document_change();
    route_effects();
    return context.handled;
}

void Runner::after_document_change() {
    if (document().heads() != synced_heads_) {
        widget_->sync_document(document());
        synced_heads_ = document().heads();
    }
    save_if_changed();
    // A sync may end a session whose connection vanished, which queues effects.
    route_effects();
}

void Runner::layout() {
    if (!root_node_) root_node_ = widget_->create_layout_node(layout_tree_, node_widgets_);
    const Size size = logical_size();
    if (auto computed = layout_tree_.compute_layout(*root_node_, static_cast<float>(size.width),
                                                    static_cast<float>(size.height));
        !computed) {
        spdlog::error("cannot lay out the window: {}", computed.error().message);
    }
    widget_->apply_layout(layout_tree_, *root_node_, 0.0, 0.0);
    layout_dirty_ = false;
    redraw_ = true;
}

void Runner::frame_if_due(bool force_draw) {
    if (!force_draw) {
        if (!frame_wanted()) return;
        if (Clock::now() < last_frame_ + frame_interval()) return;
    }
    if (auto drawn = draw(); !drawn) spdlog::error("cannot draw a frame: {}", drawn.error());
}

std::expected<void, std::string> Runner::draw_now() {
    auto drawn = draw();
    route_effects();
    return drawn;
}

std::expected<void, std::string> Runner::draw() {
    if (layout_dirty_ || logical_size() != drawn_size_) layout();
    const auto now = Clock::now();
    const double scale = scale_factor();
    std::vector<Rect> invalid;
    widget_->flush_invalidation(invalid);
    scene_.reset();
    widget::DrawContext context{
        .scene = scene_,
        .transform = Affine::identity(),
        .text = text_,
        .theme = config_.theme,
        .frame = frame::FrameContext{now},
        .scale_factor = scale,
    };
    // Cleared before drawing, so that a repaint the draw itself asks for
    // (the next frame of an animation) is kept for the next turn.
    widget_->clear_repaint();
    // The window lost its picture (or never had one): draw and show it whole.
    if (picture_lost_ || !first_frame_done_) renderer_.invalidate();
    picture_lost_ = false;
    redraw_ = false;
    widget_->draw_frame(context);
    last_frame_ = now;
    // After the draw, so the tree's bounds are those of the frame just drawn.
    // Built only while assistive technology is on: a long list makes a large tree.
    if (atspi_ && atspi_->enabled()) atspi_->publish(widget_->accessibility_tree());
    drawn_size_ = logical_size();
    // Only what differs from the scene on screen is drawn and shown again: a
    // live session keeps frames coming that mostly change nothing.
    if (auto rendered = renderer_.render(scene_, text_, drawn_size_, scale, config_.theme.colors.window); !rendered) {
        return std::unexpected(rendered.error().message);
    }
    const auto frame = renderer_.frame();
    if (frame.damage.empty()) return {};
    if (window_) {
        if (auto shown = window_->present(frame); !shown) return std::unexpected(shown.error());
    }
    ++presented_frames_;
    if (!first_frame_done_) {
        first_frame_done_ = true;
        if (config_.on_first_frame && *config_.on_first_frame) (*config_.on_first_frame)();
    }
    return {};
}

bool Runner::effects_to_bridge() const {
    return bridge_ != nullptr && device_host_.kind() != device_host::DeviceHostKind::Loopback;
}

void Runner::route_effects() {
    auto* bridge = widget_->host_bridge();
    if (bridge == nullptr) return;
    auto effects = bridge->take_effects();
    if (effects.empty()) return;
    if (effects_to_bridge()) {
        for (auto& effect : effects) bridge_effects_.push_back(std::move(effect));
        while (bridge_effects_.size() > max_bridge_effects) bridge_effects_.pop_front();
        return;
    }
    device_host_.handle_effects(std::move(effects));
    // The host may answer at once (no relay ends every session straight away).
    for (const auto& event : device_host_.poll_events()) bridge->on_host_event(event);
}

std::vector<host::HostEffect> Runner::take_bridge_effects() {
    std::vector<host::HostEffect> out(std::make_move_iterator(bridge_effects_.begin()),
                                      std::make_move_iterator(bridge_effects_.end()));
    bridge_effects_.clear();
    return out;
}

void Runner::deliver_host_event(const host::HostEvent& event) {
    if (auto* bridge = widget_->host_bridge()) bridge->on_host_event(event);
    route_effects();
}

void Runner::reload_if_due() {
    const auto now = Clock::now();
    if (now < next_reload_) return;
    next_reload_ = now + config_.reload_interval;
    auto changed = store_.reload();
    if (!changed) {
        spdlog::warn("cannot reload the document: {}", changed.error());
        return;
    }
    if (*changed) after_document_change();
}

void Runner::save_if_changed(bool now) {
    if (!store_.unsaved()) {
        unsaved_since_.reset();
        return;
    }
    const auto time = Clock::now();
    if (!unsaved_since_) unsaved_since_ = time;
    if (!now && time < *unsaved_since_ + config_.save_delay) return;
    unsaved_since_.reset();
    if (auto saved = store_.save(); !saved) {
        if (!save_failed_) spdlog::error("cannot save the document: {}", saved.error());
        save_failed_ = true;
    } else {
        save_failed_ = false;
    }
}

}  // namespace vorn::ui::runner
