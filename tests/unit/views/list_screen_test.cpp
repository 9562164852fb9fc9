// The list screen's scene: header forms, counts, rows and their regions,
// stacked rows, the viewport, scrolling and the empty states.

#include <gtest/gtest.h>

#include "vorn/ui/doc.hpp"

#include <algorithm>
#include <string>

#include "frame_harness.hpp"
#include "paths.hpp"
#include "views/paint.hpp"

namespace ondrel::app {
namespace {

using testing::count_regions;
using testing::profile;
using testing::ViewHarness;

// These must equal the numbers that the messages' tag() returns, because the tests compare them
// with the tags of recorded regions. Renumbering the messages means changing them here too.
constexpr std::uint8_t tag_new_connection = 1;
constexpr std::uint8_t tag_edit = 2;
constexpr std::uint8_t tag_request_connect = 4;
constexpr std::uint8_t tag_select = 5;
constexpr std::uint8_t tag_favourite = 6;
constexpr std::uint8_t tag_focus = 12;

// Fills in everything that the tests don't vary: never online, not a favourite, and a valid host
// and user so that the row can connect when live sessions are on.
ConnectionProfile ssh(std::string name, std::string group = "", std::string last_used = "Never") {
    return profile({std::move(name), ConnectionKind::Ssh, "10.0.0.1", "admin", Presence::Unknown, false,
                    std::move(group), std::move(last_used)});
}

ConnectionList many(std::size_t n) {
    ConnectionList list;
    list.reserve(n);
    // Starting at 100000 keeps all names the same length for up to 900,000 rows, so their order as
    // text is also their order as numbers.
    for (std::size_t i = 0; i < n; ++i) list.push_back(ssh("machine-" + std::to_string(100000 + i)));
    return list;
}

class ListScreen : public ::testing::Test {
protected:
    // Connect buttons for SSH rows.
    testing::ScopedEnv live{"ONDREL_LIVE_SESSIONS", "1"};
    ViewHarness harness;
};

TEST_F(ListScreen, HeaderSwitchesToShortFormsBelow520) {
    struct Case {
        double bounds_width;  // narrow layout: the content starts 64 px in
        const char* title;
        const char* button;
    };
    // The 64 px rail leaves 584 − 64 = 520 for the content, which still gets the long forms, and
    // 583 − 64 = 519, which gets the short ones.
    for (const Case c : {Case{584, "Ondrel Machines", "+ New connection"}, Case{583, "Ondrel", "+ New"}}) {
        OndrelApp app = OndrelApp::from_lists({ssh("a")}, {});
        ViewHarness::lay_out(app, c.bounds_width, 700);
        harness.draw(app);
        EXPECT_NE(harness.find_text(c.title), nullptr) << c.bounds_width;
        EXPECT_NE(harness.find_text(c.button), nullptr) << c.bounds_width;
        const auto button = app.hit_rect_for(UiMessage::NewConnection{});
        ASSERT_TRUE(button);
        // The button ends 24 px before the window's right edge, at 560 for a width of 584.
        EXPECT_DOUBLE_EQ(button->x1, c.bounds_width - 24);
        // The minimum width depends on the form: 150 for the long label, 88 for the short one.
        EXPECT_GE(button->width(), c.bounds_width == 584 ? 150.0 : 88.0);
    }
}

TEST_F(ListScreen, SummaryNamesConnectableCountOnlyWhenSomeAreNot) {
    ConnectionList list = {ssh("a"), ssh("b")};
    list[0].presence = Presence::Online;
    OndrelApp app = OndrelApp::from_lists(list, {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // Both rows can connect, so the summary leaves that count out.
    EXPECT_NE(harness.find_text("2 saved · 1 online"), nullptr);

    // RDP can't be connected to from here, so three are saved and only two are connectable.
    app.connections.push_back(profile({"old", ConnectionKind::Rdp, "ts", "u", Presence::Offline, false, "", "Never"}));
    harness.draw(app);
    EXPECT_NE(harness.find_text("3 saved · 1 online · 2 connectable here"), nullptr);
}

TEST_F(ListScreen, RecordsTheRegionsOfEveryClickableThingInOrder) {
    ConnectionList list = {ssh("alpha"), profile({"legacy", ConnectionKind::Rdp, "ts", "u", Presence::Unknown, false,
                                                 "", "Never"})};
    OndrelApp app = OndrelApp::from_lists(list, {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // The rail's two items come after the screen's regions.
    const std::vector<std::uint8_t> expected = {tag_new_connection, tag_focus, tag_select, tag_favourite,
                                                tag_request_connect, tag_edit, tag_select, tag_favourite,
                                                tag_edit, 0, tag_new_connection};
    // After the header's button and the search field, each row records itself first and its star
    // and buttons after it. A click goes to the last region that contains it, so in the reverse
    // order the row would take the clicks meant for its buttons.
    EXPECT_EQ(testing::region_tags(app), expected);

    const auto& alpha = app.connections[0];
    const auto& legacy = app.connections[1];
    const auto row = app.hit_rect_for(UiMessage::Select{alpha.id});
    const auto star = app.hit_rect_for(UiMessage::ToggleFavorite{alpha.id});
    const auto connect = app.hit_rect_for(UiMessage::RequestConnect{alpha.id});
    const auto edit = app.hit_rect_for(UiMessage::EditConnection{alpha.id});
    // Guards the dereferences below, since a region that was not recorded comes back empty.
    ASSERT_TRUE(row && star && connect && edit);
    // Everything clickable in a row lies inside it; the star is 22 px square.
    for (const auto& inner : {*star, *connect, *edit}) {
        EXPECT_GE(inner.x0, row->x0);
        EXPECT_LE(inner.x1, row->x1);
        EXPECT_GE(inner.y0, row->y0);
        EXPECT_LE(inner.y1, row->y1);
    }
    EXPECT_DOUBLE_EQ(star->width(), 22.0);
    // Edit sits to the left of connect with a gap of 12.
    EXPECT_DOUBLE_EQ(edit->x1 + 12, connect->x0);
    // The RDP row shows why it cannot connect and offers no connect region.
    EXPECT_NE(harness.find_text("Not supported"), nullptr);
    EXPECT_FALSE(app.hit_rect_for(UiMessage::RequestConnect{legacy.id}));
    EXPECT_TRUE(app.hit_rect_for(UiMessage::EditConnection{legacy.id}));
    EXPECT_TRUE(app.hit_rect_for(UiMessage::FocusField{FormField::Search}));
}

TEST_F(ListScreen, BadgesFollowTheAvailability) {
    // Overrides the fixture's value until this test ends, so the SSH row loses its connect button.
    testing::ScopedEnv no_live("ONDREL_LIVE_SESSIONS", std::nullopt);
    ConnectionList list = {ssh("plain"),
                           profile({"cam", ConnectionKind::Vorn, "not-a-key", "", Presence::Unknown, false, "", "Never"}),
                           profile({"dev", ConnectionKind::Vorn, testing::endpoint_text(3), "", Presence::Online,
                                    false, "", "Never"})};
    OndrelApp app = OndrelApp::from_lists(list, {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // The SSH row needs live sessions, and the row whose host is no valid endpoint asks for a
    // repair. That leaves the third row as the only one with a connect region.
    EXPECT_NE(harness.find_text("Needs access"), nullptr);
    EXPECT_NE(harness.find_text("Fix profile"), nullptr);
    EXPECT_EQ(count_regions(app, tag_request_connect), 1u);
    EXPECT_TRUE(app.hit_rect_for(UiMessage::RequestConnect{app.connections[2].id}));
}

TEST_F(ListScreen, PresenceAndFavouritesPickTheirColours) {
    ConnectionList list = {ssh("on"), ssh("off")};
    list[0].presence = Presence::Online;
    list[0].favorite = true;
    list[1].presence = Presence::Offline;
    OndrelApp app = OndrelApp::from_lists(list, {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    const auto& c = harness.theme().colors;
    // The scene holds only drawing commands, so shapes are told apart by geometry: circles of
    // radius 5 are presence dots, radius 9 the halo, and paths of 11 elements the stars. A change
    // to these shapes in the view has to be followed here.
    std::size_t success_dots = 0, halos = 0, danger_dots = 0, filled_stars = 0, outlined_stars = 0;
    for (const auto& command : harness.scene().commands()) {
        if (const auto* fill = std::get_if<vorn::ui::scene::Fill>(&command)) {
            const auto* colour = std::get_if<vorn::ui::Color>(&fill->brush);
            // Skips fills without a plain colour, and empty paths, which have no front element to
            // read.
            if (colour == nullptr || fill->path.elements().empty()) continue;
            const auto* circle = std::get_if<vorn::ui::scene::Circle>(&fill->path.elements().front());
            if (circle != nullptr && circle->radius == 5.0) {
                // A comparison adds 1 when the colour matches and 0 when it doesn't.
                success_dots += *colour == c.success;
                danger_dots += *colour == c.danger;
            }
            if (circle != nullptr && circle->radius == 9.0) halos += *colour == with_alpha(c.success, 0.25f);
            if (fill->path.elements().size() == 11) filled_stars += *colour == c.warning;
        } else if (const auto* stroke = std::get_if<vorn::ui::scene::Stroke>(&command)) {
            if (stroke->path.elements().size() == 11) outlined_stars += stroke->color == c.muted && stroke->width == 1.2;
        }
    }
    EXPECT_EQ(success_dots, 1u);
    // Only the online row has a halo; the offline one gets its dot alone.
    EXPECT_EQ(halos, 1u);
    EXPECT_EQ(danger_dots, 1u);
    EXPECT_EQ(filled_stars, 1u);
    EXPECT_EQ(outlined_stars, 1u);
}

TEST_F(ListScreen, LargeTextStacksTheRowsAndDropsGroupAndLongLastUsed) {
    // Used in place of the fixture's harness for the first draw; the fixture's own stays at the
    // normal size for the second.
    ViewHarness large(2.0);
    OndrelApp app = OndrelApp::from_lists(
        {ssh("a", "lab", "just now"), ssh("b", "lab", std::string(300, 'x'))}, {});
    ViewHarness::lay_out(app, 1280, 800);
    large.draw(app);
    EXPECT_TRUE(app.stacked_rows);
    const auto row = app.hit_rect_for(UiMessage::Select{app.connections[0].id});
    ASSERT_TRUE(row);
    // Stacked rows are never lower than 116, however small the measured text is.
    EXPECT_GE(row->height(), 116.0);
    EXPECT_DOUBLE_EQ(row->height(), app.list_metrics.stacked_row_height);
    EXPECT_EQ(large.find_text("· lab"), nullptr);
    // A short last-used text stays, while the one of 300 characters is not drawn in full.
    EXPECT_NE(large.find_text("just now"), nullptr);
    EXPECT_EQ(large.find_text(std::string(300, 'x')), nullptr);

    // The same list at the normal size in the same width: one line of buttons.
    harness.draw(app);
    // The choice is made anew at each draw, so the same app goes back to single-line rows.
    EXPECT_FALSE(app.stacked_rows);
    EXPECT_NE(harness.find_text("· lab"), nullptr);
    EXPECT_DOUBLE_EQ(app.hit_rect_for(UiMessage::Select{app.connections[0].id})->height(),
                     app.list_metrics.row_height);
}

TEST_F(ListScreen, LongTextsStopShortOfTheButtons) {
    ConnectionProfile p = ssh(std::string(20, 'n') + " " + std::string(60, 'm'), "group-name", "just now");
    p.host = std::string(80, 'h') + ".example";
    OndrelApp app = OndrelApp::from_lists({p}, {});
    ViewHarness::lay_out(app, 760, 400);
    harness.draw(app);
    // The limits checked below are those of single-line rows.
    ASSERT_FALSE(app.stacked_rows);
    const auto edit = app.hit_rect_for(UiMessage::EditConnection{p.id});
    const auto* last_used = harness.find_text("just now");
    ASSERT_TRUE(edit);
    ASSERT_NE(last_used, nullptr);
    const auto star = app.hit_rect_for(UiMessage::ToggleFavorite{p.id});
    // The star follows the shortened name, so it too must keep 12 px clear of the last-used text.
    EXPECT_LE(star->center().x + 7, last_used->origin.x - 12);
    for (const auto* run : harness.texts()) {
        if (run->text.ends_with("…")) {
            // Each shortened text is measured with its own size and weight, because its right end
            // is its origin plus that width.
            EXPECT_LE(run->origin.x + harness.text().measure_weighted(run->text, run->size, run->weight).width,
                      last_used->origin.x - 12)
                << run->text;
        }
    }
    // Proves that the name and the target really were shortened. Without this the loop could pass
    // by finding no ellipsis at all.
    EXPECT_EQ(harness.find_text(p.name), nullptr);
    EXPECT_EQ(harness.find_text(p.target_text()), nullptr);
}

TEST_F(ListScreen, MetricsAreRemeasuredOnlyWhenTheTextScaleChanges) {
    OndrelApp app = OndrelApp::from_lists({ssh("a")}, {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    ASSERT_EQ(app.list_metrics_scale, 1.0);
    const ListMetrics measured = app.list_metrics;
    // Rows grow with their text but are at least 72 high.
    EXPECT_DOUBLE_EQ(measured.row_height, std::max(measured.text_height, 72.0));

    // A planted value that measuring would not produce, so it shows whether the metrics were taken
    // again.
    app.list_metrics.title_height = 99.0;  // stands until the scale changes
    harness.draw(app);
    EXPECT_DOUBLE_EQ(app.list_metrics.title_height, 99.0);

    harness.text().set_text_scale(1.5);
    harness.draw(app);
    EXPECT_EQ(app.list_metrics_scale, 1.5);
    EXPECT_DOUBLE_EQ(app.list_metrics.text_scale, 1.5);
    EXPECT_GT(app.list_metrics.title_height, measured.title_height);
    // Below 99, so the planted value has been replaced by a measured one.
    EXPECT_LT(app.list_metrics.title_height, 99.0);
}

TEST_F(ListScreen, OnlyRowsInsideTheViewportArePaintedAndRecorded) {
    OndrelApp app = OndrelApp::from_lists(many(100'000), {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // The distance from one row's top to the next: the row and a gap of 8.
    const double pitch = app.list_metrics.row_height + 8;
    const double viewport = 800 - app.list_metrics.list_top;
    // The last row has no gap after it, so 8 comes off. With rows of 72 the content would be
    // 100,000 × 80 − 8 = 7,999,992 high, and the maximum is that less the viewport.
    EXPECT_DOUBLE_EQ(app.list_scroll.max, 100'000 * pitch - 8 - viewport);

    // Scrolled so that a row is cut by the viewport's top edge.
    app.list_scroll.offset = 5000 * pitch + 20;
    harness.draw(app);
    const std::size_t visible = count_regions(app, tag_select);
    // Two more than fit, for the rows that are cut at the top and at the bottom.
    EXPECT_LE(visible, static_cast<std::size_t>(viewport / pitch) + 2);
    EXPECT_GE(visible, static_cast<std::size_t>(viewport / pitch));
    // The size of the scene depends on the viewport and not on the 100,000 rows.
    EXPECT_LT(harness.scene().size(), 400u);
    const double list_top = app.list_metrics.list_top;
    const auto first = std::find_if(app.hit_regions.begin(), app.hit_regions.end(),
                                    [](const HitRegion& r) { return r.message.tag() == tag_select; });
    ASSERT_NE(first, app.hit_regions.end());
    // Its whole rectangle, though it starts 20 px above the list.
    EXPECT_DOUBLE_EQ(first->rect.y0, list_top - 20);
    EXPECT_DOUBLE_EQ(first->rect.height(), app.list_metrics.row_height);
    // Row 5000 starts 20 px above the viewport and is still drawn. Row 4999 ended 8 px before
    // that, so it is left out.
    EXPECT_NE(harness.find_text("machine-105000"), nullptr);
    EXPECT_EQ(harness.find_text("machine-104999"), nullptr);
}

TEST_F(ListScreen, AListThatFitsIgnoresAStoredOffset) {
    OndrelApp app = OndrelApp::from_lists(many(3), {});
    ViewHarness::lay_out(app, 1280, 800);
    app.list_scroll.offset = 500;
    harness.draw(app);
    // Three rows are shorter than the viewport, so the draw sets the maximum to 0 and pulls the
    // stored 500 back with it.
    EXPECT_EQ(app.list_scroll, (ListScroll{0.0, 0.0}));
}

TEST_F(ListScreen, KeyboardScrollBringsTheLastRowsBottomToTheViewportsBottom) {
    OndrelApp app = OndrelApp::from_lists(many(40), {});
    ViewHarness::lay_out(app, 1280, 800);
    // The scroll below needs the row heights and the list's top, which this draw measures.
    harness.draw(app);
    app.scroll_row_into_view(39, 40);
    const double pitch = app.list_metrics.row_height + 8;
    const double viewport = 800 - app.list_metrics.list_top;
    // The bottom of the last row less the viewport. It equals the maximum, because 39 pitches and
    // one row are 40 pitches less the last gap.
    EXPECT_DOUBLE_EQ(app.list_scroll.offset, 39 * pitch + app.list_metrics.row_height - viewport);
    EXPECT_DOUBLE_EQ(app.list_scroll.offset, app.list_scroll.max);
    harness.draw(app);
    const auto last = app.hit_rect_for(UiMessage::Select{app.connections[39].id});
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(last->y1, 800);

    app.scroll_row_into_view(0, 40);
    EXPECT_DOUBLE_EQ(app.list_scroll.offset, 0.0);
}

TEST_F(ListScreen, ChangesInPlaceReorderTheRows) {
    OndrelApp app = OndrelApp::from_lists(many(200), {});
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    ASSERT_LT(harness.command_index_of_text("machine-100000"), harness.command_index_of_text("machine-100001"));

    // A row on screen changed in place is seen by itself.
    app.connections[1].favorite = true;
    harness.draw(app);
    // Favourites come first, so the second machine now stands above the first.
    EXPECT_LT(harness.command_index_of_text("machine-100001"), harness.command_index_of_text("machine-100000"));

    // One out of sight is seen once the revision is raised.
    app.connections[150].favorite = true;
    // The draw doesn't look at rows out of sight, so code that changes one directly has to raise
    // the revision or the old order stays.
    ++app.connections_revision;
    harness.draw(app);
    EXPECT_NE(harness.find_text("machine-100150"), nullptr);

    app.search_query = "machine-100007";
    harness.draw(app);
    EXPECT_EQ(count_regions(app, tag_select), 1u);
    EXPECT_NE(harness.find_text("machine-100007"), nullptr);
}

// The views' own changes to rows out of sight reorder the list at the next draw.
TEST_F(ListScreen, MessagesThatChangeRowsOutOfSightReorderTheList) {
    OndrelApp app = OndrelApp::from_lists(many(200), {});
    vorn::ui::doc::Document document;
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // Makes sure that row 150 starts out of sight; otherwise finding it later would prove nothing.
    ASSERT_EQ(harness.find_text("machine-100150"), nullptr);

    // The revision isn't touched here: the message handler has to see to it that the next draw
    // sorts again.
    app.update(UiMessage::ToggleFavorite{app.connections[150].id}, document);
    harness.draw(app);
    EXPECT_NE(harness.find_text("machine-100150"), nullptr);

    const uuid::Uuid edited = app.connections[180].id;
    app.update(UiMessage::EditConnection{edited}, document);
    // Sorts ahead of every name that starts with machine, which brings row 180 into view.
    app.form.name = "aaa first";
    app.update(UiMessage::SaveForm{}, document);
    harness.draw(app);
    EXPECT_NE(harness.find_text("aaa first"), nullptr);

    // Index 150 is still the same machine: sorting changes the order in which rows are drawn, not
    // the stored list. The request only opens the question, and the deletion waits for the
    // confirmation.
    app.update(UiMessage::RequestDelete{app.connections[150].id}, document);
    app.update(UiMessage::Confirm{}, document);
    harness.draw(app);
    EXPECT_EQ(harness.find_text("machine-100150"), nullptr);
}

TEST_F(ListScreen, EmptyStates) {
    OndrelApp app = OndrelApp::from_lists({}, {});
    ViewHarness::lay_out(app, 1280, 800);
    // Left over from a longer list; drawing the empty state must reset both values.
    app.list_scroll = {40.0, 80.0};
    harness.draw(app);
    EXPECT_EQ(app.list_scroll, (ListScroll{0.0, 0.0}));
    EXPECT_NE(harness.find_text("No machines yet"), nullptr);
    EXPECT_NE(harness.find_text("Add one to reach it over SSH, VNC, or the Vorn relay."), nullptr);
    EXPECT_EQ(count_regions(app, tag_new_connection), 3u);  // header, call to action, rail
    // Index 2 comes after the header's button and the search field, and before the rail's items.
    const auto call = app.hit_regions[2].rect;
    EXPECT_DOUBLE_EQ(call.height(), 40.0);
    EXPECT_GE(call.width(), 168.0);
    // Centred in the content beside the 64 px rail, at 672, not in the window, where it would be
    // 640.
    EXPECT_DOUBLE_EQ(call.center().x, (64 + 1280) / 2.0);

    app.connections = {ssh("a")};
    app.search_query = "nothing like it";
    harness.draw(app);
    EXPECT_NE(harness.find_text("No machines match your search."), nullptr);
    EXPECT_EQ(harness.find_text("No machines yet"), nullptr);
    // The search that finds nothing offers no call to action, so one region fewer is recorded.
    EXPECT_EQ(count_regions(app, tag_new_connection), 2u);  // header and rail only
}

}  // namespace
}  // namespace ondrel::app
