// Registration, decoding, apply and dispatch of document actions.

#include <gtest/gtest.h>

#include "actions/action_layer.hpp"
#include "actions/invoke.hpp"
#include "catalogue_fixture.hpp"
#include "doc/connections.hpp"
#include "log_capture.hpp"
#include "vorn/ui/action_host.hpp"
#include "vorn/ui/app.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::actions {
namespace {

using namespace ondrel::actions::catalogue_fixture;
using app::AuthKind;
using app::ConnectionKind;
using vorn::actions::action::ActionError;
using vorn::actions::action::EncodedAction;
using vorn::ui::doc::Document;

constexpr const char* example_id = "3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c";
// SetUp stores a connection under example_id only. This id is absent until a test adds it, so it
// serves both as a new and as an unknown connection.
constexpr const char* other_id = "9a9a9a9a-9a9a-4a9a-8a9a-9a9a9a9a9a9a";

EncodedAction encoded(const OndrelAction& action) { return encode_action(action); }

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each test gets its own registry and a document that already holds one connection. That
// connection is written directly with upsert_connection, not through an action, so the setup does
// not depend on the code under test.
class DocumentActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Favorite, last use and presence are all set to something other than what a new
        // connection gets (false, "Never", Unknown). A test can therefore tell values that were
        // kept from values that were reset.
        stored = make_profile(example_id, "Build box", "node-7", 22, ConnectionKind::Ssh, AuthKind::PublicKey, true);
        stored.last_used = "just now";
        stored.presence = app::Presence::Online;
        doc::upsert_connection(document, stored);
    }

    // Decodes through the registry, as the runtime does for outside callers.
    void apply_from_outside(const OndrelAction& action) {
        // Goes from action to bytes and back to an action object before applying it, so a test
        // using this covers the encoding too. The decoders must be registered first. A failed
        // ASSERT leaves only this helper; the calling test carries on.
        auto object = app_.action_registry().decode(encoded(action));
        ASSERT_TRUE(object.has_value()) << object.error().text();
        ASSERT_TRUE((*object)->apply(document).has_value());
    }

    // Reads the connections from the document again on each call, so the result shows what has
    // been applied so far. It is empty when the id is not stored.
    std::optional<app::ConnectionProfile> load(const char* id) const {
        return app::take_connection(doc::load_connections(document), id_of(id));
    }

    vorn::ui::app::App app_{"org.ondrel.test"};
    Document document;
    app::ConnectionProfile stored;

    // The fixture does not register by itself, because one test needs to see the registry before
    // and after registration.
    void register_once() { register_decoders(app_.action_registry_mut()); }
};

TEST_F(DocumentActions, RegisteringTwiceLeavesOneDecoder) {
    // A stand-in already under the kind is replaced and released.
    auto held_by_earlier = std::make_shared<int>(0);
    EXPECT_FALSE(app_.action_registry_mut()
                     .insert("ondrel.action",
                             [held_by_earlier](std::span<const std::uint8_t>) -> vorn::actions::registry::DecodeResult {
                                 return std::unexpected(ActionError::decode_failed("ondrel.action", "stand-in"));
                             })
                     .has_value());
    register_decoders(app_.action_registry_mut());
    EXPECT_EQ(held_by_earlier.use_count(), 1);
    register_decoders(app_.action_registry_mut());
    EXPECT_EQ(app_.action_registry().size(), 1u);
    EXPECT_EQ(app_.action_registry().kinds(), std::vector<std::string>{"ondrel.action"});
    apply_from_outside(OndrelAction::SetFavorite{id_of(example_id), false});
    EXPECT_FALSE(load(example_id)->favorite);
}

