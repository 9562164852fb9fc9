// Host-key trust and forget through the views' messages and the operations,
// against a real sshd and the real pin store.

#include "messages_sshd_fixture.hpp"

#include <functional>

#include "actions/payloads.hpp"

namespace ondrel::app::testing {
namespace {

using actions::OndrelOperation;
using vorn::actions::ActionClass;

constexpr const char* nothing_to_trust =
    "No new SSH host key is waiting for trust. Changed keys must be forgotten before they can be reviewed again.";
constexpr const char* nothing_to_forget =
    "Only a currently changed SSH host key can be forgotten. Reconnect to revalidate this target first.";

// A pin this server's key never matches.
const ssh::HostKeyIdentity wrong_pin{"ssh-ed25519", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"};

class HostKeys : public AppAgainstSshd {
protected:
    // The session meets a changed key and the forget question is open.
    void open_forget_question() {
        // The pin must be there before the connect, since the key is compared while connecting.
        // Only a key that differs from its pin lets the forget question open.
        pin(wrong_pin);
        send(UiMessage::Connect{target.id});
        ASSERT_TRUE(problem_appears());
        send(UiMessage::RequestForgetHostKey{target.id});
        // A failed ASSERT leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop their test as well.
        ASSERT_TRUE(app->confirmation);
    }
};

// Sends the operation through its encoded payload, as begin() does in the operation tests, so
// encoding and decoding are exercised too. The answer is true or the error text.
RunAnswer run(OndrelApp& app, const OndrelOperation& operation) {
    return app.run_operation(ActionClass::Background, actions::encode_operation(operation));
}
RunAnswer refused(std::string text) { return std::unexpected(std::move(text)); }

TEST_F(HostKeys, TrustingANewKeyPinsItAndConnects) {
    send(UiMessage::Connect{target.id});
    ASSERT_TRUE(problem_appears());
    ASSERT_EQ(problem(), ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{server_identity()}));

    // A key waiting for trust is not a changed one, so this is refused with a notice and no
    // question. That notice then serves as a marker for the checks below.
    send(UiMessage::RequestForgetHostKey{target.id});
    EXPECT_EQ(app->notice, nothing_to_forget);
    EXPECT_FALSE(app->confirmation);

    // Opening the trust question keeps the notice and the focus.
    send(UiMessage::FocusField{FormField::Search});
    send(UiMessage::RequestTrustHostKey{target.id});
    ASSERT_TRUE(app->confirmation);
    // The question holds the very key that was shown, which lets Confirm notice when the session
    // has since met another.
    EXPECT_EQ(*app->confirmation, (Confirmation{Confirmation::TrustHostKey{server_identity()}, target.id,
                                                target_summary(target)}));
    EXPECT_EQ(app->notice, nothing_to_forget);
    EXPECT_EQ(app->focused_field, FormField::Search);

    send(UiMessage::Confirm{});
    EXPECT_FALSE(app->confirmation);
    // The pin is already on disk when the message returns, with no waiting.
    EXPECT_EQ(pins().entries, (std::vector<ssh::KnownHostEntry>{{"127.0.0.1", target.port, server_identity()}}));
    // The first connect made generation 1; trusting the key starts a new connect by itself and
    // makes it 2.
    EXPECT_EQ(app->session_generation, 2u);
    EXPECT_TRUE(settles_to(SessionStatus::Connected{})) << ::testing::PrintToString(status());
    EXPECT_EQ(app->notice, nothing_to_forget);
    EXPECT_EQ(problem(), std::nullopt);
}

TEST_F(HostKeys, TrustOfAKeyThatChangedMeanwhileIsRefused) {
    send(UiMessage::Connect{target.id});
    ASSERT_TRUE(problem_appears());
    // Taken before the key is replaced, because server_identity() reads the key file anew on each
    // call.
    const ssh::HostKeyIdentity shown = server_identity();
    send(UiMessage::RequestTrustHostKey{target.id});
    ASSERT_TRUE(app->confirmation);

    // While the question is open the server's key changes and the session
    // meets the new one.
    replace_server_key();
    const ssh::HostKeyIdentity current = server_identity();
    ASSERT_NE(current, shown);
    // The reconnect replaces the session but leaves the question open, so question and session now
    // hold different keys.
    send(UiMessage::Connect{target.id});
    // Waits for this exact key, where problem_appears() would be content with any problem.
    ASSERT_TRUE(eventually([&] {
        return problem() == ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{current});
    }));

