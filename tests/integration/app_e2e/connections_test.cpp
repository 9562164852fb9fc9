// Saved connections through the window as a user makes them: the form filled
// with the keyboard, a favourite and a deletion through its confirmation,
// each seen by a second instance sharing the document; and every way of
// stopping saves and exits cleanly.

#include <gtest/gtest.h>
#include <signal.h>

#include "ondrel_process.hpp"

namespace app_e2e {
namespace {

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

bool has_row(const json& tree, std::string_view name) { return row_of(tree, name) != nullptr; }

TEST(Connections, MadeFavouredAndDeletedInTheWindowAndSeenByASecondInstance) {
    UserDirs user;
    runner_test::Xvfb xvfb(screen_width, screen_height);
    ASSERT_TRUE(xvfb.ok());
    Ondrel app(user.env(), xvfb.display());
    Ondrel second(user.env());
    XWindow window(xvfb.display(), "org.ondrel.Ondrel");
    ASSERT_TRUE(window.found());

    click(app, window, "ondrel.connection.new");
    fill(app, window, "name", "Lab Router");
    fill(app, window, "host", "192.0.2.7");
    fill(app, window, "port", "2200");
    fill(app, window, "user", "ops");
    click(app, window, "ondrel.form.save");
    json tree = app.wait_for([](const json& t) { return has_row(t, "Lab Router"); });
    ASSERT_TRUE(has_row(tree, "Lab Router")) << tree.dump();

    json seen = second.wait_for([](const json& t) { return has_row(t, "Lab Router"); });
    ASSERT_TRUE(has_row(seen, "Lab Router")) << seen.dump();
    const std::string id = row_id(*row_of(seen, "Lab Router"));
    EXPECT_EQ(row_of(seen, "Lab Router")->value("value", ""), "ops@192.0.2.7:2200");

    click(app, window, id + ":favorite");
    seen = second.wait_for([&](const json& t) {
        const json* star = node_with_id(t, id + ":favorite");
        return star != nullptr && star->at("states").value("checked", false);
    });
    EXPECT_TRUE(node_with_id(seen, id + ":favorite")->at("states").value("checked", false)) << seen.dump();

    // Deleting asks first; the confirmation names the connection.
    click(app, window, id + ":edit");
    click(app, window, id + ":delete");
    tree = app.wait_for([](const json& t) { return node_with_label(t, "Delete Lab Router?") != nullptr; });
    ASSERT_NE(node_with_label(tree, "Delete Lab Router?"), nullptr) << tree.dump();
    // The form of the deleted connection closes onto the list.
    click(app, window, "ondrel.confirmation.confirm");
    const std::string empty = "No machines yet. Add a connection to reach it over SSH, VNC, or the Vorn relay.";
    tree = app.wait_for([&](const json& t) { return node_with_label(t, empty) != nullptr; });
    EXPECT_FALSE(has_row(tree, "Lab Router"));
    EXPECT_NE(node_with_label(tree, empty), nullptr) << tree.dump();
    seen = second.wait_for([](const json& t) { return !has_row(t, "Lab Router"); });
    EXPECT_FALSE(has_row(seen, "Lab Router")) << seen.dump();

    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
    EXPECT_EQ(second.finish(), 0) << second.process().stderr_text();
    EXPECT_TRUE(user.saved_connections().empty());
}

// A connection made just before the stop: the save delay has not passed, so
// only the save on the way out keeps it.
TEST(Connections, ClosingTheWindowSigintAndSigtermEachSaveAndExitCleanly) {
    enum class Stop { CloseWindow, Sigint, Sigterm };
    for (const Stop stop : {Stop::CloseWindow, Stop::Sigint, Stop::Sigterm}) {
        SCOPED_TRACE(static_cast<int>(stop));
        UserDirs user;
        runner_test::Xvfb xvfb(screen_width, screen_height);
        ASSERT_TRUE(xvfb.ok());
        Ondrel app(user.env(), xvfb.display());
        XWindow window(xvfb.display(), "org.ondrel.Ondrel");
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(app.act("ondrel.connection.new"));
        ASSERT_TRUE(app.act("ondrel.field:name", "set_text", "Kept"));
        ASSERT_TRUE(app.act("ondrel.field:host", "set_text", "kept.example.net"));
        ASSERT_TRUE(app.act("ondrel.form.save"));
        switch (stop) {
            case Stop::CloseWindow: ASSERT_TRUE(window.ask_to_close()); break;
            case Stop::Sigint: app.process().signal(SIGINT); break;
            case Stop::Sigterm: app.process().signal(SIGTERM); break;
        }
        EXPECT_EQ(app.process().wait_exit(20s), 0) << app.process().stderr_text();
        const auto saved = user.saved_connections();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].name, "Kept");
        EXPECT_EQ(saved[0].host, "kept.example.net");
    }
}

}  // namespace
}  // namespace app_e2e
