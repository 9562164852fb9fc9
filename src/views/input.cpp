// Keyboard, pointer and scroll input: forwarding to the live session, hover
// tooltips, list scrolling and navigation, clicks on the last frame's
// regions, the key bindings of the views and the focused text input.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ondrel_app.hpp"
#include "text/text.hpp"
#include "views/digits.hpp"
#include "views/key_tables.hpp"
#include "views/navigation.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::Point;
using vorn::ui::Rect;
using vorn::ui::event::CharacterKey;
using vorn::ui::event::Event;
using vorn::ui::event::EventContext;
using vorn::ui::event::KeyEvent;
using vorn::ui::event::KeyState;
using vorn::ui::event::LineDelta;
using vorn::ui::event::Modifiers;
using vorn::ui::event::NamedKey;
using vorn::ui::event::PixelDelta;
using vorn::ui::event::PointerButton;
using vorn::ui::event::PointerButtonEvent;
using vorn::ui::event::PointerMove;
using vorn::ui::event::ScrollEvent;
using vorn::ui::host::DeviceInputEvent;
using vorn::ui::widget::RuntimeContext;
using Document = vorn::ui::doc::Document;

// Logical pixels the list moves per scrolled line.
constexpr double scroll_line_pixels = 48.0;
// Scroll changes up to this size leave the offset where it is.
constexpr double scroll_epsilon = std::numeric_limits<double>::epsilon();
// In a narrow window with the flap open, clicks on the rail strip and on the
// flap toggle keep the flap open; every other click closes it.
constexpr double rail_width = 64.0;
// The toggle square runs from 12 to 52 logical pixels off the window's left and top edges.
constexpr double toggle_inset = 12.0;
constexpr double toggle_size = 40.0;

// Tab walks these orders from front to back and wraps at the end. Search belongs to none of them,
// since it is a field of the list and not of the form.
constexpr std::array<FormField, 5> ssh_tab_order = {FormField::Name, FormField::Host, FormField::Port,
                                                    FormField::User, FormField::Group};
constexpr std::array<FormField, 4> vnc_tab_order = {FormField::Name, FormField::Host, FormField::Port,
                                                    FormField::Group};
constexpr std::array<FormField, 2> device_tab_order = {FormField::Name, FormField::Host};

// RDP shares the SSH order, and so does a value that matches no case. The span views a constant
// array of static lifetime, so callers may keep it.
std::span<const FormField> tab_order(ConnectionKind kind) {
    switch (kind.value()) {
        case ConnectionKind::Vnc: return vnc_tab_order;
        case ConnectionKind::Vorn: return device_tab_order;
        case ConnectionKind::Ssh:
        case ConnectionKind::Rdp: break;
    }
    return ssh_tab_order;
}

// Keyboard and pointer input is best effort: a refusal of a full or closed
// session queue drops the event and sets no notice.
void drop_refusal(const std::expected<void, std::string>& sent) {
    if (!sent) spdlog::debug("session input dropped: {}", sent.error());
}

// Compares the logical key, so a character key never matches, whatever its text is.
bool is_named(const KeyEvent& key, std::string_view name) {
    const auto* named = std::get_if<NamedKey>(&key.logical);
    return named != nullptr && named->name == name;
}

// Forwards the key to a connected SSH or VNC session; whether something was sent.
bool forward_to_session(OndrelApp& app, const KeyEvent& key, const Modifiers& modifiers) {
    // A false result lets on_key offer the key to the view bindings and then to the focused input,
    // so it must mean that nothing was sent.
    if (!app.session) return false;
    if (auto* ssh = app.session->get_if<LiveSession::Ssh>()) {
        if (!ssh->session.status().is<SessionStatus::Connected>()) return false;
        auto bytes = ssh_key_input(key, modifiers);
        // A key without bytes counts as not sent and stays available to the views.
        if (!bytes || bytes->empty()) return false;
        drop_refusal(ssh->session.send_text(std::move(*bytes)));
        return true;
    }
    if (auto* vnc = app.session->get_if<LiveSession::Vnc>()) {
        if (!vnc->session.status().is<SessionStatus::Connected>()) return false;
        const auto keysym = vnc_key_input(key);
        if (!keysym) return false;
        // Down and up go out together because on_key drops releases before this point. The desktop
        // therefore sees each press as a complete stroke and no key stays held there.
        drop_refusal(vnc->session.send_input(rfb::VncInput::Key{.down = true, .keysym = *keysym}));
        drop_refusal(vnc->session.send_input(rfb::VncInput::Key{.down = false, .keysym = *keysym}));
        return true;
    }
    return false;
}

