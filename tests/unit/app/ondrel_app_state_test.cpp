/*
 * Calls the state methods of OndrelApp and a few free helpers directly, without sending messages
 * through update and without a document. The cases cover starting values, the initial selection,
 * how focus and blur affect the touched marks, and how form values reach the text inputs. The
 * helpers tested here supply rules that the message handling builds on, such as which form
 * problems are visible and which profile changes a confirmation notices.
 */
#include "app/ondrel_app.hpp"

#include <gtest/gtest.h>

namespace ondrel::app {
namespace {

// Leaves kind, user and authentication at their defaults. The summary test relies on these being
// SSH and Password.
ConnectionProfile profile(std::string name, bool favorite = false) {
    ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    p.name = std::move(name);
    p.host = "example.org";
    p.port = 22;
    p.favorite = favorite;
    return p;
}

// Pins the starting state, so a changed default shows up here first. The repaint flag starts set,
// which means that tests of repainting have to clear it beforehand.
TEST(OndrelAppState, StartsWithTheDocumentedValues) {
    OndrelApp app = OndrelApp::create();
    EXPECT_FALSE(app.selection);
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_TRUE(app.repaint);
    EXPECT_FALSE(app.loaded);
    EXPECT_TRUE(app.scale_to_fit);
    EXPECT_EQ(app.host_request_id, 1u);
    EXPECT_EQ(app.session_generation, 0u);
    EXPECT_EQ(app.form.port, "22");
    EXPECT_EQ(app.list_metrics, ListMetrics{});
    EXPECT_EQ(app.nav_flap.position, 1.0);
    EXPECT_EQ(app.text_input(FormField::Search).placeholder(), "Search machines…  ( / )");
    EXPECT_EQ(app.text_input(FormField::Host).placeholder(), "hostname or IP");
    EXPECT_EQ(app.text_input(FormField::Group).placeholder(), "group (optional)");
    EXPECT_EQ(app.text_input(FormField::Name).text_size(), 14.0f);
}

// Favourites come before other profiles, and among them the name decides without regard to case. A
// plain byte comparison would put "Beta" before "alpha", since capitals sort first, but the
// expected choice is alpha at index 2.
TEST(OndrelAppState, SelectionStartsOnTheFirstFavouriteByName) {
    ConnectionList list = {profile("zeta"), profile("Beta", true), profile("alpha", true)};
    OndrelApp app = OndrelApp::from_lists(list, {});
    ASSERT_TRUE(app.selection);
    EXPECT_EQ(*app.selection, list[2].id);
}

TEST(OndrelAppState, BlurMarksTouchedOnlyOnFormScreens) {
    OndrelApp app = OndrelApp::create();
    app.blur_field();  // nothing focused: no repaint
    // Cleared after the first blur, because the app starts with a repaint already requested.
    app.repaint = false;
    app.blur_field();
    EXPECT_FALSE(app.repaint);

    // The list screen is showing, so the blur asks for a repaint but leaves no mark on Port.
    app.focus_field(FormField::Port);
    app.blur_field();
    EXPECT_FALSE(app.form_touched.port_touched);
    EXPECT_TRUE(app.repaint);

    app.screen.value = Screen::NewForm{};
    app.focus_field(FormField::Port);
    app.focus_field(FormField::User);  // moving focus blurs Port
    EXPECT_TRUE(app.form_touched.port_touched);
    // User has the focus now, so this blur must not mark Name, which never had it.
    app.blur_field();
    EXPECT_FALSE(app.form_touched.name_touched);
    EXPECT_FALSE(app.focused_field);
}

// push_texts_to_inputs skips the focused input, so typing isn't overwritten. reset_inputs replaces
// that text too, puts the cursor at the end (5 for "state") and updates the host hint to the
// form's kind.
TEST(OndrelAppState, FocusedInputKeepsItsTextUntilReset) {
    OndrelApp app = OndrelApp::create();
    app.focus_field(FormField::Name);
    app.text_input(FormField::Name).set_text("typed");
    app.form.name = "state";
    app.form.host = "h";
    app.push_texts_to_inputs();
    EXPECT_EQ(app.text_input(FormField::Name).text(), "typed");
    EXPECT_EQ(app.text_input(FormField::Host).text(), "h");
    app.form.kind = ConnectionKind::Vorn;
    app.reset_inputs();
    EXPECT_EQ(app.text_input(FormField::Name).text(), "state");
    EXPECT_EQ(app.text_input(FormField::Name).cursor(), 5u);
    EXPECT_EQ(app.text_input(FormField::Host).placeholder(), "certified Vorn endpoint id");
}

// Each mark lets through the messages of its own field, in their original order. Host covers two
// of them, the missing host and the bad device node. The authentication message belongs to no
// mark, so all three marks together show four of the five and only show_all shows the last.
TEST(OndrelAppState, FormProblemFilter) {
    const std::vector<std::string> all = {"Name is required", "Host is required", "Port must be 1–65535",
                                          "Vorn device node must be an exact certified endpoint id",
                                          "SSH supports password or public-key authentication"};
    struct Case {
        FormTouched touched;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{}, {}},
        {{.show_all = true}, all},
        {{.host_touched = true}, {all[1], all[3]}},
        {{.name_touched = true, .port_touched = true}, {all[0], all[2]}},
        {{.name_touched = true, .host_touched = true, .port_touched = true}, {all[0], all[1], all[2], all[3]}},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_form_messages(all, c.touched), c.shown);
}

TEST(OndrelAppState, FlapTargetFollowsStateAndWidth) {
    using vorn::ui::widget::nav_split::FlapState;
    using vorn::ui::widget::nav_split::NarrowState;
    using vorn::ui::widget::nav_split::OpenState;
    struct Case {
        OpenState open;
        NarrowState narrow;
        bool default_open;
        double target;
    };
    const Case cases[] = {
        {OpenState::Open, NarrowState::Narrow, false, 1.0},   {OpenState::Closed, NarrowState::Wide, true, 0.0},
        {OpenState::Unset, NarrowState::Narrow, true, 0.0},   {OpenState::Unset, NarrowState::Wide, true, 1.0},
        {OpenState::Unset, NarrowState::Wide, false, 0.0},
    };
    for (const Case& c : cases) {
        // Starts halfway, which is neither target, so a position that was never assigned fails in
        // each case.
        FlapState flap{.position = 0.5, .open = c.open, .narrow = c.narrow, .default_open = c.default_open};
        resolve_flap_target(flap);
        EXPECT_EQ(flap.position, c.target);
    }
}

// Messages are equal only when both their type and their contents match. The summary leaves out
// name and group, so editing those doesn't upset an open confirmation, while a new port does.
TEST(UiRecords, RegionEqualityAndTargetSummary) {
    const auto a = uuid::Uuid::generate_v4();
    const auto b = uuid::Uuid::generate_v4();
    EXPECT_NE(UiMessage(UiMessage::Select{a}), UiMessage(UiMessage::Select{b}));
    EXPECT_EQ(UiMessage(UiMessage::ShowList{}), UiMessage(UiMessage::ShowList{}));
    EXPECT_NE(UiMessage(UiMessage::FocusField{FormField::Port}), UiMessage(UiMessage::FocusField{FormField::User}));
    EXPECT_EQ(UiMessage(UiMessage::SetKind{ConnectionKind::Vnc}), UiMessage(UiMessage::SetKind{ConnectionKind::Vnc}));
    // The number is fixed here, so renumbering the messages makes this fail.
    EXPECT_EQ(UiMessage(UiMessage::ToggleNavigation{}).tag(), 21);

    ConnectionProfile p = profile("n");
    p.user = "u";
    const std::string summary = target_summary(p);
    EXPECT_EQ(summary, "SSH|example.org|22|u|Password");
    p.name = "renamed";
    p.group = "g";
    EXPECT_EQ(target_summary(p), summary);
    p.port = 2222;
    EXPECT_NE(target_summary(p), summary);
}

}  // namespace
}  // namespace ondrel::app
