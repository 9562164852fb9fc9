// The catalogue of resources and actions built from a document and a session.

#include <gtest/gtest.h>

#include "actions/resource_catalogue.hpp"
#include "catalogue_fixture.hpp"
#include "doc/connections.hpp"
#include "paths.hpp"
#include "vorn/keys/endpoint_key.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::actions {
namespace {

using namespace ondrel::actions::catalogue_fixture;
using ondrel::testing::ScopedEnv;
using app::AuthKind;
using app::ConnectionKind;
using vorn::actions::ActionClass;
using vorn::actions::params::ActionArgs;
using vorn::actions::resource::ActionSpec;
using vorn::actions::resource::Resource;
using vorn::actions::resource::UnavailableReason;

// The ids must be well formed, because id_of does not check them, and distinct, because
// expect_catalogue finds each profile by its id.
constexpr const char* ssh_id = "11111111-1111-4111-8111-111111111111";
constexpr const char* vnc_id = "22222222-2222-4222-8222-222222222222";
constexpr const char* rdp_id = "33333333-3333-4333-8333-333333333333";
constexpr const char* vorn_id = "44444444-4444-4444-8444-444444444444";
constexpr const char* bad_auth_id = "55555555-5555-4555-8555-555555555555";
// The seed is fixed, so each call gives the same key text and repeated workspace() calls build
// equal device profiles. The host has to be the text of a real public key: the device test further
// down shows that other text makes the profile invalid.
std::string device_key() {
    const std::array<std::uint8_t, 32> seed{};
    return vorn::keys::SecretKey::from_seed(seed).public_key().to_text();
}

// For a profile blocked by a missing capability or backend, the same text is expected twice: at
// the end of the connect action's description and as the message of its unavailable reason.
const std::string ssh_text = "SSH is installed, but this build has not been granted live network access.";
const std::string vnc_text = "VNC is installed, but this build has not been granted live network access.";
const std::string rdp_text = "RDP profiles are preserved, but this Vorn build has no RDP client backend.";
const std::string ready_text = "This transport is ready to connect.";
const std::string invalid_text = "This saved connection has incompatible target or authentication settings.";
// An invalid profile splits the two places: the description ends with the general invalid_text,
// while the reason carries a specific message such as this one.
const std::string ssh_auth_problem = "SSH profiles support password or public-key authentication.";

// One profile for each of the four kinds, plus an SSH profile whose authentication kind does not
// fit. The order matters, since tests index entries 0 and 1 and the expected tables are matched by
// position. Only the first is a favourite, so both favourite titles get covered. The second name
// is a space, a tab and a no-break space, so treating it as blank takes more than trimming ASCII
// whitespace.
app::ConnectionList workspace() {
    return {
        make_profile(ssh_id, "Build box", "node-7", 22, ConnectionKind::Ssh, AuthKind::PublicKey, true),
        make_profile(vnc_id, " \t\u00a0", "10.0.0.5", 5900, ConnectionKind::Vnc, AuthKind::Password),
        make_profile(rdp_id, "Office PC", "office", 3389, ConnectionKind::Rdp, AuthKind::Password),
        make_profile(vorn_id, "Camera", device_key(), 0, ConnectionKind::Vorn, AuthKind::DeviceIdentity),
        make_profile(bad_auth_id, "Broken", "broken", 22, ConnectionKind::Ssh, AuthKind::DeviceIdentity),
    };
}

// Profiles are inserted in list order, and expect_catalogue relies on the children coming back in
// that same order.
vorn::ui::doc::Document document_of(const app::ConnectionList& profiles) {
    vorn::ui::doc::Document document;
    for (const auto& profile : profiles) {
        doc::upsert_connection(document, profile);
    }
    return document;
}

// Every action of a connection resource except the connect action's
// availability, which the tables below check.
void expect_connection_actions(const Resource& resource, const app::ConnectionProfile& profile) {
    SCOPED_TRACE(profile.name);
    // Ties the resource to the profile the caller looked up, so a child in the wrong position
    // fails here.
    EXPECT_EQ(resource.id, "ondrel.connection:" + profile.id.to_string());
    EXPECT_EQ(resource.resource_type, "ondrel.connection");
    EXPECT_TRUE(resource.children.empty());
    EXPECT_TRUE(resource.related.empty());
    EXPECT_FALSE(resource.state.has_value());
    // A wrong count leaves this helper at once, before the fixed indexes 0 to 4 are read.
    ASSERT_EQ(resource.actions.size(), 5u);

    const ActionSpec& open = resource.actions[0];
    EXPECT_EQ(open.id, "open");
    EXPECT_EQ(open.title, "Open connection settings");
    EXPECT_EQ(open.action_class, ActionClass::View);
    EXPECT_EQ(open.operation_type, "ondrel.operation");
    EXPECT_EQ(open.contract, contract({}, false, {0, 0, 0, 0, 1}));
    EXPECT_FALSE(open.description.has_value());
    EXPECT_EQ(invoked_operation(open), OndrelOperation(OndrelOperation::EditConnection{profile.id}));

    const ActionSpec& connect = resource.actions[1];
    EXPECT_EQ(connect.id, "connect");
    EXPECT_EQ(connect.title, "Connect");
    EXPECT_EQ(connect.action_class, ActionClass::Background);
    EXPECT_EQ(connect.operation_type, "ondrel.operation");
    // The contract is compared piece by piece, leaving out `unavailable`, which varies with the
    // profile and the environment and is checked by expect_catalogue.
    EXPECT_EQ(connect.contract.tags, (std::vector<std::string>{"network", "session"}));
    EXPECT_EQ(connect.contract.values, contract({}, true, {}).values);
    EXPECT_EQ(connect.contract.bytes, (std::array<std::uint8_t, 5>{0, 2, 0, 3, 1}));
    // This also runs for profiles that cannot connect. Being unavailable is only declared in the
    // contract: invoking the action of the RDP profile, for example, still yields a Connect
    // operation.
    EXPECT_EQ(invoked_operation(connect), OndrelOperation(OndrelOperation::Connect{profile.id}));

    const ActionSpec& rename = resource.actions[2];
    EXPECT_EQ(rename.id, "rename");
    EXPECT_EQ(rename.title, "Rename connection");
    EXPECT_EQ(rename.action_class, ActionClass::Document);
    EXPECT_FALSE(rename.operation_type.has_value());
    EXPECT_EQ(rename.contract, contract({}, false, {1, 2, 0, 1, 3}));
    EXPECT_FALSE(rename.is_destructive);
    ASSERT_EQ(rename.params.size(), 1u);
    EXPECT_EQ(rename.params[0].name, "value");
    EXPECT_EQ(rename.params[0].label, "New name");
    // get_if gives null when the input holds another alternative, so the assertion below must come
    // before the pointer is used.
    const auto* text_input = std::get_if<vorn::actions::resource::TextInput>(&rename.input);
    ASSERT_NE(text_input, nullptr);
    EXPECT_EQ(text_input->label, "New name");
    EXPECT_EQ(text_input->hint, "connection name");
    EXPECT_FALSE(text_input->destructive);
    // The typed name reaches the record with its blanks kept, so any trimming is not the job of
    // this action.
    EXPECT_EQ(invoked_action(rename, ActionArgs{}.with_text("value", "  Spaced  ")),
              OndrelAction(OndrelAction::RenameConnection{profile.id, "  Spaced  "}));
    // A missing argument becomes an empty name instead of a refusal; a refusal would be reported
    // by invoked_encoding.
    EXPECT_EQ(invoked_action(rename), OndrelAction(OndrelAction::RenameConnection{profile.id, ""}));

    const ActionSpec& favorite = resource.actions[3];
    EXPECT_EQ(favorite.id, "favorite");
    EXPECT_EQ(favorite.title, profile.favorite ? "Remove from favourites" : "Add to favourites");
    EXPECT_EQ(favorite.action_class, ActionClass::Document);
    EXPECT_EQ(favorite.contract, contract({}, false, {1, 2, 0, 1, 3}));
    EXPECT_FALSE(favorite.is_destructive);
    // The record stores the wanted state, not a request to toggle. For "Build box", which is a
    // favourite, the title offers removal and the record carries false; for the other profiles it
    // carries true.
    EXPECT_EQ(invoked_action(favorite), OndrelAction(OndrelAction::SetFavorite{profile.id, !profile.favorite}));
    // Fixed at build time: a second call gives the same record.
    EXPECT_EQ(invoked_action(favorite, ActionArgs{}.with_text("value", "x")), invoked_action(favorite));

    const ActionSpec& remove = resource.actions[4];
    EXPECT_EQ(remove.id, "delete");
    EXPECT_EQ(remove.title, "Delete connection");
    EXPECT_EQ(remove.action_class, ActionClass::Document);
    EXPECT_EQ(remove.contract, contract({}, false, {1, 2, 0, 1, 3}));
    EXPECT_TRUE(remove.is_destructive);
    EXPECT_EQ(invoked_action(remove), OndrelAction(OndrelAction::DeleteConnection{profile.id}));

    // Rules that hold across the five actions, so a change to one of them cannot quietly break the
    // pattern the others follow.
    for (const ActionSpec& spec : resource.actions) {
        EXPECT_FALSE(spec.risk.has_value()) << spec.id;
        EXPECT_EQ(spec.is_destructive, spec.id == "delete") << spec.id;
        // Document actions declare no operation type; every encoding but the
        // rename's is fixed when the catalogue is built.
        EXPECT_EQ(spec.operation_type.has_value(), spec.action_class != ActionClass::Document) << spec.id;
        EXPECT_EQ(std::holds_alternative<vorn::actions::resource::FixedInput>(spec.input), spec.id != "rename")
            << spec.id;
        // Connect is left out because it has a description for each profile and may be
        // unavailable.
        if (spec.id != "connect") {
            EXPECT_FALSE(spec.description.has_value()) << spec.id;
            EXPECT_FALSE(spec.contract.unavailable.has_value()) << spec.id;
        }
    }
}

// One expected child of the list, in document order. `title` is the title shown, which differs
// from the stored name when that name is blank. `description_tail` follows the fixed opening
// sentence of the connect description, and an empty `unavailable` means that connecting is
// offered.
struct ConnectCase {
    const char* id;
    const char* title;
    std::string description_tail;
    std::optional<UnavailableReason> unavailable;
};

// The catalogue is built inside this call, so the caller's ScopedEnv must already be in place and
// must outlive it.
void expect_catalogue(const std::vector<ConnectCase>& cases) {
    const app::ConnectionList profiles = workspace();
    const vorn::ui::doc::Document document = document_of(profiles);
    const std::vector<Resource> resources = connection_list_resources(document);
    // The list is the single top-level resource; the connections hang below it as children.
    ASSERT_EQ(resources.size(), 1u);
    const Resource& list = resources[0];
    EXPECT_EQ(list.id, "ondrel.connections");
    EXPECT_EQ(list.resource_type, "ondrel.connection-list");
    EXPECT_EQ(list.title, "Ondrel connections");
    ASSERT_EQ(list.actions.size(), 2u);
    EXPECT_EQ(list.actions[0].id, "open");
    EXPECT_EQ(list.actions[0].title, "Show connections");
    EXPECT_EQ(list.actions[0].action_class, ActionClass::View);
    EXPECT_EQ(list.actions[0].contract, contract({}, false, {0, 0, 0, 0, 1}));
    EXPECT_EQ(invoked_operation(list.actions[0]), OndrelOperation(OndrelOperation::ShowConnections{}));
    EXPECT_EQ(list.actions[1].id, "new");
    EXPECT_EQ(list.actions[1].title, "New connection");
    EXPECT_EQ(list.actions[1].action_class, ActionClass::View);
    EXPECT_EQ(list.actions[1].contract, contract({}, false, {0, 0, 0, 0, 1}));
    EXPECT_EQ(invoked_operation(list.actions[1]), OndrelOperation(OndrelOperation::NewConnectionForm{}));

    // The counts must agree before the loop, which reads both sequences with the same index.
    ASSERT_EQ(list.children.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Resource& child = list.children[i];
        const ConnectCase& expected = cases[i];
        SCOPED_TRACE(expected.title);
        // The profile is found by id and not by position, so the table states which connection
        // belongs at each place.
        const app::ConnectionProfile* profile = app::find_connection(profiles, id_of(expected.id));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(child.title, expected.title);
        expect_connection_actions(child, *profile);
        const ActionSpec& connect = child.actions[1];
        // For the RDP profile this expects the fixed sentence, a space and then rdp_text, while
        // the reason checked next repeats rdp_text alone.
        EXPECT_EQ(connect.description, "Open a live session to this saved connection. " + expected.description_tail);
        EXPECT_EQ(connect.contract.unavailable, expected.unavailable);
    }
}

TEST(ConnectionCatalogue, WithoutLiveSessionsOnlyDevicesCanConnect) {
    // This setting decides the outcome for SSH and VNC. The RDP and device rows are the same in
    // this test and the next one.
    const ScopedEnv live("ONDREL_LIVE_SESSIONS", std::nullopt);
    expect_catalogue({
        {ssh_id, "Build box", ssh_text, UnavailableReason{"live_session_capability_required", ssh_text}},
        // A name of blanks only shows the host.
        {vnc_id, "10.0.0.5", vnc_text, UnavailableReason{"live_session_capability_required", vnc_text}},
        {rdp_id, "Office PC", rdp_text, UnavailableReason{"transport_backend_unavailable", rdp_text}},
        {vorn_id, "Camera", ready_text, std::nullopt},
        // The missing capability is reported before the authentication problem.
        {bad_auth_id, "Broken", ssh_text, UnavailableReason{"live_session_capability_required", ssh_text}},
    });
}

TEST(ConnectionCatalogue, WithLiveSessionsOnlyRdpAndInvalidProfilesAreUnavailable) {
    const ScopedEnv live("ONDREL_LIVE_SESSIONS", "");
    // With the capability present, the mismatched SSH profile gets as far as its authentication
    // check, so its reason changes from the capability code to the invalid-profile code.
    expect_catalogue({
        {ssh_id, "Build box", ready_text, std::nullopt},
        {vnc_id, "10.0.0.5", ready_text, std::nullopt},
        {rdp_id, "Office PC", rdp_text, UnavailableReason{"transport_backend_unavailable", rdp_text}},
        {vorn_id, "Camera", ready_text, std::nullopt},
        {bad_auth_id, "Broken", invalid_text, UnavailableReason{"invalid_connection_profile", ssh_auth_problem}},
    });
}

TEST(ConnectionCatalogue, InvalidDeviceWithoutValidationMessageFallsBackToTheAvailabilityText) {
    // A device whose endpoint id is not a key is invalid with its own message.
    const ScopedEnv live("ONDREL_LIVE_SESSIONS", std::nullopt);
    // Apart from the name, only the host differs from the "Camera" profile, which is ready under
    // the same setting. The endpoint id is therefore what makes this one invalid.
    const auto device = make_profile(vorn_id, "Cam", "not-a-key", 0, ConnectionKind::Vorn, AuthKind::DeviceIdentity);
    // Builds the resource straight from a profile, with no document involved.
    const Resource resource = connection_resources(device);
    ASSERT_EQ(resource.actions.size(), 5u);
    // The description uses the general text, while the reason below gives the exact problem. No
    // capability is mentioned, although the setting is the one that blocks SSH and VNC.
    EXPECT_EQ(resource.actions[1].description, "Open a live session to this saved connection. " + invalid_text);
    EXPECT_EQ(resource.actions[1].contract.unavailable,
              (UnavailableReason{"invalid_connection_profile", "Vorn device node must be an exact certified endpoint id."}));
}

TEST(ConnectionCatalogue, EmptyDocumentGivesTheListWithItsActionsOnly) {
    const vorn::ui::doc::Document document;
    const auto resources = connection_list_resources(document);
    // The list resource exists even without connections, so its "new" action can still be used to
    // create the first one.
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].actions.size(), 2u);
    EXPECT_TRUE(resources[0].children.empty());
}