// The result points into app.session, so it must not be kept across a call that may replace or
// reset the session.
const DeviceSession* connected_device(const OndrelApp& app) {
    if (!app.session) return nullptr;
    const auto* device = app.session->get_if<LiveSession::Device>();
    if (device == nullptr || !device->session.status.is<SessionStatus::Connected>()) return nullptr;
    return &device->session;
}

// The last recorded region under the point: regions recorded later lie above.
const HitRegion* topmost_region(const std::vector<HitRegion>& regions, Point p) {
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        if (it->rect.contains(p)) return &*it;
    }
    return nullptr;
}

// Messages without a text here yield none, which update_hover passes on as no tooltip. The flap
// and favourite texts are chosen from the present state, not from the state at drawing time.
std::optional<std::string> tooltip_text(const OndrelApp& app, const UiMessage& message) {
    if (message.is<UiMessage::ShowList>()) return "Connections";
    if (message.is<UiMessage::NewConnection>()) return "Add connection (Ctrl+N)";
    if (message.is<UiMessage::ToggleNavigation>()) {
        return flap_effectively_open(app.nav_flap, app.narrow) ? "Close navigation" : "Open navigation";
    }
    if (const auto* favorite = message.get_if<UiMessage::ToggleFavorite>()) {
        const ConnectionProfile* profile = find_connection(app.connections, favorite->id);
        // The region may be older than the list, so its connection can be gone by now.
        if (profile == nullptr) return std::nullopt;
        return profile->favorite ? "Remove from favourites" : "Add to favourites";
    }
    return std::nullopt;
}

// Runs at each pointer move and also reports an empty candidate, which is how the tooltip state
// learns that the pointer has left a region.
void update_hover(OndrelApp& app, Point p) {
    std::optional<vorn::ui::widget::tooltip::Tooltip> candidate;
    if (const HitRegion* region = topmost_region(app.hit_regions, p)) {
        if (auto text = tooltip_text(app, region->message)) candidate = {region->rect, std::move(*text)};
    }
    if (app.tooltips.on_pointer(std::move(candidate), OndrelApp::Clock::now())) app.repaint = true;
}

void on_pointer_move(OndrelApp& app, const PointerMove& move, const Event& event, EventContext& context,
                     Document& document, RuntimeContext& runtime) {
    // Events carry physical pixels while regions and rectangles are logical: x = 300 at a scale
    // factor of 1.5 becomes 200.
    const Point p{move.x / context.scale_factor, move.y / context.scale_factor};
    // A NaN never equals anything, so a NaN position always counts as moved.
    if (!(p.x == app.pointer.x && p.y == app.pointer.y)) {
        // Button events are handled at this stored position, so it is updated even while a dialog
        // is open.
        app.pointer = p;
        app.repaint = true;
        // While a dialog is open the remote side gets no motion. Otherwise both paths are tried,
        // and each sends only if its own kind of session is connected and the point lies on its
        // picture.
        if (!app.confirmation) {
            app.send_vnc_pointer(p);
            if (auto at = app.device_point(p)) app.push_device_input(DeviceInputEvent::Motion{at->x, at->y});
        }
    }
    // Runs even for an unmoved pointer, because the regions under it may have changed since the
    // last move.
    update_hover(app, p);
    if (app.focused_field) {
        // Drags select text in the focused input; the move is never consumed.
        [[maybe_unused]] const bool taken = app.route_to_focused_input(event, context, document, runtime);
    }
}

