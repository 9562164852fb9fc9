// The accessibility tree of every screen: structure, texts, ids, roles,
// states and the bounds taken from the last frame's regions.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"
#include "views/access_nodes.hpp"
#include "views_fixture.hpp"

namespace ondrel::app {
namespace {

using namespace test;
using vorn::ui::Rect;
using vorn::ui::a11y::AccessNode;
using vorn::ui::a11y::Live;
using vorn::ui::a11y::Role;

// Returns the tree by value, so references taken from it are valid only while the caller's copy
// lives. If the app gives no tree, the test is marked failed and a bare window comes back; at() on
// its missing children then throws instead of reading out of range.
AccessNode tree_of(OndrelApp& app) {
    auto tree = app.accessibility_tree();
    EXPECT_TRUE(tree);
    return tree ? *tree : AccessNode(Role::Window);
}

// The node whose node id comes from the key or id text, depth first.
const AccessNode* find_keyed(const AccessNode& node, std::string_view key) {
    // Compares hashes rather than semantic ids, so it also finds nodes that have only a key, such
    // as "ondrel.list". When two nodes share an id, as the two "ondrel.connection.new" buttons do,
    // the first in depth-first order wins.
    if (node.node_id() == vorn::ui::a11y::node_id_for(key)) return &node;
    for (const auto& child : node.children()) {
        if (const AccessNode* found = find_keyed(child, key)) return found;
    }
    return nullptr;
}

const AccessNode& keyed(const AccessNode& root, std::string_view key) {
    const AccessNode* node = find_keyed(root, key);
    if (node == nullptr) ADD_FAILURE() << "no node " << key;
    static const AccessNode none(Role::Group);
    return node != nullptr ? *node : none;
}

// Looks up by semantic id, so it can't find nodes that carry only a key; use keyed() for those.
const AccessNode& with_id(const AccessNode& root, std::string_view id) {
    const AccessNode* node = root.find(id);
    if (node == nullptr) ADD_FAILURE() << "no node with id " << id;
    static const AccessNode none(Role::Group);
    return node != nullptr ? *node : none;
}

// Direct children only. A child without a label still takes a place as "(none)", so positions in
// the result match positions in the tree.
std::vector<std::string> labels(const AccessNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children()) out.push_back(child.label().value_or("(none)"));
    return out;
}

// Same scheme as labels(): headings and texts that take no actions show up as "(none)".
std::vector<std::string> ids(const AccessNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children()) out.push_back(child.semantic_id().value_or("(none)"));
    return out;
}

TEST(AccessibilityIds, NodeIdsAreFnv1aOfTheIdTextAndAnFfByte) {
    // Reference values computed outside the system (FNV-1a 64 over the bytes and 0xFF).
    EXPECT_EQ(vorn::ui::a11y::node_id_for(""), 0xaf64724c8602eb6eULL);
    Harness h;
    const AccessNode root = tree_of(h.app);
    // Child 0 of the root is the navigation and child 1 the screen. Both offer a way to add a
    // connection, and both carry the same id.
    const AccessNode& nav = root.children().at(0).children().at(1);
    const AccessNode& button = root.children().at(1).children().at(1);
    EXPECT_EQ(nav.semantic_id(), "ondrel.connection.new");
    // A literal on purpose: the other tests compare against node_id_for itself and would not
    // notice a change in the hash.
    EXPECT_EQ(nav.node_id(), 0xbb056bf73eed8574ULL);
    EXPECT_EQ(button.node_id(), 0xbb056bf73eed8574ULL);  // the same id text, the same node
    EXPECT_EQ(nav.author_id(), nav.semantic_id());
    EXPECT_EQ(root.children().at(1).children().at(3).node_id(), 0xa65106df3dffad20ULL);  // key "ondrel.list"
    EXPECT_FALSE(root.children().at(1).children().at(3).semantic_id());
}

// Three profiles that differ in what a row can show: an online SSH favourite with a last use, an
// RDP profile and an offline device whose node is no valid key.
class ListTree : public ::testing::Test {
protected:
    ListTree() {
        ssh = ssh_profile("ops", AuthKind::PublicKey, "db.example.org", 2222);
        ssh.name = "Database";
        ssh.favorite = true;
        ssh.presence = Presence::Online;
        ssh.last_used = "just now";
        // Presence and last use are left unset here, which the row has to put into words as
        // "status unknown" and "last used Never".
        rdp = ssh_profile("admin", AuthKind::Password, "desk.example.org", 3389);
        rdp.name = "Desk";
        rdp.kind = ConnectionKind::Rdp;
        // The text in place of a key makes the profile itself invalid, so its row must give that
        // problem where a valid one says whether it can connect.
        broken = device_profile("not a key");
        broken.name = "Broken";
        broken.presence = Presence::Offline;
    }

