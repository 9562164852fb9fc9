/*
 * Builds the root object and keeps its text inputs, focus and form messages in step with its
 * state. Each field's text exists twice, in the state and in its input; mirrored_text finds the
 * state's copy, and push_texts_to_inputs and reset_inputs carry it over to the input. Leaving a
 * field on a form screen sets its touched flag, which later decides whether that field's problems
 * are shown.
 */
#include "app/ondrel_app.hpp"

#include <cmath>
#include <string_view>

namespace ondrel::app {

namespace {

using vorn::ui::widget::nav_split::FlapState;
using vorn::ui::widget::nav_split::NarrowState;
using vorn::ui::widget::nav_split::OpenState;

constexpr float input_text_size = 14.0f;

constexpr std::string_view host_placeholder = "hostname or IP";
constexpr std::string_view device_host_placeholder = "certified Vorn endpoint id";

std::string_view placeholder_of(FormField field) {
    switch (field) {
        case FormField::Search: return "Search machines…  ( / )";
        case FormField::Name: return "My machine";
        case FormField::Host: return host_placeholder;
        case FormField::Port: return "Port";
        case FormField::User: return "username";
        case FormField::Group: return "group (optional)";
    }
    return {};
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

double flap_target(const FlapState& flap) {
    if (flap.open == OpenState::Open) return 1.0;
    if (flap.open == OpenState::Closed) return 0.0;
    if (flap.narrow == NarrowState::Narrow) return 0.0;
    return flap.default_open ? 1.0 : 0.0;
}

void resolve_flap_target(FlapState& flap) { flap.position = flap_target(flap); }

// Messages are recognised by their opening words, so a reworded problem must be changed here too.
// One that matches no prefix stays hidden until show_all is set.
std::vector<std::string> filter_form_messages(std::vector<std::string> messages, const FormTouched& touched) {
    if (touched.show_all) return messages;
    std::vector<std::string> shown;
    for (auto& message : messages) {
        bool show = false;
        if (starts_with(message, "Name is required")) {
            show = touched.name_touched;
        } else if (starts_with(message, "Host is required") ||
                   starts_with(message, "Vorn device node must be an exact certified endpoint id")) {
            show = touched.host_touched;
        } else if (starts_with(message, "Port")) {
            show = touched.port_touched;
        }
        if (show) shown.push_back(std::move(message));
    }
    return shown;
}

OndrelApp OndrelApp::create() { return from_lists({}, {}); }

OndrelApp OndrelApp::from_lists(ConnectionList connections, std::vector<DiscoveredDevice> devices) {
    OndrelApp app;
    for (FormField field : all_form_fields) {
        TextInput input = TextInput::local().with_placeholder(placeholder_of(field));
        input.set_text_size(input_text_size);
        input.set_center_vertically(true);
        app.text_input(field) = std::move(input);
    }
    app.connections = std::move(connections);
    app.form = ConnectionForm::create();
    app.devices = std::move(devices);
    app.tooltips = vorn::ui::widget::tooltip::TooltipHost(vorn::ui::widget::tooltip::default_hover_delay);
    app.last_frame = Clock::now();
    app.nav_flap = FlapState{.position = 1.0, .open = OpenState::Unset, .narrow = NarrowState::Unset,
                             .default_open = true};
    // The first selection follows the search's order for an empty query, which need not be the
    // order of the list passed in.
    const auto ordered = search_connections(app.connections, "");
    if (!ordered.empty()) app.selection = ordered.front().get().id;
    return app;
}

std::string& OndrelApp::mirrored_text(FormField field) {
    switch (field) {
        case FormField::Search: return search_query;
        case FormField::Name: return form.name;
        case FormField::Host: return form.host;
        case FormField::Port: return form.port;
        case FormField::User: return form.user;
        case FormField::Group: return form.group;
    }
    return search_query;
}

// Focusing the field that already has the focus blurs it first too, which on a form counts as
// having touched it.
void OndrelApp::focus_field(FormField field) {
    blur_field();
    focused_field = field;
    text_input(field).focus();
}

void OndrelApp::blur_field() {
    if (!focused_field) return;
    const FormField field = *focused_field;
    focused_field.reset();
    text_input(field).blur();
    // Judged by the screen at the time of the call, so a caller that should leave the flags alone
    // switches to the list before blurring.
    if (screen.is_form()) {
        if (field == FormField::Name) form_touched.name_touched = true;
        if (field == FormField::Host) form_touched.host_touched = true;
        if (field == FormField::Port) form_touched.port_touched = true;
    }
    repaint = true;
}

void OndrelApp::push_texts_to_inputs() {
    for (FormField field : all_form_fields) {
        // The focused input is skipped so that the user's editing is not overwritten.
        if (focused_field == field) continue;
        TextInput& input = text_input(field);
        const std::string& text = mirrored_text(field);
        if (input.text() != text) input.set_text(text);
    }
}

// Overwrites every input, the focused one included, and puts the cursor at the end: for "host" at
// position 4.
void OndrelApp::reset_inputs() {
    text_input(FormField::Host)
        .set_placeholder(form.kind == ConnectionKind::Vorn ? device_host_placeholder : host_placeholder);
    for (FormField field : all_form_fields) {
        TextInput& input = text_input(field);
        const std::string& text = mirrored_text(field);
        input.set_text(text);
        input.set_cursor_pos(text.size());
    }
}

void OndrelApp::close_flap_if_narrow() {
    // An unset flap needs no change, since toggle_navigation already counts it as closed in a
    // narrow window.
    if (narrow && nav_flap.open == OpenState::Open) nav_flap.open = OpenState::Closed;
}

std::vector<std::string> OndrelApp::visible_form_problems() const {
    return filter_form_messages(form.problems(), form_touched);
}

}  // namespace ondrel::app