    // Confirm compares the key in the question with the one the session reports now; as they
    // differ, nothing is written to the store.
    send(UiMessage::Confirm{});
    EXPECT_FALSE(app->confirmation);
    EXPECT_EQ(app->notice, "The observed SSH host key changed before it was trusted. Review it again.");
    EXPECT_EQ(pins().entries, std::vector<ssh::KnownHostEntry>{});

    // The operation refuses the stale key the same way and takes the current one.
    EXPECT_EQ(run(*app, OndrelOperation::TrustSshHostKey{target.id, shown}),
              refused("the observed SSH host key is stale; reconnect to inspect the current key"));
    EXPECT_EQ(pins().entries, std::vector<ssh::KnownHostEntry>{});
    // True means that the pin was saved and a reconnect begun, not that the session is up, so
    // Connected is waited for separately below.
    EXPECT_EQ(run(*app, OndrelOperation::TrustSshHostKey{target.id, current}), RunAnswer(true));
    EXPECT_EQ(pins().entries, (std::vector<ssh::KnownHostEntry>{{"127.0.0.1", target.port, current}}));
    EXPECT_TRUE(settles_to(SessionStatus::Connected{})) << ::testing::PrintToString(status());
}

TEST_F(HostKeys, ForgettingAChangedKeyRemovesThePinAndEndsTheSession) {
    pin(wrong_pin);
    send(UiMessage::Connect{target.id});
    ASSERT_TRUE(problem_appears());
    // The pinned key comes first and the key the server presented second.
    ASSERT_EQ(problem(), ssh::HostKeyProblem(ssh::HostKeyProblem::Changed{wrong_pin, server_identity()}));

    // A changed key cannot simply be trusted over its pin: it must be forgotten first, then met
    // again as a new one.
    send(UiMessage::RequestTrustHostKey{target.id});
    EXPECT_EQ(app->notice, nothing_to_trust);
    EXPECT_FALSE(app->confirmation);

    send(UiMessage::RequestForgetHostKey{target.id});
    ASSERT_TRUE(app->confirmation);
    EXPECT_EQ(*app->confirmation, (Confirmation{Confirmation::ForgetHostKey{}, target.id, target_summary(target)}));
    EXPECT_EQ(app->notice, nothing_to_trust);

    send(UiMessage::Confirm{});
    EXPECT_EQ(app->notice, "Forgot the local SSH host-key pin. Reconnect to review the next key before trusting it.");
    EXPECT_EQ(pins().entries, std::vector<ssh::KnownHostEntry>{});
    // Unlike trust, forgetting does not reconnect: session and target are cleared and the list is
    // shown, so the user has to start the next connect.
    EXPECT_FALSE(app->session);
    EXPECT_FALSE(app->session_target);
    EXPECT_TRUE(app->screen.is<Screen::List>());
}

TEST_F(HostKeys, ForgetFindingNoPinKeepsTheSessionButTheOperationEndsIt) {
    ASSERT_NO_FATAL_FAILURE(open_forget_question());
    // Removes the pin directly in the store, so the session still reports a changed key while no
    // pin is left to forget.
    ASSERT_TRUE(ssh::KnownHosts::forget(pin_file(), target.host, target.port));  // gone meanwhile

    send(UiMessage::Confirm{});
    EXPECT_EQ(app->notice, "No local SSH host-key pin was found for this target.");
    // The view ends the session only when a pin was really removed; here it answers with a notice
    // and leaves everything as it was.
    ASSERT_TRUE(app->session);
    EXPECT_EQ(app->session_target, target.id);
    EXPECT_TRUE(problem());

    // The operation counts an absent pin as done: it answers true and ends the session all the
    // same.
    EXPECT_EQ(run(*app, OndrelOperation::ForgetSshHostKey{target.id}), RunAnswer(true));
    EXPECT_FALSE(app->session);
    EXPECT_FALSE(app->session_target);
}

TEST_F(HostKeys, ForgetOfAKeyThatIsNoLongerChangedIsRefused) {
    ASSERT_NO_FATAL_FAILURE(open_forget_question());

    // Meanwhile the pin is put right and the session connects.
    ASSERT_TRUE(ssh::KnownHosts::forget(pin_file(), target.host, target.port));
    // The new session meets a matching key and has no problem, while the question opened for the
    // old session still waits for its answer.
    pin(server_identity());
    send(UiMessage::Connect{target.id});
    ASSERT_TRUE(settles_to(SessionStatus::Connected{})) << ::testing::PrintToString(status());

    send(UiMessage::Confirm{});
    EXPECT_EQ(app->notice,
              "The SSH host key is no longer the changed key you approved for removal. Reconnect to review it again.");
    // The approval was for the wrong pin, so the right one that took its place must survive.
    EXPECT_EQ(pins().entries, (std::vector<ssh::KnownHostEntry>{{"127.0.0.1", target.port, server_identity()}}));
    EXPECT_TRUE(app->session);
}

// A pin store that cannot be used leaves the question answered with its
// error and changes nothing; the operations answer the same error.
TEST_F(HostKeys, UnusablePinStoresAreReported) {
    struct Case {
        const char* name;
        bool changed;  // a wrong pin makes the key a changed one; else it waits for trust
        // The message that opens the question; `operation` is the same act without a question, so
        // both paths meet the same broken store.
        UiMessage request;
        OndrelOperation operation;
        std::string view_failure;
        std::string operation_failure;
        // Makes the same store call the app makes, so the expected text is the store's own error
        // and not a copy of it.
        std::function<std::string(const std::filesystem::path&)> failing_call;  // its error on the broken file
    };
    const Case cases[] = {
        {"trust", false, UiMessage::RequestTrustHostKey{target.id},
         OndrelOperation::TrustSshHostKey{target.id, server_identity()}, "Could not save SSH host-key trust: ",
         "could not save SSH host-key trust: ",
         [&](const std::filesystem::path& path) {
             // Reading error() is valid only because this runs after the file has been broken and
             // the call must fail.
             return ssh::KnownHosts::trust(path, target.host, target.port, server_identity()).error();
         }},
        {"forget", true, UiMessage::RequestForgetHostKey{target.id}, OndrelOperation::ForgetSshHostKey{target.id},
         "Could not forget SSH host-key trust: ", "could not forget SSH host-key trust: ",
         [&](const std::filesystem::path& path) {
             return ssh::KnownHosts::forget(path, target.host, target.port).error();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = pin_file();
        // Each round starts without a pin, so what the round before left in the file cannot decide
        // which problem appears.
        std::filesystem::remove(path);
        if (c.changed) pin(wrong_pin);
        send(UiMessage::Connect{target.id});
        ASSERT_TRUE(problem_appears());
        // Taken after the connect of this round, so a later difference could only come from the
        // failed trust or forget.
        const std::uint64_t generation = app->session_generation;

        // Access for the group makes the directory unacceptable. The session already knows its
        // problem, so the question can still be opened and the failure comes at Confirm.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0750));
        // Asked while the mode is wrong, to get the exact error that the app must pass on.
        const auto unusable = ssh::KnownHosts::store_path();
        ASSERT_FALSE(unusable);
        send(c.request);
        send(UiMessage::Confirm{});
        EXPECT_EQ(app->notice, "Could not use private SSH host-key storage: " + unusable.error());
        EXPECT_EQ(run(*app, c.operation), refused("private SSH host-key storage is unavailable: " + unusable.error()));
        // Must come before write_pin_file(), which finds the file through store_path() and would
        // be refused as well.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0700));

        // The directory is fine again but the content cannot be parsed, so the failure moves from
        // finding the store to the trust or forget call, which has its own wording.
        write_pin_file("{ not a pin file");
        const std::string unreadable = c.failing_call(path);
        send(c.request);
        send(UiMessage::Confirm{});
        EXPECT_EQ(app->notice, c.view_failure + unreadable);
        EXPECT_EQ(run(*app, c.operation), refused(c.operation_failure + unreadable));
        EXPECT_EQ(app->session_generation, generation);  // nothing reconnected or ended
        EXPECT_EQ(app->session_target, target.id);
    }
}

}  // namespace
}  // namespace ondrel::app::testing
