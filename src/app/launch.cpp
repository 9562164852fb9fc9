/*
 * Describes the application to the runtime and builds its root widget. The descriptor mostly holds
 * functions, which the runtime can call later to create the app, register decoders or ask for the
 * window size. An environment switch decides whether a context gets the ordinary app or the sample
 * one, and a review state can then adjust either.
 */
#include "app/launch.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "actions/action_layer.hpp"
#include "app/ondrel_app.hpp"
#include "vorn/ui/persist.hpp"

namespace ondrel::app {

namespace {

// Moves the app to the heap and returns it as the base widget type, with ownership passing to the
// caller.
std::unique_ptr<vorn::ui::widget::Widget> boxed(OndrelApp app) {
    return std::make_unique<OndrelApp>(std::move(app));
}

}  // namespace

vorn::ui::launch::LaunchDescriptor launch_descriptor() {
    vorn::ui::launch::LaunchDescriptor descriptor;
    descriptor.app_id = std::string(actions::application_id);
    descriptor.document_roots = {};
    descriptor.required_env = {};
    descriptor.operation_kinds = {};
    descriptor.default_args = {};
    descriptor.review_states.assign(REVIEW_STATES.begin(), REVIEW_STATES.end());
    descriptor.window_title = std::nullopt;
    descriptor.min_window_size = std::nullopt;
    descriptor.max_frame_rate = std::nullopt;
    descriptor.theme = std::nullopt;
    // The functions are stored here, not called, so building the descriptor creates no app.
    descriptor.create_default = create_default_app;
    descriptor.on_first_frame = std::nullopt;
    descriptor.on_exit = std::nullopt;
    descriptor.create_for_context = create_for_context;
    descriptor.prepare_document = std::nullopt;
    descriptor.register_actions = register_actions;
    descriptor.reload_interval = std::nullopt;
    descriptor.save_delay = std::nullopt;
    descriptor.default_scale = std::nullopt;
    descriptor.log_level = std::nullopt;
    descriptor.window_size = default_window_size;
    descriptor.can_close = launch_answer_true;
    descriptor.persist_open = vorn::ui::persist::open;
    descriptor.resizable = 1;
    descriptor.start_fullscreen = 0;
    descriptor.high_dpi = 1;
    descriptor.persist_document = 1;
    return descriptor;
}

// Inside a namespace this is an ordinary function, not the program's entry point, so something
// else has to call it.
void main() {
    const auto descriptor = launch_descriptor();
    vorn::ui::launch::run_or_exit(descriptor);
}

std::unique_ptr<vorn::ui::widget::Widget> create_default_app() { return boxed(OndrelApp::create()); }

bool sample_requested() {
    // Only the one-character text "1": "01", "1 " or "true" do not count.
    const char* value = std::getenv(sample_switch);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A missing review state becomes empty text, which apply_review_state ignores. The view borrows
// from the context and is used only during this call. Only the sample app also receives the state
// through apply_sample_screen, after the common step.
vorn::ui::launch::ContextResult create_for_context(const vorn::ui::launch::LaunchContext& context) {
    const std::string_view review_state = context.review_state ? std::string_view(*context.review_state) : "";
    if (!sample_requested()) {
        OndrelApp app = OndrelApp::create();
        app.apply_review_state(review_state);
        return {.widget = boxed(std::move(app)), .window_title = std::nullopt};
    }
    OndrelApp app = OndrelApp::sample();
    app.apply_review_state(review_state);
    app.apply_sample_screen(review_state);
    return {.widget = boxed(std::move(app)), .window_title = std::nullopt};
}

void register_actions(vorn::ui::app::App& application) {
    actions::register_decoders(application.action_registry_mut());
}

std::pair<std::int32_t, std::int32_t> default_window_size() { return {1280, 800}; }

bool launch_answer_true() { return true; }

// Matches the whole name, including case. For other names pending_flap keeps its value.
void OndrelApp::apply_review_state(std::string_view name) {
    if (name == "narrow") {
        pending_flap = FlapOpen::Closed;
    } else if (name == "narrow-open") {
        pending_flap = FlapOpen::Open;
    }
}

}  // namespace ondrel::app
