// The tree on the desktop: the test application runs headless on a private
// desktop session; a client reads it through AT-SPI as a screen reader does,
// acts on it, and checks it against the automation bridge's own tree.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "assistive_status.hpp"
#include "atspi_reader.hpp"
#include "child.hpp"
#include "desktop_bus.hpp"
// libatspi keeps a string it copies while dispatching during a call; full
// stacks let the suppression of libdbus-1 leaks see it (GLib has no frame pointers).
#include "glib_sanitizer_options.hpp"
#include "paths.hpp"

namespace {

using atspi_test::DesktopBus;
using atspi_test::EventLog;
using atspi_test::Node;
using atspi_test::Object;
using nlohmann::json;
using runner_test::Child;
using Env = std::map<std::string, std::optional<std::string>>;
using namespace std::chrono_literals;

const std::filesystem::path app_path = ATSPI_TEST_APP;
const std::filesystem::path runner_test_app_path = RUNNER_TEST_APP;
const std::filesystem::path ondrel_path = ONDREL_PROGRAM;

// Searches depth first, a node before its children, and answers the first match, or null. The
// pointer leads into the tree passed in, so callers keep that tree in a named variable for as long
// as they use the result. A node has to carry a "children" array even when it has none, since
// indexing a const json with an absent key is not allowed.
const json* find_json(const json& node, std::string_view id) {
    if (node.value("id", "") == id) return &node;
    for (const auto& child : node["children"]) {
        if (const json* found = find_json(child, id)) return found;
    }
    return nullptr;
}

// The AT-SPI role each role of the automation bridge's tree is exported as.
AtspiRole exported_role(const std::string& role) {
    // Built once, on the first call, and shared by later comparisons.
    static const std::map<std::string, AtspiRole> roles{
        {"window", ATSPI_ROLE_FRAME},
        {"dialog", ATSPI_ROLE_DIALOG},
        {"group", ATSPI_ROLE_GROUPING},
        {"command_group", ATSPI_ROLE_TOOL_BAR},
        {"list", ATSPI_ROLE_LIST_BOX},
        {"list_item", ATSPI_ROLE_LIST_ITEM},
        {"button", ATSPI_ROLE_PUSH_BUTTON},
        {"toggle_button", ATSPI_ROLE_TOGGLE_BUTTON},
        {"radio_button", ATSPI_ROLE_RADIO_BUTTON},
        {"text_field", ATSPI_ROLE_ENTRY},
        {"text", ATSPI_ROLE_STATIC},
        {"heading", ATSPI_ROLE_HEADING},
        {"terminal", ATSPI_ROLE_TERMINAL},
        {"remote_desktop", ATSPI_ROLE_CANVAS},
    };
    auto it = roles.find(role);
    // A role missing from the table becomes ATSPI_ROLE_INVALID, so the comparison in
    // expect_same_tree fails for a node with a real role. A new role in the bridge's tree
    // therefore needs an entry above.
    return it == roles.end() ? ATSPI_ROLE_INVALID : it->second;
}

// Both trees node by node: role, name, description, id, text and states.
void expect_same_tree(const json& expected, const Node& node, const std::string& path) {
    // The path grows with the recursion, for example "window/Saved connections/...", and a failure
    // deep in the tree prints the traces of all levels above it.
    SCOPED_TRACE(path);
    EXPECT_EQ(node.role, exported_role(expected["role"]));
    // The bridge may leave out label, hint and id; a missing key has to match an empty string on
    // the AT-SPI side.
    EXPECT_EQ(node.name, expected.value("label", ""));
    EXPECT_EQ(node.description, expected.value("hint", ""));
    EXPECT_EQ(node.id, expected.value("id", ""));
    // An empty value leaves a node without the text interface.
    if (expected.contains("value")) {
        EXPECT_EQ(node.text.value_or(""), expected["value"].get<std::string>());
    }
    const auto& states = expected["states"];
    EXPECT_EQ(node.has(ATSPI_STATE_FOCUSABLE), states["focusable"].get<bool>());
    EXPECT_EQ(node.has(ATSPI_STATE_FOCUSED), states["focused"].get<bool>());
    EXPECT_EQ(node.has(ATSPI_STATE_SELECTED), states["selected"].get<bool>());
    // The bridge encodes two states in one key. No "checked" key means the node cannot be checked;
    // "checked": false means it can be but is not, so CHECKABLE is expected and CHECKED is not.
    EXPECT_EQ(node.has(ATSPI_STATE_CHECKED), states.value("checked", false));
    EXPECT_EQ(node.has(ATSPI_STATE_CHECKABLE), states.contains("checked"));
    EXPECT_EQ(node.has(ATSPI_STATE_MODAL), states["modal"].get<bool>());
    // These two have no counterpart in the bridge's tree: a node that is exported at all must be
    // enabled and showing.
    EXPECT_TRUE(node.has(ATSPI_STATE_ENABLED));
    EXPECT_TRUE(node.has(ATSPI_STATE_SHOWING));
    const auto& children = expected["children"];
    // Fatal because the loop indexes both child lists by the same i. It leaves this level only;
    // the caller goes on with the next sibling.
    ASSERT_EQ(node.children.size(), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        expect_same_tree(children[i], node.children[i], path + "/" + children[i].value("label", "?"));
    }
}

// One private desktop session for the whole run: libatspi binds to its bus
// once per process.
class DesktopSession : public ::testing::Environment {
public:
    // Runs once before the first test. A failure here does not fail the run: it leaves its reason
    // in why_not, which DesktopTree::SetUp turns into a skip.
    void SetUp() override {
        bus = DesktopBus::start(why_not);
        if (!bus) return;
        // The client side reads the session bus from the environment once, at init.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        // libatspi prefers this variable, and with a display a property of the X root window, to
        // asking the session bus. Either would lead it to the accessibility bus of the desktop the
        // tests were started from.
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("DISPLAY");
        // atspi_init answers 0 for success and 1 when it was initialised already, so just the
        // values above 1 are failures.
        if (atspi_init() > 1) why_not = "libatspi cannot reach the accessibility bus";
        // As a screen reader does when it starts; applications export only then.
        if (why_not.empty()) why_not = assistive(true);
    }