TEST_F(DocumentActions, DecoderRefusesBadPayloadsNamingItsKind) {
    register_once();
    // The second payload names a variant but lacks its fields, and the third is well formed except
    // that its id is not a UUID. Failures in syntax, structure and field values must all come back
    // as the same kind of error.
    for (const char* payload : {"", "\"DeleteConnection\"", "{\"SetFavorite\":{\"id\":\"x\",\"favorite\":true}}"}) {
        auto decoded = app_.action_registry().decode(EncodedAction{"ondrel.action", bytes(payload)});
        ASSERT_FALSE(decoded.has_value()) << payload;
        EXPECT_EQ(decoded.error().kind(), ActionError::Kind::DecodeFailed);
        EXPECT_EQ(decoded.error().action_kind(), "ondrel.action");
        // The reader's own error, with its position.
        EXPECT_EQ(decoded.error().message(), decode_action_payload(bytes(payload)).error().message());
        EXPECT_NE(decoded.error().message().find("line"), std::string::npos) << decoded.error().message();
    }
    // Registered under another kind, the decoder names that kind.
    register_decoder(app_.action_registry_mut(), "ondrel.action.v2");
    // An array is valid JSON but not an action, so the payload reaches the decoder and is refused
    // there. The error must carry the kind used at registration, not a fixed "ondrel.action".
    auto decoded = app_.action_registry().decode(EncodedAction{"ondrel.action.v2", bytes("[]")});
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().action_kind(), "ondrel.action.v2");
}

TEST_F(DocumentActions, DecodedActionsDescribeThemselves) {
    register_once();
    const uuid::Uuid id = id_of(example_id);
    struct Case {
        OndrelAction action;
        std::string text;
    };
    const Case cases[] = {
        {OndrelAction::SetFavorite{id, true}, "SetFavorite { id: 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c, favorite: true }"},
        {OndrelAction::DeleteConnection{id}, "DeleteConnection { id: 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c }"},
        {OndrelAction::RenameConnection{id, "Say \"hi\"\\\n\t\x01é"},
         "RenameConnection { id: 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c, name: \"Say \\\"hi\\\"\\\\\\n\\t\\u{1}é\" }"},
        // C1 controls and the line separator cannot start a new log line.
        {OndrelAction::RenameConnection{id, "a\u0085b\u2028c\u2029d\u00a0e"},
         "RenameConnection { id: 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c, name: \"a\\u{85}b\\u{2028}c\\u{2029}d\u00a0e\" }"},
        {stored.upsert_action(),
         "UpsertConnection { id: 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c, name: \"Build box\", host: \"node-7\", "
         "port: 22, user: \"ops\", kind: Ssh, auth: PublicKey, group: \"Lab\" }"},
    };
    for (const Case& c : cases) {
        auto object = app_.action_registry().decode(encoded(c.action));
        ASSERT_TRUE(object.has_value());
        std::string text;
        (*object)->debug_fmt(text);
        EXPECT_EQ(text, c.text);
        // Starting from a non-empty string shows that debug_fmt adds to its argument; with an
        // empty one, overwriting would look the same.
        std::string direct = "prefix ";
        c.action.debug_fmt(direct);  // appends
        EXPECT_EQ(direct, "prefix " + c.text);
        // Holds for all four variants, since the loop covers each of them.
        EXPECT_FALSE((*object)->is_transient());
        EXPECT_TRUE((*object)->is_idempotent());
    }
}

TEST_F(DocumentActions, UpsertOfANewIdStartsWithTheDefaultsOfUse) {
    register_once();
    // Favorite and last use are set on the profile below, yet the stored connection must come out
    // with the defaults. Only the fields carried by the action, such as name and port, may travel
    // from the profile to the document.
    auto fresh = make_profile(other_id, "New", "h", 2222, ConnectionKind::Ssh, AuthKind::Password);
    fresh.favorite = true;  // what the views hold is not part of the upsert
    fresh.last_used = "just now";
    apply_from_outside(fresh.upsert_action());
    const auto loaded = load(other_id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->name, "New");
    EXPECT_EQ(loaded->port, 2222);
    EXPECT_FALSE(loaded->favorite);
    EXPECT_EQ(loaded->presence, app::Presence::Unknown);
    EXPECT_EQ(loaded->last_used, "Never");
}

