/*
 * Tests the operations that reach the app as encoded actions and not as messages from its own
 * interface. run_operation carries one out and answers at once; begin_operation accepts background
 * work only and may leave a pending operation, which poll_operation later settles with a single
 * outcome. Both check kind, class and payload before they look at the app's state. The polling
 * tests place the pending operation in the app by hand, so each outcome can be reached without a
 * network.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/payloads.hpp"
#include "app/ondrel_app.hpp"
#include "live/bounded_queue.hpp"
#include "messages_fixtures.hpp"
#include "paths.hpp"

namespace ondrel::app {
namespace {

using actions::OndrelOperation;
using testing::make_profile;
using vorn::actions::ActionClass;
using vorn::actions::action::EncodedAction;
using vorn::actions::operation::BeginResult;
using vorn::actions::operation::OperationId;
using vorn::actions::operation::OperationOutcome;

// These answers are worded differently from the notices in the message tests, although one
// constant shares its name. Both sit in unnamed namespaces, so the two don't clash.
constexpr const char* no_longer_exists = "saved connection no longer exists";
constexpr const char* no_longer_active = "that remote session is no longer active";
constexpr const char* needs_terminal = "text input requires a connected SSH terminal";
constexpr const char* mismatch = "ondrel operation kind does not match its declared contract";
constexpr const char* rdp_text = "RDP profiles are preserved, but this Vorn build has no RDP client backend.";

// Fills the whole id with one byte value, so different numbers give ids that are certain to
// differ.
OperationId operation_id(std::uint8_t n) {
    OperationId id;
    id.bytes.fill(n);
    return id;
}

// Builds an action without the encoder, which is the only way here to get a malformed payload or a
// foreign kind.
EncodedAction raw(std::string_view kind, std::string_view payload) {
    return {std::string(kind), std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

using RunAnswer = std::expected<bool, std::string>;
// An answer has three forms: true when the operation ran, false when it isn't one of ours, and an
// error text when it was refused. This builds the third.
RunAnswer refused(std::string text) { return std::unexpected(std::move(text)); }

// The decoder has two levels of result: an empty outer one means another kind, and an error in the
// inner one means a bad payload. The text comes from the decoder itself, so the tests don't repeat
// its wording. If decoding unexpectedly succeeds, the empty string returned makes the caller's
// check fail too.
std::string parse_error_of(std::string_view payload) {
    const EncodedAction encoded = raw("ondrel.operation", payload);
    auto decoded = actions::decode_operation(encoded.kind, encoded.payload);
    EXPECT_TRUE(decoded && !*decoded) << payload;
    return decoded && !*decoded ? decoded->error() : std::string();
}

class Operations : public ::testing::Test {
protected:
    Operations()
        : ssh_profile(make_profile("ssh")),
          rdp(make_profile("rdp", ConnectionKind::Rdp)),
          app(OndrelApp::from_lists({ssh_profile, rdp}, {})) {}

    // Sends every operation as Background, so a view operation passed here arrives in the wrong
    // class.
    BeginResult begin(const OndrelOperation& operation, std::uint8_t id = 1) {
        return app.begin_operation(operation_id(id), ActionClass::Background, actions::encode_operation(operation));
    }
    // View operations need their class passed explicitly, since the default suits background ones.
    RunAnswer run(const OndrelOperation& operation,
                                         ActionClass action_class = ActionClass::Background) {
        return app.run_operation(action_class, actions::encode_operation(operation));
    }

    ConnectionProfile ssh_profile;
    ConnectionProfile rdp;
    OndrelApp app;
};

// A bad payload of our own kind gets an error, while a foreign kind or class gets "not handled",
// so that another handler could still take it. Neither may change the list, the session or the
// screen.
TEST_F(Operations, BadInputIsAnsweredNeverApplied) {
    // Covers empty input, cut-off input, an unknown operation, a missing field, an invalid id, the
    // wrong JSON shape and extra text after a valid value.
    const std::string malformed[] = {"", "{", "\"Teleport\"", "{\"Connect\":{}}", "{\"Connect\":{\"connection_id\":"
                                                                                   "\"not-a-uuid\"}}",
                                     "[1,2]", "\"ShowConnections\" x"};
    const ConnectionList before = app.connections;
    for (const auto& payload : malformed) {
        SCOPED_TRACE(payload);
        const std::string text = parse_error_of(payload);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(app.begin_operation(operation_id(1), ActionClass::Background, raw("ondrel.operation", payload)),
                  BeginResult::failed(text));
        for (ActionClass action_class : {ActionClass::Background, ActionClass::View}) {
            EXPECT_EQ(app.run_operation(action_class, raw("ondrel.operation", payload)),
                      refused(text));
        }
    }
    // Not ours: another kind, or a class that does not run operations.
    const EncodedAction other = raw("ondrel.action", "\"ShowConnections\"");
    EXPECT_EQ(app.begin_operation(operation_id(1), ActionClass::Background, other), BeginResult::not_handled());
    EXPECT_EQ(app.run_operation(ActionClass::Background, other), RunAnswer(false));
    const EncodedAction show = actions::encode_operation(OndrelOperation::ShowConnections{});
    // The payload is valid, but begin takes only the Background class. Running the same operation
    // as View works.
    EXPECT_EQ(app.begin_operation(operation_id(1), ActionClass::View, show), BeginResult::not_handled());
    // The payload is broken too, yet the answer is "not handled" and no parse error. The class is
    // therefore checked before the payload is decoded.
    EXPECT_EQ(app.begin_operation(operation_id(1), ActionClass::Document, raw("ondrel.operation", "{")),
              BeginResult::not_handled());
    EXPECT_EQ(app.run_operation(ActionClass::Document, raw("ondrel.operation", "{")), RunAnswer(false));

    EXPECT_EQ(app.connections, before);
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.pending_operation);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

// Each operation is sent in the class it doesn't belong to. The mismatch must be found before the
// operation looks at the app: Disconnect without a session still answers with the mismatch and not
// with the missing session.
TEST_F(Operations, RunChecksTheClassOfEveryOperation) {
    const uuid::Uuid id = ssh_profile.id;
    const std::vector<std::pair<OndrelOperation, ActionClass>> operations = {
        {OndrelOperation::ShowConnections{}, ActionClass::View},
        {OndrelOperation::NewConnectionForm{}, ActionClass::View},
        {OndrelOperation::EditConnection{id}, ActionClass::View},
        {OndrelOperation::Connect{id}, ActionClass::Background},
        {OndrelOperation::Disconnect{id}, ActionClass::Background},
        {OndrelOperation::SendText{id, "x"}, ActionClass::Background},
        {OndrelOperation::TrustSshHostKey{id, {"ssh-ed25519", "SHA256:x"}}, ActionClass::Background},
        {OndrelOperation::ForgetSshHostKey{id}, ActionClass::Background},
    };
    for (const auto& [operation, own] : operations) {
        const ActionClass wrong = own == ActionClass::View ? ActionClass::Background : ActionClass::View;
        EXPECT_EQ(run(operation, wrong), refused(mismatch));
    }
    EXPECT_FALSE(app.session);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

// View operations have the same effect as the matching messages, including the focus on Name, but
// they can't be begun as background work.
TEST_F(Operations, ViewOperationsRunAsMessages) {
    EXPECT_EQ(begin(OndrelOperation::NewConnectionForm{}),
              BeginResult::failed("view operations do not start background work"));

    EXPECT_EQ(run(OndrelOperation::NewConnectionForm{}, ActionClass::View), RunAnswer(true));
    EXPECT_TRUE(app.screen.is<Screen::NewForm>());
    EXPECT_EQ(app.focused_field, FormField::Name);
    // An unknown id is refused with an error, and the form opened before stays on the screen.
    EXPECT_EQ(run(OndrelOperation::EditConnection{uuid::Uuid::generate_v4()}, ActionClass::View),
              refused(no_longer_exists));
    EXPECT_TRUE(app.screen.is<Screen::NewForm>());
    EXPECT_EQ(run(OndrelOperation::EditConnection{rdp.id}, ActionClass::View), RunAnswer(true));
    EXPECT_EQ(app.screen.value, Screen::Value(Screen::EditForm{rdp.id}));
    EXPECT_EQ(app.form.host, rdp.host);
    EXPECT_EQ(run(OndrelOperation::ShowConnections{}, ActionClass::View), RunAnswer(true));
    EXPECT_TRUE(app.screen.is<Screen::List>());
    // Changing the view dispatches no action.
    EXPECT_FALSE(app.action_host.latest_action());
}

// begin checks whether a connection is possible before it creates anything, so a refusal leaves no
// session, uses up no generation and leaves nothing pending.
TEST_F(Operations, ConnectRefusalsStartNothing) {
    struct Case {
        const char* name;
        ConnectionProfile profile;
        bool live_sessions;
        std::string text;
    };
    ConnectionProfile bad_node = make_profile("bad node", ConnectionKind::Vorn, "not-a-node");
    ConnectionProfile vnc = make_profile("vnc", ConnectionKind::Vnc);
    // An SSH profile with a method that SSH doesn't offer. It is set by hand because make_profile
    // picks an allowed one.
    ConnectionProfile device_auth = make_profile("device auth");
    device_auth.auth = AuthKind::DeviceIdentity;
    // Where live access is granted, the refusal has to come from the profile itself. RDP is
    // refused even then.
    const Case cases[] = {
        {"rdp", rdp, true, rdp_text},
        {"ssh without the capability", ssh_profile, false,
         "SSH is installed, but this build has not been granted live network access."},
        {"vnc without the capability", vnc, false,
         "VNC is installed, but this build has not been granted live network access."},
        {"ssh with device identity", device_auth, true, "SSH profiles support password or public-key authentication."},
        {"device with a bad node", bad_node, true, "Vorn device node must be an exact certified endpoint id."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An optional lets each pass choose its own setting, and its destructor ends that setting
        // before the next pass begins.
        std::optional<::ondrel::testing::ScopedEnv> live;
        if (c.live_sessions) live.emplace("ONDREL_LIVE_SESSIONS", "");
        else live.emplace("ONDREL_LIVE_SESSIONS", std::nullopt);
        // rdp and ssh_profile are already in the list, so this adds an equal second entry with the
        // same id. Whichever one the lookup finds gives the same answer.
        app.connections.push_back(c.profile);
        EXPECT_EQ(begin(OndrelOperation::Connect{c.profile.id}), BeginResult::failed(c.text));
        EXPECT_FALSE(app.session);
        EXPECT_EQ(app.session_generation, 0u);
        EXPECT_FALSE(app.pending_operation);
    }
    EXPECT_EQ(begin(OndrelOperation::Connect{uuid::Uuid::generate_v4()}), BeginResult::failed(no_longer_exists));
    EXPECT_EQ(run(OndrelOperation::Connect{uuid::Uuid::generate_v4()}),
              refused(no_longer_exists));

    // Run has no availability check: the session records why nothing started.
    EXPECT_EQ(run(OndrelOperation::Connect{rdp.id}), RunAnswer(true));
    ASSERT_TRUE(app.session);
    EXPECT_EQ(app.session->status(), SessionStatus(SessionStatus::Unavailable{rdp_text}));
    EXPECT_EQ(app.session_target, rdp.id);
}

TEST_F(Operations, AConnectThatFailsAtOnceKeepsItsSession) {
    // At the generation's maximum connect records a failure instead of starting.
    ::ondrel::testing::ScopedEnv live("ONDREL_LIVE_SESSIONS", "");
    // Counting on from here would wrap to 0, and a later session could then share its number with
    // an earlier one.
    app.session_generation = std::numeric_limits<std::uint64_t>::max();
    // Unlike the refusals above, this failure comes after the session record was made. The record
    // stays, so its target is still set, but nothing is left to poll.
    EXPECT_EQ(begin(OndrelOperation::Connect{ssh_profile.id}),
              BeginResult::failed("remote session identity exhausted; restart the application"));
    ASSERT_TRUE(app.session);
    EXPECT_EQ(app.session_target, ssh_profile.id);
    EXPECT_FALSE(app.pending_operation);
}

// An operation must name the connection that the current session belongs to. Sending text also
// needs a connected terminal, which is a separate refusal.
TEST_F(Operations, SessionOperationsNeedTheirSession) {
    const uuid::Uuid id = ssh_profile.id;
    EXPECT_EQ(begin(OndrelOperation::Disconnect{id}), BeginResult::failed(no_longer_active));
    EXPECT_EQ(begin(OndrelOperation::SendText{id, "ls\n"}), BeginResult::failed(no_longer_active));
    EXPECT_EQ(run(OndrelOperation::SendText{id, "ls\n"}),
              refused(no_longer_active));

    // An RDP target has a session record but no terminal.
    ASSERT_EQ(run(OndrelOperation::Connect{rdp.id}), RunAnswer(true));
    // Cleared so that the check below shows that refused text doesn't even cause a repaint.
    app.repaint = false;
    EXPECT_EQ(begin(OndrelOperation::SendText{rdp.id, "ls\n"}), BeginResult::failed(needs_terminal));
    EXPECT_EQ(run(OndrelOperation::SendText{rdp.id, "ls\n"}),
              refused(needs_terminal));
    EXPECT_FALSE(app.repaint);
    // A session exists, but for the RDP profile. Naming another connection must not close it.
    EXPECT_EQ(begin(OndrelOperation::Disconnect{id}), BeginResult::failed(no_longer_active));

    // Disconnecting also advances the generation. A pending operation records the generation it
    // was started under, so work from before the disconnect can be told apart.
    const std::uint64_t generation = app.session_generation;
    // A disconnect is finished at once, so nothing has to be polled.
    EXPECT_EQ(begin(OndrelOperation::Disconnect{rdp.id}), BeginResult::completed());
    EXPECT_FALSE(app.session);
    EXPECT_EQ(app.session_generation, generation + 1);
    EXPECT_EQ(run(OndrelOperation::Disconnect{rdp.id}),
              refused(no_longer_active));
}

// The checks run in order: first the connection must exist, then there must be a matching host key
// problem. The saved profile without a session passes the first and fails the second.
TEST_F(Operations, HostKeyOperationsNeedTheirProblem) {
    const ssh::HostKeyIdentity identity{"ssh-ed25519", "SHA256:abc"};
    EXPECT_EQ(begin(OndrelOperation::TrustSshHostKey{uuid::Uuid::generate_v4(), identity}),
              BeginResult::failed(no_longer_exists));
    EXPECT_EQ(begin(OndrelOperation::ForgetSshHostKey{uuid::Uuid::generate_v4()}),
              BeginResult::failed(no_longer_exists));
    EXPECT_EQ(begin(OndrelOperation::TrustSshHostKey{ssh_profile.id, identity}),
              BeginResult::failed("the observed SSH host key is stale; reconnect to inspect the current key"));
    EXPECT_EQ(begin(OndrelOperation::ForgetSshHostKey{ssh_profile.id}),
              BeginResult::failed("only the currently observed changed SSH host key can be forgotten"));
    EXPECT_FALSE(app.session);
}

// The worker's side of a send-text acknowledgement is a queue; these cases
// hold its sending end, as the worker would.
TEST_F(Operations, SendTextSettlesByItsAcknowledgement) {
    struct Case {
        const char* name;
        std::optional<ssh::SshWriteResult> reply;  // none: the worker drops the queue unanswered
        std::optional<OperationOutcome> expected;
    };
    const OperationId id = operation_id(7);
    const Case cases[] = {
        {"written", ssh::SshWriteResult{}, OperationOutcome::succeeded(id)},
        {"write failed", ssh::SshWriteResult(std::unexpected("channel write failed")),
         OperationOutcome::failed(id, "ondrel.input_failed", "channel write failed")},
        {"worker gone", std::nullopt,
         OperationOutcome::failed(id, "ondrel.input_worker_lost",
                                  "remote input worker stopped before acknowledgement")},
    };
    // Target and generation are set to the values that the pending operation below carries. No
    // real session is needed, since the answer comes from the queue.
    app.session_target = ssh_profile.id;
    app.session_generation = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case, because the last case closes its own and a used one can't be
        // answered again.
        auto [sender, receiver] = make_bounded_queue<ssh::SshWriteResult>(1);
        app.pending_operation = PendingOperation::SendText{std::move(receiver), id, ssh_profile.id, 4};
        EXPECT_EQ(app.poll_operation(id, false), std::nullopt);  // no reply yet
        EXPECT_EQ(app.poll_operation(id, true), std::nullopt);   // cancel has no effect here
        // Polling with another id must not consume the pending operation.
        EXPECT_EQ(app.poll_operation(operation_id(8), false), std::nullopt);
        ASSERT_TRUE(app.pending_operation);
        // Only one operation may be pending. The refusal comes before the check for a session,
        // which would have failed here as well.
        EXPECT_EQ(begin(OndrelOperation::Disconnect{ssh_profile.id}),
                  BeginResult::failed("another ondrel operation is still running"));
        if (c.reply) {
            // A false result means that the queue took the reply.
            EXPECT_FALSE(sender.try_send(*c.reply));
        } else {
            // Moving the sender into a local destroys it at the end of this block, which closes
            // the queue without a reply.
            auto dropped = std::move(sender);
        }
        // The outcome is handed out once. It clears the pending operation, so the poll after it
        // finds nothing.
        EXPECT_EQ(app.poll_operation(id, false), c.expected);
        EXPECT_FALSE(app.pending_operation);
        EXPECT_EQ(app.poll_operation(id, false), std::nullopt);
    }
}

// States a pending connect can only meet when its session record changes
// under the same target and generation; the answers follow the status.
TEST_F(Operations, PendingConnectAnswersByTheSessionFound) {
    const OperationId id = operation_id(3);
    ASSERT_EQ(run(OndrelOperation::Connect{rdp.id}), RunAnswer(true));
    // Placed by hand, because begin refuses an RDP profile and would never leave a connect pending
    // for it.
    app.pending_operation = PendingOperation::Connect{id, rdp.id, app.session_generation};
    EXPECT_EQ(app.poll_operation(id, false), OperationOutcome::failed(id, "ondrel.transport_unavailable", rdp_text));

    // Set up again for the second state, since the first poll has already given its answer.
    app.pending_operation = PendingOperation::Connect{id, rdp.id, app.session_generation};
    // Only the session record goes. Target and generation still match, so the poll reports a
    // closed connection.
    app.session.reset();
    EXPECT_EQ(app.poll_operation(id, false), OperationOutcome::failed(id, "ondrel.connection_closed",
                                                                     "remote connection closed before it became ready"));
    EXPECT_FALSE(app.pending_operation);
}

// A cancel for an id that nobody is waiting on is ignored like an ordinary poll and produces no
// outcome.
TEST_F(Operations, PollWithNothingPendingAnswersNothing) {
    EXPECT_EQ(app.poll_operation(operation_id(1), false), std::nullopt);
    EXPECT_EQ(app.poll_operation(operation_id(1), true), std::nullopt);
}

}  // namespace
}  // namespace ondrel::app