void on_scroll(OndrelApp& app, const ScrollEvent& scroll, EventContext& context) {
    if (app.confirmation || !app.screen.is<Screen::List>()) return;
    // The offset grows downwards while a scroll towards the end has a negative y, hence the sign.
    // A line delta of -2 adds 96 to the offset; a pixel delta of -30 at a scale factor of 2 adds
    // 15.
    const double delta = std::holds_alternative<PixelDelta>(scroll.delta)
                             ? -std::get<PixelDelta>(scroll.delta).y / context.scale_factor
                             : -scroll_line_pixels * static_cast<double>(std::get<LineDelta>(scroll.delta).y);
    const double offset = app.list_scroll.offset;
    // std::clamp needs ordered bounds, so a negative maximum is raised to 0 first. With a maximum
    // of 500, an offset of 480 plus 96 stops at 500.
    const double next = std::clamp(offset + delta, 0.0, std::max(app.list_scroll.max, 0.0));
    if (std::abs(next - offset) > scroll_epsilon) {
        app.list_scroll.offset = next;
        app.repaint = true;
    }
    // The list takes the event even at either end, where the offset cannot move.
    context.handled = true;
}

// Other buttons have no code. Over the device picture on_pointer_button still consumes them but
// sends nothing.
std::optional<std::uint32_t> device_button_code(PointerButton button) {
    switch (button) {
        case PointerButton::Primary: return vorn::ui::host::button_primary;
        case PointerButton::Secondary: return vorn::ui::host::button_secondary;
        case PointerButton::Middle: return vorn::ui::host::button_middle;
        case PointerButton::Other: break;
    }
    return std::nullopt;
}

// The bits of the RFB button mask: left is 1, middle 2, right 4. Any other button gives 0, which
// leaves the mask as it was.
std::uint8_t vnc_button_bit(PointerButton button) {
    switch (button) {
        case PointerButton::Primary: return 1;
        case PointerButton::Middle: return 2;
        case PointerButton::Secondary: return 4;
        case PointerButton::Other: break;
    }
    return 0;
}

// The rail strip and the flap toggle, where a click leaves the open flap open.
bool keeps_flap_open(const Rect& bounds, Point p) {
    const Rect rail{bounds.x0, bounds.y0, bounds.x0 + rail_width, bounds.y1};
    const Rect toggle{bounds.x0 + toggle_inset, bounds.y0 + toggle_inset, bounds.x0 + toggle_inset + toggle_size,
                      bounds.y0 + toggle_inset + toggle_size};
    return rail.contains(p) || toggle.contains(p);
}

