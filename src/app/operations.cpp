/*
 * Carries out decoded ondrel operations on the app, either in one call or as a begun operation
 * that is polled until it settles. run_operation performs the work and answers at once, while
 * begin_operation leaves a connect or an acknowledged text send in pending_operation when its
 * result is not yet known. poll_operation later turns the session status or the received
 * acknowledgement into an outcome and empties that slot, so one operation at most is pending. A
 * pending entry keeps its operation id, connection id and session generation, which lets polling
 * tell its own session from a later one.
 */
#include "app/ondrel_app.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "actions/payloads.hpp"
#include "model/transport_availability.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"

namespace ondrel::app {

namespace {

using vorn::actions::ActionClass;
using vorn::actions::action::EncodedAction;
using vorn::actions::operation::BeginResult;
using vorn::actions::operation::OperationId;
using vorn::actions::operation::OperationOutcome;
using Operation = actions::OndrelOperation;
using RunAnswer = std::expected<bool, std::string>;

constexpr std::string_view still_running = "another ondrel operation is still running";
constexpr std::string_view view_not_background = "view operations do not start background work";
constexpr std::string_view class_mismatch = "ondrel operation kind does not match its declared contract";
constexpr std::string_view no_longer_exists = "saved connection no longer exists";
constexpr std::string_view did_not_start = "remote transport did not start";
constexpr std::string_view no_longer_active = "that remote session is no longer active";
constexpr std::string_view needs_connected_terminal = "text input requires a connected SSH terminal";
constexpr std::string_view stale_key = "the observed SSH host key is stale; reconnect to inspect the current key";
constexpr std::string_view only_changed_key = "only the currently observed changed SSH host key can be forgotten";
// This prefix and the two after it end in a colon and a space because the host-key store's own
// error text is appended to them.
constexpr std::string_view store_unavailable = "private SSH host-key storage is unavailable: ";
constexpr std::string_view trust_not_saved = "could not save SSH host-key trust: ";
constexpr std::string_view forget_failed = "could not forget SSH host-key trust: ";
constexpr std::string_view attempt_cancelled = "remote connection attempt cancelled";

// The texts starting with "ondrel." are codes: they go in as the second argument of
// OperationOutcome::failed, with a readable message as the third. Where no fixed message is paired
// with a code, the message comes from the session state or the reply.
constexpr std::string_view session_replaced = "ondrel.session_replaced";
constexpr std::string_view connection_superseded = "the connection attempt was superseded by a newer session";
constexpr std::string_view input_superseded = "the SSH session ended before input delivery was acknowledged";
constexpr std::string_view connection_closed = "ondrel.connection_closed";
constexpr std::string_view closed_before_ready = "remote connection closed before it became ready";
constexpr std::string_view transport_unavailable = "ondrel.transport_unavailable";
constexpr std::string_view connect_failed = "ondrel.connect_failed";
constexpr std::string_view input_worker_lost = "ondrel.input_worker_lost";
constexpr std::string_view worker_stopped = "remote input worker stopped before acknowledgement";
constexpr std::string_view input_failed = "ondrel.input_failed";

// Copies the text into an owned string. The result converts to any std::expected whose error is a
// std::string, so the same helper serves functions with different value types.
[[nodiscard]] std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Everything except the three view alternatives counts as Background. A new view operation has to
// be added here, or run_operation refuses it as a class mismatch when it is declared as View.
[[nodiscard]] ActionClass class_of(const Operation& operation) {
    const bool view = std::holds_alternative<Operation::ShowConnections>(operation.value()) ||
                      std::holds_alternative<Operation::NewConnectionForm>(operation.value()) ||
                      std::holds_alternative<Operation::EditConnection>(operation.value());
    return view ? ActionClass::View : ActionClass::Background;
}

// Copies the characters one for one and adds no newline or terminator: "ls" becomes the two bytes
// 0x6c and 0x73, and empty text becomes an empty vector.
[[nodiscard]] std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The live SSH session of the connection when it is connected, else the
// refusal text; shared by the acknowledged and the plain send.
[[nodiscard]] std::expected<ssh::SshSession*, std::string> connected_terminal(OndrelApp& app,
                                                                             const uuid::Uuid& connection_id) {
    // The target is compared first, so text addressed to one connection cannot reach a session
    // that belongs to another.
    if (app.session_target != connection_id) return failure(no_longer_active);
    auto* live = app.session ? app.session->get_if<LiveSession::Ssh>() : nullptr;
    // A session of another kind gives a null pointer here. A LiveSession::Sample preview is
    // therefore refused too, whatever status it shows.
    if (live == nullptr || !live->session.status().is<SessionStatus::Connected>()) {
        return failure(needs_connected_terminal);
    }
    // The pointer borrows from app.session and is valid only while that session stays in place, so
    // use it before anything that may end or replace the session.
    return &live->session;
}

// The view operations run as the views' own messages, against a document of
// their own: none of them changes the connections document.
void run_view_message(OndrelApp& app, const UiMessage& message) {
    vorn::ui::doc::Document scratch;
    app.update(message, scratch);
}

// Trust is granted only for a key problem the app holds at this moment, not on the word of the
// request. The key is stored first and the connection attempted afterwards, so a failed save
// starts no attempt.
[[nodiscard]] RunAnswer run_trust(OndrelApp& app, const Operation::TrustSshHostKey& trust) {
    const ConnectionProfile* profile = find_connection(app.connections, trust.connection_id);
    if (profile == nullptr) return failure(no_longer_exists);
    const auto problem = app.pending_host_key_problem(trust.connection_id);
    const auto* needs_trust = problem ? problem->get_if<ssh::HostKeyProblem::NeedsTrust>() : nullptr;
    // If the request carries key A but the pending problem now shows key B, the two differ and
    // nothing is stored. The same refusal covers a problem that has gone away or is of another
    // kind.
    if (needs_trust == nullptr || needs_trust->observed != trust.observed) return failure(stale_key);
    const auto path = ssh::KnownHosts::store_path();
    if (!path) return failure(std::string(store_unavailable) + path.error());
    if (auto trusted = ssh::KnownHosts::trust(*path, profile->host, profile->port, trust.observed); !trusted) {
        return failure(std::string(trust_not_saved) + trusted.error());
    }
    // The new attempt comes after the save so that it can find the stored key. The true returned
    // below means the key was saved and connect was called; how the attempt goes is not examined
    // here.
    app.connect(trust.connection_id);
    return true;
}

// Needs a pending Changed problem; a key that merely awaits trust is refused. The request carries
// no key to compare, so the kind of problem is the whole condition.
[[nodiscard]] RunAnswer run_forget(OndrelApp& app, const Operation::ForgetSshHostKey& forget) {
    const ConnectionProfile* profile = find_connection(app.connections, forget.connection_id);
    if (profile == nullptr) return failure(no_longer_exists);
    const auto problem = app.pending_host_key_problem(forget.connection_id);
    if (!problem || problem->get_if<ssh::HostKeyProblem::Changed>() == nullptr) return failure(only_changed_key);
    const auto path = ssh::KnownHosts::store_path();
    if (!path) return failure(std::string(store_unavailable) + path.error());
    if (auto removed = ssh::KnownHosts::forget(*path, profile->host, profile->port); !removed) {
        return failure(std::string(forget_failed) + removed.error());
    }
    // Reached only once the removal has succeeded; every refusal above leaves the session as it
    // was. Unlike run_trust, no new connection is started.
    app.end_session();
    return true;
}

// Picks the branch at compile time from the operation's type. Branches that do not return by
// themselves fall through to the shared true at the end, which means the operation was carried
// out.
[[nodiscard]] RunAnswer run_decoded(OndrelApp& app, const Operation& operation) {
    return std::visit(
        [&](const auto& op) -> RunAnswer {
            using O = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<O, Operation::ShowConnections>) {
                run_view_message(app, UiMessage::ShowList{});
            } else if constexpr (std::is_same_v<O, Operation::NewConnectionForm>) {
                run_view_message(app, UiMessage::NewConnection{});
            } else if constexpr (std::is_same_v<O, Operation::EditConnection>) {
                if (find_connection(app.connections, op.connection_id) == nullptr) return failure(no_longer_exists);
                run_view_message(app, UiMessage::EditConnection{op.connection_id});
            } else if constexpr (std::is_same_v<O, Operation::Connect>) {
                // No availability check: connect records an unavailable session itself.
                if (find_connection(app.connections, op.connection_id) == nullptr) return failure(no_longer_exists);
                app.connect(op.connection_id);
            } else if constexpr (std::is_same_v<O, Operation::Disconnect>) {
                // Without this check, a disconnect for a connection that is no longer the target
                // would end some other connection's session.
                if (app.session_target != op.connection_id) return failure(no_longer_active);
                app.end_session();
            } else if constexpr (std::is_same_v<O, Operation::SendText>) {
                auto terminal = connected_terminal(app, op.connection_id);
                if (!terminal) return std::unexpected(std::move(terminal.error()));
                // Success here means that send_text accepted the bytes. A caller that needs the
                // acknowledgement goes through begin_send_text instead.
                if (auto sent = (*terminal)->send_text(bytes_of(op.text)); !sent) {
                    return std::unexpected(std::move(sent.error()));
                }
                app.repaint = true;
            } else if constexpr (std::is_same_v<O, Operation::TrustSshHostKey>) {
                return run_trust(app, op);
            } else {
                // Makes the chain exhaustive: adding an operation alternative without its own
                // branch stops the build here instead of running it as a forget.
                static_assert(std::is_same_v<O, Operation::ForgetSshHostKey>);
                return run_forget(app, op);
            }
            return true;
        },
        operation.value());
}

// Unlike the plain Connect in run_decoded, this checks availability before connecting, so an
// unusable profile fails at once and the current session is left alone.
[[nodiscard]] BeginResult begin_connect(OndrelApp& app, const OperationId& id, const uuid::Uuid& connection_id) {
    const ConnectionProfile* profile = find_connection(app.connections, connection_id);
    if (profile == nullptr) return BeginResult::failed(std::string(no_longer_exists));
    const TransportAvailability availability = profile->transport_availability();
    if (availability != TransportAvailability::Ready) {
        if (availability == TransportAvailability::InvalidProfile) {
            // The specific validation text is preferred. When the profile has none to give,
            // control drops to the general description below.
            if (auto problem = profile->validation_problem()) return BeginResult::failed(std::move(*problem));
        }
        return BeginResult::failed(std::string(availability.describe(profile->kind)));
    }
    app.connect(connection_id);
    if (!app.session) return BeginResult::failed(std::string(did_not_start));
    // The status is read right after connect and decides the answer: only Connecting has to be
    // waited for, the other states are final for this call.
    const SessionStatus status = app.session->status();
    return std::visit(
        [&](const auto& state) -> BeginResult {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, SessionStatus::Connecting>) {
                // The generation is read after connect so that it belongs to the session just
                // started. An older value would make the first poll report the session as
                // replaced.
                app.pending_operation = PendingOperation::Connect{id, connection_id, app.session_generation};
                return BeginResult::pending();
            } else if constexpr (std::is_same_v<S, SessionStatus::Connected>) {
                // Already connected, so the pending slot is not taken and there is nothing to
                // poll.
                return BeginResult::completed();
            } else if constexpr (std::is_same_v<S, SessionStatus::Ended>) {
                return BeginResult::failed(std::string(did_not_start));
            } else {
                // Handles all remaining states, so each of them must have a text member or this
                // does not compile.
                return BeginResult::failed(state.text);
            }
        },
        status.value());
}