    // Answers an empty string on success and otherwise the reason, which is why the result can go
    // straight into why_not or be compared with "". It dereferences bus, so callers check that
    // first.
    std::string assistive(bool on) { return atspi_test::set_assistive_enabled(bus->address(), on); }

    // libatspi lets go of its connection while the bus still runs; only then is the bus stopped.
    // Without a bus atspi_init was never called, so there is nothing to end.
    void TearDown() override {
        if (bus) atspi_exit();
        bus.reset();
    }

    std::unique_ptr<DesktopBus> bus;
    // Empty means the session is ready for use; any other content is the reason the tests are
    // skipped.
    std::string why_not;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so the pointer is for reading and is never deleted here.
DesktopSession* const session = static_cast<DesktopSession*>(::testing::AddGlobalTestEnvironment(new DesktopSession));

// Runs one application process per test and finds it on the desktop by its pid. Subclasses change
// the program, its arguments or its environment through the three virtual methods. SetUp calls
// these, not the constructor, so an override can use members of the subclass such as xvfb_ or
// dir_.
class DesktopTree : public ::testing::Test {
protected:
    // Which application runs, and how: the list widget headless here.
    virtual std::filesystem::path app() { return app_path; }
    virtual std::vector<std::string> app_args() { return {"--headless", "--automation"}; }
    // An override replaces the whole map instead of adding to it, so it has to repeat the
    // NO_AT_BRIDGE entry.
    virtual Env app_env() { return {{"NO_AT_BRIDGE", std::nullopt}}; }

    void SetUp() override {
        // GTEST_SKIP returns at once and leaves child_ null. TearDown still runs after a skip,
        // hence its check of child_.
        if (!session->bus || !session->why_not.empty()) GTEST_SKIP() << session->why_not;
        child_ = std::make_unique<Child>(app(), app_args(), app_env());
        // The predicate also stores what it finds: when the wait succeeds, app_ already holds the
        // application's accessible object.
        ASSERT_TRUE(atspi_test::wait_until([&] { return (app_ = atspi_test::find_application(child_->pid())) != nullptr; }))
            << "the application never appeared on the desktop; stderr: " << child_->stderr_text();
    }

    void TearDown() override {
        // The reference to the remote application is dropped before the process ends.
        app_.reset();
        if (child_) {
            // The end of its input is what tells the application to quit, so this has to come
            // before the wait; the exit code must then be 0.
            child_->close_stdin();
            EXPECT_EQ(child_->wait_exit(10s), 0) << child_->stderr_text();
            // A signal raised with the wrong name or arguments shows up as a GLib warning.
            const std::string log = child_->stderr_text();
            EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
            EXPECT_EQ(log.find("WARNING **"), std::string::npos) << log;
            // The desktop learns of the exit a little later than the process ends, so the absence
            // is polled for.
            EXPECT_TRUE(atspi_test::wait_until([&] { return atspi_test::find_application(child_->pid()) == nullptr; }))
                << "the application stayed on the desktop after it ended";
        }
    }

    // The window as AT-SPI shows it now.
    Node window() {
        // Reads the whole tree anew on each call. The Node is a snapshot: its states, names and
        // texts do not change later, while its object handles still reach the live application.
        Node app = atspi_test::read_tree(app_);
        EXPECT_EQ(app.role, ATSPI_ROLE_APPLICATION);
        if (app.children.size() != 1) {
            // The failure is recorded for good, even when this is called from a poll whose later
            // try succeeds. The empty Node lets the caller go on without a crash.
            ADD_FAILURE() << "the application holds " << app.children.size() << " windows";
            return {};
        }
        // The child is a part of a local, not a local itself, so without std::move the whole
        // subtree would be copied.
        return std::move(app.children[0]);
    }