// A click is offered in a fixed order: the session picture, the focused input for releases, the
// open dialog, the open flap and last the recorded regions. Each step that takes it returns, so
// one click has one effect.
void on_pointer_button(OndrelApp& app, const PointerButtonEvent& button, const Event& event, EventContext& context,
                       Document& document, RuntimeContext& runtime) {
    // The position is that of the last pointer move, already in logical pixels.
    const Point p = app.pointer;
    const bool pressed = button.state == KeyState::Pressed;
    if (!app.confirmation) {
        // Presses and releases over the device picture end here, so they neither activate a region
        // nor change the focused field.
        if (app.device_point(p)) {
            // push_device_input queues the press-start record before every
            // primary press itself.
            if (auto code = device_button_code(button.button)) {
                app.push_device_input(DeviceInputEvent::Button{.pressed = pressed, .code = *code});
            }
            context.handled = true;
            return;
        }
        if (app.framebuffer_point(p)) {
            const std::uint8_t bit = vnc_button_bit(button.button);
            // RFB sends the whole mask with each pointer message, so the held buttons are
            // accumulated. Primary held gives 1, pressing secondary makes it 5, and releasing
            // primary leaves 4. The mask must change before the send, which reads it.
            app.vnc_buttons = pressed ? (app.vnc_buttons | bit) : (app.vnc_buttons & ~bit);
            app.send_vnc_pointer(p);
            context.handled = true;
            return;
        }
    }
    if (!pressed) {
        // A release ends a drag selection in the focused input. Nothing else in the views acts on
        // releases, and the event is not marked as handled.
        [[maybe_unused]] const bool taken = app.route_to_focused_input(event, context, document, runtime);
        return;
    }
    if (button.button != PointerButton::Primary) return;
    // This points into app.hit_regions and is valid only while that vector stays unchanged.
    const HitRegion* region = topmost_region(app.hit_regions, p);
    if (app.confirmation) {
        // The dialog is modal: only its own two buttons act.
        if (region != nullptr &&
            (region->message.is<UiMessage::Confirm>() || region->message.is<UiMessage::CancelConfirmation>())) {
            app.update(region->message, document);
        }
        // Clicks beside the dialog's buttons are consumed too, so they cannot reach anything
        // behind it.
        context.handled = true;
        return;
    }
    // The click that closes the flap does nothing more: a region under it is not activated.
    if (app.narrow && flap_effectively_open(app.nav_flap, app.narrow) && !keeps_flap_open(app.bounds_, p)) {
        app.nav_flap.open = FlapOpen::Closed;
        app.repaint = true;
        context.handled = true;
        return;
    }
    if (region == nullptr) {
        // A click on empty space takes the focus from the field and leaves the event unhandled for
        // others.
        app.blur_field();
        return;
    }
    if (const auto* focus = region->message.get_if<UiMessage::FocusField>()) {
        // The focus must be set first, because route_to_focused_input picks its target from
        // focused_field. The same press then reaches the newly focused input.
        app.focus_field(focus->field);
        [[maybe_unused]] const bool taken = app.route_to_focused_input(event, context, document, runtime);
        context.handled = true;
        return;
    }
    app.update(region->message, document);
    context.handled = true;
}

// Sends the key to the connected device session when its press or release
// belongs there; whether the device path took the event.
bool device_key_path(OndrelApp& app, const KeyEvent& key, EventContext& context) {
    // The device table is keyed by physical keys, so a key without one continues to the views.
    if (!key.physical) return false;
    const auto code = device_key_code(*key.physical);
    const DeviceSession* device = connected_device(app);
    auto& down = app.device_keys_down;
    // Releases are settled before the dialog and Escape checks below. A key pressed before a
    // dialog opened would otherwise stay held on the device.
    if (key.state == KeyState::Released && code) {
        // A release follows its press: it goes to the device exactly when the
        // press did, whatever changed in between (Escape leaving fullscreen).
        const std::uint64_t session_id = device ? device->session_id : 0;
        // The session id is part of the entry, so a press recorded for one session cannot match a
        // release in another. With no device the 0 is only a filler, as the next test refuses that
        // case.
        const auto held = std::find(down.begin(), down.end(), std::pair{session_id, *code});
        if (device != nullptr && held != down.end()) {
            // Removing the entry makes a second release of the same key find nothing, so it is not
            // sent.
            down.erase(held);
            app.push_device_input(DeviceInputEvent::Key{.pressed = false, .code = *code});
            context.handled = true;
            return true;
        }
    }
    // These keys belong to the app: an open dialog needs Enter and Escape, and Escape must be able
    // to leave fullscreen.
    if (device == nullptr || app.confirmation || (is_named(key, "Escape") && app.fullscreen)) return false;
    // Reporting the key as taken makes on_key stop, so a key outside the table, such as Delete,
    // triggers no shortcut or binding while a device is connected.
    if (!code || key.state == KeyState::Released) return true;  // dropped, unhandled
    // Presses recorded for an earlier session can never be released there.
    std::erase_if(down, [&](const auto& entry) { return entry.first != device->session_id; });
    // A repeated press is recorded once, so that a single release clears it, yet each repeat is
    // still sent below.
    if (std::find(down.begin(), down.end(), std::pair{device->session_id, *code}) == down.end()) {
        down.emplace_back(device->session_id, *code);
    }
    app.push_device_input(DeviceInputEvent::Key{.pressed = true, .code = *code});
    context.handled = true;
    return true;
}

