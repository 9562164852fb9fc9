/*
 * Checks the connection form's regions, geometry and texts for new and edited connections.
 * form_app builds an app with two discovered devices and a form of the wanted kind; a test then
 * changes the form or window, draws through a ViewHarness, and reads regions from the app and
 * texts from the harness. Problems appear only once form_touched.show_all is set, so tests that
 * need the problem line set it before drawing. The last test compares whole pictures of an SSH and
 * a Vorn form at each reference size.
 */
#include <gtest/gtest.h>

#include "screens_support.hpp"
#include "vorn/ui/surface.hpp"

namespace ondrel::app {
namespace {

using testing::commands_of;
using testing::lay_out_rail_closed;
using testing::region_messages;
using testing::saved;
using testing::shows;
using testing::ViewHarness;
using vorn::ui::Rect;
using vorn::ui::scene::Text;

// Serves both as the first device's id and as the chosen host in the device test, where the two
// must be equal for the row to be marked. It is well over 12 characters, so its row shows it
// shortened.
const std::string long_endpoint = "k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8";

OndrelApp form_app(ConnectionKind kind, double width = 1280, double height = 800) {
    OndrelApp app = OndrelApp::from_lists({}, {{"Garage Pi", long_endpoint, false}, {"Desk", "short-id", true}});
    lay_out_rail_closed(app, width, height);
    app.screen.value = Screen::NewForm{};
    app.form = ConnectionForm::create();
    app.form.kind = kind;
    // The kind is written straight into the form, so the sign-in method is set to match it here;
    // otherwise the form could hold one that its kind does not allow.
    app.form.auth = kind.allowed_auth().front();
    return app;
}

using M = UiMessage;

TEST(FormView, RegionsFollowTheKindInTheirOrder) {
    // The kind selector offers three kinds in every case. RDP is not among them, so an RDP form
    // shows the selector without a button for its own kind.
    const std::vector<M> kinds = {M::SetKind{ConnectionKind::Ssh}, M::SetKind{ConnectionKind::Vnc},
                                  M::SetKind{ConnectionKind::Vorn}};
    // Puts the three selector messages in front of a case's own ones. It works on a copy, so kinds
    // stays as it is for the next case.
    const auto with_kinds = [&](std::vector<M> rest) {
        std::vector<M> all = kinds;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const M name = M::FocusField{FormField::Name}, host = M::FocusField{FormField::Host},
            port = M::FocusField{FormField::Port}, user = M::FocusField{FormField::User},
            group = M::FocusField{FormField::Group};
    struct Case {
        ConnectionKind kind;
        std::vector<M> expected;
    };
    // Compared with SSH, RDP has no public-key choice and VNC has no user field either. Vorn puts
    // its device rows before the name and has no port, user, group or sign-in regions.
    const Case cases[] = {
        {ConnectionKind::Ssh, with_kinds({name, host, port, user, group, M::SetAuth{AuthKind::Password},
                                          M::SetAuth{AuthKind::PublicKey}, M::SaveForm{}, M::CancelForm{}})},
        {ConnectionKind::Rdp,
         with_kinds({name, host, port, user, group, M::SetAuth{AuthKind::Password}, M::SaveForm{}, M::CancelForm{}})},
        {ConnectionKind::Vnc,
         with_kinds({name, host, port, group, M::SetAuth{AuthKind::Password}, M::SaveForm{}, M::CancelForm{}})},
        {ConnectionKind::Vorn,
         with_kinds({M::PickDevice{0}, M::PickDevice{1}, name, host, M::SaveForm{}, M::CancelForm{}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.doc_name()));
        OndrelApp app = form_app(c.kind);
        ViewHarness view;
        view.draw(app);
        // Compares the whole list, so a missing, extra or reordered region fails. This relies on
        // the closed rail, which would otherwise add regions of its own.
        EXPECT_EQ(region_messages(app), c.expected);
        testing::expect_regions_found_again(app);
        EXPECT_TRUE(shows(view, "New connection"));
        // Comparing shows() with a condition tests both directions: the text must appear for the
        // kinds named and be absent for the others.
        EXPECT_EQ(shows(view, "Device node"), c.kind == ConnectionKind::Vorn);
        EXPECT_EQ(shows(view, "Host"), c.kind != ConnectionKind::Vorn);
        EXPECT_EQ(shows(view, "Legacy RDP profile"), c.kind == ConnectionKind::Rdp);
        EXPECT_EQ(shows(view, "Discovered Vorn devices"), c.kind == ConnectionKind::Vorn);
        EXPECT_EQ(shows(view, "Authenticated by Vorn device identity over the P2P fabric — no password needed."),
                  c.kind == ConnectionKind::Vorn);
    }
}

TEST(FormView, TheColumnIs560WideAndCentredOrNarrowerWithA24PxMargin) {
    struct Case {
        double width;
        double col, col_right;
    };
    // Wide windows keep the rail closed (content from 0); narrow ones reserve 64 px.
    const Case cases[] = {{1280, 360, 920}, {600, 64 + 24, 600 - 24}, {720, 80, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        OndrelApp app = form_app(ConnectionKind::Ssh, c.width);
        ViewHarness view;
        view.draw(app);
        const auto name = app.hit_rect_for(M::FocusField{FormField::Name});
        const auto save = app.hit_rect_for(M::SaveForm{});
        ASSERT_TRUE(name && save);
        EXPECT_DOUBLE_EQ(name->x0, c.col);
        EXPECT_DOUBLE_EQ(name->x1, c.col_right);
        EXPECT_DOUBLE_EQ(save->x1, c.col_right);
        EXPECT_DOUBLE_EQ(save->width(), 120.0);
        const auto host = app.hit_rect_for(M::FocusField{FormField::Host});
        const auto port = app.hit_rect_for(M::FocusField{FormField::Port});
        ASSERT_TRUE(host && port);
        // Host ends 130 before the column's right edge and Port begins 118 before it, leaving a
        // gap of 12 on their shared row at every width.
        EXPECT_DOUBLE_EQ(host->x1, c.col_right - 130);
        EXPECT_DOUBLE_EQ(port->x0, c.col_right - 118);
        EXPECT_DOUBLE_EQ(port->y0, host->y0);
        const auto ssh = app.hit_rect_for(M::SetKind{ConnectionKind::Ssh});
        ASSERT_TRUE(ssh);
        // A third of the column each means that the three kind buttons fill it without gaps: 560 /
        // 3 is about 186.7.
        EXPECT_DOUBLE_EQ(ssh->width(), (c.col_right - c.col) / 3.0);
        EXPECT_DOUBLE_EQ(ssh->height(), 40.0);
    }
}

TEST(FormView, EditFormHasItsHeadingAndDeleteButton) {
    OndrelApp app = form_app(ConnectionKind::Ssh);
    // No saved profile has this id. The heading and the delete button depend on the screen value
    // alone, and the delete message must carry the same id.
    const uuid::Uuid id = uuid::Uuid::generate_v4();
    app.screen.value = Screen::EditForm{id};
    ViewHarness view;
    view.draw(app);
    EXPECT_TRUE(shows(view, "Edit connection"));
    EXPECT_FALSE(shows(view, "New connection"));
    EXPECT_EQ(region_messages(app).back(), M(M::RequestDelete{id}));
    const auto remove = app.hit_rect_for(M::RequestDelete{id});
    const auto save = app.hit_rect_for(M::SaveForm{});
    ASSERT_TRUE(remove && save);
    // Delete starts at the column's left edge and is 120 wide, like Save, which ends at the right
    // edge; both share one row.
    EXPECT_EQ(*remove, (Rect{360, save->y0, 480, save->y1}));
}

TEST(FormView, ProblemsShowOnOneLineOrTheHint) {
    OndrelApp app = form_app(ConnectionKind::Ssh);
    ViewHarness view;
    view.draw(app);
    // The new form is still empty here, but nothing has been touched, so the muted hint stands
    // where the problems would go.
    const Text* hint = view.find_text("Enter a name and target to save this connection.");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->color, view.theme().colors.muted);
    EXPECT_EQ(hint->wrap_width, 560.0f);

    app.form_touched.show_all = true;
    // A zero port adds a problem to those of the empty fields, so at least two are visible and the
    // separator between them is really tested.
    app.form.port = "0";
    view.draw(app);
    const auto problems = app.visible_form_problems();
    ASSERT_GE(problems.size(), 2u);
    std::string joined = problems[0];
    for (std::size_t i = 1; i < problems.size(); ++i) joined += " · " + problems[i];
    // Looks for the joined string as one text, so problems painted as separate texts would not be
    // found.
    const Text* line = view.find_text(joined);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->color, view.theme().colors.danger);
    EXPECT_EQ(line->origin.x, 360);
    // The buttons sit 28 below the problem line's top.
    EXPECT_EQ(app.hit_rect_for(M::SaveForm{})->y0, line->origin.y + 28);
}

TEST(FormView, WrappedTextsPushWhatFollowsInsteadOfRunningIntoIt) {
    for (const ConnectionKind kind : {ConnectionKind::Vorn, ConnectionKind::Ssh}) {
        // By the column rule, 320 leaves only 208 for the texts (88 to 296), which forces long
        // lines to wrap, while 1280 gives them the full 560.
        for (const double width : {1280.0, 600.0, 320.0}) {
            SCOPED_TRACE(std::string(kind.doc_name()) + " at " + std::to_string(width));
            OndrelApp app = form_app(kind, width);
            app.form.port = "0";
            app.form_touched.show_all = true;
            ViewHarness view;
            view.draw(app);
            // The recorded text has an origin but no height, so it is measured again with its own
            // size and wrap width to find where its last line ends.
            const auto bottom = [&](const Text& t) {
                return t.origin.y + view.text().measure(t.text, t.size, t.wrap_width).height;
            };
            const auto problems = app.visible_form_problems();
            ASSERT_FALSE(problems.empty());
            const Text* problem_line = nullptr;
            for (const auto* t : view.texts())
                if (t->text.starts_with(problems.front())) problem_line = t;
            ASSERT_NE(problem_line, nullptr);
            const auto save = app.hit_rect_for(UiMessage::SaveForm{});
            ASSERT_TRUE(save);
            // Only an upper limit is checked: the buttons may sit lower than the text needs, but a
            // wrapped problem line must end before they start.
            EXPECT_LE(bottom(*problem_line), save->y0);
            if (kind == ConnectionKind::Vorn) {
                const Text* identity =
                    view.find_text("Authenticated by Vorn device identity over the P2P fabric — no password needed.");
                ASSERT_NE(identity, nullptr);
                // The identity text can wrap as well, so the problem line has to start at least 16
                // below its measured end, not at a fixed height.
                EXPECT_LE(bottom(*identity), problem_line->origin.y - 16);
            } else {
                const auto auth = app.hit_rect_for(UiMessage::SetAuth{AuthKind::Password});
                ASSERT_TRUE(auth);
                // Sign-in buttons have a known bottom edge, so here the distance is exact.
                EXPECT_EQ(problem_line->origin.y, auth->y1 + 16);
            }
        }
    }
}

TEST(FormView, DevicesAreListedWithShortenedIdsAndTheChosenOneMarked) {
    OndrelApp app = form_app(ConnectionKind::Vorn);
    // The row is marked because the form's host equals that device's id; no pick message is sent
    // in this test.
    app.form.host = long_endpoint;
    ViewHarness view;
    view.draw(app);
    const auto first = app.hit_rect_for(M::PickDevice{0});
    const auto second = app.hit_rect_for(M::PickDevice{1});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->height(), 36.0);
    // Rows are 36 high and start 44 apart, so 8 stays free between them.
    EXPECT_EQ(second->y0 - first->y0, 44.0);
    // An id is cut to its first 12 characters plus an ellipsis, while the shorter one below is
    // shown whole.
    EXPECT_TRUE(shows(view, long_endpoint.substr(0, 12) + "…"));
    EXPECT_TRUE(shows(view, "short-id"));
    EXPECT_TRUE(shows(view, "Garage Pi"));
    // The selected row is outlined even while the pointer is over the other one.
    app.pointer = second->center();
    view.draw(app);
    // Builds the expected path from the row's rectangle with the library's own outline function,
    // then looks for an equal path among the strokes. The rectangle from the first draw still
    // holds, as only the pointer has changed since.
    const auto outline = vorn::ui::surface::edge_outline(*first, 8.0);
    bool outlined = false;
    for (const auto* stroke : commands_of<vorn::ui::scene::Stroke>(view.scene()))
        outlined = outlined || stroke->path == outline;
    EXPECT_TRUE(outlined);
    // The Name label starts 8 px below the last row.
    const Text* name = view.find_text("Name");
    ASSERT_NE(name, nullptr);
    // The 44 is the step from row to row, not the row's height of 36, so the label starts 16 below
    // the bottom of the second row's region.
    EXPECT_EQ(name->origin.y, second->y0 + 44 + 8);
}

}  // namespace
}  // namespace ondrel::app