    json bridge_tree() { return child_->command({{"cmd", "tree"}})["tree"]; }

    // Waits until the window holds a node with the semantic id; answers it.
    std::optional<Node> wait_for_node(std::string_view id, const std::function<bool(const Node&)>& also = {}) {
        // Stays empty when the time runs out, so callers test the result before they use it.
        std::optional<Node> found;
        atspi_test::wait_until([&] {
            Node now = window();
            const Node* node = atspi_test::find_by_id(now, id);
            // An empty `also` counts as false here, so the id alone decides.
            if (node == nullptr || (also && !also(*node))) return false;
            // Copied because `node` points into `now`, which is gone when this try ends.
            found = *node;
            return true;
        });
        return found;
    }

    // Invokes an action by name. AT-SPI takes an index, and node.actions keeps the order in which
    // the object offers them: with click, toggle, focus the name "toggle" becomes index 1. The
    // fatal checks return from this helper only; the test that called it goes on.
    static void act(const Node& node, std::string_view action_name) {
        AtspiAction* action = atspi_accessible_get_action_iface(node.object.get());
        ASSERT_NE(action, nullptr) << node.name << " offers no actions";
        const auto it = std::find(node.actions.begin(), node.actions.end(), action_name);
        ASSERT_NE(it, node.actions.end()) << node.name << " has no action " << action_name;
        GError* error = nullptr;
        EXPECT_TRUE(atspi_action_do_action(action, static_cast<gint>(it - node.actions.begin()), &error))
            << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        g_object_unref(action);
    }

    std::unique_ptr<Child> child_;
    Object app_;
};

// Compares the starting screen as a whole first, then checks by hand what expect_same_tree does
// not cover: the offered actions, SELECTABLE and the extents.
TEST_F(DesktopTree, ListScreenReadsAsTheBridgeTreeShowsIt) {
    const Node frame = window();
    EXPECT_EQ(frame.name, "AT-SPI test");
    EXPECT_TRUE(frame.has(ATSPI_STATE_ACTIVE));
    expect_same_tree(bridge_tree(), frame, "window");

    const Node* alpha = atspi_test::find_by_id(frame, "test.row:alpha");
    const Node* beta = atspi_test::find_by_id(frame, "test.row:beta");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(alpha->role, ATSPI_ROLE_LIST_ITEM);
    // The test application starts with alpha selected; later tests build on this too.
    EXPECT_TRUE(alpha->has(ATSPI_STATE_SELECTED));
    EXPECT_TRUE(beta->has(ATSPI_STATE_SELECTABLE));
    EXPECT_FALSE(beta->has(ATSPI_STATE_SELECTED));
    // The order counts as well as the names, since clients invoke actions by index. A row adds
    // "select", a toggle adds "toggle", and a plain button has neither.
    EXPECT_EQ(alpha->actions, (std::vector<std::string>{"click", "select", "focus"}));
    const Node* toggle = atspi_test::find_by_id(frame, "test.row:alpha:favorite");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->actions, (std::vector<std::string>{"click", "toggle", "focus"}));

    const Node* button = atspi_test::find_by_name(frame, ATSPI_ROLE_PUSH_BUTTON, "New connection");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->actions, (std::vector<std::string>{"click", "focus"}));
    // Headless, the window lies at the screen's origin: screen bounds are the node's bounds.
    const json tree = bridge_tree();
    const json* expected = find_json(tree, "test.new");
    ASSERT_NE(expected, nullptr);
    AtspiComponent* component = atspi_accessible_get_component_iface(button->object.get());
    ASSERT_NE(component, nullptr);
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    ASSERT_NE(rect, nullptr);
    // The bridge gives left, top, right and bottom, AT-SPI a position and a size. Bounds of 16,
    // 16, 116, 48 would have to match x 16, y 16, width 100, height 32. The comparison is exact,
    // so fractional bounds would fail.
    const auto& b = (*expected)["bounds"];
    EXPECT_EQ(rect->x, b[0].get<double>());
    EXPECT_EQ(rect->y, b[1].get<double>());
    EXPECT_EQ(rect->x + rect->width, b[2].get<double>());
    EXPECT_EQ(rect->y + rect->height, b[3].get<double>());
    g_free(rect);
    g_object_unref(component);
}