TEST_F(DocumentActions, UpsertKeepsTheStoredUseAndChangesNothingTheSecondTime) {
    register_once();
    // The copy differs from the stored profile in both groups of fields. Name and port belong to
    // the action and must change; favorite, presence and last use do not, and must still have the
    // values from SetUp.
    auto edited = stored;
    edited.name = "Renamed box";
    edited.port = 2200;
    edited.favorite = false;
    edited.presence = app::Presence::Offline;
    edited.last_used = "Never";
    apply_from_outside(edited.upsert_action());
    const auto loaded = load(example_id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->name, "Renamed box");
    EXPECT_EQ(loaded->port, 2200);
    EXPECT_TRUE(loaded->favorite);
    EXPECT_EQ(loaded->presence, app::Presence::Online);
    EXPECT_EQ(loaded->last_used, "just now");

    // The first upsert leaves operations pending, so they are committed to bring the count to
    // zero. Applying the same action again must then record no operation and leave the heads
    // alone; an implementation that rewrites equal values would fail here.
    document.commit();
    const auto heads = document.heads();
    apply_from_outside(edited.upsert_action());
    EXPECT_EQ(document.pending_operations(), 0u);
    EXPECT_EQ(document.heads(), heads);
}

TEST_F(DocumentActions, ApplyStoresWhatItIsGivenUnvalidated) {
    register_once();
    // Port 0 and a VNC connection with device identity are stored as given. Applying an action
    // does not validate it, so any check on such input has to happen before the action is applied.
    auto odd = make_profile(other_id, "", "", 0, ConnectionKind::Vnc, AuthKind::DeviceIdentity);
    apply_from_outside(odd.upsert_action());
    const auto loaded = load(other_id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->port, 0);
    EXPECT_EQ(loaded->auth, AuthKind::DeviceIdentity);
    apply_from_outside(OndrelAction::RenameConnection{id_of(other_id), ""});
    EXPECT_EQ(load(other_id)->name, "");
}

TEST_F(DocumentActions, ChangesToAnUnknownIdAddNoConnection) {
    register_once();
    // apply_from_outside also asserts that apply succeeds, so an unknown id counts as a change
    // without effect, not as an error. This matters most for rename and favorite, which must not
    // create a partial connection.
    const uuid::Uuid missing = id_of(other_id);
    apply_from_outside(OndrelAction::RenameConnection{missing, "Ghost"});
    apply_from_outside(OndrelAction::SetFavorite{missing, true});
    apply_from_outside(OndrelAction::DeleteConnection{missing});
    const auto profiles = doc::load_connections(document);
    ASSERT_EQ(profiles.size(), 1u);
    // Compares the whole profile, so a change that landed on the wrong connection is noticed as
    // well.
    EXPECT_EQ(profiles[0], stored);

    // The same kind of action with a stored id does remove the connection, which shows that the
    // earlier delete had no effect because of its id.
    apply_from_outside(OndrelAction::DeleteConnection{stored.id});
    EXPECT_TRUE(doc::load_connections(document).empty());
}

TEST(ActionContextOfTheViews, LabelsEveryVariantByItsHumanizedName) {
    const uuid::Uuid id = id_of(example_id);
    struct Case {
        OndrelAction action;
        const char* label;
    };
    // The label is the variant's name split at its capitals, with only the first word capitalised:
    // SetFavorite becomes "Set favorite". The values inside the action do not appear in it.
    const Case cases[] = {
        {OndrelAction::SetFavorite{id, true}, "Set favorite"},
        {OndrelAction::RenameConnection{id, "x"}, "Rename connection"},
        {OndrelAction::DeleteConnection{id}, "Delete connection"},
        {OndrelAction::UpsertConnection{id, "n", "h", 22, "u", ConnectionKind::Ssh, AuthKind::Password, "g"},
         "Upsert connection"},
    };
    for (const Case& c : cases) {
        const auto context = action_context(application_id, application_name, c.action);
        EXPECT_EQ(context.label, c.label);
        EXPECT_EQ(context.app, (vorn::actions::context::AppIdentity{std::string(application_id), "Ondrel"}));
    }
}

