/*
 * Applies UI messages to the application's state: update picks a branch by the message's type, and
 * the handlers change the connection list, form, screen or session, reporting refusals mostly
 * through the notice. Deleting a connection and trusting or forgetting a host key take two
 * messages. The request stores a Confirmation with the target's id and a summary of its profile; a
 * later Confirm looks the profile up again, compares the summary and, for host keys, checks the
 * pending problem once more. Changes to saved connections are made in memory first, then
 * dispatched as actions.
 */
#include "app/ondrel_app.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "actions/action_layer.hpp"
#include "actions/payloads.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"
#include "text/text.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::widget::nav_split::OpenState;

constexpr std::string_view no_longer_exists = "That saved connection no longer exists.";
constexpr std::string_view nothing_to_trust =
    "No new SSH host key is waiting for trust. Changed keys must be forgotten before they can be reviewed "
    "again.";
constexpr std::string_view nothing_to_forget =
    "Only a currently changed SSH host key can be forgotten. Reconnect to revalidate this target first.";
constexpr std::string_view removed_before_confirmation = "The saved connection was removed before confirmation.";
constexpr std::string_view changed_while_open =
    "This connection changed while confirmation was open. Review the current profile, then try again.";
constexpr std::string_view trusted_key_changed =
    "The observed SSH host key changed before it was trusted. Review it again.";
constexpr std::string_view forgotten_key_changed =
    "The SSH host key is no longer the changed key you approved for removal. Reconnect to review it again.";
constexpr std::string_view store_unusable = "Could not use private SSH host-key storage: ";
constexpr std::string_view trust_not_saved = "Could not save SSH host-key trust: ";
constexpr std::string_view forget_failed = "Could not forget SSH host-key trust: ";
constexpr std::string_view pin_forgotten =
    "Forgot the local SSH host-key pin. Reconnect to review the next key before trusting it.";
constexpr std::string_view no_pin_found = "No local SSH host-key pin was found for this target.";
constexpr std::string_view cancelled = "Action cancelled. No connection or profile was changed.";

// Depends on the template parameter, so the static_assert in update fails only when a message type
// actually reaches the last branch.
template <typename>
constexpr bool unhandled_message = false;

bool is_blank(std::string_view value) { return text::trim(value).empty(); }

void dispatch(vorn::ui::action_host::ActionHost& host, vorn::ui::doc::Document& document,
              const actions::OndrelAction& action) {
    host.dispatch_with_context(
        document, actions::action_kind, action,
        actions::action_context(actions::application_id, actions::application_name, action));
}

// The field a refused save sends the user to, if any: the first required
// text that is missing (a device's node id is always worth another look).
std::optional<FormField> first_missing_field(const ConnectionForm& form) {
    if (is_blank(form.name)) return FormField::Name;
    // A device form stops here even with its host filled in, so its port, which set_form_kind
    // clears, is not reported as missing.
    if (is_blank(form.host) || form.kind == ConnectionKind::Vorn) return FormField::Host;
    if (is_blank(form.port)) return FormField::Port;
    return std::nullopt;
}

void open_form(OndrelApp& app, ConnectionForm replacement, Screen::Value form_screen) {
    // The editing of the form being replaced ends first: its blur marks that
    // form's fields, and the flags cleared below then start the new form clean.
    app.blur_field();
    app.form = std::move(replacement);
    app.form_touched = FormTouched{};
    app.screen.value = std::move(form_screen);
    // Must follow the form's replacement: the inputs take their texts, and the host input its
    // placeholder, from the new form.
    app.reset_inputs();
    // Nothing is focused by now, so the blur inside focus_field marks no field of the new form as
    // touched.
    app.focus_field(FormField::Name);
}

// Puts the observed key itself into the confirmation, so that confirm_trust can compare it with
// the key pending when the user answers. An unknown id is ignored without a notice, unlike in
// request_delete.
void request_trust_host_key(OndrelApp& app, const uuid::Uuid& id) {
    const ConnectionProfile* profile = find_connection(app.connections, id);
    if (profile == nullptr) return;
    const auto problem = app.pending_host_key_problem(id);
    const auto* needs_trust = problem ? problem->get_if<ssh::HostKeyProblem::NeedsTrust>() : nullptr;
    if (needs_trust == nullptr) {
        app.notice = std::string(nothing_to_trust);
        return;
    }
    app.confirmation = Confirmation{Confirmation::TrustHostKey{needs_trust->observed}, id, target_summary(*profile)};
}