    testing::ScopedEnv live{"ONDREL_LIVE_SESSIONS", ""};
    ConnectionProfile ssh, rdp, broken;
};

// Covers the list screen as a whole. No frame is drawn: window bounds and regions are set by hand,
// and the tree finds a control's bounds by the message its region sends.
TEST_F(ListTree, RootNavigationSearchAndRows) {
    // Passed in an order that differs from the displayed one, so the expected rows can only come
    // from the app's own sorting.
    Harness h(OndrelApp::from_lists({rdp, broken, ssh}, {}));
    h.app.bounds_ = {0, 0, 1280, 800};
    h.app.focus_field(FormField::Search);
    h.app.notice = "That saved connection no longer exists.";
    h.region({10, 10, 50, 50}, UiMessage::ShowList{});
    h.region({100, 130, 1200, 202}, UiMessage::Select{ssh.id});
    h.region({1100, 150, 1190, 182}, UiMessage::RequestConnect{ssh.id});
    h.region({1100, 150, 1195, 185}, UiMessage::RequestConnect{ssh.id});  // the later region counts

    const AccessNode root = tree_of(h.app);
    EXPECT_EQ(root.role(), Role::Window);
    EXPECT_EQ(root.label(), "Ondrel");
    EXPECT_EQ(root.bounds(), (Rect{0, 0, 1280, 800}));
    // Stops here on a mismatch, since the children are indexed directly below.
    ASSERT_EQ(root.children().size(), 3u);  // navigation, screen, notice

    const AccessNode& nav = root.children()[0];
    EXPECT_EQ(nav.role(), Role::CommandGroup);
    EXPECT_EQ(nav.label(), "Ondrel navigation");
    EXPECT_EQ(labels(nav), (std::vector<std::string>{"Connections", "Add connection"}));
    EXPECT_EQ(ids(nav), (std::vector<std::string>{"ondrel.nav.list", "ondrel.connection.new"}));
    EXPECT_EQ(nav.children()[0].bounds(), (Rect{10, 10, 50, 50}));
    EXPECT_FALSE(nav.children()[1].bounds());  // no region drawn for it
    // A missing region costs a node its bounds but not its focusability.
    EXPECT_TRUE(nav.children()[1].is_focusable());

    const AccessNode& screen = root.children()[1];
    EXPECT_EQ(screen.role(), Role::Group);
    EXPECT_EQ(screen.label(), "Connections");
    EXPECT_EQ(labels(screen), (std::vector<std::string>{"Ondrel Machines", "New connection",
                                                        "Search saved connections", "Saved connections"}));
    EXPECT_EQ(screen.children()[0].role(), Role::Heading);
    const AccessNode& search = with_id(root, "ondrel.field:search");
    EXPECT_EQ(search.role(), Role::TextField);
    EXPECT_EQ(search.hint(), "Shortcut: slash or Control F");
    EXPECT_EQ(search.value(), "");
    EXPECT_TRUE(search.is_focused());

    // A row's label joins name, protocol, presence, readiness and last use into one text. By name
    // alone the order would be Broken, Database, Desk; Database leads because it is the favourite.
    const AccessNode& list = keyed(root, "ondrel.list");
    EXPECT_EQ(list.role(), Role::List);
    // Display order: the favourite first, then by name.
    EXPECT_EQ(labels(list),
              (std::vector<std::string>{
                  "Database, SSH, online, ready to connect, last used just now",
                  "Broken, Vorn device, offline, Vorn device node must be an exact certified endpoint id., last used Never",
                  "Desk, RDP, status unknown, " +
                      std::string(TransportAvailability(TransportAvailability::BackendUnavailable)
                                      .describe(ConnectionKind::Rdp)) +
                      ", last used Never"}));
    const AccessNode& row = list.children()[0];
    EXPECT_EQ(row.role(), Role::ListItem);
    EXPECT_EQ(row.semantic_id(), "ondrel.connection:" + ssh.id.to_string() + ":select");
    EXPECT_EQ(row.value(), ssh.target_text());
    // Nothing in this test selects a row: the app starts with ssh selected, the first row shown,
    // although it was passed in last.
    EXPECT_TRUE(row.is_selected());
    EXPECT_FALSE(list.children()[1].is_selected());
    EXPECT_EQ(row.bounds(), (Rect{100, 130, 1200, 202}));
    EXPECT_EQ(labels(row), (std::vector<std::string>{"Remove from favourites", "Edit connection", "Connect"}));
    EXPECT_EQ(row.children()[0].role(), Role::ToggleButton);
    EXPECT_EQ(row.children()[0].checked(), true);
    EXPECT_EQ(row.children()[2].semantic_id(), "ondrel.connection:" + ssh.id.to_string() + ":connect");
    // Two regions send this same message; the bounds are those of the second, ending at 1195 and
    // 185.
    EXPECT_EQ(row.children()[2].bounds(), (Rect{1100, 150, 1195, 185}));
    // Only a ready transport offers Connect.
    EXPECT_EQ(labels(list.children()[2]), (std::vector<std::string>{"Add to favourites", "Edit connection"}));
    // The favourite button tells its state twice, in the label and in the checked flag, and the
    // two must agree.
    EXPECT_EQ(list.children()[2].children()[0].checked(), false);

    const AccessNode& notice = root.children()[2];
    EXPECT_EQ(notice.role(), Role::Text);
    EXPECT_EQ(notice.label(), "That saved connection no longer exists.");
    EXPECT_EQ(notice.live(), Live::Polite);
    EXPECT_EQ(notice.node_id(), vorn::ui::a11y::node_id_for("ondrel.action.notice"));
}