TEST(ConnectionCatalogue, FollowsTheDocumentAtBuildTime) {
    // The single profile starts out as a favourite, so clearing the flag below changes both the
    // title and the record of its favourite action.
    vorn::ui::doc::Document document = document_of({workspace()[0]});
    const auto before = connection_list_resources(document);
    doc::set_favorite(document, id_of(ssh_id), false);
    const auto after = connection_list_resources(document);
    // `before` is read only after the document has changed. It must still show the old title,
    // which proves that a built catalogue is a snapshot and does not look back into the document.
    EXPECT_EQ(before[0].children[0].actions[3].title, "Remove from favourites");
    EXPECT_EQ(after[0].children[0].actions[3].title, "Add to favourites");
    // The old action still encodes false, the opposite of the flag at build time. Had it been
    // worked out on invocation from the changed document, it would be true.
    EXPECT_EQ(invoked_action(before[0].children[0].actions[3]),
              OndrelAction(OndrelAction::SetFavorite{id_of(ssh_id), false}));
}

// Returns equal values on each call, so tests can pass one copy in and compare the result with
// another.
ssh::HostKeyIdentity observed_key() { return {"ssh-ed25519", "SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"}; }

// Checks what each session resource shares, whatever its host-key state. Callers check the exact
// action count and any third action themselves.
void expect_session_basics(const Resource& session, const app::ConnectionProfile& profile, bool connected) {
    EXPECT_EQ(session.id, "ondrel.session:" + profile.id.to_string());
    EXPECT_EQ(session.resource_type, "ondrel.session");
    EXPECT_EQ(session.title, profile.name + " session");
    // A lower bound, because a host-key problem can add a third action after these two.
    ASSERT_GE(session.actions.size(), 2u);

    const ActionSpec& disconnect = session.actions[0];
    EXPECT_EQ(disconnect.id, "disconnect");
    EXPECT_EQ(disconnect.title, "Disconnect session");
    EXPECT_EQ(disconnect.action_class, ActionClass::Background);
    EXPECT_EQ(disconnect.operation_type, "ondrel.operation");
    EXPECT_EQ(disconnect.contract, contract({"network", "session"}, false, {0, 0, 0, 1, 3}));
    EXPECT_FALSE(disconnect.description.has_value());
    EXPECT_EQ(invoked_operation(disconnect), OndrelOperation(OndrelOperation::Disconnect{profile.id}));

    const ActionSpec& send = session.actions[1];
    EXPECT_EQ(send.id, "send-text");
    EXPECT_EQ(send.title, "Send text to session");
    EXPECT_EQ(send.action_class, ActionClass::Background);
    EXPECT_EQ(send.operation_type, "ondrel.operation");
    EXPECT_FALSE(send.description.has_value());
    ASSERT_EQ(send.params.size(), 1u);
    EXPECT_EQ(send.params[0].name, "text");
    EXPECT_EQ(send.params[0].label, "Text to deliver to the connected SSH terminal");
    const auto* derived = std::get_if<vorn::actions::resource::DerivedInput>(&send.input);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->hint, "command or text");
    // Compared in parts, as for connect, because `unavailable` depends on whether the terminal is
    // connected.
    EXPECT_EQ(send.contract.tags, (std::vector<std::string>{"remote-input", "session"}));
    EXPECT_EQ(send.contract.values, contract({}, true, {}).values);
    EXPECT_EQ(send.contract.bytes, (std::array<std::uint8_t, 5>{0, 2, 0, 3, 3}));
    if (connected) {
        EXPECT_FALSE(send.contract.unavailable.has_value());
    } else {
        EXPECT_EQ(send.contract.unavailable,
                  (UnavailableReason{"terminal_not_connected", "Text input requires a connected SSH terminal"}));
    }
    // Quotes and the final newline must survive encoding and decoding unchanged. The check runs
    // for unconnected sessions too, since the action can still be invoked while its contract says
    // it is unavailable.
    EXPECT_EQ(invoked_operation(send, ActionArgs{}.with_text("text", "echo \"hi\"\n")),
              OndrelOperation(OndrelOperation::SendText{profile.id, "echo \"hi\"\n"}));
    // Leaving out the text gives an empty string, not a refusal.
    EXPECT_EQ(invoked_operation(send), OndrelOperation(OndrelOperation::SendText{profile.id, ""}));

    // This loop also covers a host-key action when there is one: it must run in the background,
    // take no parameters and not be marked destructive.
    for (const ActionSpec& spec : session.actions) {
        EXPECT_EQ(spec.action_class, ActionClass::Background) << spec.id;
        EXPECT_EQ(spec.operation_type, "ondrel.operation") << spec.id;
        EXPECT_FALSE(spec.is_destructive) << spec.id;
        EXPECT_FALSE(spec.risk.has_value()) << spec.id;
        EXPECT_EQ(std::holds_alternative<vorn::actions::resource::FixedInput>(spec.input), spec.id != "send-text")
            << spec.id;
        // Only sending text needs a connected terminal. Disconnecting and the host-key actions
        // carry no unavailable reason, even when `connected` is false.
        if (spec.id != "send-text") {
            EXPECT_TRUE(spec.params.empty()) << spec.id;
            EXPECT_FALSE(spec.contract.unavailable.has_value()) << spec.id;
        }
    }
}