TEST_F(DocumentActions, ViewMadeSetFavoriteLandsInTheDocument) {
    vorn::ui::action_host::ActionHost host;
    const OndrelAction action = OndrelAction::SetFavorite{stored.id, false};
    // Taken before the dispatch, because the report must name the heads the document had before
    // the action changed it.
    const auto heads_before = document.heads();
    ondrel::testing::LogCapture log;

    host.dispatch_with_context(document, action_kind, action,
                               action_context(application_id, application_name, action));

    EXPECT_FALSE(load(example_id)->favorite);
    // The host keeps the action in its encoded form, so it is compared with a fresh encoding of
    // the same action.
    EXPECT_EQ(host.latest_action(), encode_action(action));
    EXPECT_EQ(log.count("action dispatch failed"), 0u);
    auto report = host.take_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->heads_before, heads_before);
    EXPECT_EQ(report->latest_action, encode_action(action));
}

TEST_F(DocumentActions, FailingDispatchLogsOnceAndReturns) {
    vorn::ui::action_host::ActionHost host;
    // The name is an unusual string that can be searched for in the log, to show that a failed
    // dispatch does not write the action's content there.
    const OndrelAction action = OndrelAction::RenameConnection{stored.id, "secret-name.example.org"};
    ondrel::testing::LogCapture log;

    // The executor refuses an action without a kind.
    host.dispatch_with_context(document, "", action, action_context(application_id, application_name, action));

    EXPECT_EQ(log.count("action dispatch failed"), 1u);
    // Looks at every captured record, not only the failure message, so a leak through another log
    // line also fails the test.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("secret-name"), std::string::npos) << line;
    }
    // A refused action leaves no trace: the stored name is unchanged, and the host has neither a
    // report nor a latest action.
    EXPECT_EQ(load(example_id)->name, "Build box");
    EXPECT_FALSE(host.take_report().has_value());
    EXPECT_FALSE(host.latest_action().has_value());
}

TEST(InvokeFunctions, ProduceTheirEncodingsAndCheckTheDeclaredType) {
    const uuid::Uuid id = id_of(example_id);
    const vorn::actions::params::ActionArgs none;

    // Building the invocation and calling it are separate steps: the id is bound when it is built,
    // and the arguments arrive with the call. Called without arguments, the rename still gives an
    // encoding and not an error.
    auto rename = (*invoke_text_param(rename_invocation(id)))(none);
    ASSERT_TRUE(rename.has_value());
    EXPECT_EQ(*rename, encode_action(OndrelAction::RenameConnection{id, ""}));

    auto send = (*invoke_checked_send_text("ondrel.operation", id))(
        vorn::actions::params::ActionArgs{}.with_text("text", " ls\n"));
    ASSERT_TRUE(send.has_value());
    // The leading space and the newline must arrive unchanged; trimming the text would alter what
    // is sent.
    EXPECT_EQ(*send, encode_operation(OndrelOperation::SendText{id, " ls\n"}));

    auto disconnect = (*invoke_checked_disconnect("ondrel.operation", id))(none);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(*disconnect, encode_operation(OndrelOperation::Disconnect{id}));

    auto connect = (*invoke_checked_operation("ondrel.operation", OndrelOperation::Connect{id}))(none);
    ASSERT_TRUE(connect.has_value());
    EXPECT_EQ(*connect, encode_operation(OndrelOperation::Connect{id}));
    auto unchecked = (*invoke_operation(OndrelOperation::Connect{id}))(none);
    // The unchecked form must give exactly the result of the checked one, so the type check
    // decides only whether there is a result, not what it contains.
    EXPECT_EQ(unchecked, connect);

    // A declared type the encoding does not have is refused, for every checked form.
    for (const auto& invoke : {invoke_checked_operation("ondrel.action", OndrelOperation::Connect{id}),
                               invoke_checked_disconnect("ondrel.operation ", id),
                               invoke_checked_send_text("Ondrel.Operation", id)}) {
        // The declared types are another existing kind, the right one with a trailing space, and
        // the right one in different case. All are refused, so the comparison is exact, without
        // trimming or case folding.
        auto refused = (*invoke)(none);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), ActionError::Kind::Refused);
    }

    const auto fixed = invoke_fixed(encode_action(OndrelAction::DeleteConnection{id}));
    // A fixed invocation returns the encoding it was built with, whatever arguments the caller
    // passes.
    EXPECT_EQ((*fixed)(none), (*fixed)(vorn::actions::params::ActionArgs{}.with_text("value", "x")));
}

}  // namespace
}  // namespace ondrel::actions