void request_forget_host_key(OndrelApp& app, const uuid::Uuid& id) {
    const ConnectionProfile* profile = find_connection(app.connections, id);
    if (profile == nullptr) return;
    const auto problem = app.pending_host_key_problem(id);
    if (!problem || problem->get_if<ssh::HostKeyProblem::Changed>() == nullptr) {
        app.notice = std::string(nothing_to_forget);
        return;
    }
    // Carries no key: confirm_forget checks only that the pending problem is still a changed key.
    app.confirmation = Confirmation{Confirmation::ForgetHostKey{}, id, target_summary(*profile)};
}

void confirm_delete(OndrelApp& app, OndrelApp::Document& document, const uuid::Uuid& id) {
    remove_connection(app.connections, id);
    ++app.connections_revision;
    dispatch(app.action_host, document, actions::OndrelAction::DeleteConnection{id});
    // The form of a connection that is gone edits nothing: back to the list.
    if (const auto* edited = app.screen.get_if<Screen::EditForm>(); edited != nullptr && edited->id == id) {
        app.screen.value = Screen::List{};
        // The screen is already the list, so this blur leaves the form's touched flags alone.
        app.blur_field();
    }
    // Only deleting the selected connection moves the selection. It goes to the first match of the
    // current search, so that it stays on a row the user can see; if the search matches nothing,
    // the selection is cleared even when other connections remain.
    if (app.selection != id) return;
    const auto shown = search_connections(app.connections, app.search_query);
    if (shown.empty()) {
        app.selection.reset();
    } else {
        app.selection = shown.front().get().id;
    }
}

// The pin store's path, or none after telling the user why it cannot be used.
std::optional<std::filesystem::path> pin_store(OndrelApp& app) {
    auto path = ssh::KnownHosts::store_path();
    if (!path) {
        app.notice = std::string(store_unusable) + path.error();
        return std::nullopt;
    }
    return std::move(*path);
}

void confirm_trust(OndrelApp& app, const ConnectionProfile& profile, const ssh::HostKeyIdentity& observed) {
    // The problem is read again because the session may have seen another key while the
    // confirmation was open. Only the exact key the user was shown gets pinned.
    const auto problem = app.pending_host_key_problem(profile.id);
    const auto* needs_trust = problem ? problem->get_if<ssh::HostKeyProblem::NeedsTrust>() : nullptr;
    if (needs_trust == nullptr || needs_trust->observed != observed) {
        app.notice = std::string(trusted_key_changed);
        return;
    }
    const auto path = pin_store(app);
    if (!path) return;
    // The pin has to be stored before the new connection starts; when storing fails, the error
    // becomes the notice and no connection is made.
    if (auto trusted = ssh::KnownHosts::trust(*path, profile.host, profile.port, observed); !trusted) {
        app.notice = std::string(trust_not_saved) + trusted.error();
        return;
    }
    app.connect(profile.id);
}

void confirm_forget(OndrelApp& app, const ConnectionProfile& profile) {
    const auto problem = app.pending_host_key_problem(profile.id);
    if (!problem || problem->get_if<ssh::HostKeyProblem::Changed>() == nullptr) {
        app.notice = std::string(forgotten_key_changed);
        return;
    }
    const auto path = pin_store(app);
    if (!path) return;
    // Three outcomes: an error, true when a pin was removed, and false when the target had none.
    // The session ends only after a real removal; otherwise it is left as it was.
    const auto removed = ssh::KnownHosts::forget(*path, profile.host, profile.port);
    if (!removed) {
        app.notice = std::string(forget_failed) + removed.error();
    } else if (*removed) {
        app.notice = std::string(pin_forgotten);
        app.end_session();
    } else {
        app.notice = std::string(no_pin_found);
    }
}

