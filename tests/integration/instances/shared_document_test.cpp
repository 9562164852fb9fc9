// The application as its own process under the headless runner, driven as
// automation drives it. Two instances on one connections document: what one
// saves shows in the other's list after its next synchronisation, and what
// one deletes ends the other's session to it. And the bridge's input,
// resource and invoke commands reach the application as they reach any.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "access_tree.hpp"
#include "child.hpp"
#include "paths.hpp"

namespace ondrel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using runner_test::Child;
using testing::find_node;
using testing::row_named;
using testing::with_label;

// A valid Ed25519 public key (RFC 8032, test 1) as a device endpoint id.
constexpr std::string_view device_key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

class HeadlessOndrel : public ::testing::Test {
protected:
    std::unique_ptr<Child> start() {
        return std::make_unique<Child>(
            ONDREL_PROGRAM, std::vector<std::string>{"--headless", "--automation"},
            std::map<std::string, std::optional<std::string>>{{"XDG_DATA_HOME", (dir / "data").string()},
                                                              {"XDG_STATE_HOME", (dir / "state").string()},
                                                              {"ONDREL_LIVE_SESSIONS", std::nullopt},
                                                              {"VORN_ONDREL_SAMPLE", std::nullopt},
                                                              {"DISPLAY", std::nullopt}});
    }

    static json tree(Child& app) { return app.command({{"cmd", "tree"}})["tree"]; }

    static bool act(Child& app, const std::string& id, const std::string& action = "activate",
                    std::optional<std::string> text = std::nullopt) {
        json command = {{"cmd", "semantic"}, {"id", id}, {"action", action}};
        if (text) command["text"] = *text;
        const json answer = app.command(command);
        EXPECT_TRUE(answer.value("handled", false)) << answer.dump();
        return answer.value("handled", false);
    }

    // The tree once `holds` is true of it, as the loop turns and reloads; the
    // last tree seen when it never comes.
    static json wait_for(Child& app, const std::function<bool(const json&)>& holds) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        json seen = tree(app);
        while (!holds(seen) && std::chrono::steady_clock::now() < end) {
            app.command({{"cmd", "wait"}, {"ms", 100}});
            seen = tree(app);
        }
        return seen;
    }

    testing::TempDir dir;
};

TEST_F(HeadlessOndrel, TwoOnOneDocumentASavedProfileShowsInTheOtherAndItsDeletionEndsTheOthersSession) {
    auto first = start();
    auto second = start();

    ASSERT_TRUE(act(*first, "ondrel.connection.new"));
    ASSERT_TRUE(act(*first, "ondrel.kind:Vorn"));
    ASSERT_TRUE(act(*first, "ondrel.field:name", "set_text", "Lab Bench"));
    ASSERT_TRUE(act(*first, "ondrel.field:host", "set_text", std::string(device_key)));
    ASSERT_TRUE(act(*first, "ondrel.form.save"));

    json seen = wait_for(*second, [](const json& t) { return row_named(t, "Lab Bench") != nullptr; });
    const json* row = row_named(seen, "Lab Bench");
    ASSERT_NE(row, nullptr) << seen.dump();
    const std::string select_id = row->value("id", "");
    const std::string id = select_id.substr(0, select_id.rfind(':'));

    // The second opens a device session to it; with no device host the
    // runtime holds the open request, so the session stays connecting.
    ASSERT_TRUE(act(*second, id + ":connect"));
    ASSERT_TRUE(act(*second, "ondrel.confirmation.confirm"));
    seen = tree(*second);
    ASSERT_NE(with_label(seen, "Ondrel session"), nullptr) << seen.dump();
    ASSERT_NE(with_label(seen, "Connecting"), nullptr) << seen.dump();
    const json opened = second->command({{"cmd", "effects"}})["effects"];
    ASSERT_EQ(opened.size(), 1u) << opened.dump();
    EXPECT_EQ(opened[0].value("type", ""), "open_device_session");

    ASSERT_TRUE(act(*first, id + ":edit"));
    ASSERT_TRUE(act(*first, id + ":delete"));
    ASSERT_TRUE(act(*first, "ondrel.confirmation.confirm"));
    const json after = tree(*first);
    EXPECT_EQ(row_named(after, "Lab Bench"), nullptr) << after.dump();

    seen = wait_for(*second, [](const json& t) { return with_label(t, "Ondrel session") == nullptr; });
    EXPECT_EQ(with_label(seen, "Ondrel session"), nullptr) << seen.dump();
    EXPECT_EQ(row_named(seen, "Lab Bench"), nullptr) << seen.dump();
    EXPECT_NE(with_label(seen, "No machines yet. Add a connection to reach it over SSH, VNC, or the Vorn relay."),
              nullptr)
        << seen.dump();
    const json closed = second->command({{"cmd", "effects"}})["effects"];
    ASSERT_EQ(closed.size(), 1u) << closed.dump();
    EXPECT_EQ(closed[0].value("type", ""), "close_device_session");
    EXPECT_EQ(closed[0].value("session_id", 0u), opened[0].value("request_id", 1u));

    first->close_stdin();
    second->close_stdin();
    EXPECT_EQ(first->wait_exit(10s), 0) << first->stderr_text();
    EXPECT_EQ(second->wait_exit(10s), 0) << second->stderr_text();
}

