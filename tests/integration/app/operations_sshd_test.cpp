// Begun operations settled by polling, against a real sshd.

#include "messages_sshd_fixture.hpp"

#include "actions/payloads.hpp"

namespace ondrel::app::testing {
namespace {

using actions::OndrelOperation;
using vorn::actions::ActionClass;
using vorn::actions::operation::BeginResult;
using vorn::actions::operation::OperationId;
using vorn::actions::operation::OperationOutcome;

// Fills every byte with `n`, so different numbers give different ids and the same number gives the
// same id again.
OperationId operation_id(std::uint8_t n) {
    OperationId id;
    id.bytes.fill(n);
    return id;
}

class BegunOperations : public AppAgainstSshd {
protected:
    BeginResult begin(const OndrelOperation& operation, std::uint8_t id = 1) {
        return app->begin_operation(operation_id(id), ActionClass::Background, actions::encode_operation(operation));
    }
    // Polls as the framework does, once per frame, until an outcome comes.
    std::optional<OperationOutcome> settle(std::uint8_t id = 1) {
        std::optional<OperationOutcome> outcome;
        // The outcome is kept from inside the condition, because it is handed out once: the
        // operation is no longer pending afterwards. On a timeout the result stays empty and the
        // expectation fails.
        EXPECT_TRUE(eventually([&] { return (outcome = app->poll_operation(operation_id(id), false)).has_value(); }));
        EXPECT_FALSE(app->pending_operation);
        return outcome;
    }
    void connect_trusted() {
        // Pinned beforehand, so that the connect goes straight through without a trust question.
        pin(server_identity());
        send(UiMessage::Connect{target.id});
        ASSERT_TRUE(settles_to(SessionStatus::Connected{})) << ::testing::PrintToString(status());
    }
};

TEST_F(BegunOperations, AConnectSettlesOnceReadyAndBlocksOtherBegins) {
    pin(server_identity());
    ASSERT_EQ(begin(OndrelOperation::Connect{target.id}), BeginResult::pending());
    // The connect has already begun inside begin(); pending means only that its result is still to
    // come.
    EXPECT_EQ(app->session_target, target.id);

    const BeginResult busy = BeginResult::failed("another ondrel operation is still running");
    EXPECT_EQ(begin(OndrelOperation::Disconnect{target.id}, 2), busy);
    // Even an operation that needs no waiting is refused while another one is pending.
    EXPECT_EQ(begin(OndrelOperation::ShowConnections{}, 2), busy);
    EXPECT_EQ(app->poll_operation(operation_id(2), false), std::nullopt);
    EXPECT_EQ(app->poll_operation(operation_id(2), true), std::nullopt);  // another id cancels nothing
    EXPECT_TRUE(app->pending_operation);
    // Run is not held back by a pending operation.
    EXPECT_EQ(app->run_operation(ActionClass::View, actions::encode_operation(OndrelOperation::ShowConnections{})),
              RunAnswer(true));

    EXPECT_EQ(settle(), OperationOutcome::succeeded(operation_id(1)));
    EXPECT_EQ(status(), SessionStatus(SessionStatus::Connected{}));

    // Connected already: a second begin completes at once.
    EXPECT_EQ(begin(OndrelOperation::Disconnect{target.id}, 3), BeginResult::completed());
    EXPECT_FALSE(app->session);
}

TEST_F(BegunOperations, AConnectThatFailsAnswersConnectFailed) {
    // Nothing is pinned here, so the attempt stops at the unknown host key and the operation
    // fails.
    ASSERT_EQ(begin(OndrelOperation::Connect{target.id}), BeginResult::pending());
    const auto outcome = settle();
    ASSERT_TRUE(outcome);
    const auto* failed = outcome->get_if<OperationOutcome::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, "ondrel.connect_failed");
    // The message carries address, port, key type and fingerprint, so a caller that sees no screen
    // can still compare the key.
    EXPECT_EQ(failed->message, "SSH host key for 127.0.0.1:" + std::to_string(target.port) +
                                   " needs explicit trust: ssh-ed25519 " + server_identity().fingerprint);
    EXPECT_TRUE(problem());  // the session stays to be looked at
}

TEST_F(BegunOperations, AConnectionClosedBeforeThePollSawItReady) {
    pin(server_identity());
    ASSERT_EQ(begin(OndrelOperation::Connect{target.id}), BeginResult::pending());
    // Waits on the session's status and not with settle(), since polling the operation here would
    // report success and finish it.
    ASSERT_TRUE(settles_to(SessionStatus::Connected{}));
    // Typed into the remote shell, which exits and closes the connection from the far side.
    ASSERT_TRUE(ssh_session()->send_text({'e', 'x', 'i', 't', '\r'}));
    ASSERT_TRUE(settles_to(SessionStatus::Ended{})) << ::testing::PrintToString(status());
    // Connected came and went between begin and the first poll. The poll judges by what it finds,
    // so this counts as closed before ready.
    EXPECT_EQ(settle(), OperationOutcome::failed(operation_id(1), "ondrel.connection_closed",
                                                 "remote connection closed before it became ready"));
}

TEST_F(BegunOperations, AConnectReplacedBeforeReadyIsSuperseded) {
    // The silent listener keeps this attempt in Connecting, so it cannot settle before it is
    // replaced.
    ASSERT_EQ(begin(OndrelOperation::Connect{silent_target.id}), BeginResult::pending());
    pin(server_identity());
    send(UiMessage::Connect{target.id});
    ASSERT_TRUE(settles_to(SessionStatus::Connected{}));
    // The app is connected by now, but through another session, so the first operation must not
    // claim that success.
    EXPECT_EQ(settle(), OperationOutcome::failed(operation_id(1), "ondrel.session_replaced",
                                                 "the connection attempt was superseded by a newer session"));

    // Replaced by a connect of the same connection: still superseded.
    ASSERT_EQ(begin(OndrelOperation::Connect{silent_target.id}, 2), BeginResult::pending());
    // The target id is the same before and after, so it cannot tell the two attempts apart; the
    // session generation can, as each connect raises it.
    send(UiMessage::Connect{silent_target.id});
    // A single poll is enough: the replacement is known at once and does not wait for the new
    // attempt.
    EXPECT_EQ(app->poll_operation(operation_id(2), false),
              OperationOutcome::failed(operation_id(2), "ondrel.session_replaced",
                                       "the connection attempt was superseded by a newer session"));
}

TEST_F(BegunOperations, CancelEndsOnlyTheAttemptItStarted) {
    ASSERT_EQ(begin(OndrelOperation::Connect{silent_target.id}), BeginResult::pending());
    const std::uint64_t generation = app->session_generation;
    // The cancel is answered in the same poll that asks for it.
    EXPECT_EQ(app->poll_operation(operation_id(1), true),
              OperationOutcome::cancelled(operation_id(1), "remote connection attempt cancelled"));
    EXPECT_FALSE(app->pending_operation);
    EXPECT_FALSE(app->session);
    // Ending the attempt counts as one step of the generation, just as a connect does.
    EXPECT_EQ(app->session_generation, generation + 1);
    EXPECT_TRUE(app->screen.is<Screen::List>());

    // A newer session started by the user survives the cancel.
    ASSERT_EQ(begin(OndrelOperation::Connect{silent_target.id}, 2), BeginResult::pending());
    pin(server_identity());
    send(UiMessage::Connect{target.id});
    // The answer is still cancelled and not superseded, but the newer session is left running
    // because this operation did not start it.
    EXPECT_EQ(app->poll_operation(operation_id(2), true),
              OperationOutcome::cancelled(operation_id(2), "remote connection attempt cancelled"));
    EXPECT_EQ(app->session_target, target.id);
    EXPECT_TRUE(settles_to(SessionStatus::Connected{})) << ::testing::PrintToString(status());
}

TEST_F(BegunOperations, SentTextReachesTheShellAndIsAcknowledged) {
    connect_trusted();
    // Cleared just before, so that the next check shows what begin itself does to the flag.
    app->repaint = false;
    // The terminal also shows the typed line. The quotes in beg''un and the sum 6*7 make the
    // command differ from its output, so "begun-42" can appear only if the shell ran it.
    ASSERT_EQ(begin(OndrelOperation::SendText{target.id, "echo beg''un-$((6*7))\r"}), BeginResult::pending());
    EXPECT_FALSE(app->repaint);
    // A cancel does not stop waiting for the acknowledgement; the shell may have acknowledged already.
    std::optional<OperationOutcome> outcome = app->poll_operation(operation_id(1), true);
    // Polled again only if the first poll gave nothing; once an outcome has been handed out,
    // settle() would wait for one that never comes.
    if (!outcome) outcome = settle();
    EXPECT_EQ(outcome, OperationOutcome::succeeded(operation_id(1)));
    EXPECT_TRUE(screen_shows("\nbegun-42\n")) << screen();

    // The same trick: the typed r''an-7 does not contain "ran-7", so a match is the command's
    // output.
    ASSERT_EQ(app->run_operation(ActionClass::Background,
                                 actions::encode_operation(OndrelOperation::SendText{target.id, "echo r''an-7\r"})),
              RunAnswer(true));
    EXPECT_TRUE(app->repaint);
    EXPECT_TRUE(screen_shows("\nran-7\n")) << screen();
}

TEST_F(BegunOperations, SentTextWhoseSessionEndedIsSuperseded) {
    connect_trusted();
    ASSERT_EQ(begin(OndrelOperation::SendText{target.id, "true\r"}), BeginResult::pending());
    // Ends the session before any poll, so an acknowledgement from the shell can no longer be
    // observed.
    send(UiMessage::Disconnect{});
    // Whether the text arrived is unknown at this point, so the operation reports failure and does
    // not assume delivery.
    EXPECT_EQ(app->poll_operation(operation_id(1), false),
              OperationOutcome::failed(operation_id(1), "ondrel.session_replaced",
                                       "the SSH session ended before input delivery was acknowledged"));
    EXPECT_FALSE(app->pending_operation);
}

TEST_F(BegunOperations, TextForASessionThatIsNotConnectedIsRefused) {
    ASSERT_EQ(begin(OndrelOperation::Connect{silent_target.id}), BeginResult::pending());
    // Cancelling frees the slot for a pending operation; otherwise the begin below would be
    // refused as busy and not for its real reason.
    ASSERT_TRUE(app->poll_operation(operation_id(1), true));
    // A connect by message leaves a session in Connecting without any pending operation, which is
    // the state this test needs.
    send(UiMessage::Connect{silent_target.id});
    // Refused at once and not queued until the session is ready, so no operation is left to poll.
    EXPECT_EQ(begin(OndrelOperation::SendText{silent_target.id, "x"}),
              BeginResult::failed("text input requires a connected SSH terminal"));
    EXPECT_FALSE(app->pending_operation);
}

}  // namespace
}  // namespace ondrel::app::testing