// The open confirmation is taken before anything is checked, so it is gone
// whatever the outcome.
void confirm(OndrelApp& app, OndrelApp::Document& document) {
    if (!app.confirmation) return;
    // Moving the value out leaves the optional engaged, so the reset is still needed to close the
    // confirmation. A second Confirm then finds nothing and returns.
    const Confirmation taken = std::move(*app.confirmation);
    app.confirmation.reset();

    const ConnectionProfile* found = find_connection(app.connections, taken.target);
    if (found == nullptr) {
        app.notice = std::string(removed_before_confirmation);
        return;
    }
    // An edit keeps the connection's id, so the id alone cannot show that the profile changed.
    // Comparing summaries stops an approval given for one target from being applied to a different
    // one.
    if (target_summary(*found) != taken.target_summary) {
        app.notice = std::string(changed_while_open);
        return;
    }
    // A copy: connecting and deleting change the list the profile lives in.
    const ConnectionProfile profile = *found;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Confirmation::Connect>) {
                app.connect(profile.id);
            } else if constexpr (std::is_same_v<K, Confirmation::Delete>) {
                confirm_delete(app, document, profile.id);
            } else if constexpr (std::is_same_v<K, Confirmation::TrustHostKey>) {
                confirm_trust(app, profile, kind.observed);
            } else {
                // A new confirmation kind without its own branch stops the build here instead of
                // being handled as forgetting a key.
                static_assert(std::is_same_v<K, Confirmation::ForgetHostKey>);
                confirm_forget(app, profile);
            }
        },
        taken.kind);
}

void set_form_kind(OndrelApp& app, ConnectionKind kind) {
    ConnectionForm& form = app.form;
    form.kind = kind;
    // A device form has no port and uses the device identity; the other kinds need a port.
    if (kind == ConnectionKind::Vorn) {
        form.port.clear();
        form.auth = AuthKind::DeviceIdentity;
    } else {
        const std::string port = text::trim(form.port);
        // Fills in the kind's default only where no usable port was typed: a blank text or "0" is
        // replaced, while "2222" survives the change of kind.
        if (port.empty() || port == "0") form.port = std::to_string(kind.default_port());
    }
    // A method the new kind does not allow gives way to the first one it does, so allowed_auth
    // must not be empty for a kind that gets here.
    if (!form.auth.allowed_for(kind)) form.auth = kind.allowed_auth().front();
    app.reset_inputs();
}

void save_form(OndrelApp& app, OndrelApp::Document& document) {
    // A refused save keeps the form open and lifts the filter on its messages. The focus moves
    // only when first_missing_field names a field; for a problem of another sort, such as a port
    // that is filled in but invalid, it stays where it is.
    if (!app.form.problems().empty()) {
        app.form_touched.show_all = true;
        if (const auto field = first_missing_field(app.form)) app.focus_field(*field);
        return;
    }
    const auto* editing = app.screen.get_if<Screen::EditForm>();
    // An edit keeps its id, so put_connection and the selection refer to the same connection; a
    // new form gets a random one.
    const uuid::Uuid id = editing != nullptr ? editing->id : uuid::Uuid::generate_v4();
    ConnectionProfile profile = app.form.to_profile(id);
    // These values are taken from the stored profile so that saving an edit does not lose them. A
    // new id finds no stored profile and keeps what to_profile gave.
    if (const ConnectionProfile* stored = find_connection(app.connections, id)) {
        profile.favorite = stored->favorite;
        profile.presence = stored->presence;
        profile.last_used = stored->last_used;
    }
    // Built before the next line moves the profile away.
    const actions::OndrelAction action = profile.upsert_action();
    put_connection(app.connections, std::move(profile));
    ++app.connections_revision;
    dispatch(app.action_host, document, action);
    app.selection = id;
    app.screen.value = Screen::List{};
    app.blur_field();
}

void pick_device(OndrelApp& app, std::size_t index) {
    if (index >= app.devices.size()) return;
    const DiscoveredDevice& device = app.devices[index];
    app.form.name = device.display_name;
    app.form.host = device.endpoint_id;
    // The kind is set here without set_form_kind, so the identity and the empty port that go with
    // a device are set by hand as well.
    app.form.auth = AuthKind::DeviceIdentity;
    app.form.kind = ConnectionKind::Vorn;
    app.form.port.clear();
    app.reset_inputs();
    app.focus_field(FormField::Name);
}

