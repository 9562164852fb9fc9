/*
 * Sends UiMessage values to an OndrelApp through update and checks what each one does to the app's
 * own state and to the document passed along with it. The fixture starts each test with three
 * profiles, held both in the app's list and in a document built from that list. A delete or a
 * connect takes two messages: a request opens a confirmation that records a summary of its target,
 * and Confirm compares that summary with the current profile before acting. Tests that change
 * app.connections directly leave the document behind on purpose, so the two can be checked
 * separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/ondrel_app.hpp"
#include "doc/connections.hpp"
#include "messages_fixtures.hpp"
#include "paths.hpp"
#include "vorn/ui/doc.hpp"
#include "vorn/ui/persist.hpp"

namespace ondrel::app {
namespace {

using testing::document_of;
using testing::make_profile;
using vorn::ui::doc::Document;
using vorn::ui::widget::nav_split::OpenState;

// Notices are compared word for word, so a change to the app's wording has to be made here as
// well.
constexpr const char* no_longer_exists = "That saved connection no longer exists.";
constexpr const char* cancelled = "Action cancelled. No connection or profile was changed.";

// What a message must leave alone when it refuses: the list, the document
// and every dispatch.
struct Untouched {
    // Takes copies, so later changes to the app or the document can't leak into the values they
    // are compared with.
    explicit Untouched(const OndrelApp& app, const Document& document)
        : connections(app.connections), heads(document.heads()), pending(document.pending_operations()) {}

    // The first three checks compare with the snapshot, but the last one is absolute: it demands
    // that no action was ever dispatched. Use it only in tests that have dispatched nothing before
    // the snapshot.
    void expect(const OndrelApp& app, const Document& document) const {
        EXPECT_EQ(app.connections, connections);
        EXPECT_EQ(document.heads(), heads);
        EXPECT_EQ(document.pending_operations(), pending);
        EXPECT_FALSE(app.action_host.latest_action());
    }

    // The list is compared as a whole, so a change of order fails as well as a change of content.
    ConnectionList connections;
    // Heads show committed changes, while the pending count shows operations that were staged but
    // not yet committed. Both are needed to prove that the document was left alone.
    vorn::ui::doc::Heads heads;
    std::size_t pending;
};

// Ids are generated at random, so the order they give means nothing in itself. Sorting both sides
// the same way lets a test compare the contents of a loaded list without relying on the order in
// which the document returns them.
ConnectionList sorted_by_id(ConnectionList list) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return list;
}

// Base for the tests below. Googletest builds a new instance for each test, so lists, documents
// and notices don't carry over from one to the next.
class Messages : public ::testing::Test {
protected:
    // One device is offered next to the three profiles, so PickDevice{0} is valid and
    // PickDevice{1} is just past the end. The device's id is 43 letters long, which PickDevice has
    // to copy into the host field unchanged.
    Messages()
        : alpha(make_profile("alpha")),
          beta(make_profile("beta", ConnectionKind::Vnc, "vnc.example.org")),
          rdp(make_profile("rdp", ConnectionKind::Rdp, "desk.example.org")),
          app(OndrelApp::from_lists({alpha, beta, rdp}, {{"Lab board", std::string(43, 'A'), true}})),
          document(document_of(app.connections)) {}

    // Uses the fixture's document. A test that works on another document has to call app.update
    // itself.
    void send(const UiMessage& message) { app.update(message, document); }

    // The declaration order matters: members are initialised in this order, app is built from the
    // three profiles, and document is built from app.connections. Moving app or document up would
    // make them read members that don't exist yet.
    ConnectionProfile alpha;
    ConnectionProfile beta;
    ConnectionProfile rdp;
    OndrelApp app;
    Document document;
};

// Each message here has nothing to work on or only flips a flag: the id is unknown, the device
// index is out of range, or no confirmation is open. The repaint request must come all the same.
TEST_F(Messages, EveryMessageAsksForARepaintEvenWhenItChangesNothing) {
    const uuid::Uuid unknown = uuid::Uuid::generate_v4();
    const std::vector<UiMessage> messages = {
        UiMessage::Confirm{},           UiMessage::ToggleFavorite{unknown},      UiMessage::EditConnection{unknown},
        UiMessage::PickDevice{1},       UiMessage::RequestTrustHostKey{unknown}, UiMessage::RequestForgetHostKey{unknown},
        UiMessage::Select{unknown},     UiMessage::SetAuth{AuthKind::PublicKey}, UiMessage::ToggleScale{},
        UiMessage::ShowList{},          UiMessage::CancelConfirmation{},         UiMessage::ToggleNavigation{},
    };
    for (const auto& message : messages) {
        // Cleared before each message, because the flag would otherwise still be set from the
        // message before and the check would prove nothing.
        app.repaint = false;
        send(message);
        EXPECT_TRUE(app.repaint) << "message tag " << int(message.tag());
    }
}

// These messages refuse silently: there is no notice, unlike RequestConnect or RequestDelete with
// an unknown id. Connect{unknown} must also leave the session generation at 0, so a refused
// connect doesn't use up a number.
TEST_F(Messages, RefusedMessagesChangeNeitherTheListNorTheDocument) {
    const uuid::Uuid unknown = uuid::Uuid::generate_v4();
    // EditConnection would load a profile into the form, so a copy of the form shows that the
    // unknown id was refused before anything was loaded.
    const ConnectionForm form = app.form;
    const Untouched before(app, document);
    for (const UiMessage& message :
         std::vector<UiMessage>{UiMessage::ToggleFavorite{unknown}, UiMessage::EditConnection{unknown},
                                UiMessage::Confirm{}, UiMessage::PickDevice{1}, UiMessage::Connect{unknown},
                                UiMessage::RequestTrustHostKey{unknown}, UiMessage::RequestForgetHostKey{unknown}}) {
        send(message);
    }
    // One check after the whole loop is enough, since a change made by any of the messages would
    // still be visible here.
    before.expect(app, document);
    EXPECT_EQ(app.form, form);
    EXPECT_FALSE(app.notice);
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_FALSE(app.session);
    EXPECT_EQ(app.session_generation, 0u);
}

// Opening a form moves the focus to Name, and leaving the old field on a form screen marks that
// field as touched. The marks therefore have to be cleared after that blur. If they were cleared
// before it, the new form would open with the old field's mark set.
TEST_F(Messages, AFreshFormNeverOpensWithProblemsShown) {
    struct Case {
        const char* name;
        FormField focused;
        bool edit_first;  // else start on a new form
        bool then_edit;   // else NewConnection replaces the form
    };
    const Case cases[] = {
        {"edit with Host focused, then new", FormField::Host, true, false},
        {"edit with Port focused, then new", FormField::Port, true, false},
        {"new with Name focused, then edit", FormField::Name, false, true},
        {"new with Host focused, then new", FormField::Host, false, false},
    };
    // Name and host are empty, so this profile's edit form has problems to show as soon as a
    // touched mark survives.
    ConnectionProfile blank = make_profile("", ConnectionKind::Ssh, "");
    app.connections.push_back(blank);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.edit_first ? UiMessage(UiMessage::EditConnection{blank.id}) : UiMessage(UiMessage::NewConnection{}));
        // Empties the form in progress, so the field that is about to lose the focus really has a
        // problem to report.
        app.form.host.clear();
        app.form.port.clear();
        send(UiMessage::FocusField{c.focused});
        send(c.then_edit ? UiMessage(UiMessage::EditConnection{blank.id}) : UiMessage(UiMessage::NewConnection{}));
        // The marks are checked as well as the visible problems. A new form starts with port 22,
        // so a leftover port mark would be wrong without showing any message.
        EXPECT_EQ(app.form_touched, FormTouched{});
        EXPECT_EQ(app.visible_form_problems(), std::vector<std::string>{});
        EXPECT_EQ(app.focused_field, FormField::Name);
        EXPECT_TRUE(app.text_input(FormField::Name).focused());
        // The previously focused input must have lost the focus. When that was Name, it rightly
        // has the focus again, so Host is checked in its place.
        EXPECT_FALSE(app.text_input(c.focused == FormField::Name ? FormField::Host : c.focused).focused());
    }
}

// The form is filled from the profile or from the defaults, and the text inputs must follow it
// each time. Opening a new form after beta's checks that no text of the edited profile stays
// behind.
TEST_F(Messages, NewAndEditFormsStartFromTheirSources) {
    // Narrow with the flap open is the state in which the three messages differ: editing keeps the
    // flap, while a new form and a cancel close it.
    app.narrow = true;
    app.nav_flap.open = OpenState::Open;
    send(UiMessage::EditConnection{beta.id});
    EXPECT_EQ(app.screen.value, Screen::Value(Screen::EditForm{beta.id}));
    EXPECT_EQ(app.form, ConnectionForm::from_profile(beta));
    EXPECT_EQ(app.text_input(FormField::Host).text(), "vnc.example.org");
    EXPECT_EQ(app.nav_flap.open, OpenState::Open);  // editing leaves the flap

    send(UiMessage::NewConnection{});
    EXPECT_TRUE(app.screen.is<Screen::NewForm>());
    EXPECT_EQ(app.form, ConnectionForm::create());
    EXPECT_EQ(app.text_input(FormField::Host).text(), "");
    EXPECT_EQ(app.text_input(FormField::Port).text(), "22");
    EXPECT_EQ(app.nav_flap.open, OpenState::Closed);

    // Opened again, because NewConnection has just closed it and the cancel would have nothing to
    // close.
    app.nav_flap.open = OpenState::Open;
    // Gives CancelForm a focus to drop. Back on the list, no form field may keep it.
    send(UiMessage::FocusField{FormField::Group});
    send(UiMessage::CancelForm{});
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_FALSE(app.focused_field);
    EXPECT_EQ(app.nav_flap.open, OpenState::Closed);
}

// Scaling starts on and fullscreen starts off. Two rounds of both messages take each flag through
// both directions and show that neither one disturbs the other.
TEST_F(Messages, SelectAndToggles) {
    const uuid::Uuid unknown = uuid::Uuid::generate_v4();
    send(UiMessage::Select{unknown});
    EXPECT_EQ(app.selection, unknown);  // not checked against the list

    send(UiMessage::ToggleScale{});
    send(UiMessage::ToggleFullscreen{});
    EXPECT_FALSE(app.scale_to_fit);
    EXPECT_TRUE(app.fullscreen);
    send(UiMessage::ToggleScale{});
    send(UiMessage::ToggleFullscreen{});
    EXPECT_TRUE(app.scale_to_fit);
    EXPECT_FALSE(app.fullscreen);

    send(UiMessage::SetAuth{AuthKind::DeviceIdentity});  // not checked against the kind
    EXPECT_EQ(app.form.auth, AuthKind::DeviceIdentity);
}

// With no explicit choice the flap counts as closed on a narrow window, and otherwise as
// default_open says. The toggle stores the opposite of that effective state as an explicit choice.
// Unset on a narrow window with default_open set is effectively closed, so it becomes Open; the
// same on a wide window becomes Closed.
TEST_F(Messages, ToggleNavigationStartsFromTheEffectiveState) {
    struct Case {
        OpenState open;
        bool narrow;
        bool default_open;
        OpenState expected;
    };
    const Case cases[] = {
        {OpenState::Unset, true, true, OpenState::Open},    {OpenState::Unset, false, true, OpenState::Closed},
        {OpenState::Unset, false, false, OpenState::Open},  {OpenState::Open, true, true, OpenState::Closed},
        {OpenState::Closed, false, true, OpenState::Open},
    };
    for (const auto& c : cases) {
        // All three inputs are set again on each pass, since the toggle before has overwritten the
        // open state.
        app.nav_flap.open = c.open;
        app.narrow = c.narrow;
        app.nav_flap.default_open = c.default_open;
        send(UiMessage::ToggleNavigation{});
        EXPECT_EQ(app.nav_flap.open, c.expected) << int(c.open) << c.narrow << c.default_open;
    }
}

// A port that is blank or 0 is replaced by the new kind's default, and any other port is kept,
// even the old kind's default: going from SSH to VNC turns "0" into 5900 but leaves "22" alone.
// Vorn takes no port, so its field is emptied. An authentication method the new kind doesn't allow
// is replaced by one it does, as with PublicKey becoming Password for VNC.
TEST_F(Messages, SetKindAdjustsPortAndAuthentication) {
    struct Case {
        ConnectionKind from;
        AuthKind auth;
        std::string port;
        ConnectionKind to;
        std::string expected_port;
        AuthKind expected_auth;
    };
    const Case cases[] = {
        {ConnectionKind::Ssh, AuthKind::Password, "0", ConnectionKind::Vnc, "5900", AuthKind::Password},
        {ConnectionKind::Ssh, AuthKind::Password, " \t", ConnectionKind::Vnc, "5900", AuthKind::Password},
        {ConnectionKind::Ssh, AuthKind::PublicKey, "2222", ConnectionKind::Vnc, "2222", AuthKind::Password},
        {ConnectionKind::Ssh, AuthKind::Password, "22", ConnectionKind::Vnc, "22", AuthKind::Password},
        {ConnectionKind::Ssh, AuthKind::PublicKey, "22", ConnectionKind::Vorn, "", AuthKind::DeviceIdentity},
        {ConnectionKind::Vorn, AuthKind::DeviceIdentity, "", ConnectionKind::Ssh, "22", AuthKind::Password},
        {ConnectionKind::Vorn, AuthKind::DeviceIdentity, "", ConnectionKind::Rdp, "3389", AuthKind::Password},
    };
    for (const auto& c : cases) {
        app.form.kind = c.from;
        app.form.auth = c.auth;
        app.form.port = c.port;
        // Starts without a focus, so the check at the end of the pass shows that changing the kind
        // doesn't give the focus to a field.
        app.focused_field = std::nullopt;
        send(UiMessage::SetKind{c.to});
        EXPECT_EQ(app.form.kind, c.to);
        EXPECT_EQ(app.form.port, c.expected_port) << c.from.doc_name() << " → " << c.to.doc_name();
        EXPECT_EQ(app.form.auth, c.expected_auth) << c.from.doc_name() << " → " << c.to.doc_name();
        // The form's value and the text in the input are held separately. Checking both catches a
        // port that was changed in the form but not pushed to the input.
        EXPECT_EQ(app.text_input(FormField::Port).text(), c.expected_port);
        EXPECT_FALSE(app.focused_field);
    }
    // The loop ended on RDP, so the plain host hint is expected here. Only a change to Vorn asks
    // for an endpoint id.
    EXPECT_EQ(app.text_input(FormField::Host).placeholder(), "hostname or IP");
    send(UiMessage::SetKind{ConnectionKind::Vorn});
    EXPECT_EQ(app.text_input(FormField::Host).placeholder(), "certified Vorn endpoint id");
}

// A picked device sets name, host, kind, authentication and port. User, group and touched marks
// belong to what the person has already entered and have to survive.
TEST_F(Messages, PickDeviceFillsTheDeviceFieldsOnly) {
    send(UiMessage::NewConnection{});
    app.form.user = "kept";
    app.form.group = "lab";
    // Set by hand to show that picking a device doesn't reset the marks the way opening a new form
    // does.
    app.form_touched.port_touched = true;
    send(UiMessage::FocusField{FormField::User});

    send(UiMessage::PickDevice{0});
    EXPECT_EQ(app.form.name, "Lab board");
    EXPECT_EQ(app.form.host, std::string(43, 'A'));
    EXPECT_EQ(app.form.kind, ConnectionKind::Vorn);
    EXPECT_EQ(app.form.auth, AuthKind::DeviceIdentity);
    // The new form began with 22, so an empty port shows that it was cleared for the Vorn kind.
    EXPECT_EQ(app.form.port, "");
    EXPECT_EQ(app.form.user, "kept");
    EXPECT_EQ(app.form.group, "lab");
    EXPECT_TRUE(app.form_touched.port_touched);
    // The focus moves from User to Name, and the Name input must show the device's name although
    // it now has the focus.
    EXPECT_EQ(app.focused_field, FormField::Name);
    EXPECT_EQ(app.text_input(FormField::Name).text(), "Lab board");
    EXPECT_TRUE(app.screen.is<Screen::NewForm>());
}

// The notice comes even when no question was open. With one open, the question is dropped as well
// and the profile stays in the list.
TEST_F(Messages, CancelConfirmationAlwaysSaysSo) {
    send(UiMessage::CancelConfirmation{});
    EXPECT_EQ(app.notice, cancelled);

    // Without this reset the second check could pass on the text left by the first cancel.
    app.notice.reset();
    send(UiMessage::RequestDelete{alpha.id});
    ASSERT_TRUE(app.confirmation);
    send(UiMessage::CancelConfirmation{});
    EXPECT_FALSE(app.confirmation);
    EXPECT_EQ(app.notice, cancelled);
    EXPECT_EQ(app.connections.size(), 3u);
}

// The profile exists but has no host key waiting or changed, so each request answers with its own
// explanation and opens no question. An unknown id gets no notice at all, as the refusal test
// shows.
TEST_F(Messages, RequestsWithoutAHostKeyProblemExplain) {
    app.notice.reset();
    send(UiMessage::RequestTrustHostKey{alpha.id});
    EXPECT_EQ(app.notice,
              "No new SSH host key is waiting for trust. Changed keys must be forgotten before they can be reviewed "
              "again.");
    send(UiMessage::RequestForgetHostKey{alpha.id});
    EXPECT_EQ(app.notice,
              "Only a currently changed SSH host key can be forgotten. Reconnect to revalidate this target first.");
    EXPECT_FALSE(app.confirmation);
}

// An id that isn't in the list gives a notice and no session. A profile that can't connect goes
// straight to a session record with the status Unavailable, so the reason appears on the session
// screen.
TEST_F(Messages, ConnectRequests) {
    send(UiMessage::RequestConnect{uuid::Uuid::generate_v4()});
    EXPECT_EQ(app.notice, no_longer_exists);
    EXPECT_FALSE(app.session);

    // RDP can never connect: no question, the session screen says why.
    send(UiMessage::RequestConnect{rdp.id});
    EXPECT_FALSE(app.confirmation);
    ASSERT_TRUE(app.session);
    EXPECT_EQ(app.session->status(),
              SessionStatus(SessionStatus::Unavailable{
                  "RDP profiles are preserved, but this Vorn build has no RDP client backend."}));
    EXPECT_EQ(app.screen.value, Screen::Value(Screen::Session{rdp.id}));
}

TEST_F(Messages, ConfirmingAConnectConnects) {
    ::ondrel::testing::ScopedEnv live("ONDREL_LIVE_SESSIONS", "");
    // A VNC target on a closed loopback port: the session starts and fails by itself.
    ConnectionProfile local = make_profile("local", ConnectionKind::Vnc, "127.0.0.1");
    // Set before the profile goes into the list, since the expected summary is built from this
    // copy and includes the port.
    local.port = static_cast<std::uint16_t>(::ondrel::testing::free_loopback_port());
    // Added to the app's list only. The request finds its target there, so the document doesn't
    // need to know this profile.
    app.connections.push_back(local);
    send(UiMessage::FocusField{FormField::Search});
    // Opening the question has to clear both this text and the search focus.
    app.notice = "old";
    send(UiMessage::RequestConnect{local.id});
    ASSERT_TRUE(app.confirmation);
    // The summary is taken when the question opens. Confirm relies on it to notice a target that
    // has changed in the meantime.
    EXPECT_EQ(*app.confirmation, (Confirmation{Confirmation::Connect{}, local.id, target_summary(local)}));
    EXPECT_FALSE(app.notice);
    EXPECT_FALSE(app.focused_field);

    // A confirmed connect leaves the notice alone, unlike the request that opened the question.
    app.notice = "kept";
    send(UiMessage::Confirm{});
    EXPECT_FALSE(app.confirmation);
    EXPECT_EQ(app.notice, "kept");
    ASSERT_TRUE(app.session);
    EXPECT_EQ(app.session_target, local.id);
    // The first connect takes the generation from 0 to 1.
    EXPECT_EQ(app.session_generation, 1u);

    // Whatever state the failing session has reached by now, a disconnect drops it together with
    // its target and returns to the list.
    send(UiMessage::Disconnect{});
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.session_target);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

// Confirm compares the stored summary with one made from the current profile. The name isn't part
// of the summary, so a renamed profile is still deleted. A port going from 22 to 2222, or another
// user, makes the summaries differ: the question closes, the profile stays and a notice asks for
// another look.
TEST_F(Messages, ConfirmationChecksTheTargetFirst) {
    struct Case {
        const char* name;
        void (*change)(ConnectionProfile&);
        const char* notice;  // none: the delete goes ahead
    };
    const Case cases[] = {
        {"renamed", [](ConnectionProfile& p) { p.name = "renamed"; }, nullptr},
        {"port changed", [](ConnectionProfile& p) { p.port = 2222; },
         "This connection changed while confirmation was open. Review the current profile, then try again."},
        {"user changed", [](ConnectionProfile& p) { p.user = "bob"; },
         "This connection changed while confirmation was open. Review the current profile, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionProfile target = make_profile(c.name);
        app.connections.push_back(target);
        send(UiMessage::RequestDelete{target.id});
        // Changes the entry in the app's list while the question is open. The local target keeps
        // its old values and serves only for its id.
        c.change(*find_connection(app.connections, target.id));
        // Cleared so that the renamed case can prove that a successful delete sets no notice.
        app.notice.reset();
        send(UiMessage::Confirm{});
        EXPECT_FALSE(app.confirmation);
        // The profile must be gone exactly when the case expects no notice.
        EXPECT_EQ(find_connection(app.connections, target.id) == nullptr, c.notice == nullptr);
        EXPECT_EQ(app.notice, c.notice ? std::optional<std::string>(c.notice) : std::nullopt);
    }

    // A target that has vanished is told apart from one that has changed, and gets its own text.
    ConnectionProfile gone = make_profile("gone");
    app.connections.push_back(gone);
    send(UiMessage::RequestDelete{gone.id});
    remove_connection(app.connections, gone.id);
    send(UiMessage::Confirm{});
    EXPECT_FALSE(app.confirmation);
    EXPECT_EQ(app.notice, "The saved connection was removed before confirmation.");
}

// Follows a delete through the list, the document, the selection and the dispatched action. The
// steps build on each other, so their order matters.
TEST_F(Messages, DeleteThroughItsConfirmation) {
    send(UiMessage::RequestDelete{uuid::Uuid::generate_v4()});
    EXPECT_EQ(app.notice, no_longer_exists);
    EXPECT_FALSE(app.confirmation);

    // The new form puts the focus on Name, which gives the request a focus to clear.
    send(UiMessage::NewConnection{});
    send(UiMessage::RequestDelete{alpha.id});
    EXPECT_FALSE(app.notice);
    EXPECT_FALSE(app.focused_field);
    ASSERT_TRUE(app.confirmation);
    EXPECT_EQ(*app.confirmation, (Confirmation{Confirmation::Delete{}, alpha.id, target_summary(alpha)}));

    // The selected connection goes while the search hides every other one.
    app.selection = alpha.id;
    // Beta and rdp don't match this search, so once alpha is gone there is nothing visible to
    // select, and the selection must become empty instead of pointing to a hidden profile.
    app.search_query = "alpha";
    send(UiMessage::Confirm{});
    EXPECT_FALSE(app.confirmation);
    EXPECT_EQ(find_connection(app.connections, alpha.id), nullptr);
    EXPECT_FALSE(app.selection);
    // Read back from the document, which shows that the delete reached it and not just the app's
    // list.
    EXPECT_EQ(sorted_by_id(doc::load_connections(document)), sorted_by_id({beta, rdp}));
    // A confirmed delete is also dispatched as an action. The refused messages above leave this
    // empty.
    ASSERT_TRUE(app.action_host.latest_action());
    EXPECT_EQ(app.action_host.latest_action()->kind, "ondrel.action");

    // Deleting one that is not selected keeps the selection; deleting the
    // selected one moves it to the first match of the search.
    app.search_query.clear();
    app.selection = beta.id;
    send(UiMessage::RequestDelete{rdp.id});
    send(UiMessage::Confirm{});
    EXPECT_EQ(app.selection, beta.id);
    // Back in the app's list only, as the one profile left to select after beta is deleted.
    app.connections.push_back(alpha);
    send(UiMessage::RequestDelete{beta.id});
    send(UiMessage::Confirm{});
    EXPECT_EQ(app.selection, alpha.id);
    // The delete removes its own profile from the document and doesn't write the rest of the list,
    // so alpha exists in the app but not here.
    EXPECT_EQ(doc::load_connections(document), ConnectionList{});  // alpha was never re-saved
}

// Deleting the connection the form edits leaves nothing to edit: the list
// shows. Any other screen stays.
TEST_F(Messages, DeletingTheEditedConnectionShowsTheList) {
    struct Case {
        const char* name;
        UiMessage opening;
        bool shows_list;
    };
    const Case cases[] = {
        {"its own edit form", UiMessage::EditConnection{alpha.id}, true},
        {"another's edit form", UiMessage::EditConnection{beta.id}, false},
        {"the new form", UiMessage::NewConnection{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass deletes alpha, so it is put back with the same id and the prepared messages
        // stay valid.
        if (!find_connection(app.connections, alpha.id)) app.connections.push_back(alpha);
        send(c.opening);
        // A copy taken before the delete. Comparing the whole screen also checks which profile the
        // edit form belongs to.
        const Screen opened = app.screen;
        send(UiMessage::RequestDelete{alpha.id});
        send(UiMessage::Confirm{});
        ASSERT_EQ(find_connection(app.connections, alpha.id), nullptr);
        if (c.shows_list) {
            EXPECT_TRUE(app.screen.is<Screen::List>());
            EXPECT_FALSE(app.focused_field);
        } else {
            EXPECT_EQ(app.screen, opened);
        }
    }
}

// A toggle is written to the document at once, without a save. The second toggle shows that
// clearing the mark is written too.
TEST_F(Messages, FavouritesGoToTheDocument) {
    send(UiMessage::ToggleFavorite{beta.id});
    EXPECT_TRUE(find_connection(app.connections, beta.id)->favorite);
    // The loaded list is a temporary and the pointer found leads into it, so the value has to be
    // read within this same expression. Keeping the pointer for later would leave it dangling.
    EXPECT_TRUE(find_connection(doc::load_connections(document), beta.id)->favorite);
    send(UiMessage::ToggleFavorite{beta.id});
    EXPECT_FALSE(find_connection(doc::load_connections(document), beta.id)->favorite);
}

// A refused save shows the problems of all fields, stays on the form and moves the focus to the
// field at fault. A port that is present but out of range shows its problem without moving the
// focus.
TEST_F(Messages, RefusedSavesShowEveryProblemAndSaveNothing) {
    struct Case {
        const char* name;
        ConnectionForm form;
        std::optional<FormField> focus;  // none: stays on Group
    };
    // Each form has a single fault. The later ones build on the earlier ones: no_port is no_host
    // with a host and a blank port, and big_port replaces that blank with 70000, which is above
    // 65535.
    ConnectionForm no_name = ConnectionForm::create();
    no_name.host = "h";
    ConnectionForm no_host = ConnectionForm::create();
    no_host.name = "n";
    ConnectionForm no_port = no_host;
    no_port.host = "h";
    no_port.port = " ";
    ConnectionForm big_port = no_port;
    big_port.port = "70000";
    ConnectionForm device;
    device.name = "n";
    device.host = "not-a-node";
    device.kind = ConnectionKind::Vorn;
    device.auth = AuthKind::DeviceIdentity;
    const Case cases[] = {
        {"no name", no_name, FormField::Name}, {"no host", no_host, FormField::Host},
        {"no port", no_port, FormField::Port}, {"port too large", big_port, std::nullopt},
        {"bad device node", device, FormField::Host},
    };
    const Untouched before(app, document);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each pass on a fresh form, so show_all from the previous refusal is gone before
        // it is checked again.
        send(UiMessage::NewConnection{});
        app.form = c.form;
        // Puts the focus on a field that none of the cases complain about, so a move to the faulty
        // field can be seen.
        send(UiMessage::FocusField{FormField::Group});
        send(UiMessage::SaveForm{});
        EXPECT_TRUE(app.form_touched.show_all);
        EXPECT_EQ(app.focused_field, c.focus.value_or(FormField::Group));
        EXPECT_TRUE(app.screen.is<Screen::NewForm>());
        EXPECT_FALSE(app.notice);
        EXPECT_FALSE(app.visible_form_problems().empty());
    }
    before.expect(app, document);
}

// Saving goes through the document the runtime persists: a second instance
// opening the same file reads what was saved.
TEST_F(Messages, SavedFormsReachAnotherDocumentInstance) {
    ::ondrel::testing::TempDir dir;
    auto first = vorn::ui::persist::open_file(dir / "document.vdoc");
    ASSERT_TRUE(first) << first.error().message;
    // A reference into first, which owns the document and must outlive each use of it.
    Document& shared = first->document();
    ConnectionProfile stored = alpha;
    // These three values have no field in the form. They differ from a new profile's values, so
    // the edit further down can show that it keeps them.
    stored.favorite = true;
    stored.presence = Presence::Online;
    stored.last_used = "yesterday";
    doc::upsert_connection(shared, stored);
    // The app's list is set to match the shared document, since the fixture's profiles aren't in
    // it.
    app.connections = {stored};

    send(UiMessage::NewConnection{});
    app.form.name = "fresh";
    app.form.host = "fresh.example.org";
    app.form.user = "eve";
    // Saved through app.update, because send would write to the fixture's own document and the
    // file would never see it.
    app.update(UiMessage::SaveForm{}, shared);
    // Saving selects the saved profile, and that is how the test learns the id made for the new
    // one.
    ASSERT_TRUE(app.selection);
    const uuid::Uuid fresh_id = *app.selection;
    EXPECT_NE(fresh_id, alpha.id);
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_FALSE(app.focused_field);

    app.update(UiMessage::EditConnection{alpha.id}, shared);
    app.form.name = "alpha renamed";
    app.form.port = "2200";
    app.update(UiMessage::SaveForm{}, shared);
    EXPECT_EQ(app.selection, alpha.id);
    const ConnectionProfile* edited = find_connection(app.connections, alpha.id);
    ASSERT_NE(edited, nullptr);
    EXPECT_TRUE(edited->favorite);
    EXPECT_EQ(edited->presence, Presence::Online);
    EXPECT_EQ(edited->last_used, "yesterday");
    // Has to come before the second open, which reads only what is in the file.
    ASSERT_TRUE(first->save());

    auto second = vorn::ui::persist::open_file(dir / "document.vdoc");
    ASSERT_TRUE(second) << second.error().message;
    const ConnectionList read_back = doc::load_connections(second->document());
    ASSERT_EQ(read_back.size(), 2u);
    const ConnectionProfile* alpha_back = find_connection(read_back, alpha.id);
    ASSERT_NE(alpha_back, nullptr);
    // Compares the whole profile, so the values the form doesn't show must survive both the edit
    // and the file.
    EXPECT_EQ(*alpha_back, *edited);
    const ConnectionProfile* fresh_back = find_connection(read_back, fresh_id);
    ASSERT_NE(fresh_back, nullptr);
    EXPECT_EQ(fresh_back->name, "fresh");
    EXPECT_EQ(fresh_back->host, "fresh.example.org");
    // Nobody typed a port. The form's starting text "22" was parsed and stored as a number.
    EXPECT_EQ(fresh_back->port, 22);
    EXPECT_EQ(fresh_back->user, "eve");
    EXPECT_EQ(fresh_back->last_used, "Never");
    EXPECT_FALSE(fresh_back->favorite);
    EXPECT_EQ(*fresh_back, *find_connection(app.connections, fresh_id));

    // Saving the same form again writes nothing new.
    const auto heads = shared.heads();
    app.update(UiMessage::EditConnection{alpha.id}, shared);
    app.update(UiMessage::SaveForm{}, shared);
    EXPECT_EQ(shared.pending_operations(), 0u);
    EXPECT_EQ(shared.heads(), heads);
}

}  // namespace
}  // namespace ondrel::app