[[nodiscard]] BeginResult begin_send_text(OndrelApp& app, const OperationId& id, const Operation::SendText& send) {
    auto terminal = connected_terminal(app, send.connection_id);
    if (!terminal) return BeginResult::failed(std::move(terminal.error()));
    // A refusal here returns before pending_operation is set, so the slot stays free for the next
    // operation.
    auto acknowledgement = (*terminal)->send_text_with_ack(bytes_of(send.text));
    if (!acknowledgement) return BeginResult::failed(std::move(acknowledgement.error()));
    // The receiver moves into the pending entry, which becomes its owner; settle_send_text reads
    // the reply from there.
    app.pending_operation =
        PendingOperation::SendText{std::move(*acknowledgement), id, send.connection_id, app.session_generation};
    return BeginResult::pending();
}

// Whether the session a pending operation began on is still the current one.
[[nodiscard]] bool still_current(const OndrelApp& app, const uuid::Uuid& connection_id, std::uint64_t generation) {
    // The id alone is not enough, because a reconnect can have the same target. An operation begun
    // at generation 4 is no longer current once the app is at 5, even for the same connection.
    return app.session_target == connection_id && app.session_generation == generation;
}

// Returns no value while the attempt is still connecting, which keeps the operation pending. The
// session is compared before its status is read, so a newer session's success is never reported as
// the result of this attempt.
[[nodiscard]] std::optional<OperationOutcome> settle_connect(const OndrelApp& app,
                                                             const PendingOperation::Connect& pending) {
    const OperationId& id = pending.operation_id;
    if (!still_current(app, pending.connection_id, pending.generation)) {
        return OperationOutcome::failed(id, std::string(session_replaced), std::string(connection_superseded));
    }
    if (!app.session) {
        return OperationOutcome::failed(id, std::string(connection_closed), std::string(closed_before_ready));
    }
    const SessionStatus status = app.session->status();
    return std::visit(
        [&](const auto& state) -> std::optional<OperationOutcome> {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, SessionStatus::Connecting>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<S, SessionStatus::Connected>) {
                return OperationOutcome::succeeded(id);
            } else if constexpr (std::is_same_v<S, SessionStatus::Ended>) {
                return OperationOutcome::failed(id, std::string(connection_closed), std::string(closed_before_ready));
            } else if constexpr (std::is_same_v<S, SessionStatus::Unavailable>) {
                return OperationOutcome::failed(id, std::string(transport_unavailable), state.text);
            } else {
                return OperationOutcome::failed(id, std::string(connect_failed), state.text);
            }
        },
        status.value());
}

