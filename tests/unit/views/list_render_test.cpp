// The list screen rendered as a person sees it, compared with reference
// images: a dozen connections of every kind and presence, wide, narrow and
// at text scale 2.

#include <gtest/gtest.h>

#include <ostream>

#include "frame_harness.hpp"
#include "paths.hpp"

namespace ondrel::app {
namespace {

using testing::profile;
using testing::ViewHarness;

// Covers every kind used by the list with different presences, plus awkward data: a long name, an
// empty host, an invalid endpoint and letters outside ASCII. Any change to a value or to the order
// changes the pictures that show these rows.
ConnectionList dozen() {
    using K = ConnectionKind;
    using P = Presence;
    // The last-used texts are fixed strings, so the pictures don't depend on the day the test
    // runs.
    const std::vector<testing::ProfileSpec> specs = {
        // name, kind, host, user, presence, favourite, group, last used
        {"build-server", K::Ssh, "10.0.0.7", "deploy", P::Online, true, "ci", "just now"},
        {"db-primary", K::Ssh, "db1.internal", "postgres", P::Offline, false, "production", "2 hours ago"},
        {"staging web with a rather long name", K::Ssh, "staging.example.net", "deploy", P::Unknown, false, "",
         "yesterday"},
        {"design-mac", K::Vnc, "10.0.4.20", "", P::Online, true, "", "3 days ago"},
        {"kiosk", K::Vnc, "kiosk.lan", "", P::Offline, false, "lobby", "Never"},
        {"legacy-terminal", K::Rdp, "ts01.corp", "Administrator", P::Unknown, false, "windows", "last month"},
        {"Camera rig", K::Vorn, testing::endpoint_text(7), "", P::Online, false, "", "just now"},
        {"Lab bench", K::Vorn, testing::endpoint_text(9), "", P::Offline, false, "lab", "Never"},
        {"unnamed device", K::Vorn, "not-a-key", "", P::Unknown, false, "", "Never"},
        {"router", K::Ssh, "192.168.1.1", "root", P::Online, false, "network", "last week"},
        {"nas", K::Ssh, "", "", P::Offline, false, "", "Never"},
        {"Ünïcödé host", K::Vnc, "ünïcödé.local", "", P::Unknown, false, "", "Never"},
    };
    ConnectionList list;
    for (const auto& spec : specs) list.push_back(profile(spec));
    return list;
}

// One picture to render. The reference names both the image and the test, so it must be unique and
// hold only letters, digits and underscores.
struct RenderCase {
    const char* reference;
    double width;
    double height;
    double text_scale;
    bool live_sessions;
    // Runs after the layout and before the draw, so what it sets is what the frame shows.
    void (*arrange)(OndrelApp&);
};

// GoogleTest finds this by argument type and prints the name in its messages in place of the
// struct's raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.reference; }

void dozen_rows(OndrelApp& app) { app.connections = dozen(); }
void no_rows(OndrelApp& app) { app.connections.clear(); }
// Connections exist but the query matches none of them, which is a different screen from an empty
// list.
void no_match(OndrelApp& app) {
    app.connections = dozen();
    app.search_query = "zz-top";
}
// Names and targets longer than the row has room for.
void long_texts(OndrelApp& app) {
    app.connections = {
        testing::profile({"a-connection-name-that-goes-on-and-on-well-past-its-row", ConnectionKind::Ssh,
                          "very-long-hostname.subdomain.example.corporation.internal", "administrator",
                          Presence::Online, true, "a-rather-long-group-name", "just now"}),
        testing::profile({"short", ConnectionKind::Vnc, "host.example", "", Presence::Offline, false, "lab",
                          "a long time ago, in a galaxy far away"}),
    };
}

// The open rail over the list with its scrim, a hovered row and a notice.
void open_rail_and_notice(OndrelApp& app) {
    // Opening the flap takes two steps: the wanted state is set first, then its target is resolved
    // from it before the frame is drawn. The pointer is placed directly, without a move event, to
    // get the hovered row.
    app.connections = dozen();
    app.nav_flap.open = vorn::ui::widget::nav_split::OpenState::Open;
    resolve_flap_target(app.nav_flap);
    app.pointer = {300, 300};
    app.notice = "Connection no longer exists. It was removed from another device before the request ran.";
}

class ListRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ListRender, MatchesTheReferenceImage) {
    const RenderCase& c = GetParam();
    // Set before the app is built and kept until the test ends; an empty optional removes the
    // variable.
    testing::ScopedEnv live("ONDREL_LIVE_SESSIONS", c.live_sessions ? std::optional<std::string>("1") : std::nullopt);
    ViewHarness harness(c.text_scale);
    OndrelApp app = OndrelApp::from_lists({}, {});
    ViewHarness::lay_out(app, c.width, c.height);
    c.arrange(app);
    // The first row is selected if there is one; the check keeps index 0 from being read in an
    // empty list. In the no-match case the selected row is hidden by the search.
    app.selection = app.connections.empty() ? std::nullopt : std::optional(app.connections[0].id);
    harness.draw(app);
    const auto failure = harness.compare_with_reference(app, c.reference);
    // The message is streamed only when the check fails, and then the optional holds a value.
    EXPECT_FALSE(failure.has_value()) << *failure;
}

// Widths of 1280 and 600 give the wide and the narrow layout, each also at text scale 2. The long
// texts are drawn at 760 and again at 600, where the rows stack. The lambda turns the reference
// into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Screens, ListRender,
    ::testing::Values(RenderCase{"list_wide", 1280, 800, 1.0, true, dozen_rows},
                      RenderCase{"list_narrow", 600, 800, 1.0, false, dozen_rows},
                      RenderCase{"list_wide_scale2", 1280, 800, 2.0, true, dozen_rows},
                      RenderCase{"list_narrow_scale2", 600, 800, 2.0, false, dozen_rows},
                      RenderCase{"list_empty", 1280, 800, 1.0, true, no_rows},
                      RenderCase{"list_empty_narrow", 600, 800, 1.0, true, no_rows},
                      RenderCase{"list_no_match", 1280, 800, 1.0, true, no_match},
                      RenderCase{"list_narrow_rail_notice", 600, 800, 1.0, true, open_rail_and_notice},
                      RenderCase{"list_long_texts", 760, 400, 1.0, true, long_texts},
                      RenderCase{"list_long_texts_stacked", 600, 400, 1.0, true, long_texts}),
    [](const auto& info) { return std::string(info.param.reference); });

}  // namespace
}  // namespace ondrel::app
