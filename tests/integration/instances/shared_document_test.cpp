// Two instances of the application on one connections document, each its
// own process under the headless runner and driven as automation drives it:
// what one saves shows in the other's list after its next synchronisation,
// and what one deletes ends the other's session to it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "child.hpp"
#include "paths.hpp"

namespace ondrel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using runner_test::Child;

const json* find_node(const json& node, const std::function<bool(const json&)>& matches) {
    if (matches(node)) return &node;
    if (!node.contains("children")) return nullptr;
    for (const auto& child : node.at("children")) {
        if (const json* found = find_node(child, matches)) return found;
    }
    return nullptr;
}

const json* with_label(const json& tree, std::string_view label) {
    return find_node(tree, [&](const json& n) { return n.value("label", "") == label; });
}

const json* row_named(const json& tree, std::string_view name) {
    return find_node(tree, [&](const json& n) {
        return n.value("role", "") == "list_item" && n.value("label", "").starts_with(std::string(name) + ", ");
    });
}

// A valid Ed25519 public key (RFC 8032, test 1) as a device endpoint id.
constexpr std::string_view device_key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

class SharedDocument : public ::testing::Test {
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

TEST_F(SharedDocument, ASavedProfileShowsInTheOtherAndItsDeletionEndsTheOthersSession) {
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
    EXPECT_EQ(row_named(tree(*first), "Lab Bench"), nullptr);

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

}  // namespace
}  // namespace ondrel