[[nodiscard]] std::optional<OperationOutcome> settle_send_text(const OndrelApp& app,
                                                               PendingOperation::SendText& pending) {
    const OperationId& id = pending.operation_id;
    // This check precedes the reply, so a send whose session has been replaced fails with
    // session_replaced whatever the receiver holds.
    if (!still_current(app, pending.connection_id, pending.generation)) {
        return OperationOutcome::failed(id, std::string(session_replaced), std::string(input_superseded));
    }
    ReceiveState state = ReceiveState::Empty;
    auto reply = pending.acknowledgement.try_receive(&state);
    if (!reply) {
        // An empty receiver and a closed one both give no reply, and only the state tells them
        // apart. Closed means no reply can follow, so the operation fails; otherwise it goes on
        // waiting.
        if (state == ReceiveState::Closed) {
            return OperationOutcome::failed(id, std::string(input_worker_lost), std::string(worker_stopped));
        }
        return std::nullopt;
    }
    // Two layers are tested in turn: the outer one said whether a reply arrived, this inner one
    // says whether the input was delivered or carries an error.
    if (!*reply) return OperationOutcome::failed(id, std::string(input_failed), std::move(reply->error()));
    return OperationOutcome::succeeded(id);
}

}  // namespace

// Has three answers: false when the action is not handled here, an error text when it is refused
// or fails, and true when it ran. Callers have to keep false and the error apart.
std::expected<bool, std::string> OndrelApp::run_operation(ActionClass action_class, const EncodedAction& action) {
    if (action_class == ActionClass::Document) return false;
    auto decoded = actions::decode_operation(action.kind, action.payload);
    // The decoder's result is nested as well: an empty outer value means the action is not handled
    // here, while an inner error means it was recognised but could not be decoded.
    if (!decoded) return false;
    if (!*decoded) return std::unexpected(std::move(decoded->error()));
    // The declared class must agree with the decoded operation. A Connect declared as View is
    // refused, since class_of gives Background for it.
    if (class_of(**decoded) != action_class) return failure(class_mismatch);
    return run_decoded(*this, **decoded);
}