// Undoes one thing per key press, and the order decides which: the open flap of a narrow window,
// then what the current screen has to close.
void escape_rule(OndrelApp& app, Document& document) {
    if (app.narrow && app.nav_flap.open == FlapOpen::Open) {
        app.nav_flap.open = FlapOpen::Closed;
        app.repaint = true;
        return;
    }
    if (app.screen.is<Screen::List>()) {
        if (app.focused_field == FormField::Search) {
            // The query is cleared in the app's own text first; push_texts_to_inputs then carries
            // the change over to the input widgets. On the list, Escape without search focus
            // changes nothing.
            app.search_query.clear();
            app.blur_field();
            app.push_texts_to_inputs();
        }
        return;
    }
    // Leaving fullscreen returns early, so the session screen itself stays open.
    if (app.screen.is<Screen::Session>() && app.fullscreen) {
        app.fullscreen = false;
        app.repaint = true;
        return;
    }
    // Leaving a session screen shows the list and keeps the session running.
    app.update(UiMessage::CancelForm{}, document);
}

// Without a focused field the first one of the order is taken.
void focus_next_field(OndrelApp& app) {
    const auto order = tab_order(app.form.kind);
    std::size_t next = 0;
    if (app.focused_field) {
        const auto at = std::find(order.begin(), order.end(), *app.focused_field);
        const std::size_t position = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin());
        // The modulo wraps from the last field to the first: in the VNC order Group is at 3, and
        // (3 + 1) % 4 gives 0, Name.
        next = (position + 1) % order.size();
    }
    app.focus_field(order[next]);
    app.repaint = true;
}

// Moves within the rows that match the current query, not within all connections.
void move_selection(OndrelApp& app, bool down) {
    const auto matches = search_connections(app.connections, app.search_query);
    // Past this line the count is at least 1, so count - 1 below cannot wrap around.
    if (matches.empty()) return;
    const std::size_t count = matches.size();
    std::size_t i = 0;
    if (app.selection) {
        // The selection is stored as an id, so its row is looked up afresh and stays right when
        // the list is reordered or filtered.
        const auto at = std::find_if(matches.begin(), matches.end(),
                                     [&](const ConnectionProfile& p) { return p.id == *app.selection; });
        if (at != matches.end()) i = static_cast<std::size_t>(at - matches.begin());
    }
    // Both ends hold: of 10 rows, down from 9 stays at 9 and up from 0 stays at 0. The test for 0
    // is needed because i is unsigned.
    i = down ? std::min(i + 1, count - 1) : (i == 0 ? 0 : i - 1);
    app.selection = matches[i].get().id;
    // Takes the row's place among the matches and their number, since the id alone tells nothing
    // about where the row lies.
    app.scroll_row_into_view(i, count);
    app.repaint = true;
}

// The bindings of the views for a key that no session took; whether one acted.
bool view_binding(OndrelApp& app, const KeyEvent& key, Document& document) {
    // Both flags are read before anything acts. If connecting changes the screen, the same Enter
    // cannot go on to save a form.
    const bool on_form = app.screen.is_form();
    const bool on_list = app.screen.is<Screen::List>();
    // With a field focused the slash is ordinary text. Without one it only moves the focus:
    // returning true keeps the character out of the search field.
    if (on_list && std::holds_alternative<CharacterKey>(key.logical) && key.text == "/" && !app.focused_field) {
        app.focus_field(FormField::Search);
        return true;
    }
    if (is_named(key, "Enter")) {
        if (on_list && app.selection) app.update(UiMessage::RequestConnect{*app.selection}, document);
        if (on_form) app.update(UiMessage::SaveForm{}, document);
        // Enter counts as taken even when there was nothing to connect or save, so it does not
        // reach the focused input.
        return true;
    }
    if (is_named(key, "Tab") && on_form) {
        focus_next_field(app);
        return true;
    }
    // With a field focused the arrows are left to that input.
    if ((is_named(key, "ArrowDown") || is_named(key, "ArrowUp")) && on_list && !app.focused_field) {
        move_selection(app, is_named(key, "ArrowDown"));
        return true;
    }
    if (is_named(key, "Escape")) {
        escape_rule(app, document);
        return true;
    }
    return false;
}