TEST_F(DesktopTree, ButtonActionOpensTheFormAndTextFieldsTakeTextAndFocus) {
    // Both logs start before the click, since an event raised before a log listens would be
    // missed.
    EventLog focus("object:state-changed:focused");
    EventLog children("object:children-changed");
    const Node frame = window();
    const Node* button = atspi_test::find_by_name(frame, ATSPI_ROLE_PUSH_BUTTON, "New connection");
    ASSERT_NE(button, nullptr);
    act(*button, "click");

    auto host = wait_for_node("test.field:host");
    ASSERT_TRUE(host) << "the form never appeared";
    EXPECT_TRUE(atspi_test::wait_until([&] { return !children.entries().empty(); }));
    EXPECT_EQ(host->role, ATSPI_ROLE_ENTRY);
    EXPECT_EQ(host->name, "Host name or IP address");
    EXPECT_TRUE(host->has(ATSPI_STATE_EDITABLE));
    EXPECT_FALSE(host->has(ATSPI_STATE_FOCUSED));
    const Node form = window();
    // The form takes the place of the list screen, whose button must be gone from the tree.
    EXPECT_EQ(atspi_test::find_by_name(form, ATSPI_ROLE_PUSH_BUTTON, "New connection"), nullptr);
    // The form opens with the name field focused.
    EXPECT_TRUE(atspi_test::wait_until([&] { return focus.has("test.field:name", 1); }));

    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(host->object.get());
    ASSERT_NE(editable, nullptr);
    // Writes to the host field while the name field has the focus. The application is expected to
    // move the focus along with the text, which the checks below confirm through both the events
    // and the states.
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, "example.org", nullptr));
    g_object_unref(editable);

    EXPECT_TRUE(wait_for_node("test.field:host", [](const Node& n) { return n.text == "example.org"; }))
        << "the host field never showed the new text";
    // A focus change takes two events: 1 for the field that gains it and 0 for the one that loses
    // it.
    EXPECT_TRUE(atspi_test::wait_until([&] { return focus.has("test.field:host", 1) && focus.has("test.field:name", 0); }))
        << "no focus moved to the host field";
    // A new snapshot, because `host` and `form` still hold the states from before the edit.
    const Node now = window();
    const Node* name = atspi_test::find_by_id(now, "test.field:name");
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->has(ATSPI_STATE_FOCUSED));
    EXPECT_TRUE(atspi_test::find_by_id(now, "test.field:host")->has(ATSPI_STATE_FOCUSED));
    expect_same_tree(bridge_tree(), now, "window");

    // Editing in place goes through the same rule.
    AtspiEditableText* again = atspi_accessible_get_editable_text_iface(now.children[0].children[1].object.get());
    ASSERT_NE(again, nullptr);
    // Inserts three characters at offset 0. The name field was left empty so far, so the whole
    // text must then be "my ", with its trailing space kept.
    EXPECT_TRUE(atspi_editable_text_insert_text(again, 0, "my ", 3, nullptr));
    g_object_unref(again);
    EXPECT_TRUE(wait_for_node("test.field:name", [](const Node& n) { return n.text == "my "; }));
}

TEST_F(DesktopTree, RowActionsChangeSelectionCheckedStateAndNames) {
    EventLog selected("object:state-changed:selected");
    EventLog list_selection("object:selection-changed");
    EventLog names("object:property-change:accessible-name");
    EventLog announcements("object:announcement");
    const Node frame = window();
    act(*atspi_test::find_by_id(frame, "test.row:beta"), "select");
    // Selecting beta has to report both sides of the move, since the list holds a single
    // selection: 1 for beta and 0 for alpha.
    EXPECT_TRUE(atspi_test::wait_until([&] { return selected.has("test.row:beta", 1) && selected.has("test.row:alpha", 0); }));
    EXPECT_TRUE(atspi_test::wait_until([&] { return !list_selection.entries().empty(); }));

    // The list's selection interface reads and moves the same selection.
    const Node* list = atspi_test::find_by_name(frame, ATSPI_ROLE_LIST_BOX, "Saved connections");
    ASSERT_NE(list, nullptr);
    AtspiSelection* selection = atspi_accessible_get_selection_iface(list->object.get());
    ASSERT_NE(selection, nullptr);
    // Indices follow the order of the rows: 0 is alpha, 1 is beta. Beta is still selected from the
    // action above, and selecting child 0 moves the selection back to alpha.
    EXPECT_EQ(atspi_selection_get_n_selected_children(selection, nullptr), 1);
    EXPECT_TRUE(atspi_selection_is_child_selected(selection, 1, nullptr));
    EXPECT_TRUE(atspi_selection_select_child(selection, 0, nullptr));
    EXPECT_TRUE(wait_for_node("test.row:alpha", [](const Node& n) { return n.has(ATSPI_STATE_SELECTED); }));
    // The list refuses to be left without a selection, so false is the right answer here.
    EXPECT_FALSE(atspi_selection_clear_selection(selection, nullptr));
    g_object_unref(selection);

    // `frame` is older than the selection changes, yet its object handle can still be acted on.
    act(*atspi_test::find_by_id(frame, "test.row:beta:favorite"), "toggle");
    auto toggle = wait_for_node("test.row:beta:favorite", [](const Node& n) { return n.has(ATSPI_STATE_CHECKED); });
    ASSERT_TRUE(toggle);
    // The label names what the next press would do, so it changes together with the checked state.
    EXPECT_EQ(toggle->name, "Remove from favourites");
    EXPECT_TRUE(atspi_test::wait_until([&] { return names.has("test.row:beta:favorite", 0); }));
    // The polite notice that appears with it is announced.
    EXPECT_TRUE(atspi_test::wait_until([&] { return announcements.has_text("beta added to favourites"); }));
    const Node now = window();
    const Node* notice = atspi_test::find_by_name(now, ATSPI_ROLE_STATIC, "beta added to favourites");
    ASSERT_NE(notice, nullptr);
    AtspiAccessible* notice_object = notice->object.get();
    GHashTable* attributes = atspi_accessible_get_attributes(notice_object, nullptr);
    ASSERT_NE(attributes, nullptr);
    // A missing attribute gives null, which EXPECT_STREQ reports as a mismatch without
    // dereferencing it.
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "live")), "polite");
    g_hash_table_unref(attributes);
    // Objects of nodes that stayed are the same objects: a reader's references hold.
    EXPECT_EQ(toggle->object.get(), atspi_test::find_by_id(frame, "test.row:beta:favorite")->object.get());
    expect_same_tree(bridge_tree(), window(), "window");
}

