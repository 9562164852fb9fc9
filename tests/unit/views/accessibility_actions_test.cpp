// Semantic actions addressed to the tree's ids: which are handled and what
// each one does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths.hpp"
#include "views_fixture.hpp"

namespace ondrel::app {
namespace {

using namespace test;
using vorn::ui::a11y::SemanticAction;

// Fixture around an app with three saved SSH profiles and one discovered device. A test sends an
// id and an action through act(), then checks the returned bool and the app's state. The calls
// within a test build on each other: a kind, a confirmation or a search left by one step decides
// whether the next one is accepted, so steps can't be moved freely.
class SemanticActions : public ::testing::Test {
protected:
    SemanticActions() {
        // The names matter to the search steps: "gam" leaves only gamma, and "alp" hides beta and
        // gamma.
        for (const char* name : {"alpha", "beta", "gamma"}) {
            ConnectionProfile p = ssh_profile("u", AuthKind::Password);
            p.name = name;
            list.push_back(p);
        }
        // Assigned in the body because the list has to be filled first; the member h starts as a
        // default Harness and is replaced here. With a single device, index 0 is valid and index 1
        // is already outside the list.
        h = Harness(OndrelApp::from_lists(list, {{"Bench", std::string(device_key_text), true}}));
    }

    // True means the action was handled, not that something changed: a device index outside the
    // list still returns true.
    bool act(std::string_view id, SemanticAction action) {
        return h.app.perform_semantic_action(id, action, h.document);
    }
    // Builds the id of a row or one of its buttons; word is the last part, such as "select" or
    // "favorite". It isn't checked, so a test can also build an id the app must refuse.
    std::string row(const ConnectionProfile& p, std::string_view word) {
        return "ondrel.connection:" + p.id.to_string() + ":" + std::string(word);
    }