// Control and Super shortcuts; whether one acted.
bool shortcut(OndrelApp& app, const KeyEvent& key, const Modifiers& modifiers, Document& document) {
    // A named key is never a shortcut. on_key asks here before it forwards to SSH or VNC, so
    // Ctrl+N and Ctrl+F stay with the app even while such a session is shown.
    const auto* character = std::get_if<CharacterKey>(&key.logical);
    if (character == nullptr || !(modifiers.control || modifiers.super)) return false;
    // Shift or Caps Lock may deliver a capital letter, which must match as well.
    const std::string lowered = text::to_lower(character->text);
    if (lowered == "n") {
        app.update(UiMessage::NewConnection{}, document);
        return true;
    }
    if (lowered == "f") {
        app.update(UiMessage::FocusField{FormField::Search}, document);
        // The screen is tested after the first request. When it is not the list, the list is shown
        // and the focus requested once more for it.
        if (!app.screen.is<Screen::List>()) {
            app.update(UiMessage::ShowList{}, document);
            app.update(UiMessage::FocusField{FormField::Search}, document);
        }
        return true;
    }
    // On other screens Ctrl+W is not taken and may still reach the focused input.
    if (lowered == "w" && app.screen.is<Screen::Session>()) {
        app.update(UiMessage::Disconnect{}, document);
        return true;
    }
    return false;
}

// The order of the tests is the priority: device, dialog, shortcuts, Escape in fullscreen, SSH or
// VNC session, view bindings, and at last the focused input. Moving a test changes who gets the
// key.
void on_key(OndrelApp& app, const KeyEvent& key, const Event& event, EventContext& context, Document& document,
            RuntimeContext& runtime) {
    if (device_key_path(app, key, context)) return;
    // Only the device path tracks releases; from here on each key acts once, on its press.
    if (key.state == KeyState::Released) return;
    // An open dialog bypasses the whole chain of shortcuts, session and bindings below.
    if (app.confirmation) {
        if (is_named(key, "Escape")) {
            app.update(UiMessage::CancelConfirmation{}, document);
            context.handled = true;
            return;
        }
        if (is_named(key, "Enter")) {
            app.update(UiMessage::Confirm{}, document);
            context.handled = true;
            return;
        }
    } else if (shortcut(app, key, context.modifiers, document)) {
        context.handled = true;
        return;
    } else if (is_named(key, "Escape") && app.fullscreen) {
        // This comes before forwarding, which would send Escape to the session and leave the user
        // in fullscreen.
        escape_rule(app, document);
        context.handled = true;
        return;
    } else if (app.screen.is<Screen::Session>() && forward_to_session(app, key, context.modifiers)) {
        app.repaint = true;
        context.handled = true;
        return;
    } else if (view_binding(app, key, document)) {
        context.handled = true;
        return;
    }
    if (!context.handled && app.focused_field) {
        // Only a key that no rule above took is typed into the field, and the input itself decides
        // whether it counts as handled.
        context.handled = app.route_to_focused_input(event, context, document, runtime);
    }
}

}  // namespace

void OndrelApp::handle_event(const Event& event, EventContext& context, Document& document,
                             RuntimeContext& runtime) {
    // A click, a scroll or a key removes the tooltip before it acts. Moves are left out because
    // update_hover decides about the tooltip for them.
    if (!std::holds_alternative<PointerMove>(event) && tooltips.dismiss()) repaint = true;
    if (const auto* move = std::get_if<PointerMove>(&event)) {
        on_pointer_move(*this, *move, event, context, document, runtime);
    } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
        on_scroll(*this, *scroll, context);
    } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        on_pointer_button(*this, *button, event, context, document, runtime);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
        on_key(*this, *key, event, context, document, runtime);
    }
}