// A row added to or removed from a list is announced alone, where it
// changes; the rows around it keep their objects, so a reader's references
// and places stay good.
TEST_F(DesktopTree, AnAddedOrRemovedRowIsAnnouncedAloneAndTheOthersKeepTheirObjects) {
    // The list once it holds `rows` rows.
    const auto list_with = [&](std::size_t rows) {
        std::optional<Node> list;
        atspi_test::wait_until([&] {
            const Node now = window();
            const Node* found = atspi_test::find_by_name(now, ATSPI_ROLE_LIST_BOX, "Saved connections");
            // Waits for the exact number of rows, so a tree from before the change is not taken
            // for the new one.
            if (found == nullptr || found->children.size() != rows) return false;
            list = *found;
            return true;
        });
        return list;
    };
    // The one children-changed event raised since `log` began.
    const auto only_event = [](const EventLog& log) {
        // The event went out before the tree that shows the change was read.
        EXPECT_TRUE(atspi_test::wait_until([&] { return !log.entries().empty(); }));
        std::string seen;
        // Lists what did arrive, so a failed count shows the surplus events.
        for (const auto& e : log.entries()) seen += e.type + " on " + e.name + " at " + std::to_string(e.detail1) + "; ";
        EXPECT_EQ(log.entries().size(), 1u) << seen;
        // front() on an empty list is undefined; a blank entry makes the caller's checks fail
        // instead.
        return log.entries().empty() ? EventLog::Entry{} : log.entries().front();
    };
    // The starting point is read before any log begins, and its handles are what the later trees
    // are compared with.
    const auto list = list_with(2);
    ASSERT_TRUE(list);
    const Node frame = window();

    EventLog added("object:children-changed");
    // Alpha is selected: the new row comes after it.
    act(*atspi_test::find_by_id(frame, "test.add-row"), "click");
    // Rows go from alpha, beta to alpha, added-1, beta. Beta moves from index 1 to 2 but keeps its
    // object, and so does its own child. The add event therefore names index 1, on the list and
    // not on the row.
    const auto grown = list_with(3);
    ASSERT_TRUE(grown) << "the list never showed the added row";
    EXPECT_EQ(grown->object.get(), list->object.get());
    EXPECT_EQ(grown->children[0].object.get(), list->children[0].object.get());
    EXPECT_EQ(grown->children[1].id, "test.row:added-1");
    EXPECT_EQ(grown->children[2].object.get(), list->children[1].object.get());
    EXPECT_EQ(grown->children[2].children.at(0).object.get(), list->children[1].children.at(0).object.get());
    const auto add = only_event(added);
    EXPECT_EQ(add.type, "object:children-changed:add");
    EXPECT_EQ(add.name, "Saved connections");
    EXPECT_EQ(add.detail1, 1);

    EventLog removed("object:children-changed");
    // The temporary tree lives until the end of this statement, so the pointer into it is good for
    // the whole of act().
    act(*atspi_test::find_by_id(window(), "test.remove-row"), "click");
    const auto shrunk = list_with(2);
    ASSERT_TRUE(shrunk) << "the list never lost the selected row";
    // Alpha was still selected, so it is the row that goes. The added row moves from index 1 to 0
    // and beta from 2 to 1, and the event carries 0, the place alpha had.
    EXPECT_EQ(shrunk->children[0].object.get(), grown->children[1].object.get());
    EXPECT_EQ(shrunk->children[1].object.get(), grown->children[2].object.get());
    const auto remove = only_event(removed);
    EXPECT_EQ(remove.type, "object:children-changed:remove");
    EXPECT_EQ(remove.name, "Saved connections");
    EXPECT_EQ(remove.detail1, 0);
    expect_same_tree(bridge_tree(), window(), "window");
}