TEST_F(HeadlessOndrel, TheBridgesKeysPointerScrollResourcesAndInvokeReachTheApplication) {
    auto app = start();
    ASSERT_TRUE(act(*app, "ondrel.connection.new"));
    ASSERT_TRUE(act(*app, "ondrel.field:name", "set_text", "Build Box"));
    ASSERT_TRUE(act(*app, "ondrel.field:host", "set_text", "192.0.2.9"));
    ASSERT_TRUE(act(*app, "ondrel.form.save"));
    json seen = tree(*app);
    const json* row = row_named(seen, "Build Box");
    ASSERT_NE(row, nullptr) << seen.dump();
    const std::string select_id = row->value("id", "");
    const std::string id = select_id.substr(select_id.find(':') + 1, 36);

    // Keys: "/" focuses the search, typed letters filter, Escape empties it.
    EXPECT_TRUE(app->command({{"cmd", "key"}, {"key", "/"}}).value("handled", false));
    for (const char* letter : {"b", "u"}) app->command({{"cmd", "key"}, {"key", letter}});
    seen = tree(*app);
    const json* search = find_node(seen, [](const json& n) { return n.value("id", "") == "ondrel.field:search"; });
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->value("value", ""), "bu");
    EXPECT_TRUE(search->at("states").value("focused", false));
    EXPECT_TRUE(app->command({{"cmd", "key"}, {"key", "Escape"}}).value("handled", false));
    // The list takes scrolling, with nothing to scroll.
    EXPECT_TRUE(app->command({{"cmd", "scroll"}, {"y", -3}}).value("handled", false));

    // The pointer: a click in the middle of the drawn "New connection" button.
    app->command({{"cmd", "frame"}});
    seen = tree(*app);
    const json* button = find_node(seen, [](const json& n) {
        return n.value("label", "") == "New connection" && n.contains("bounds");
    });
    ASSERT_NE(button, nullptr);
    const json bounds = button->at("bounds");
    const double x = (bounds.at(0).get<double>() + bounds.at(2).get<double>()) / 2.0;
    const double y = (bounds.at(1).get<double>() + bounds.at(3).get<double>()) / 2.0;
    EXPECT_TRUE(app->command({{"cmd", "button"}, {"x", x}, {"y", y}}).value("handled", false));
    seen = tree(*app);
    EXPECT_NE(find_node(seen, [](const json& n) {
                  return n.value("role", "") == "heading" && n.value("label", "") == "New connection";
              }),
              nullptr)
        << seen.dump();
    ASSERT_TRUE(act(*app, "ondrel.nav.list"));

    // Resources and invoke: renaming through the framework reaches the list.
    const json resources = app->command({{"cmd", "resources"}})["resources"];
    ASSERT_EQ(resources.size(), 1u) << resources.dump();
    EXPECT_EQ(resources[0].value("id", ""), "ondrel.connections");
    const json invoked = app->command({{"cmd", "invoke"}, {"resource", "ondrel.connection:" + id},
                                       {"action", "rename"}, {"args", {{"value", "Renamed Box"}}}});
    EXPECT_TRUE(invoked.value("ok", false)) << invoked.dump();
    seen = tree(*app);
    EXPECT_NE(row_named(seen, "Renamed Box"), nullptr) << seen.dump();

    app->close_stdin();
    EXPECT_EQ(app->wait_exit(10s), 0) << app->stderr_text();
}

}  // namespace
}  // namespace ondrel
