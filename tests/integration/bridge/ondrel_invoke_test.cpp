// Ondrel's operations through the automation bridge's invoke, as an outside
// caller runs them: connect on a profile whose transport this build lacks,
// text sent to a live SSH shell on the real sshd, and invocations the bridge
// or the application must refuse without touching the document.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "access_tree.hpp"
#include "child.hpp"
#include "paths.hpp"
#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"

namespace ondrel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using runner_test::Child;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* rdp_unavailable = "RDP profiles are preserved, but this Vorn build has no RDP client backend.";

// The tests fill this by position, so the order of the members matters. An empty port, user or
// auth makes save_profile skip that step and leave what the form holds.
struct ProfileFields {
    std::string kind;
    std::string name;
    std::string host;
    std::string port;  // empty: the form's default
    std::string user;
    std::string auth;  // empty: the kind's default
};

// Each test drives its own child application through JSON commands, with data and state kept in
// the test's own temporary directory, so no saved profile carries over. The usual order is start,
// save_profile, invoke, stop.
class OndrelInvoke : public ::testing::Test {
protected:
    std::unique_ptr<Child> start(Env extra = {}) {
        Env env{{"XDG_DATA_HOME", (dir / "data").string()},
                {"XDG_STATE_HOME", (dir / "state").string()},
                {"ONDREL_LIVE_SESSIONS", std::nullopt},
                {"VORN_ONDREL_SAMPLE", std::nullopt},
                {"DISPLAY", std::nullopt}};
        // Entries in extra replace defaults of the same name, which is how a test turns the empty
        // live-session grant into 1.
        for (auto& [name, value] : extra) env[name] = value;
        return std::make_unique<Child>(ONDREL_PROGRAM, std::vector<std::string>{"--headless", "--automation"}, env);
    }

    // The presence of text, not its content, picks set_text, so an empty string still counts as
    // text. An answer without "handled" counts as not handled; the failure is recorded and the
    // caller goes on.
    static void act(Child& app, const std::string& id, std::optional<std::string> text = std::nullopt) {
        json command = {{"cmd", "semantic"}, {"id", id}, {"action", text ? "set_text" : "activate"}};
        if (text) command["text"] = *text;
        const json answer = app.command(command);
        EXPECT_TRUE(answer.value("handled", false)) << id << ": " << answer.dump();
    }

    static json document(Child& app) { return app.command({{"cmd", "document"}})["document"]; }

    // Saves a profile through the form; answers its connection id.
    static std::string save_profile(Child& app, const ProfileFields& fields) {
        act(app, "ondrel.connection.new");
        act(app, "ondrel.kind:" + fields.kind);
        act(app, "ondrel.field:name", fields.name);
        act(app, "ondrel.field:host", fields.host);
        if (!fields.port.empty()) act(app, "ondrel.field:port", fields.port);
        if (!fields.user.empty()) act(app, "ondrel.field:user", fields.user);
        if (!fields.auth.empty()) act(app, "ondrel.auth:" + fields.auth);
        act(app, "ondrel.form.save");
        // The id is looked up by name in the document, so names must be unique within a test: the
        // first match wins.
        const json saved = document(app);
        // Held in a variable because items() refers to the object it is called on, and a temporary
        // could be gone before the loop runs. Missing connections become an empty object and end
        // in the failure below.
        const json connections = saved.value("connections", json::object());
        for (const auto& [id, profile] : connections.items()) {
            if (profile.value("name", "") == fields.name) return id;
        }
        ADD_FAILURE() << "no saved profile named " << fields.name << ": " << saved.dump();
        return {};
    }

    // Keys in extra are added to the command or replace its own. The 40 s here are longer than the
    // 30000 ms that the live connect asks for, so the bridge's own timeout can be answered first.
    static json invoke(Child& app, const std::string& resource, const std::string& action,
                       json extra = json::object()) {
        json command{{"cmd", "invoke"}, {"resource", resource}, {"action", action}};
        command.update(extra);
        return app.command(command, 40s);
    }

    // The ActionSpec of `action` on the resource `id`, searched through the children.
    static json action_spec(Child& app, const std::string& id, const std::string& action) {
        // A std::function, because the lambda has to call itself by name. The search goes depth
        // first and reads "actions" and "children" of each resource through a const reference, so
        // both keys must be there. A null result means that the resource or the action is absent.
        std::function<json(const json&)> search = [&](const json& resources) -> json {
            for (const auto& resource : resources) {
                if (resource.value("id", "") == id) {
                    for (const auto& spec : resource["actions"]) {
                        if (spec.value("id", "") == action) return spec;
                    }
                }
                if (json found = search(resource["children"]); !found.is_null()) return found;
            }
            return nullptr;
        };
        return search(app.command({{"cmd", "resources"}})["resources"]);
    }

