#pragma once
// A root object with the document and runtime values the runner would hand
// it, and the events a window would deliver.

#include <optional>
#include <string>
#include <vector>

#include "app/ondrel_app.hpp"
#include "session_test_support.hpp"

namespace ondrel::app::test {

using vorn::ui::event::CharacterKey;
using vorn::ui::event::Event;
using vorn::ui::event::KeyEvent;
using vorn::ui::event::KeyState;
using vorn::ui::event::Modifiers;
using vorn::ui::event::NamedKey;
using vorn::ui::event::PointerButton;
using vorn::ui::event::PointerButtonEvent;
using vorn::ui::event::PointerMove;
using vorn::ui::host::DeviceInputEvent;
using vorn::ui::host::HostEffect;

inline KeyEvent named_key(std::string name, std::optional<std::string> physical = std::nullopt,
                          std::optional<std::string> text = std::nullopt, KeyState state = KeyState::Pressed) {
    return KeyEvent{.logical = NamedKey{std::move(name)}, .physical = std::move(physical), .text = std::move(text),
                    .state = state};
}

// A character key that types its own character.
inline KeyEvent char_key(std::string character, std::optional<std::string> physical = std::nullopt,
                         KeyState state = KeyState::Pressed) {
    return KeyEvent{.logical = CharacterKey{character}, .physical = std::move(physical), .text = character,
                    .state = state};
}

// A key with no identified physical key.
inline KeyEvent key_of(vorn::ui::event::LogicalKey logical, std::optional<std::string> text = std::nullopt) {
    KeyEvent key;
    key.logical = std::move(logical);
    key.text = std::move(text);
    return key;
}

inline KeyEvent released(KeyEvent key) {
    key.state = KeyState::Released;
    key.text.reset();
    return key;
}

inline constexpr Modifiers control{.control = true};

struct Harness {
    explicit Harness(OndrelApp app_ = OndrelApp::create()) : app(std::move(app_)) {}

    // Delivers the event; answers the handled flag.
    bool send(const Event& event, Modifiers modifiers = {}, double scale = 1.0) {
        vorn::ui::event::EventContext context{.scale_factor = scale, .modifiers = modifiers, .handled = false};
        app.handle_event(event, context, document, runtime);
        return context.handled;
    }
    bool press(KeyEvent key, Modifiers modifiers = {}) { return send(Event{std::move(key)}, modifiers); }
    // Press and release, as a typed key arrives.
    void type(const KeyEvent& key, Modifiers modifiers = {}) {
        press(key, modifiers);
        press(released(key), modifiers);
    }
    bool move(double x, double y, double scale = 1.0) { return send(PointerMove{x * scale, y * scale}, {}, scale); }
    bool button(PointerButton which, KeyState state) {
        return send(PointerButtonEvent{.button = which, .state = state});
    }
    // Moves there and presses the primary button; answers the press's handled flag.
    bool click(double x, double y) {
        move(x, y);
        const bool handled = button(PointerButton::Primary, KeyState::Pressed);
        button(PointerButton::Primary, KeyState::Released);
        return handled;
    }

    // A region as the last frame would have recorded it.
    void region(vorn::ui::Rect rect, UiMessage message) { app.hit_regions.push_back({std::move(message), rect}); }

    // Connects the device profile and lets the runtime start it with frames
    // of the given size; the effects queued so far are dropped.
    void start_device(const ConnectionProfile& device, std::uint32_t width, std::uint32_t height) {
        app.connect(device.id);
        const auto* live = app.session->get_if<LiveSession::Device>();
        app.on_host_event(vorn::ui::host::HostEvent::DeviceSession{
            live->session.session_id, vorn::ui::host::DeviceSessionEvent::Started{width, height}});
        app.host_effects.clear();
    }

    // The device input queued since the last call.
    std::vector<DeviceInputEvent> device_inputs() {
        std::vector<DeviceInputEvent> inputs;
        for (const HostEffect& effect : app.take_effects()) {
            if (const auto* input = effect.get_if<HostEffect::DeviceInput>()) inputs.push_back(input->input);
        }
        return inputs;
    }

    OndrelApp app;
    vorn::ui::doc::Document document;
    vorn::ui::widget::RuntimeContext runtime;
};

inline DeviceInputEvent key_input(bool pressed, std::uint32_t code) {
    return DeviceInputEvent::Key{.pressed = pressed, .code = code};
}

}  // namespace ondrel::app::test