    // Declared before h, so it is constructed before the first Harness and destroyed after the
    // last one.
    testing::ScopedEnv live{"ONDREL_LIVE_SESSIONS", ""};
    ConnectionList list;
    Harness h;
};

// An open confirmation shuts out other ids, even "ondrel.form.save", which is otherwise accepted
// from the list screen.
TEST_F(SemanticActions, WithAConfirmationOpenOnlyItsButtonsActivate) {
    h.app.request_delete(list[0].id);
    EXPECT_FALSE(act("ondrel.form.save", SemanticAction::activate()));
    EXPECT_FALSE(act("ondrel.field:search", SemanticAction::focus()));
    // Even the dialog's own buttons take nothing but activate; toggle and focus are refused.
    EXPECT_FALSE(act("ondrel.confirmation.confirm", SemanticAction::toggle()));
    EXPECT_FALSE(act("ondrel.confirmation.cancel", SemanticAction::focus()));
    EXPECT_TRUE(h.app.confirmation);
    EXPECT_TRUE(act("ondrel.confirmation.cancel", SemanticAction::activate()));
    EXPECT_FALSE(h.app.confirmation);
    // Cancel closed the dialog, so it must be opened again. Going from three profiles to two
    // afterwards also shows that the cancelled request deleted nothing.
    h.app.request_delete(list[0].id);
    EXPECT_TRUE(act("ondrel.confirmation.confirm", SemanticAction::activate()));
    EXPECT_EQ(h.app.connections.size(), 2u);
    EXPECT_FALSE(act("ondrel.confirmation.confirm", SemanticAction::activate()));  // nothing open any more
}

TEST_F(SemanticActions, FieldsFocusAndTakeText) {
    // Cleared so that the check below can only pass if the focus action itself asked for a
    // repaint.
    h.app.repaint = false;
    EXPECT_TRUE(act("ondrel.field:host", SemanticAction::focus()));
    EXPECT_EQ(h.app.focused_field, FormField::Host);
    EXPECT_TRUE(h.app.repaint);
    EXPECT_TRUE(act("ondrel.field:user", SemanticAction::activate()));
    EXPECT_EQ(h.app.focused_field, FormField::User);

    // Setting text also moves the focus, and it has to reach both the form and the text input,
    // which hold the text separately.
    EXPECT_TRUE(act("ondrel.field:name", SemanticAction::set_text("Build box")));
    EXPECT_EQ(h.app.form.name, "Build box");
    EXPECT_EQ(h.app.text_input(FormField::Name).text(), "Build box");
    EXPECT_EQ(h.app.focused_field, FormField::Name);

    // Port keeps only the digits, in the state and in the input.
    EXPECT_TRUE(act("ondrel.field:port", SemanticAction::set_text("80a80")));
    // The "a" is dropped and the digits on both sides of it close up: "80a80" gives "8080".
    EXPECT_EQ(h.app.form.port, "8080");
    EXPECT_EQ(h.app.text_input(FormField::Port).text(), "8080");

    EXPECT_FALSE(act("ondrel.field:port", SemanticAction::toggle()));
    EXPECT_FALSE(act("ondrel.field:password", SemanticAction::focus()));
    EXPECT_FALSE(act("ondrel.field:", SemanticAction::focus()));
    // Port got the focus from the set_text above; the three refused calls must not move it.
    EXPECT_EQ(h.app.focused_field, FormField::Port);
}

TEST_F(SemanticActions, SearchTextMovesTheSelectionAndScrollsToTheTop) {
    // Starts away from the top, since a list already at 0 would pass the offset check without any
    // scrolling.
    h.app.list_scroll = {120.0, 300.0};
    EXPECT_TRUE(act("ondrel.field:search", SemanticAction::set_text("gam")));
    EXPECT_EQ(h.app.search_query, "gam");
    EXPECT_EQ(h.app.selection, list[2].id);
    EXPECT_EQ(h.app.list_scroll.offset, 0.0);

    // Moved again, or the reset made by the first search would hide a missing one here.
    h.app.list_scroll.offset = 50.0;
    EXPECT_TRUE(act("ondrel.field:search", SemanticAction::set_text("nothing matches")));
    // With no row left to select, the selection becomes empty instead of staying on the hidden
    // gamma.
    EXPECT_FALSE(h.app.selection);
    EXPECT_EQ(h.app.list_scroll.offset, 0.0);
}

TEST_F(SemanticActions, KindAuthenticationAndDeviceOptions) {
    h.app.update(UiMessage::NewConnection{}, h.document);
    EXPECT_TRUE(act("ondrel.kind:VNC", SemanticAction::toggle()));
    EXPECT_EQ(h.app.form.kind, ConnectionKind::Vnc);
    EXPECT_FALSE(act("ondrel.kind:RDP", SemanticAction::select()));
    EXPECT_EQ(h.app.form.kind, ConnectionKind::Vnc);
    // A name that is no document name reads as SSH.
    EXPECT_TRUE(act("ondrel.kind:Telnet", SemanticAction::activate()));
    EXPECT_EQ(h.app.form.kind, ConnectionKind::Ssh);

    // Relies on the step above having put the form back to SSH; the same id is refused below once
    // the kind is VNC.
    EXPECT_TRUE(act("ondrel.auth:public-key", SemanticAction::activate()));
    EXPECT_EQ(h.app.form.auth, AuthKind::PublicKey);
    EXPECT_TRUE(act("ondrel.auth:anything", SemanticAction::toggle()));  // reads as Password
    EXPECT_EQ(h.app.form.auth, AuthKind::Password);
    // Setup only, so the result isn't checked.
    act("ondrel.kind:VNC", SemanticAction::activate());
    EXPECT_FALSE(act("ondrel.auth:public-key", SemanticAction::activate()));  // not allowed for VNC
    // Password is the authentication a VNC form does offer, so it is the focus action that is
    // refused here.
    EXPECT_FALSE(act("ondrel.auth:password", SemanticAction::focus()));

    // A device id needs a fitting action and a plain index. Letters, a minus sign, an empty index
    // and a number beyond 18446744073709551615, the largest 64-bit value, are refused rather than
    // turned into some other index.
    EXPECT_FALSE(act("ondrel.device:0", SemanticAction::toggle()));
    EXPECT_FALSE(act("ondrel.device:x", SemanticAction::activate()));
    EXPECT_FALSE(act("ondrel.device:-1", SemanticAction::activate()));
    EXPECT_FALSE(act("ondrel.device:", SemanticAction::activate()));
    EXPECT_FALSE(act("ondrel.device:99999999999999999999999", SemanticAction::activate()));
    h.app.repaint = false;
    EXPECT_TRUE(act("ondrel.device:1", SemanticAction::activate()));  // outside the list: only a repaint
    EXPECT_TRUE(h.app.repaint);
    EXPECT_EQ(h.app.form.kind, ConnectionKind::Vnc);
    // For a device, focus already picks it: the form switches from VNC to Vorn and takes the
    // device's key as its host.
    EXPECT_TRUE(act("ondrel.device:0", SemanticAction::focus()));
    EXPECT_EQ(h.app.form.kind, ConnectionKind::Vorn);
    EXPECT_EQ(h.app.form.host, device_key_text);
}

TEST_F(SemanticActions, ConnectionRowsAndTheirButtons) {
    // Select on a row the search hides is refused; activating it selects anyway.
    h.app.search_query = "alp";
    h.app.selection = list[0].id;
    EXPECT_FALSE(act(row(list[1], "select"), SemanticAction::select()));
    EXPECT_EQ(h.app.selection, list[0].id);
    EXPECT_TRUE(act(row(list[1], "select"), SemanticAction::activate()));
    EXPECT_EQ(h.app.selection, list[1].id);
    // "alp" hides gamma as well, so the select below would be refused with the search still in
    // place.
    h.app.search_query.clear();
    EXPECT_TRUE(act(row(list[2], "select"), SemanticAction::select()));
    EXPECT_EQ(h.app.selection, list[2].id);
    EXPECT_TRUE(act(row(list[0], "select"), SemanticAction::focus()));
    EXPECT_EQ(h.app.selection, list[0].id);

    EXPECT_TRUE(act(row(list[1], "favorite"), SemanticAction::toggle()));
    EXPECT_TRUE(h.app.connections[1].favorite);
    EXPECT_FALSE(act(row(list[1], "favorite"), SemanticAction::select()));

    // Connect and delete only open a confirmation of their kind; neither acts at once.
    EXPECT_TRUE(act(row(list[2], "connect"), SemanticAction::activate()));
    ASSERT_TRUE(h.app.confirmation);
    EXPECT_TRUE(std::holds_alternative<Confirmation::Connect>(h.app.confirmation->kind));
    // An open confirmation refuses the row ids, so it must be gone before the next button is
    // tried.
    h.app.confirmation.reset();
    EXPECT_TRUE(act(row(list[2], "delete"), SemanticAction::activate()));
    ASSERT_TRUE(h.app.confirmation);
    EXPECT_TRUE(std::holds_alternative<Confirmation::Delete>(h.app.confirmation->kind));
    h.app.confirmation.reset();
    EXPECT_FALSE(act(row(list[2], "edit"), SemanticAction::focus()));
    EXPECT_TRUE(act(row(list[2], "edit"), SemanticAction::activate()));
    EXPECT_EQ(h.app.screen, (Screen{Screen::EditForm{list[2].id}}));

    // In turn: an unknown last word, no last word, an id that can't be parsed, and nothing after
    // the prefix.
    for (const std::string& id : {row(list[0], "rename"), "ondrel.connection:" + list[0].id.to_string(),
                                 std::string("ondrel.connection:not-a-uuid:select"), std::string("ondrel.connection:")}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(act(id, SemanticAction::activate()));
    }
}

// Needs its own harness with 20 profiles, as the list must be longer than the window for scrolling
// to matter.
TEST_F(SemanticActions, SelectingARowOutOfViewScrollsItIntoView) {
    ConnectionList many;
    for (int i = 0; i < 20; ++i) {
        ConnectionProfile p = ssh_profile("u", AuthKind::Password);
        // Padded to two digits because rows are shown by name: "host 10" would otherwise sort
        // before "host 2", and row 12 would no longer be many[12].
        p.name = "host " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        many.push_back(p);
    }
    Harness tall(OndrelApp::from_lists(many, {}));
    tall.app.bounds_ = {0, 0, 1280, 400};
    const ListMetrics& m = tall.app.list_metrics;
    const double viewport = 400 - m.list_top;
    // True only if the whole row lies inside the viewport. With a row height of 72, for example,
    // the pitch is 80 and row 12 spans 960 to 1032, so the offset must be at most 960 and offset
    // plus viewport at least 1032. The 8.0 has to match the gap the app uses.
    const auto row_visible = [&](std::size_t row) {
        const double pitch = m.row_height + 8.0;  // rows and the gap between them
        const double top = static_cast<double>(row) * pitch;
        return tall.app.list_scroll.offset <= top && top + m.row_height <= tall.app.list_scroll.offset + viewport;
    };
    // Precondition: if row 12 were visible from the start, the select would have no reason to
    // scroll.
    ASSERT_FALSE(row_visible(12));
    EXPECT_TRUE(tall.app.perform_semantic_action("ondrel.connection:" + many[12].id.to_string() + ":select",
                                                 SemanticAction::select(), tall.document));
    EXPECT_EQ(tall.app.selection, many[12].id);
    EXPECT_GT(tall.app.list_scroll.offset, 0.0);
    EXPECT_TRUE(row_visible(12));
    // Back to the first row: the list scrolls up to it.
    EXPECT_TRUE(tall.app.perform_semantic_action("ondrel.connection:" + many[0].id.to_string() + ":select",
                                                 SemanticAction::select(), tall.document));
    // Row 0 starts at 0, so no greater offset would show it whole.
    EXPECT_EQ(tall.app.list_scroll.offset, 0.0);
}

TEST_F(SemanticActions, FixedIdsRunTheirMessagesFromAnyScreen) {
    EXPECT_TRUE(act("ondrel.connection.new", SemanticAction::activate()));
    EXPECT_TRUE(h.app.screen.is<Screen::NewForm>());
    EXPECT_TRUE(act("ondrel.nav.list", SemanticAction::activate()));
    EXPECT_TRUE(h.app.screen.is<Screen::List>());
    // The form's save acts from the list screen too: an empty form is refused.
    h.app.form = ConnectionForm::create();
    // Returns true although the save is refused, because the message did run; the trace it leaves
    // is show_all, which reveals the form's problems.
    EXPECT_TRUE(act("ondrel.form.save", SemanticAction::activate()));
    EXPECT_TRUE(h.app.form_touched.show_all);
    h.app.screen.value = Screen::NewForm{};
    EXPECT_TRUE(act("ondrel.form.cancel", SemanticAction::activate()));
    EXPECT_TRUE(h.app.screen.is<Screen::List>());

    // Scaling starts switched on, so the first call turns it off and the second turns it on again;
    // toggle and activate do the same here.
    EXPECT_TRUE(act("ondrel.session.scale", SemanticAction::toggle()));
    EXPECT_FALSE(h.app.scale_to_fit);
    EXPECT_TRUE(act("ondrel.session.scale", SemanticAction::activate()));
    EXPECT_TRUE(h.app.scale_to_fit);
    EXPECT_FALSE(act("ondrel.session.fullscreen", SemanticAction::toggle()));
    EXPECT_TRUE(act("ondrel.session.fullscreen", SemanticAction::activate()));
    EXPECT_TRUE(h.app.fullscreen);
    EXPECT_TRUE(act("ondrel.nav.toggle", SemanticAction::activate()));
    EXPECT_EQ(h.app.nav_flap.open, FlapOpen::Closed);  // wide and unset: open by default, so it closes

    // The profile joins the app's connections before its session starts, and disconnect then has a
    // session to end.
    const auto device = device_profile();
    h.app.connections.push_back(device);
    h.start_device(device, 8, 8);
    EXPECT_TRUE(act("ondrel.session.disconnect", SemanticAction::activate()));
    EXPECT_FALSE(h.app.session);

    for (const char* id : {"ondrel.nav.list", "ondrel.form.save", "ondrel.session.disconnect"}) {
        EXPECT_FALSE(act(id, SemanticAction::focus()));
    }
    EXPECT_FALSE(act("ondrel.unknown", SemanticAction::activate()));
    EXPECT_FALSE(act("", SemanticAction::activate()));
}

TEST_F(SemanticActions, TheRuntimesBindingsComeFromTheTree) {
    const auto bindings = h.app.semantic_action_bindings();
    ASSERT_FALSE(bindings.empty());
    EXPECT_TRUE(h.app.has_semantic_actions());
    const auto select = std::find_if(bindings.begin(), bindings.end(),
                                     [&](const auto& b) { return b.semantic_id == row(list[1], "select"); });
    // Must stop the test on failure, as the iterator is dereferenced next.
    ASSERT_NE(select, bindings.end());
    // A binding pairs the id text with the node id hashed from that same text, so both name the
    // same node.
    EXPECT_EQ(select->node_id, vorn::ui::a11y::node_id_for(row(list[1], "select")));
}

}  // namespace
}  // namespace ondrel::app
