// The list screen rendered as a person sees it, compared with reference
// images: a dozen connections of every kind and presence, wide, narrow and
// at text scale 2.

#include <gtest/gtest.h>

#include "frame_harness.hpp"
#include "paths.hpp"

namespace ondrel::app {
namespace {

using testing::profile;
using testing::ViewHarness;

ConnectionList dozen() {
    using K = ConnectionKind;
    using P = Presence;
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

struct RenderCase {
    const char* reference;
    double width;
    double height;
    double text_scale;
    bool live_sessions;
};

class ListRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ListRender, MatchesTheReferenceImage) {
    const RenderCase& c = GetParam();
    testing::ScopedEnv live("ONDREL_LIVE_SESSIONS", c.live_sessions ? std::optional<std::string>("1") : std::nullopt);
    ViewHarness harness(c.text_scale);
    OndrelApp app = OndrelApp::from_lists(dozen(), {});
    ViewHarness::lay_out(app, c.width, c.height);
    harness.draw(app);
    const auto failure = harness.compare_with_reference(app, c.reference);
    EXPECT_FALSE(failure.has_value()) << *failure;
}

INSTANTIATE_TEST_SUITE_P(Screens, ListRender,
                         ::testing::Values(RenderCase{"list_wide", 1280, 800, 1.0, true},
                                           RenderCase{"list_narrow", 600, 800, 1.0, false},
                                           RenderCase{"list_wide_scale2", 1280, 800, 2.0, true},
                                           RenderCase{"list_narrow_scale2", 600, 800, 2.0, false}),
                         [](const auto& info) { return std::string(info.param.reference); });

}  // namespace
}  // namespace ondrel::app