// Maps a logical window point to a framebuffer pixel. None means that the pointer is not on a
// connected desktop's picture, which the click path uses as its test for that.
std::optional<std::pair<std::uint16_t, std::uint16_t>> OndrelApp::framebuffer_point(Point p) {
    rfb::VncSession* vnc = connected_vnc_session();
    if (vnc == nullptr || !session_rect) return std::nullopt;
    const Rect r = *session_rect;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones before the division below.
    if (!r.contains(p) || !(r.width() > 0.0) || !(r.height() > 0.0)) return std::nullopt;
    const auto size = vnc->framebuffer_size();
    if (!size || size->first == 0 || size->second == 0) return std::nullopt;
    const double w = size->first;
    const double h = size->second;
    // With the picture at x0 = 100, 800 wide, and a framebuffer 1600 wide, x = 300 maps to 200 /
    // 800 * 1600 = 400. A result of 1600 is clamped to 1599, the last column.
    const double fx = std::clamp((p.x - r.x0) / r.width() * w, 0.0, w - 1.0);
    const double fy = std::clamp((p.y - r.y0) / r.height() * h, 0.0, h - 1.0);
    return std::pair{static_cast<std::uint16_t>(fx), static_cast<std::uint16_t>(fy)};
}

// Sends the position together with the current button mask, so moves with a button held arrive as
// drags. Off the picture nothing is sent.
void OndrelApp::send_vnc_pointer(Point p) {
    const auto at = framebuffer_point(p);
    rfb::VncSession* vnc = connected_vnc_session();
    if (!at || vnc == nullptr) return;
    drop_refusal(vnc->send_input(rfb::VncInput::Pointer{.buttons = vnc_buttons, .x = at->first, .y = at->second}));
}

// Works like framebuffer_point but keeps fractions, as device motion takes them.
std::optional<Point> OndrelApp::device_point(Point p) const {
    const DeviceSession* device = connected_device(*this);
    if (device == nullptr || !device->frame_size || !session_rect) return std::nullopt;
    const Rect r = *session_rect;
    if (!r.contains(p) || !(r.width() > 0.0) || !(r.height() > 0.0)) return std::nullopt;
    const double w = device->frame_size->width;
    const double h = device->frame_size->height;
    // The inner maximum keeps the bounds ordered for a frame of size 0, where w - 1 would be
    // negative; the point then maps to 0.
    return Point{std::clamp((p.x - r.x0) / r.width() * w, 0.0, std::max(w - 1.0, 0.0)),
                 std::clamp((p.y - r.y0) / r.height() * h, 0.0, std::max(h - 1.0, 0.0))};
}

// Text inputs edit their own text only; the document is not theirs.
bool OndrelApp::route_to_focused_input(const Event& event, const EventContext& context, Document& /*document*/,
                                       RuntimeContext& runtime) {
    if (!focused_field) return false;
    const FormField field = *focused_field;
    TextInput& input = text_input(field);
    // A copy, because the input changes its text in place. Comparing afterwards finds an edit
    // whatever handle_event returns.
    const std::string before = input.text();
    // Brings the widget's own focus in line with focused_field before it sees the event.
    input.focus();
    const bool handled = input.handle_event(event, context, runtime);
    if (input.text() != before) {
        if (field == FormField::Port) {
            form.port = digits_only(input.text());
            // The input is rewritten only when digits_only dropped something, since that moves the
            // cursor to the end. An edit made of digits alone keeps the cursor where it is.
            if (form.port != input.text()) {
                input.set_text(form.port);
                input.set_cursor_pos(form.port.size());
            }
        } else {
            mirrored_text(field) = input.text();
        }
    }
    // The cursor or the selection can change without a change of text, so a repaint is always
    // requested.
    repaint = true;
    return handled;
}

}  // namespace ondrel::app
