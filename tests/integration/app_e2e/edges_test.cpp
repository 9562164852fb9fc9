// What a user meets at the edges: a connections file that cannot be read, a
// pin store that others may read, a host nobody answers on, a VNC server that
// refuses the password. Each gives a clear status; nothing is lost and the
// application carries on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ondrel_process.hpp"
#include "xvnc_server.hpp"

namespace app_e2e {
namespace {

namespace fs = std::filesystem;

// Connects through the confirmation and waits for the session to settle.
std::string settled_status(Ondrel& app, const std::string& id) {
    EXPECT_TRUE(app.act(id + ":connect"));
    EXPECT_TRUE(app.act("ondrel.confirmation.confirm"));
    const json tree = app.wait_for([](const json& t) {
        const std::string status = session_status(t);
        return !status.empty() && status != "Connecting";
    });
    return session_status(tree);
}

// The usage names the program by the file it was started from.
TEST(Edges, HelpNamesTheProgramItRuns) {
    const std::string program = fs::path(ONDREL_APP).filename().string();
    auto [status, out] = runner_test::run_command({ONDREL_APP, "--help"}, {});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.starts_with("usage: " + program + " [--headless]")) << out;
}

TEST(Edges, UnreadableDocumentIsMovedAsideAndTheApplicationStartsEmpty) {
    UserDirs user;
    fs::create_directories(user.document().parent_path());
    const std::string garbage = "this is not a connections document\n";
    std::ofstream(user.document()) << garbage;

    Ondrel app(user.env());
    const json tree = app.wait_for([](const json& t) { return node_with_label(t, "No machines yet. Add a connection to reach it over SSH, VNC, or the Vorn relay.") != nullptr; });
    EXPECT_NE(node_with_label(tree, "No machines yet. Add a connection to reach it over SSH, VNC, or the Vorn relay."),
              nullptr)
        << tree.dump();
    // The old file is kept whole beside the new one.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(user.document().parent_path())) {
        if (entry.path().filename().string().starts_with("document.vdoc.unreadable-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(file_text(aside[0]), garbage);

    // The application works on, and what it saves is readable.
    const std::string id = add_connection(app, {.name = "After", .host = "after.example.net"});
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(app.finish(), 0);
    const std::string log = app.process().stderr_text();
    EXPECT_NE(log.find("could not be read"), std::string::npos) << log;
    EXPECT_NE(log.find(aside[0].string()), std::string::npos) << log;
    const auto saved = user.saved_connections();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "After");
}

TEST(Edges, PinStoreOthersMayReadStopsTheSshSessionWithItsReason) {
    UserDirs user;
    const fs::path pins = user.root() / "pins" / "known-hosts.json";
    fs::create_directories(pins.parent_path());
    fs::permissions(pins.parent_path(), fs::perms::owner_all);
    const std::string content = "{\n  \"entries\": []\n}\n";
    std::ofstream(pins) << content;
    fs::permissions(pins, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

    Ondrel app(user.env({{"ONDREL_LIVE_SESSIONS", "1"}, {"ONDREL_SSH_KNOWN_HOSTS", pins.string()},
                         {"ONDREL_SSH_PASSWORD", "unused"}}));
    const int port = ondrel::testing::free_loopback_port();
    const std::string id = add_connection(app, {.name = "Pinned", .host = "127.0.0.1", .port = port, .user = "u"});
    ASSERT_FALSE(id.empty());
    const std::string status = settled_status(app, id);
    EXPECT_EQ(status,
              "Connection failed: SSH host-key trust is unavailable: SSH host-key store must not be accessible to "
              "group or other users");
    // The store is left exactly as it was, permissions included.
    EXPECT_EQ(file_text(pins), content);
    EXPECT_EQ(fs::status(pins).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

TEST(Edges, HostNobodyAnswersOnFailsWithTheSystemsReason) {
    UserDirs user;
    Ondrel app(user.env({{"ONDREL_LIVE_SESSIONS", "1"}, {"ONDREL_SSH_PASSWORD", "unused"}}));
    const int port = ondrel::testing::free_loopback_port();
    for (const std::string kind : {"SSH", "VNC"}) {
        SCOPED_TRACE(kind);
        // A VNC form has no user field.
        const std::string id = add_connection(app, {.kind = kind, .name = "Nobody " + kind, .host = "127.0.0.1",
                                                    .port = port, .user = kind == "SSH" ? "u" : ""});
        ASSERT_FALSE(id.empty());
        const std::string status = settled_status(app, id);
        EXPECT_TRUE(status.starts_with("Connection failed: ")) << status;
        EXPECT_NE(status.find("refused"), std::string::npos) << status;
        // Back to the list: the application carries on.
        EXPECT_TRUE(app.act("ondrel.session.disconnect"));
    }
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
    EXPECT_EQ(user.saved_connections().size(), 2u);
}

TEST(Edges, VncServerRefusingThePasswordFailsTheSession) {
    XvncServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    UserDirs user;
    Ondrel app(user.env({{"ONDREL_LIVE_SESSIONS", "1"}, {"ONDREL_VNC_PASSWORD", "not-the-password"}}));
    const std::string id =
        add_connection(app, {.kind = "VNC", .name = "Refusing", .host = "127.0.0.1", .port = server.port()});
    ASSERT_FALSE(id.empty());
    const std::string status = settled_status(app, id);
    EXPECT_TRUE(status.starts_with("Connection failed: ")) << status;
    EXPECT_GT(status.size(), std::string("Connection failed: ").size());
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

}  // namespace
}  // namespace app_e2e