    // The application is expected to end by itself, with code 0, once its input is closed. Its
    // error output is shown if it does not.
    static void stop(Child& app) {
        app.close_stdin();
        EXPECT_EQ(app.wait_exit(20s), 0) << app.stderr_text();
    }

    testing::TempDir dir;
};

// The refusal is checked in both its forms: the listing carries code and message apart, while
// invoke folds them into one sentence with the code in brackets. Afterwards the document must be
// unchanged, and neither the tree nor the resources may hold a session.
TEST_F(OndrelInvoke, ConnectOnAnRdpProfileAnswersTheBackendTextAndStartsNothing) {
    // Live sessions granted, so the missing backend is the only reason left.
    auto app = start({{"ONDREL_LIVE_SESSIONS", "1"}});
    const std::string id = save_profile(*app, {"RDP", "Office Desktop", "192.0.2.20", "", "", ""});
    const std::string resource = "ondrel.connection:" + id;

    const json spec = action_spec(*app, resource, "connect");
    EXPECT_EQ(spec["unavailable"], json({{"code", "transport_backend_unavailable"}, {"message", rdp_unavailable}}))
        << spec.dump();

    const json before = document(*app);
    const json answer = invoke(*app, resource, "connect");
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    EXPECT_EQ(answer["error"],
              std::string("action \"connect\" is unavailable (transport_backend_unavailable): ") + rdp_unavailable);
    EXPECT_EQ(document(*app), before);
    const json tree = app->command({{"cmd", "tree"}})["tree"];
    EXPECT_EQ(testing::with_label(tree, "Office Desktop session"), nullptr) << tree.dump();
    EXPECT_EQ(action_spec(*app, "ondrel.session:" + id, "disconnect"), nullptr) << "no session was started";
    stop(*app);
}