// The runner's own test application is exported the same way.
class RunnerTestApp : public DesktopTree {
protected:
    std::filesystem::path app() override { return runner_test_app_path; }
};

TEST_F(RunnerTestApp, TreeAgreesAndActionsAndTextGoThroughItsRules) {
    const Node frame = window();
    EXPECT_EQ(frame.id, "test.window");
    expect_same_tree(bridge_tree(), frame, "window");
    const Node* press = atspi_test::find_by_id(frame, "test.press");
    ASSERT_NE(press, nullptr);
    // The button shows its number of presses as its text, so one click must take it from "0" to
    // "1".
    EXPECT_EQ(press->text, "0");
    act(*press, "click");
    EXPECT_TRUE(wait_for_node("test.press", [](const Node& n) { return n.text == "1"; }));

    const Node* typed = atspi_test::find_by_id(frame, "test.typed");
    ASSERT_NE(typed, nullptr);
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(typed->object.get());
    ASSERT_NE(editable, nullptr);
    // The accented letter takes two bytes in UTF-8, so mixing up bytes and characters on the way
    // would cut or garble the text.
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, "héllo", nullptr));
    g_object_unref(editable);
    EXPECT_TRUE(wait_for_node("test.typed", [](const Node& n) { return n.text == "héllo"; }));
    expect_same_tree(bridge_tree(), window(), "window");
}

// In a window the extents in screen coordinates are the window's place on
// the screen plus the node's place in the window.
class DesktopWindow : public DesktopTree {
protected:
    // Leaves out --headless, so the application opens a real window on the display given below.
    std::vector<std::string> app_args() override { return {"--automation"}; }
    Env app_env() override { return {{"NO_AT_BRIDGE", std::nullopt}, {"DISPLAY", xvfb_.display()}}; }

    void SetUp() override {
        // Comes before the base SetUp, which would start the application on a display that does
        // not exist.
        if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb did not start";
        DesktopTree::SetUp();
    }

    // As a member it is up before SetUp asks for its display and goes away after TearDown, so the
    // application ends before its display does.
    runner_test::Xvfb xvfb_{1024, 768};
};

TEST_F(DesktopWindow, ExtentsOnTheScreenFollowTheWindow) {
    const Env x{{"DISPLAY", xvfb_.display()}};
    // With --sync xdotool waits until a matching window exists, so no separate poll is needed.
    const auto [found, ids] = runner_test::run_command(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "AT-SPI test"}, x);
    ASSERT_EQ(found, 0);
    // The search may print several ids, one per line; the first is used. --shell prints the
    // geometry as NAME=value lines.
    const auto [status, geometry] = runner_test::run_command(
        {"/usr/bin/xdotool", "getwindowgeometry", "--shell", ids.substr(0, ids.find('\n'))}, x);
    ASSERT_EQ(status, 0);
    auto shell_value = [&](const std::string& name) {
        const auto at = geometry.find(name + "=");
        // stoi stops at the end of the number: "X=112" followed by a newline gives 112. A missing
        // name gives -1, which the checks for a position above 0 turn into a failure.
        return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    const int window_x = shell_value("X");
    const int window_y = shell_value("Y");
    // Centred on the 1024 × 768 screen, so the two coordinate systems differ.
    EXPECT_GT(window_x, 0);
    EXPECT_GT(window_y, 0);

    const Node frame = window();
    const Node* button = atspi_test::find_by_name(frame, ATSPI_ROLE_PUSH_BUTTON, "New connection");
    ASSERT_NE(button, nullptr);
    AtspiComponent* component = atspi_accessible_get_component_iface(button->object.get());
    ASSERT_NE(component, nullptr);
    AtspiRect* on_screen = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    AtspiRect* in_window = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr);
    ASSERT_NE(on_screen, nullptr);
    ASSERT_NE(in_window, nullptr);
    // With the window at x 112 and the button at 16 inside it, the screen position must be 128.
    // The size is the same in both systems.
    EXPECT_EQ(on_screen->x, in_window->x + window_x);
    EXPECT_EQ(on_screen->y, in_window->y + window_y);
    EXPECT_EQ(on_screen->width, in_window->width);
    EXPECT_EQ(in_window->x, 16);
    EXPECT_EQ(in_window->y, 16);
    g_free(on_screen);
    g_free(in_window);
    g_object_unref(component);
}

// Ondrel itself on the desktop, with a few saved connections.
class OndrelDesktop : public DesktopTree {
protected:
    std::filesystem::path app() override { return ondrel_path; }
    Env app_env() override {
        // Data and state go to a directory of this test's own, so the list starts empty and the
        // test can count on exactly the connections it saves.
        return {{"NO_AT_BRIDGE", std::nullopt},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_STATE_HOME", (dir_ / "state").string()},
                {"ONDREL_LIVE_SESSIONS", std::nullopt},
                {"VORN_ONDREL_SAMPLE", std::nullopt},
                {"DISPLAY", std::nullopt}};
    }