// The rows are kept from tree to tree: every change of what a row shows
// makes the same tree as a build from nothing, and no change hands out the
// same rows again.
TEST_F(ListTree, KeptRowsFollowEveryChangeOfWhatTheyShow) {
    Harness h(OndrelApp::from_lists({rdp, broken, ssh}, {}));
    // Takes the address of the shared row vector to tell whether two trees use the same rows. The
    // tree itself is a temporary, so the pointer is only for comparing, never for reading.
    const auto rows_of = [](const AccessNode& root) { return keyed(root, "ondrel.list").shared_children().get(); };
    const auto first = rows_of(tree_of(h.app));
    ASSERT_NE(first, nullptr);
    // Nothing changed in between, so the second tree must reuse the rows instead of building them
    // again.
    EXPECT_EQ(rows_of(tree_of(h.app)), first);

    // Lives outside the lambda that fills it, so the variable stays withdrawn for the remaining
    // changes. It is destroyed before the fixture's own ScopedEnv, which keeps the two nested.
    std::optional<testing::ScopedEnv> withdrawn;
    struct Change {
        const char* what;
        std::function<void(OndrelApp&)> apply;
    };
    // Applied one after another to the same app, so each starts from the result of those before
    // it. The first two edit a profile without raising connections_revision: the revision alone
    // can't decide whether the kept rows are still good.
    const std::vector<Change> changes{
        {"a name changed in place, unannounced", [](OndrelApp& app) { app.connections[0].name = "Renamed"; }},
        {"a last use changed in place", [](OndrelApp& app) { app.connections[2].last_used = "a minute ago"; }},
        {"the selection moved", [&](OndrelApp& app) { app.selection = broken.id; }},
        {"a favourite toggled",
         [](OndrelApp& app) {
             // Raises the revision along with the change, as adding and removing a profile do
             // below.
             app.connections[1].favorite = !app.connections[1].favorite;
             ++app.connections_revision;
         }},
        {"a row's control drawn",
         [&](OndrelApp& app) { app.hit_regions.push_back({UiMessage::EditConnection{broken.id}, Rect{1, 2, 3, 4}}); }},
        {"live sessions withdrawn", [&](OndrelApp&) { withdrawn.emplace("ONDREL_LIVE_SESSIONS", std::nullopt); }},
        {"a profile added",
         [](OndrelApp& app) {
             // This change and the removal alter which rows exist; the ones before them only alter
             // what an existing row shows.
             ConnectionProfile added = ssh_profile("ops", AuthKind::Password, "new.example.org");
             added.name = "Added";
             app.connections.push_back(added);
             ++app.connections_revision;
         }},
        {"a profile removed",
         [](OndrelApp& app) {
             app.connections.erase(app.connections.begin());
             ++app.connections_revision;
         }},
        {"a search", [](OndrelApp& app) { app.search_query = "d"; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Building a tree right before the change makes sure there are kept rows that could
        // wrongly be handed out again.
        const auto before = rows_of(tree_of(h.app));
        change.apply(h.app);
        const AccessNode kept = tree_of(h.app);
        // New rows are required here, and the comparison below then checks that their content is
        // right too.
        EXPECT_NE(rows_of(kept), before);
        // Dropping the kept rows forces the next tree to build them from nothing, which gives the
        // reference to compare the whole tree with.
        h.app.access_rows = {};
        EXPECT_TRUE(kept == tree_of(h.app)) << "the kept rows differ from rows built anew";
    }
}

TEST_F(ListTree, TheEmptyListSaysWhy) {
    // A default harness has no saved connections, so this is the text for a list that is really
    // empty.
    Harness empty;
    const AccessNode root = tree_of(empty.app);
    const AccessNode& text = keyed(root, "ondrel.list.empty");
    EXPECT_EQ(text.label(), "No machines yet. Add a connection to reach it over SSH, VNC, or the Vorn relay.");
    EXPECT_EQ(text.live(), Live::Polite);

    // One profile is saved but the search hides it, and the text must blame the search instead of
    // claiming there are no machines.
    Harness searched(OndrelApp::from_lists({ssh}, {}));
    searched.app.search_query = "zzz";
    EXPECT_EQ(keyed(tree_of(searched.app), "ondrel.list.empty").label(), "No machines match your search.");
    EXPECT_TRUE(keyed(tree_of(searched.app), "ondrel.list").children().empty());
}

TEST(NavigationTree, ANarrowWindowShowsTheToggleAndTheItemsOnlyWhenOpen) {
    Harness h;
    // Set directly, as no layout runs here that could derive it from the window's width.
    h.app.narrow = true;
    h.region({12, 12, 52, 52}, UiMessage::ToggleNavigation{});
    AccessNode nav = tree_of(h.app).children()[0];
    ASSERT_EQ(nav.children().size(), 1u);
    const AccessNode& toggle = nav.children()[0];
    EXPECT_EQ(toggle.label(), "Open navigation");
    EXPECT_EQ(toggle.hint(), "Show Connections and Add connection");
    EXPECT_EQ(toggle.semantic_id(), "ondrel.nav.toggle");
    // With the flap unset, a narrow window starts closed, whereas a wide one starts open. The
    // toggle has to report false rather than leave the state out.
    EXPECT_EQ(toggle.expanded(), false);
    EXPECT_EQ(toggle.bounds(), (Rect{12, 12, 52, 52}));

    h.app.nav_flap.open = FlapOpen::Open;
    // Replaces the whole node, so the toggle reference taken above must not be used from here on.
    nav = tree_of(h.app).children()[0];
    EXPECT_EQ(labels(nav), (std::vector<std::string>{"Close navigation", "Connections", "Add connection"}));
    EXPECT_EQ(nav.children()[0].expanded(), true);
}

// Starts from an app without profiles or devices; tests that need some replace h before opening
// the form.
class FormTree : public ::testing::Test {
protected:
    Harness h;

    // Child 1 of the root is the current screen. It is returned by value because the tree it came
    // from ends with this call; tests keep the copy in a local and take references into that.
    AccessNode form_group() { return tree_of(h.app).children().at(1); }
};

TEST_F(FormTree, ANewSshFormWithEveryFieldAndItsAuthentications) {
    // A new form starts as SSH with port 22 and the focus on the name; the checks below rest on
    // these defaults.
    h.app.update(UiMessage::NewConnection{}, h.document);
    h.app.form.host = "example.org";
    h.region({300, 200, 380, 236}, UiMessage::SetKind{ConnectionKind::Vnc});
    h.region({300, 300, 900, 340}, UiMessage::FocusField{FormField::Port});
    const AccessNode group = form_group();
    EXPECT_EQ(group.label(), "New connection");
    // This list is also the map for the indices below: protocol is 1, the fields are 2 to 6,
    // authentication is 7 and the actions are 8.
    EXPECT_EQ(labels(group), (std::vector<std::string>{"New connection", "Protocol", "Connection name",
                                                       "Host name or IP address", "Port", "User name", "Group",
                                                       "Authentication", "Form actions"}));
    const AccessNode& protocol = group.children()[1];
    EXPECT_EQ(protocol.node_id(), vorn::ui::a11y::node_id_for("ondrel.form.protocol"));
    EXPECT_EQ(labels(protocol), (std::vector<std::string>{"SSH", "VNC", "RDP", "Vorn device"}));
    EXPECT_EQ(ids(protocol), (std::vector<std::string>{"ondrel.kind:SSH", "ondrel.kind:VNC", "ondrel.kind:RDP",
                                                       "ondrel.kind:Vorn"}));
    EXPECT_EQ(protocol.children()[0].role(), Role::RadioButton);
    // The protocols behave as one radio group, so the form's kind is checked and VNC is not.
    EXPECT_EQ(protocol.children()[0].checked(), true);
    EXPECT_EQ(protocol.children()[1].checked(), false);
    EXPECT_EQ(protocol.children()[1].bounds(), (Rect{300, 200, 380, 236}));

    const AccessNode& name = group.children()[2];
    EXPECT_EQ(name.semantic_id(), "ondrel.field:name");
    EXPECT_TRUE(name.is_focused());  // a new form focuses Name
    EXPECT_EQ(group.children()[3].value(), "example.org");
    EXPECT_EQ(group.children()[4].value(), "22");
    EXPECT_EQ(group.children()[4].bounds(), (Rect{300, 300, 900, 340}));
    // The region for Port sends FocusField, but drawing it only gives the node its bounds; focus
    // follows the app's focused field, which is still Name.
    EXPECT_FALSE(group.children()[4].is_focused());

    const AccessNode& auth = group.children()[7];
    // SSH allows both kinds of authentication; VNC offers only the password.
    EXPECT_EQ(ids(auth), (std::vector<std::string>{"ondrel.auth:password", "ondrel.auth:public-key"}));
    EXPECT_EQ(labels(auth), (std::vector<std::string>{"Password", "Public key"}));
    EXPECT_EQ(auth.children()[0].checked(), true);

    const AccessNode& actions = group.children()[8];
    EXPECT_EQ(actions.role(), Role::CommandGroup);
    // A new form has nothing to delete, so there is no third button as there is when editing.
    EXPECT_EQ(ids(actions), (std::vector<std::string>{"ondrel.form.cancel", "ondrel.form.save"}));
    EXPECT_EQ(labels(actions), (std::vector<std::string>{"Cancel", "Save connection"}));
}

TEST_F(FormTree, ProblemsOnceShownAndTheLegacyRdpNote) {
    // The order matters: the new form comes first, then the kind that brings up the note, and last
    // the save, whose refusal makes the problems visible.
    h.app.update(UiMessage::NewConnection{}, h.document);
    h.app.update(UiMessage::SetKind{ConnectionKind::Rdp}, h.document);
    h.app.update(UiMessage::SaveForm{}, h.document);  // refused: shows every problem
    const AccessNode group = form_group();
    const AccessNode& note = keyed(group, "ondrel.form.legacy-rdp");
    EXPECT_EQ(note.label(), "Legacy RDP profile. RDP has no client backend in this build; select SSH, VNC, or "
                            "Vorn to migrate this profile.");
    EXPECT_EQ(note.live(), Live::Polite);
    // An empty name and host: both problems, joined.
    const AccessNode& shown = keyed(group, "ondrel.form.problems");
    // Stops on any other count, because the next check indexes both problems.
    ASSERT_EQ(h.app.visible_form_problems().size(), 2u);
    // The problems share one text node, joined with a full stop and a space, so they are announced
    // together.
    EXPECT_EQ(shown.label(), h.app.visible_form_problems()[0] + ". " + h.app.visible_form_problems()[1]);
    EXPECT_TRUE(shown.label()->starts_with("Name is required"));
    EXPECT_EQ(shown.live(), Live::Polite);
}

TEST_F(FormTree, AnEditedVncFormHasNoUserAndOffersDelete) {
    // The default harness knows no profiles, so the app is rebuilt around this one before its form
    // can be opened.
    ConnectionProfile vnc = vnc_profile(5901);
    h = Harness(OndrelApp::from_lists({vnc}, {}));
    h.app.update(UiMessage::EditConnection{vnc.id}, h.document);
    const AccessNode group = form_group();
    EXPECT_EQ(group.label(), "Edit connection");
    EXPECT_EQ(group.children()[0].label(), "Edit connection");
    // Without the user name the later children move up by one compared with SSH: authentication is
    // at 6 and the actions are at 7.
    EXPECT_EQ(labels(group), (std::vector<std::string>{"Edit connection", "Protocol", "Connection name",
                                                       "Host name or IP address", "Port", "Group", "Authentication",
                                                       "Form actions"}));
    EXPECT_EQ(ids(group.children()[6]), (std::vector<std::string>{"ondrel.auth:password"}));
    // Delete reuses the connection's own row id, so it runs the same action as the list does and
    // needs no id of its own for the form.
    EXPECT_EQ(ids(group.children()[7]), (std::vector<std::string>{"ondrel.form.cancel", "ondrel.form.save",
                                                                  "ondrel.connection:" + vnc.id.to_string() +
                                                                      ":delete"}));
    EXPECT_EQ(group.children()[7].children()[2].label(), "Delete connection");
}

TEST_F(FormTree, AVornFormOffersTheDiscoveredDevicesInsteadOfPortUserAndAuthentication) {
    // One device is online and the other offline, so both hints and both selection states can be
    // checked.
    h = Harness(OndrelApp::from_lists({}, {{"Lab bench", std::string(device_key_text), true},
                                           {"Spare", "another-endpoint", false}}));
    h.app.update(UiMessage::NewConnection{}, h.document);
    // Picking a device also switches the form to Vorn, so no separate SetKind is needed.
    h.app.update(UiMessage::PickDevice{0}, h.document);
    h.region({400, 100, 800, 150}, UiMessage::PickDevice{1});
    const AccessNode group = form_group();
    // Authentication is only a line of text here, and the host field is labelled as the device
    // node.
    EXPECT_EQ(labels(group), (std::vector<std::string>{"New connection", "Protocol", "Discovered Vorn devices",
                                                       "Authentication: Vorn device identity. No password is "
                                                       "stored or requested.",
                                                       "Connection name", "Device node", "Form actions"}));
    const AccessNode& devices = group.children()[2];
    EXPECT_EQ(devices.node_id(), vorn::ui::a11y::node_id_for("ondrel.form.devices"));
    // The number in the id is the device's position in the discovered list, the same index that
    // PickDevice takes.
    EXPECT_EQ(ids(devices), (std::vector<std::string>{"ondrel.device:0", "ondrel.device:1"}));
    EXPECT_EQ(devices.children()[0].value(), device_key_text);
    EXPECT_EQ(devices.children()[0].hint(), "Online");
    EXPECT_TRUE(devices.children()[0].is_selected());
    EXPECT_EQ(devices.children()[1].hint(), "Offline");
    EXPECT_FALSE(devices.children()[1].is_selected());
    EXPECT_EQ(devices.children()[1].bounds(), (Rect{400, 100, 800, 150}));
    EXPECT_EQ(group.children()[1].children()[3].checked(), true);  // Vorn device
}

// Opens each confirmation directly on one saved profile and reads its dialog from the tree.
class DialogTree : public ::testing::Test {
protected:
    // The initialisers run in member order, target before h, so the app is built from a finished
    // profile.
    DialogTree() : target(ssh_profile("u", AuthKind::Password)), h(OndrelApp::from_lists({target}, {})) {
        target.name = "Jump host";
        // The app already has its profile by now, so the new name must be set in both places. The
        // dialog's title reads the one in the app.
        h.app.connections[0].name = "Jump host";
        h.app.bounds_ = {0, 0, 1024, 768};
    }

    // Replaces whatever confirmation was open, so it can be called repeatedly on one harness. The
    // dialog is expected as the third child, after navigation and screen.
    AccessNode dialog_for(Confirmation::Kind kind) {
        h.app.confirmation = Confirmation{std::move(kind), target.id, target_summary(target)};
        const AccessNode root = tree_of(h.app);
        EXPECT_EQ(root.children().size(), 3u);
        return root.children().at(2);
    }

    // Must stay declared before h, whose initialiser reads it.
    ConnectionProfile target;
    Harness h;
};

TEST_F(DialogTree, EachKindWithItsLabelHintAndButtons) {
    // Only Confirm gets a region, and it is used for each kind of dialog, as they all send the
    // same message.
    h.region({500, 400, 600, 440}, UiMessage::Confirm{});
    struct Case {
        Confirmation::Kind kind;
        std::string label, hint, confirm;
    };
    // The wording differs by kind while ids and structure stay the same. For a host key to be
    // trusted, the hint has to contain both the algorithm and the fingerprint, since these are
    // what the user must compare.
    const std::vector<Case> cases = {
        {Confirmation::Connect{}, "Connect to Jump host?",
         "The target and access are rechecked before a remote session opens.", "Connect"},
        {Confirmation::Delete{}, "Delete Jump host?", "This removes the shared saved profile, not the remote machine.",
         "Delete"},
        {Confirmation::TrustHostKey{{"ssh-ed25519", "SHA256:abc"}}, "Trust SSH key for Jump host?",
         "Verify ssh-ed25519 SHA256:abc out of band. This device-private trust is checked again before connecting.",
         "Trust key"},
        {Confirmation::ForgetHostKey{}, "Forget SSH key for Jump host?",
         "Remove this device-private pin, then reconnect to inspect a replacement key before trusting it.",
         "Forget key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const AccessNode dialog = dialog_for(c.kind);
        EXPECT_EQ(dialog.role(), Role::Dialog);
        EXPECT_EQ(dialog.label(), c.label);
        EXPECT_EQ(dialog.hint(), c.hint);
        EXPECT_TRUE(dialog.is_modal());
        EXPECT_TRUE(dialog.is_focusable());
        // The dialog takes the window's bounds rather than those of a region.
        EXPECT_EQ(dialog.bounds(), (Rect{0, 0, 1024, 768}));
        EXPECT_EQ(labels(dialog), (std::vector<std::string>{"Cancel", c.confirm}));
        EXPECT_EQ(ids(dialog), (std::vector<std::string>{"ondrel.confirmation.cancel", "ondrel.confirmation.confirm"}));
        EXPECT_EQ(dialog.children()[1].bounds(), (Rect{500, 400, 600, 440}));
    }
    // With the profile gone its name can't be looked up, so the title falls back to a general
    // wording although the confirmation still holds the target's id and summary.
    h.app.connections.clear();
    EXPECT_EQ(dialog_for(Confirmation::Delete{}).label(), "Delete this saved connection?");
}

// Has no harness of its own, since the profile and the session differ between tests;
// session_group() takes the one the test has built.
class SessionTree : public ::testing::Test {
protected:
    AccessNode session_group(Harness& h) { return tree_of(h.app).children().at(1); }
};

TEST_F(SessionTree, AConnectedDeviceOffersScaleFullscreenAndDisconnect) {
    const auto device = device_profile();
    Harness h(OndrelApp::from_lists({device}, {}));
    h.start_device(device, 640, 480);
    h.region({900, 10, 1000, 40}, UiMessage::ToggleScale{});
    AccessNode group = session_group(h);
    EXPECT_EQ(group.label(), "Ondrel session");
    // The indices below follow this order: title, status, surface, then the three controls.
    EXPECT_EQ(labels(group), (std::vector<std::string>{"device", "Connected", "Interactive remote desktop",
                                                       "Scale remote desktop to fit", "Enter fullscreen",
                                                       "Disconnect"}));
    EXPECT_EQ(group.children()[1].live(), Live::Polite);
    const AccessNode& surface = group.children()[2];
    EXPECT_EQ(surface.role(), Role::RemoteDesktop);
    EXPECT_EQ(surface.hint(), "Keyboard and pointer input are sent to the remote machine");
    EXPECT_EQ(surface.node_id(), vorn::ui::a11y::node_id_for("ondrel.session.surface"));
    EXPECT_EQ(group.children()[3].role(), Role::ToggleButton);
    // Scaling is on by default, and the toggle button shows that as checked.
    EXPECT_EQ(group.children()[3].checked(), true);
    EXPECT_EQ(group.children()[3].bounds(), (Rect{900, 10, 1000, 40}));
    EXPECT_EQ(ids(group)[4], "ondrel.session.fullscreen");
    EXPECT_EQ(ids(group)[5], "ondrel.session.disconnect");

    // The two controls report a change differently: fullscreen by a new label, scaling by its
    // checked flag under an unchanged label.
    h.app.fullscreen = true;
    h.app.scale_to_fit = false;
    group = session_group(h);
    EXPECT_EQ(group.children()[4].label(), "Exit fullscreen");
    EXPECT_EQ(group.children()[3].checked(), false);
}

TEST_F(SessionTree, AConnectedSshSessionIsATerminal) {
    const auto ssh = ssh_profile("u", AuthKind::Password);
    Harness h(OndrelApp::from_lists({ssh}, {}));
    // No session is started; the screen and a sample holding only a status are enough to build the
    // tree.
    h.app.screen.value = Screen::Session{ssh.id};
    h.app.session = LiveSession::Sample{SessionStatus::Connected{}};
    const AccessNode group = session_group(h);
    // A terminal has nothing to scale, and neither that control nor fullscreen is offered, so
    // Disconnect directly follows the surface.
    EXPECT_EQ(labels(group), (std::vector<std::string>{"ssh u", "Connected", "Interactive SSH terminal", "Disconnect"}));
    EXPECT_EQ(group.children()[2].role(), Role::Terminal);
}

TEST_F(SessionTree, StatusTextsAndTheButtonsOfEachEnd) {
    const auto ssh = ssh_profile("u", AuthKind::Password);
    const std::string id = ssh.id.to_string();
    // An empty status stands for a session screen without any session, which is not the same as
    // one that has ended.
    struct Case {
        std::optional<SessionStatus> status;
        std::vector<std::string> labels;
        std::vector<std::string> ids;
    };
    // Without a connection there is no surface. A failure adds a retry and an unavailable session
    // adds editing, both under the connection's row ids. The last button keeps the disconnect id
    // in each case, but is labelled "Back to list" because nothing is left to disconnect.
    const std::vector<Case> cases = {
        {std::nullopt, {"ssh u", "Not connected", "Back to list"}, {"(none)", "(none)", "ondrel.session.disconnect"}},
        {SessionStatus::Connecting{}, {"ssh u", "Connecting", "Back to list"}, {"(none)", "(none)", "ondrel.session.disconnect"}},
        {SessionStatus::Ended{}, {"ssh u", "Session ended", "Back to list"}, {"(none)", "(none)", "ondrel.session.disconnect"}},
        {SessionStatus::Failed{"refused"},
         {"ssh u", "Connection failed: refused", "Retry connection", "Back to list"},
         {"(none)", "(none)", "ondrel.connection:" + id + ":connect", "ondrel.session.disconnect"}},
        {SessionStatus::Unavailable{"not granted"},
         {"ssh u", "Not available: not granted", "Edit connection", "Back to list"},
         {"(none)", "(none)", "ondrel.connection:" + id + ":edit", "ondrel.session.disconnect"}},
    };
    // A new harness for each case, so no status carries over; the one without a status relies on
    // the session never having been set.
    for (const auto& c : cases) {
        Harness h(OndrelApp::from_lists({ssh}, {}));
        h.app.screen.value = Screen::Session{ssh.id};
        if (c.status) h.app.session = LiveSession::Sample{*c.status};
        const AccessNode group = session_group(h);
        EXPECT_EQ(labels(group), c.labels);
        EXPECT_EQ(ids(group), c.ids);
    }
    // A session screen whose connection was deleted.
    Harness gone;
    // This app doesn't know the id, so both the name and the protocol are missing: the title
    // becomes general and the surface is described as a remote desktop, yet the session can still
    // be ended.
    gone.app.screen.value = Screen::Session{ssh.id};
    gone.app.session = LiveSession::Sample{SessionStatus::Connected{}};
    EXPECT_EQ(labels(session_group(gone)),
              (std::vector<std::string>{"Ondrel session", "Connected", "Interactive remote desktop", "Disconnect"}));
}

TEST(OptionNodes, ButtonNodesCarryOnlyLabelIdBoundsAndFocus) {
    // Comparing whole nodes means that any further attribute set by button_node, such as a hint or
    // a checked state, would fail the test.
    const AccessNode button = button_node("Cancel", "ondrel.form.cancel", Rect{1, 2, 3, 4});
    EXPECT_EQ(button, AccessNode(Role::Button).label("Cancel").id("ondrel.form.cancel").bounds(Rect{1, 2, 3, 4}).focusable());
    // A control without a region must have no bounds at all, not an empty rectangle.
    EXPECT_FALSE(button_node("Cancel", "ondrel.form.cancel", std::nullopt).bounds());
}

}  // namespace
}  // namespace ondrel::app