TEST(SessionResource, WithoutProblemHasDisconnectAndSendText) {
    const auto profile = workspace()[0];
    // The connection state changes only whether sending text is available; both runs must give the
    // same two actions.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        const Resource session = session_resource(profile, connected, std::nullopt);
        expect_session_basics(session, profile, connected);
        EXPECT_EQ(session.actions.size(), 2u);
    }
}

TEST(SessionResource, NeedsTrustOffersTrustWithTheObservedKey) {
    const auto profile = workspace()[0];
    const Resource session =
        session_resource(profile, false, ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{observed_key()}));
    expect_session_basics(session, profile, false);
    // The host-key action comes after the two basic ones, and the count must hold before index 2
    // is read.
    ASSERT_EQ(session.actions.size(), 3u);
    const ActionSpec& trust = session.actions[2];
    EXPECT_EQ(trust.id, "trust-host-key");
    EXPECT_EQ(trust.title, "Trust SSH host key");
    EXPECT_EQ(trust.action_class, ActionClass::Background);
    EXPECT_EQ(trust.contract, contract({"ssh", "host-key", "device-private"}, true, {0, 2, 0, 3, 3}));
    // The description spells out the algorithm and fingerprint of the observed key, so the user
    // can compare them with a value obtained elsewhere.
    EXPECT_EQ(trust.description,
              "Explicitly trust ssh-ed25519 SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG for this device only "
              "after out-of-band verification.");
    // The operation carries the whole observed key and not just the profile id, so it names the
    // same key as the description.
    EXPECT_EQ(invoked_operation(trust), OndrelOperation(OndrelOperation::TrustSshHostKey{profile.id, observed_key()}));
}