    // Saves a connection through the automation bridge's semantic actions.
    void save_connection(const std::string& name, const std::string& host) {
        // The order matters: the first step opens the form that holds the two fields, and the last
        // one stores what they contain.
        for (const auto& [id, action, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"ondrel.connection.new", "activate", ""},
                 {"ondrel.field:name", "set_text", name},
                 {"ondrel.field:host", "set_text", host},
                 {"ondrel.form.save", "activate", ""}}) {
            json command = {{"cmd", "semantic"}, {"id", id}, {"action", action}};
            if (action == "set_text") command["text"] = text;
            const json answer = child_->command(command);
            // Stops at the first step the application did not handle and names it. The return is
            // from this helper, not from the test.
            ASSERT_TRUE(answer.value("handled", false)) << id << ": " << answer.dump();
        }
    }

    ondrel::testing::TempDir dir_;
};

TEST_F(OndrelDesktop, ListFormHostTextAndFocusReachAScreenReader) {
    save_connection("Build Box", "192.0.2.9");
    save_connection("Lab Router", "192.0.2.1");
    // Makes a predicate for the row of one connection. The row's name goes on after the
    // connection's name, and the comma in the prefix keeps "Build Box" from matching a longer name
    // such as "Build Boxes". The view is captured uncopied, which is fine for the string literals
    // used here.
    auto row = [](std::string_view name) {
        return [name](const Node& n) {
            return n.role == ATSPI_ROLE_LIST_ITEM && n.name.starts_with(std::string(name) + ", ");
        };
    };
    std::optional<Node> list;
    ASSERT_TRUE(atspi_test::wait_until([&] {
        Node frame = window();
        const Node* found = atspi_test::find_by_name(frame, ATSPI_ROLE_LIST_BOX, "Saved connections");
        if (found == nullptr || found->children.size() != 2) return false;
        // A copy, because `found` points into the frame of this try.
        list = *found;
        return true;
    })) << "the list never showed both connections";
    const Node frame = window();
    EXPECT_EQ(frame.name, "Ondrel");
    EXPECT_EQ(frame.role, ATSPI_ROLE_FRAME);
    expect_same_tree(bridge_tree(), frame, "window");
    for (const char* name : {"Build Box", "Lab Router"}) {
        SCOPED_TRACE(name);
        const auto it = std::find_if(list->children.begin(), list->children.end(), row(name));
        ASSERT_NE(it, list->children.end());
        EXPECT_TRUE(it->has(ATSPI_STATE_SELECTABLE));
        EXPECT_TRUE(it->has(ATSPI_STATE_FOCUSABLE));
        EXPECT_TRUE(it->has(ATSPI_STATE_ENABLED));
        EXPECT_NE(std::find(it->actions.begin(), it->actions.end(), "select"), it->actions.end());
    }
    const Node* button = atspi_test::find_by_name(frame, ATSPI_ROLE_PUSH_BUTTON, "New connection");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->id, "ondrel.connection.new");
    EXPECT_TRUE(button->has(ATSPI_STATE_FOCUSABLE));

    EventLog focus("object:state-changed:focused");
    act(*button, "click");
    auto host = wait_for_node("ondrel.field:host");
    ASSERT_TRUE(host) << "the form never appeared";
    const Node form = window();
    EXPECT_NE(atspi_test::find_by_name(form, ATSPI_ROLE_HEADING, "New connection"), nullptr);
    // As in the test application, the form replaces the list and does not lie over it.
    EXPECT_EQ(atspi_test::find_by_name(form, ATSPI_ROLE_LIST_BOX, "Saved connections"), nullptr);
    EXPECT_EQ(host->role, ATSPI_ROLE_ENTRY);
    EXPECT_TRUE(host->has(ATSPI_STATE_EDITABLE));
    expect_same_tree(bridge_tree(), form, "window");

    AtspiComponent* component = atspi_accessible_get_component_iface(host->object.get());
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(atspi_component_grab_focus(component, nullptr));
    g_object_unref(component);
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(host->object.get());
    ASSERT_NE(editable, nullptr);
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, "example.org", nullptr));
    g_object_unref(editable);
    EXPECT_TRUE(wait_for_node("ondrel.field:host", [](const Node& n) {
        // Text and focus are required in the same snapshot, so one that appears after the other is
        // gone does not count.
        return n.text == "example.org" && n.has(ATSPI_STATE_FOCUSED);
    })) << "the host field never showed the new text with the focus";
    EXPECT_TRUE(atspi_test::wait_until([&] { return focus.has("ondrel.field:host", 1); }))
        << "no focus event for the host field";
    // Asks the bridge as well: the text must have reached the application's own state, not just
    // the exported object.
    const json tree = bridge_tree();
    const json* bridged = find_json(tree, "ondrel.field:host");
    ASSERT_NE(bridged, nullptr);
    EXPECT_EQ(bridged->value("value", ""), "example.org");
}