// The flap's effective state is its own when set, else closed in a narrow
// window, else its default; the toggle always leaves it set.
void toggle_navigation(OndrelApp& app) {
    auto& flap = app.nav_flap;
    // With the state unset and default_open true, a wide window counts as open and the first
    // toggle closes the flap; a narrow window counts as closed and the first toggle opens it.
    const bool open = flap.open != OpenState::Unset ? flap.open == OpenState::Open : !app.narrow && flap.default_open;
    flap.open = open ? OpenState::Closed : OpenState::Open;
}

}  // namespace

void OndrelApp::update(const UiMessage& message, Document& document) {
    repaint = true;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, UiMessage::ShowList> || std::is_same_v<M, UiMessage::CancelForm>) {
                screen.value = Screen::List{};
                blur_field();
                close_flap_if_narrow();
            } else if constexpr (std::is_same_v<M, UiMessage::NewConnection>) {
                open_form(*this, ConnectionForm::create(), Screen::NewForm{});
                close_flap_if_narrow();
            } else if constexpr (std::is_same_v<M, UiMessage::EditConnection>) {
                const ConnectionProfile* profile = find_connection(connections, m.id);
                // Returns from the visitor only, after repaint has been set; the open screen and
                // form stay as they were.
                if (profile == nullptr) return;
                open_form(*this, ConnectionForm::from_profile(*profile), Screen::EditForm{m.id});
            } else if constexpr (std::is_same_v<M, UiMessage::Connect>) {
                connect(m.id);
            } else if constexpr (std::is_same_v<M, UiMessage::RequestConnect>) {
                request_connect(m.id);
            } else if constexpr (std::is_same_v<M, UiMessage::Select>) {
                selection = m.id;
            } else if constexpr (std::is_same_v<M, UiMessage::ToggleFavorite>) {
                if (find_connection(connections, m.id) == nullptr) return;
                const bool favorite = toggle_favorite(connections, m.id);
                ++connections_revision;
                dispatch(action_host, document, actions::OndrelAction::SetFavorite{m.id, favorite});
            } else if constexpr (std::is_same_v<M, UiMessage::RequestDelete>) {
                request_delete(m.id);
            } else if constexpr (std::is_same_v<M, UiMessage::RequestTrustHostKey>) {
                request_trust_host_key(*this, m.id);
            } else if constexpr (std::is_same_v<M, UiMessage::RequestForgetHostKey>) {
                request_forget_host_key(*this, m.id);
            } else if constexpr (std::is_same_v<M, UiMessage::Confirm>) {
                confirm(*this, document);
            } else if constexpr (std::is_same_v<M, UiMessage::CancelConfirmation>) {
                confirmation.reset();
                notice = std::string(cancelled);
            } else if constexpr (std::is_same_v<M, UiMessage::FocusField>) {
                focus_field(m.field);
            } else if constexpr (std::is_same_v<M, UiMessage::SetKind>) {
                set_form_kind(*this, m.kind);
            } else if constexpr (std::is_same_v<M, UiMessage::SetAuth>) {
                form.auth = m.auth;
            } else if constexpr (std::is_same_v<M, UiMessage::SaveForm>) {
                save_form(*this, document);
            } else if constexpr (std::is_same_v<M, UiMessage::ToggleScale>) {
                scale_to_fit = !scale_to_fit;
            } else if constexpr (std::is_same_v<M, UiMessage::ToggleFullscreen>) {
                fullscreen = !fullscreen;
            } else if constexpr (std::is_same_v<M, UiMessage::Disconnect>) {
                end_session();
            } else if constexpr (std::is_same_v<M, UiMessage::PickDevice>) {
                pick_device(*this, m.index);
            } else if constexpr (std::is_same_v<M, UiMessage::ToggleNavigation>) {
                toggle_navigation(*this);
            } else {
                static_assert(unhandled_message<M>, "every message needs its handling");
            }
        },
        message.value());
}

// Opens the delete confirmation, and confirm_delete does the removal once it is confirmed. An
// older notice is cleared, and the focused input is blurred so that it no longer holds the focus
// behind the confirmation.
void OndrelApp::request_delete(const uuid::Uuid& id) {
    const ConnectionProfile* profile = find_connection(connections, id);
    if (profile == nullptr) {
        notice = std::string(no_longer_exists);
        return;
    }
    notice.reset();
    confirmation = Confirmation{Confirmation::Delete{}, id, target_summary(*profile)};
    blur_field();
}

}  // namespace ondrel::app