TEST(SessionResource, ChangedOffersForget) {
    const auto profile = workspace()[0];
    // The pinned key differs from the observed one in both algorithm and fingerprint. Neither
    // shows up in the text or the operation expected below.
    const ssh::HostKeyIdentity expected{"ssh-rsa", "SHA256:old"};
    // The session counts as connected here, so the forget action is offered in that state as well.
    const Resource session =
        session_resource(profile, true, ssh::HostKeyProblem(ssh::HostKeyProblem::Changed{expected, observed_key()}));
    expect_session_basics(session, profile, true);
    ASSERT_EQ(session.actions.size(), 3u);
    const ActionSpec& forget = session.actions[2];
    EXPECT_EQ(forget.id, "forget-host-key");
    EXPECT_EQ(forget.title, "Forget SSH host key");
    EXPECT_EQ(forget.action_class, ActionClass::Background);
    EXPECT_EQ(forget.contract, contract({"ssh", "host-key", "device-private"}, true, {0, 2, 0, 2, 3}));
    EXPECT_EQ(forget.description,
              "Remove this device's stale SSH host-key pin; reconnect to inspect a replacement key.");
    // Unlike trusting, forgetting needs only the profile id, as no replacement key is accepted in
    // this step.
    EXPECT_EQ(invoked_operation(forget), OndrelOperation(OndrelOperation::ForgetSshHostKey{profile.id}));
}

TEST(SessionResource, StoreUnavailableOffersNoHostKeyAction) {
    const auto profile = workspace()[0];
    const Resource session = session_resource(
        profile, false, ssh::HostKeyProblem(ssh::HostKeyProblem::StoreUnavailable{"store is a symbolic link"}));
    // The basic checks also demand that neither action has a description, so the store's message
    // does not appear there.
    expect_session_basics(session, profile, false);
    EXPECT_EQ(session.actions.size(), 2u);
}

TEST(SessionResource, TitleUsesTheStoredNameUntrimmed) {
    // In the connection list this profile, whose name is blank, is titled by its host. A session
    // title has no such fallback and uses the name as stored.
    auto profile = workspace()[1];
    profile.name = "";
    // An empty name leaves just the suffix, with its leading space.
    EXPECT_EQ(session_resource(profile, false, std::nullopt).title, " session");
    profile.name = " x ";
    // The two spaces before "session" are one from the end of the name and one from the suffix.
    EXPECT_EQ(session_resource(profile, false, std::nullopt).title, " x  session");
}

}  // namespace
}  // namespace ondrel::actions