// While no assistive technology is on, the application is on the desktop
// but builds no tree; once one turns on, the tree is there at once, and when
// it turns off again the tree goes.
class AssistiveTechnologyOff : public DesktopTree {
protected:
    void SetUp() override {
        // assistive() needs a bus. Without a usable session the base SetUp is still called, and it
        // does the skipping.
        if (session->bus && session->why_not.empty()) {
            // Turned off before the application starts, so that it begins with the export idle.
            ASSERT_EQ(session->assistive(false), "");
        }
        DesktopTree::SetUp();
    }

    void TearDown() override {
        if (session->bus && session->why_not.empty()) {
            // The setting belongs to the session all tests share; the other fixtures expect it to
            // be on and never set it themselves.
            EXPECT_EQ(session->assistive(true), "");
        }
        DesktopTree::TearDown();
    }

    // Counts without judging. window() records a failure for anything but exactly one window, and
    // here none is a valid answer.
    std::size_t windows() { return atspi_test::read_tree(app_).children.size(); }
};

TEST_F(AssistiveTechnologyOff, NoTreeUntilItTurnsOnThenTheCurrentTreeAtOnce) {
    // Frames drawn with the export idle: a change the reader never saw.
    child_->command({{"cmd", "semantic"}, {"id", "test.row:beta"}, {"action", "select"}});
    child_->command({{"cmd", "frame"}});
    // The base SetUp has already found the application on the desktop, so 0 means it is there
    // without a tree, not that it is missing.
    EXPECT_EQ(windows(), 0u);
    EXPECT_NE(child_->stderr_text().find("idle until assistive technology turns on"), std::string::npos)
        << child_->stderr_text();

    ASSERT_EQ(session->assistive(true), "");
    // Waits by count first, so that window() is called only once there is a window to read.
    ASSERT_TRUE(atspi_test::wait_until([&] { return windows() == 1; })) << "the tree never appeared";
    const Node frame = window();
    expect_same_tree(bridge_tree(), frame, "window");
    const Node* beta = atspi_test::find_by_id(frame, "test.row:beta");
    ASSERT_NE(beta, nullptr);
    // Beta was selected while nothing was exported, so this shows the tree is built from the
    // current state and not from the changes seen since.
    EXPECT_TRUE(beta->has(ATSPI_STATE_SELECTED));

    ASSERT_EQ(session->assistive(false), "");
    EXPECT_TRUE(atspi_test::wait_until([&] { return windows() == 0; })) << "the tree stayed after it turned off";
    // Changes while off are not followed; turning on again shows them.
    child_->command({{"cmd", "semantic"}, {"id", "test.row:alpha"}, {"action", "select"}});
    child_->command({{"cmd", "frame"}});
    // The request for a frame has been answered by now, so the change has had its chance to wake
    // the export and must not have done so.
    EXPECT_EQ(windows(), 0u);
    ASSERT_EQ(session->assistive(true), "");
    auto alpha = wait_for_node("test.row:alpha", [](const Node& n) { return n.has(ATSPI_STATE_SELECTED); });
    EXPECT_TRUE(alpha) << "the tree did not come back as it is now";
}

// Without a reachable session bus the application runs as before and says
// once, without an error, that the export is off.
TEST(DesktopTreeOff, NoReachableSessionBusMeansOneLogLineAndNoError) {
    // The first case has no address at all, the second one that nothing listens on; each has its
    // own message. This is a plain TEST, so it also runs where the private session could not
    // start.
    const struct {
        const char* what;
        std::optional<std::string> address;
        const char* line;
    } cases[] = {
        {"no session bus", std::nullopt, "screen-reader export off: no desktop session bus"},
        {"a stale address", "unix:path=/nonexistent/ondrel-test-bus",
         "screen-reader export off: the session bus cannot be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(app_path, {"--headless", "--automation"},
                    Env{{"DBUS_SESSION_BUS_ADDRESS", c.address}, {"AT_SPI_BUS_ADDRESS", std::nullopt},
                        {"DISPLAY", std::nullopt}});
        // An answer to a normal command shows that the application works without the export.
        const json tree = child.command({{"cmd", "tree"}});
        EXPECT_TRUE(tree.value("ok", false));
        child.close_stdin();
        EXPECT_EQ(child.wait_exit(10s), 0);
        const std::string log = child.stderr_text();
        const auto first = log.find(c.line);
        EXPECT_NE(first, std::string::npos) << log;
        // The search starts one character after the first message, so that one is not found again.
        // Had the first search failed, npos + 1 wraps to 0 and the whole log is searched.
        EXPECT_EQ(log.find("screen-reader export", first + 1), std::string::npos) << log;
        EXPECT_EQ(log.find("error"), std::string::npos) << log;
    }
}

}  // namespace