// Live sessions are not granted here, so connect is unavailable throughout. The malformed connect
// calls still expect the text about their argument or timeout, which means that those checks come
// before the one for availability.
TEST_F(OndrelInvoke, BadInvocationsAreAnsweredWithTheirTextAndLeaveTheDocument) {
    auto app = start();
    const std::string id = save_profile(*app, {"SSH", "Build Box", "192.0.2.9", "", "builder", ""});
    const std::string resource = "ondrel.connection:" + id;
    const std::string stranger = "ondrel.connection:0f5e2a4c-93d1-4b7e-8c6a-2d9f1e3b7a50";
    const std::string stranger_session = "ondrel.session:0f5e2a4c-93d1-4b7e-8c6a-2d9f1e3b7a50";
    const json before = document(*app);

    struct Case {
        const char* what;
        std::string resource;
        std::string action;
        json extra;
        std::string error;
    };
    // In a JSON initialiser a list of pairs that each begin with a string becomes an object, so
    // the nested braces after "args" give an object inside an object; json::array keeps the
    // one-element list a list.
    const std::vector<Case> cases = {
        {"args not an object", resource, "rename", {{"args", "New Name"}}, "\"args\" must be an object"},
        {"a list as an argument", resource, "rename", {{"args", {{"value", json::array({"a"})}}}},
         "argument \"value\" must be a string, a boolean or a number"},
        {"an object as an argument", resource, "connect", {{"args", {{"text", {{"a", 1}}}}}},
         "argument \"text\" must be a string, a boolean or a number"},
        {"a negative timeout", resource, "connect", {{"timeout_ms", -1}}, "\"timeout_ms\" must be from 0 to 600000"},
        {"a timeout that is no integer", resource, "connect", {{"timeout_ms", "soon"}},
         "\"timeout_ms\" must be an integer"},
        {"an unknown connection id", stranger, "connect", json::object(), "no resource \"" + stranger + "\""},
        {"a rename of an unknown connection", stranger, "rename", {{"args", {{"value", "X"}}}},
         "no resource \"" + stranger + "\""},
        {"text to the session of an unknown connection", stranger_session, "send-text",
         {{"args", {{"text", "ls\n"}}}}, "no resource \"" + stranger_session + "\""},
        {"an unknown action", resource, "frobnicate", json::object(),
         "resource \"" + resource + "\" has no action \"frobnicate\""},
        {"connect without the live-session grant", resource, "connect", json::object(),
         "action \"connect\" is unavailable (live_session_capability_required): SSH is installed, but this build "
         "has not been granted live network access."},
        {"text to a connection without a session", "ondrel.session:" + id, "send-text",
         {{"args", {{"text", "ls\n"}}}}, "no resource \"ondrel.session:" + id + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole answer is compared, so an additional field such as an outcome would fail too.
        // The document is compared after each case, which ties a change to the case that first
        // shows it.
        EXPECT_EQ(invoke(*app, c.resource, c.action, c.extra), json({{"ok", false}, {"error", c.error}}));
        EXPECT_EQ(document(*app), before);
    }
    stop(*app);
}

class OndrelInvokeOnSshd : public OndrelInvoke {
protected:
    void SetUp() override {
        // The check comes before emplace, so the server is built only where it can run; a skip in
        // SetUp also keeps the test body from running.
        if (auto reason = testing::SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server.emplace();
        std::filesystem::create_directory(dir / "pins");
        std::filesystem::permissions(dir / "pins", std::filesystem::perms::owner_all);
        const ssh::HostKeyIdentity identity{
            "ssh-ed25519", testing::SshdServer::fingerprint_of(server->host_public_key("ed25519"))};
        // The pin ties the key's type and fingerprint to the host and port the profile will use,
        // and must be in place before the application connects.
        ASSERT_TRUE(ssh::KnownHosts::trust(pins(), "127.0.0.1", static_cast<std::uint16_t>(server->port()), identity));
        // Where the shell of the test account may write.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
        // Group and others get only the execute bit on the parent, so the account can reach this
        // directory by name without listing what lies beside it. Its mode is set after creation
        // because the umask can cut what create_directory gives.
        std::filesystem::create_directory(dir / "shell");
        std::filesystem::permissions(dir / "shell", std::filesystem::perms::all);
    }

    std::filesystem::path pins() const { return dir / "pins/known-hosts.json"; }

    std::unique_ptr<Child> start_live() {
        return start({{"ONDREL_LIVE_SESSIONS", "1"},
                      {"ONDREL_SSH_KNOWN_HOSTS", pins().string()},
                      {"ONDREL_SSH_PASSWORD", testing::SshTestAccount::password}});
    }

    // A file that does not exist yet reads as empty text, so the polling loop can compare without
    // asking first whether it is there.
    static std::string file_text(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::optional<testing::SshdServer> server;
};

TEST_F(OndrelInvokeOnSshd, SendTextReachesTheShellAndIsAcknowledged) {
    auto app = start_live();
    const std::string id = save_profile(*app, {"SSH", "Bench Shell", "127.0.0.1", std::to_string(server->port()),
                                               testing::SshTestAccount::user, "password"});

    const json connected = invoke(*app, "ondrel.connection:" + id, "connect", {{"timeout_ms", 30000}});
    // Either word counts as connected. Every later step needs the session, so a failure ends the
    // test here.
    ASSERT_TRUE(connected["outcome"] == "succeeded" || connected["outcome"] == "completed") << connected.dump();
    const std::string session = "ondrel.session:" + id;
    EXPECT_EQ(action_spec(*app, session, "send-text")["unavailable"], nullptr);

    // The shell works out the number: what arrives is its output, not an echo of the input.
    const auto out = dir / "shell" / "out";
    const json sent = invoke(*app, session, "send-text",
                             {{"args", {{"text", "echo bridge-$((6*7)) > " + out.string() + "\n"}}}});
    EXPECT_EQ(sent["ok"], true) << sent.dump();
    EXPECT_EQ(sent["outcome"], "succeeded") << sent.dump();
    // An acknowledged send does not tell when the shell has run the line, so the file is polled
    // for up to 20 s. The check after the loop reports what it held last.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (file_text(out) != "bridge-42\n" && std::chrono::steady_clock::now() < end) {
        app->command({{"cmd", "wait"}, {"ms", 50}});
    }
    EXPECT_EQ(file_text(out), "bridge-42\n");

    // Once the session is ended, its resource is gone and sending is refused.
    const json ended = invoke(*app, session, "disconnect");
    EXPECT_EQ(ended["outcome"], "completed") << ended.dump();
    // Taken after the disconnect, so that changes made by ending the session do not count against
    // the refused send.
    const json before = document(*app);
    EXPECT_EQ(invoke(*app, session, "send-text", {{"args", {{"text", "true\n"}}}}),
              json({{"ok", false}, {"error", "no resource \"" + session + "\""}}));
    EXPECT_EQ(document(*app), before);
    stop(*app);
}

}  // namespace
}  // namespace ondrel