namespace ondrel::app {
namespace {

TEST(FormRender, BothFormsWithProblemsMatchTheirReferenceImages) {
    for (const auto& size : testing::reference_sizes) {
        const std::string at = std::string("_") + size.suffix;
        {
            OndrelApp app = form_app(ConnectionKind::Ssh);
            // Replaces the size that form_app laid out with the reference size, before anything is
            // drawn.
            ViewHarness::lay_out(app, size.width, size.height);
            app.form.host = "build.lan";
            // Above 65535, the highest port number, so the picture includes a port problem.
            app.form.port = "70000";
            app.form.user = "ada";
            app.form_touched.show_all = true;
            // The fields above were assigned directly, so the inputs are reset after that. Focus
            // comes last, so that the reset cannot undo it.
            app.reset_inputs();
            app.focus_field(FormField::Host);
            ViewHarness view;
            view.draw(app);
            EXPECT_EQ(view.compare_with_reference(app, "form_ssh" + at), std::nullopt);
        }
        {
            OndrelApp app = form_app(ConnectionKind::Vorn);
            ViewHarness::lay_out(app, size.width, size.height);
            app.screen.value = Screen::EditForm{uuid::Uuid::generate_v4()};
            app.form.name = "Garage Pi";
            app.form.host = "not-a-key";
            app.form_touched.show_all = true;
            app.reset_inputs();
            ViewHarness view;
            view.draw(app);
            EXPECT_EQ(view.compare_with_reference(app, "form_vorn" + at), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace ondrel::app