// Starts a Background action and answers not_handled, failed, completed or pending. Only after a
// pending answer is there something for poll_operation to settle under the same id.
BeginResult OndrelApp::begin_operation(const OperationId& id, ActionClass action_class,
                                       const EncodedAction& action) {
    if (action_class != ActionClass::Background) return BeginResult::not_handled();
    auto decoded = actions::decode_operation(action.kind, action.payload);
    if (!decoded) return BeginResult::not_handled();
    if (!*decoded) return BeginResult::failed(std::move(decoded->error()));
    // Tested after decoding, so an action that is not handled here still gets not_handled while
    // another operation is pending. Starting a second one would overwrite the first entry and lose
    // its outcome.
    if (pending_operation) return BeginResult::failed(std::string(still_running));
    const Operation& operation = **decoded;
    if (class_of(operation) == ActionClass::View) return BeginResult::failed(std::string(view_not_background));
    if (const auto* connect = std::get_if<Operation::Connect>(&operation.value())) {
        return begin_connect(*this, id, connect->connection_id);
    }
    if (const auto* send = std::get_if<Operation::SendText>(&operation.value())) {
        return begin_send_text(*this, id, *send);
    }
    // Disconnect, trust and forget finish at once.
    auto ran = run_operation(ActionClass::Background, action);
    if (!ran) return BeginResult::failed(std::move(ran.error()));
    // The false of run_operation has to become not_handled rather than completed, or an action
    // that never ran would be reported as done.
    return *ran ? BeginResult::completed() : BeginResult::not_handled();
}

// An empty result can mean that nothing is pending, that the id belongs to another operation or
// that the result is still open. An outcome is handed out once, because the slot is emptied with
// it.
std::optional<OperationOutcome> OndrelApp::poll_operation(const OperationId& id, bool cancel) {
    if (!pending_operation) return std::nullopt;
    std::optional<OperationOutcome> outcome;
    if (auto* connect = pending_operation->get_if<PendingOperation::Connect>()) {
        if (connect->operation_id != id) return std::nullopt;
        if (cancel) {
            // Only the attempt this operation started is ended, never a newer session.
            if (still_current(*this, connect->connection_id, connect->generation)) end_session();
            outcome = OperationOutcome::cancelled(id, std::string(attempt_cancelled));
        } else {
            outcome = settle_connect(*this, *connect);
        }
    } else if (auto* send = pending_operation->get_if<PendingOperation::SendText>()) {
        // The cancel flag does not affect a send: its outcome still comes from the session check
        // and the reply.
        if (send->operation_id != id) return std::nullopt;
        outcome = settle_send_text(*this, *send);
    }
    // Cleared last, because connect, send and the ids read through them all point into
    // pending_operation.
    if (outcome) pending_operation.reset();
    return outcome;
}

}  // namespace ondrel::app
