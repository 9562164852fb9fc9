// The runner driven from outside: the test application headless through the
// automation bridge, and in a real window under Xvfb with xdotool.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child.hpp"
#include "paths.hpp"
#include "vorn/ui/persist.hpp"

namespace {

using nlohmann::json;
using ondrel::testing::TempDir;
using runner_test::Child;
using runner_test::Xvfb;
using Env = std::map<std::string, std::optional<std::string>>;
using namespace std::chrono_literals;

const std::filesystem::path app = RUNNER_TEST_APP;

// The items the document file at `data` holds, as saved.
std::vector<std::string> saved_items(const std::filesystem::path& data) {
    auto persisted = vorn::ui::persist::open_file(data / "vorn" / "ondrel" / "document.vdoc");
    if (!persisted) {
        ADD_FAILURE() << persisted.error().message;
        return {};
    }
    auto& document = persisted->document();
    auto items = document.get(vorn::ui::doc::ObjId::root(), "items");
    if (!items || !*items) return {};
    const auto* ref = std::get_if<vorn::ui::doc::ObjectRef>(&**items);
    if (ref == nullptr) return {};
    return document.keys(ref->id).value_or(std::vector<std::string>{});
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const json* find_node(const json& node, std::string_view id) {
    if (node.contains("id") && node["id"] == id) return &node;
    for (const auto& child : node["children"]) {
        if (const json* found = find_node(child, id)) return found;
    }
    return nullptr;
}

class Headless : public ::testing::Test {
protected:
    Env env() const { return {{"XDG_DATA_HOME", (dir / "data").string()}, {"DISPLAY", std::nullopt}}; }
    std::unique_ptr<Child> start(Env extra = {}, std::vector<std::string> args = {}) {
        Env all = env();
        all.merge(extra);
        std::vector<std::string> argv{"--headless", "--automation"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(app, argv, all);
    }
    json node(Child& child, std::string_view id) {
        auto tree = child.command({{"cmd", "tree"}});
        const json* found = find_node(tree["tree"], id);
        return found ? *found : json();
    }

    TempDir dir;
};

TEST_F(Headless, DocumentActionShowsInTheDocument) {
    auto child = start();
    auto answer = child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "alpha"}}}});
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["outcome"], "applied") << answer;
    auto document = child->command({{"cmd", "document"}});
    EXPECT_EQ(document["document"]["items"], json({{"alpha", true}})) << document;
    // The sync after the action reached the widget: its tree lists the item.
    EXPECT_FALSE(node(*child, "test.item:alpha").is_null());
    // A refusal of the invoke function is an answer, and nothing changes.
    auto empty = child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", ""}}}});
    EXPECT_EQ(empty["ok"], false);
    EXPECT_NE(empty["error"].get<std::string>().find("name must not be empty"), std::string::npos) << empty;
    child->close_stdin();
    EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"alpha"});
}

TEST_F(Headless, ResourcesDescribeEverySpec) {
    auto child = start();
    auto answer = child->command({{"cmd", "resources"}});
    ASSERT_EQ(answer["ok"], true) << answer;
    ASSERT_EQ(answer["resources"].size(), 1u);
    const auto& actions = answer["resources"][0]["actions"];
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0]["id"], "add");
    EXPECT_EQ(actions[0]["class"], "document");
    EXPECT_EQ(actions[0]["description"], "Adds an item to the shared list.");
    EXPECT_EQ(actions[0]["params"][0]["name"], "name");
    EXPECT_EQ(actions[1]["class"], "view");
    EXPECT_EQ(actions[2]["class"], "background");
    EXPECT_EQ(actions[4]["unavailable"], json({{"code", "test_locked"}, {"message", "This action is locked."}}));
    EXPECT_EQ(actions[4]["destructive"], true);
}

TEST_F(Headless, OperationsOfEveryClass) {
    auto child = start();
    auto invoke = [&](const char* action, json extra = json::object()) {
        json command{{"cmd", "invoke"}, {"resource", "test.items"}, {"action", action}};
        command.update(extra);
        return child->command(command);
    };
    auto view = invoke("show");
    EXPECT_EQ(view["outcome"], "completed") << view;
    EXPECT_EQ(node(*child, "test.window")["children"][4]["value"], "1");
    // Polled once per frame until it settles.
    auto slow = invoke("slow");
    EXPECT_EQ(slow["outcome"], "succeeded") << slow;
    // One that never settles is cancelled when its time is up.
    auto forever = invoke("forever", {{"timeout_ms", 100}});
    EXPECT_EQ(forever["outcome"], "cancelled") << forever;
    EXPECT_EQ(forever["message"], "test operation cancelled");
    EXPECT_EQ(forever["timed_out"], true);
    // An unavailable action is refused with its reason and never runs.
    auto locked = invoke("locked");
    EXPECT_EQ(locked["ok"], false);
    EXPECT_NE(locked["error"].get<std::string>().find("This action is locked."), std::string::npos) << locked;
    EXPECT_EQ(node(*child, "test.window")["children"][4]["value"], "1");
}

TEST_F(Headless, SemanticActions) {
    auto child = start();
    auto press = child->command({{"cmd", "semantic"}, {"id", "test.press"}, {"action", "activate"}});
    EXPECT_EQ(press["handled"], true) << press;
    EXPECT_EQ(node(*child, "test.press")["value"], "1");
    auto text = child->command({{"cmd", "semantic"}, {"id", "test.typed"}, {"action", "set_text"}, {"text", "hello"}});
    EXPECT_EQ(text["handled"], true) << text;
    EXPECT_EQ(node(*child, "test.typed")["value"], "hello");

    struct Case {
        json command;
        const char* error;
    };
    const std::vector<Case> refusals{
        {{{"cmd", "semantic"}, {"id", "test.nothing"}, {"action", "activate"}}, "no node has the semantic id"},
        {{{"cmd", "semantic"}, {"id", "test.press"}, {"action", "set_text"}, {"text", "x"}}, "does not take the action"},
        {{{"cmd", "semantic"}, {"id", "test.press"}, {"action", "wiggle"}}, "unknown semantic action"},
        {{{"cmd", "semantic"}, {"id", "test.typed"}, {"action", "set_text"}}, "\"text\" is missing"},
    };
    for (const auto& c : refusals) {
        auto answer = child->command(c.command);
        EXPECT_EQ(answer["ok"], false) << c.command;
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << answer;
    }
}

// A frame asked for while drawing comes at the frame rate, not with the
// next unrelated wake-up.
TEST_F(Headless, RepaintAskedForDuringADrawGivesTheNextFrame) {
    auto child = start();
    auto asked = child->command({{"cmd", "semantic"}, {"id", "test.redraw"}, {"action", "activate"}});
    ASSERT_EQ(asked["handled"], true) << asked;
    // 30 chained frames at 60 a second take half a second; a lost request
    // leaves the chain standing where it is.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (node(*child, "test.redraw")["value"] != "0" && std::chrono::steady_clock::now() < deadline) {
        child->command({{"cmd", "wait"}, {"ms", 50}});
    }
    EXPECT_EQ(node(*child, "test.redraw")["value"], "0");
}

TEST_F(Headless, BadLinesGetErrorAnswersAndTheBridgeCarriesOn) {
    auto child = start();
    struct Case {
        std::string line;
        const char* error;
    };
    const std::vector<Case> cases{
        {"not json", "malformed JSON"},
        {"[1,2]", "a command is a JSON object"},
        {R"({"nocmd":1})", "\"cmd\" is missing"},
        {R"({"cmd":"launch-rockets","seq":4})", "unknown command"},
        {R"({"cmd":"frame","count":-1})", "\"count\" must be from 1"},
        {R"({"cmd":"key","key":"NotAKey"})", "neither a named key nor one character"},
        {R"({"cmd":"key","key":"a","code":"KeyQQ"})", "unknown physical key code"},
        {R"({"cmd":"pointer","x":"left","y":1})", "\"x\" must be a number"},
        {R"({"cmd":"render","path":"/nonexistent-dir/x.png"})", "cannot write"},
        {R"({"cmd":"invoke","resource":"nope","action":"add"})", "no resource"},
        {R"({"cmd":"host_event","session_id":1,"event":"frame","data":"!!!"})", "must be base64"},
        {"{\"cmd\":\"tree\"", "malformed JSON"},
        // Hostile lines: numbers beyond a double, deep nesting (also inside
        // the echoed "seq"), invalid UTF-8, wrong types, a 10 MB line.
        {R"({"cmd":"frame","count":1e400})", "number overflow"},
        {R"({"cmd":"frame","count":99999999999999999999999})", "\"count\" must be an integer"},
        {R"({"cmd":"scroll","y":1e300})", "must fit a float"},
        {R"({"cmd":"host_event","session_id":-1,"event":"pending"})", "must be an unsigned integer"},
        {"{\"cmd\":\"tree\",\"seq\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "nested deeper"},
        {std::string(10u << 20, '['), "nested deeper"},
        {"{\"cmd\":\"key\",\"key\":\"\xff\"}", "malformed JSON"},
        {R"({"cmd":5})", "\"cmd\" must be a string"},
        {R"({"cmd":"semantic","id":["x"],"action":"activate"})", "\"id\" must be a string"},
        {"{\"cmd\":\"key\",\"key\":\"" + std::string(10u << 20, 'a') + "\"}", "neither a named key"},
    };
    for (const auto& c : cases) {
        child->send_line(c.line);
        // The 10 MB lines take seconds to read under the sanitizers on a loaded machine.
        auto line = child->read_line(60s);
        const auto shown = c.line.substr(0, 200);
        ASSERT_TRUE(line) << shown;
        auto answer = json::parse(*line);
        EXPECT_EQ(answer["ok"], false) << shown;
        EXPECT_LT(line->size(), 2048u) << "an error answer quotes at most a short piece of its line";
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << shown << " → " << line->substr(0, 400);
    }
    auto numbered = child->command({{"cmd", "frame"}, {"seq", 9}});
    EXPECT_EQ(numbered, json({{"seq", 9}, {"ok", true}, {"frames", 1}}));
    // Any value is echoed, null as well.
    child->send_line(R"({"cmd":"frame","seq":null})");
    EXPECT_EQ(child->read_line(10s), R"({"seq":null,"ok":true,"frames":1})");
    child->close_stdin();
    EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
}

TEST_F(Headless, RenderWritesOnlyWhereAsked) {
    auto child = start();
    auto render = [&](const std::filesystem::path& path) { return child->command({{"cmd", "render"}, {"path", path.string()}}); };

    // A directory is refused, not written into.
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(render(dir / "sub")["ok"], false);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
    // A FIFO would block the loop; it is refused and left alone.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto fifo = render(dir / "fifo");
    EXPECT_NE(fifo.value("error", "").find("not a regular file"), std::string::npos) << fifo;
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    // A link is replaced by the picture; what it pointed at stays as it was.
    { std::ofstream(dir / "target.txt") << "target"; }
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.png");
    EXPECT_EQ(render(dir / "link.png")["ok"], true);
    EXPECT_EQ(file_text(dir / "target.txt"), "target");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "link.png")));
    EXPECT_EQ(file_text(dir / "link.png").substr(1, 3), "PNG");
    // A failed write leaves no file behind.
    EXPECT_EQ(render(dir / "missing" / "x.png")["ok"], false);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    child->close_stdin();
    EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
}

TEST_F(Headless, KeysAsTheWindowDeliversThem) {
    auto child = start();
    for (const char* key : {"o", "k"}) EXPECT_EQ(child->command({{"cmd", "key"}, {"key", key}})["handled"], true);
    // Control held: no text, so nothing is typed.
    EXPECT_EQ(child->command({{"cmd", "key"}, {"key", "z"}, {"modifiers", {"control"}}})["handled"], false);
    EXPECT_EQ(node(*child, "test.typed")["value"], "ok");
    child->command({{"cmd", "key"}, {"key", "Enter"}});
    EXPECT_EQ(child->command({{"cmd", "document"}})["document"]["items"], json({{"ok", true}}));
    auto press = child->command({{"cmd", "button"}, {"x", 5}, {"y", 5}});
    EXPECT_EQ(press["handled"], true) << press;
    EXPECT_EQ(node(*child, "test.press")["value"], "1");
}

TEST_F(Headless, EffectsAndHostEvents) {
    auto child = start({{"VORN_LOOPBACK_DEVICES", std::nullopt}});
    child->command({{"cmd", "semantic"}, {"id", "test.open-device"}, {"action", "activate"}});
    auto effects = child->command({{"cmd", "effects"}});
    ASSERT_EQ(effects["effects"].size(), 1u) << effects;
    EXPECT_EQ(effects["effects"][0]["type"], "open_device_session");
    EXPECT_EQ(effects["effects"][0]["request_id"], 1);
    EXPECT_EQ(child->command({{"cmd", "effects"}})["effects"].size(), 0u);
    child->command({{"cmd", "host_event"}, {"session_id", 1}, {"event", "started"}, {"width", 10}, {"height", 20}});
    EXPECT_EQ(node(*child, "test.open-device")["value"], "started 10x20");
    child->command({{"cmd", "host_event"}, {"session_id", 1}, {"event", "frame"}, {"data", "AAAAAQ=="}});
    EXPECT_EQ(node(*child, "test.open-device")["value"], "frame 4 bytes");
    child->command({{"cmd", "host_event"}, {"session_id", 1}, {"event", "ended"}, {"reason", "target_revoked"}});
    EXPECT_EQ(node(*child, "test.open-device")["value"], "ended: Target revoked workspace control");
}

TEST_F(Headless, EffectsQueuedBySyncAreReadyForTheNextCommand) {
    auto child = start({{"VORN_LOOPBACK_DEVICES", std::nullopt}});
    // Both lines in one write, so no loop turn runs between them.
    child->send_line(R"({"cmd":"invoke","resource":"test.items","action":"add","args":{"name":"close-device"}})"
                     "\n" R"({"cmd":"effects"})");
    auto applied = child->read_line(10s);
    auto effects = child->read_line(10s);
    ASSERT_TRUE(applied && effects);
    EXPECT_EQ(json::parse(*applied)["outcome"], "applied") << *applied;
    EXPECT_EQ(json::parse(*effects)["effects"], json::parse(R"([{"type":"close_device_session","session_id":1}])"))
        << *effects;
}

TEST_F(Headless, WithTheLoopbackHostEffectsGoToIt) {
    auto child = start({{"VORN_LOOPBACK_DEVICES", "1"}});
    auto refused = child->command({{"cmd", "effects"}});
    EXPECT_EQ(refused["ok"], false) << refused;
    child->command({{"cmd", "semantic"}, {"id", "test.open-device"}, {"action", "activate"}});
    // The loopback device answers: pending, started, then frames.
    std::string state;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!state.starts_with("frame ") && std::chrono::steady_clock::now() < end) {
        child->command({{"cmd", "wait"}, {"ms", 50}});
        state = node(*child, "test.open-device")["value"].get<std::string>();
    }
    EXPECT_TRUE(state.starts_with("frame ")) << state;

    // What reached the device can be read back, once.
    child->command({{"cmd", "semantic"}, {"id", "test.device-key"}, {"action", "activate"}});
    auto inputs = child->command({{"cmd", "device_inputs"}});
    const json key_a = {{"type", "key"}, {"pressed", true}, {"code", 30}};
    const json release_a = {{"type", "key"}, {"pressed", false}, {"code", 30}};
    EXPECT_EQ(inputs, json({{"ok", true},
                            {"inputs", {{{"session_id", 1}, {"input", key_a}}, {{"session_id", 1}, {"input", release_a}}}},
                            {"dropped", 0}}));
    EXPECT_EQ(child->command({{"cmd", "device_inputs"}})["inputs"], json::array());
}

TEST_F(Headless, DeviceInputsNeedTheLoopbackHost) {
    auto child = start();
    auto refused = child->command({{"cmd", "device_inputs"}});
    EXPECT_EQ(refused["ok"], false) << refused;
    EXPECT_NE(refused.value("error", "").find("loopback"), std::string::npos) << refused;
}

TEST_F(Headless, SigtermSavesTheDocument) {
    // Saves wait a minute, so only the save on the way out can store the change.
    auto child = start({{"RUNNER_TEST_SAVE_DELAY_MS", "60000"}});
    auto answer = child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "beta"}}}});
    ASSERT_EQ(answer["outcome"], "applied") << answer;
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{});
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"beta"});
}

TEST_F(Headless, SigtermEndsALongCommandAndSaves) {
    auto child = start({{"RUNNER_TEST_SAVE_DELAY_MS", "60000"}});
    child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "zeta"}}}});
    // Ten thousand frames take several seconds; the signal must not wait for them.
    child->send_line(R"({"cmd":"frame","count":10000})");
    std::this_thread::sleep_for(200ms);
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait_exit(3s), 0) << child->stderr_text();
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"zeta"});
}

// A stop signal ends a long command early; its answer says so and why
// instead of reporting it done (or timed out).
TEST_F(Headless, StopSignalsCutCommandsShortAndTheAnswersSaySo) {
    struct Case {
        int signal;
        json command;
        json expected;  // the answer's members that must hold
    };
    const Case cases[] = {
        {SIGTERM, {{"cmd", "wait"}, {"ms", 60000}}, {{"ok", true}, {"interrupted", "SIGTERM"}}},
        {SIGINT,
         {{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "forever"}, {"timeout_ms", 60000}},
         {{"ok", true}, {"outcome", "cancelled"}, {"interrupted", "SIGINT"}}},
        {SIGTERM, {{"cmd", "frame"}, {"count", 10000}}, {{"ok", true}, {"interrupted", "SIGTERM"}}},
    };
    for (const auto& c : cases) {
        auto child = start();
        child->command({{"cmd", "frame"}});
        child->send_line(c.command.dump());
        // Once read, the command runs before the loop looks at signals again.
        ASSERT_TRUE(child->wait_input_read(10s));
        child->signal(c.signal);
        auto line = child->read_line(10s);
        ASSERT_TRUE(line) << c.command << child->stderr_text();
        auto answer = json::parse(*line);
        for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(answer[name], value) << *line;
        EXPECT_FALSE(answer.contains("timed_out")) << *line;
        EXPECT_LT(answer.value("waited_ms", 0), 60000) << *line;
        EXPECT_LT(answer.value("frames", 0), 10000) << *line;
        EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
    }
}

// A document whose lock file cannot be made is shown, said to be read-only,
// and left as it was.
TEST_F(Headless, DocumentWithoutALockFileOpensForReadingOnly) {
    {
        auto writer = start();
        auto added = writer->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "kept"}}}});
        ASSERT_EQ(added["outcome"], "applied") << added;
        writer->close_stdin();
        ASSERT_EQ(writer->wait_exit(10s), 0) << writer->stderr_text();
    }
    const auto home = dir / "data" / "vorn" / "ondrel";
    const std::string before = file_text(home / "document.vdoc");
    std::filesystem::remove(home / "document.vdoc.lock");
    // Even root cannot open a directory as the lock file.
    std::filesystem::create_directory(home / "document.vdoc.lock");

    auto child = start();
    auto shown = child->command({{"cmd", "document"}});
    EXPECT_EQ(shown["document"]["items"], json({{"kept", true}})) << shown;
    EXPECT_NE(shown.value("read_only", "").find("cannot open lock file"), std::string::npos) << shown;
    child->close_stdin();
    EXPECT_EQ(child->wait_exit(10s), 0);
    EXPECT_NE(child->stderr_text().find("opened for reading only, changes cannot be saved"), std::string::npos)
        << child->stderr_text();
    EXPECT_EQ(file_text(home / "document.vdoc"), before);
}

TEST_F(Headless, ClientGoneStopsCleanlyAndSaves) {
    auto child = start({{"RUNNER_TEST_SAVE_DELAY_MS", "60000"}});
    child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "epsilon"}}}});
    child->close_stdout();
    child->send_line(R"({"cmd":"frame"})");
    EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"epsilon"});
}

TEST_F(Headless, SecondProcessSeesTheChangeWithinTwoSeconds) {
    auto first = start();
    auto second = start();
    EXPECT_EQ(second->command({{"cmd", "document"}})["document"], json::object());
    first->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "gamma"}}}});
    const auto changed = std::chrono::steady_clock::now();
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - changed < 2s) {
        second->command({{"cmd", "wait"}, {"ms", 50}});
        seen = second->command({{"cmd", "document"}})["document"].contains("items");
    }
    EXPECT_TRUE(seen);
    // The widget was synced with the merged document too.
    EXPECT_FALSE(node(*second, "test.item:gamma").is_null());
}

TEST_F(Headless, ReviewStateReachesTheContextFactory) {
    auto child = start({}, {"--review-state", "second"});
    EXPECT_EQ(node(*child, "test.window")["children"][3]["value"], "second");
}

TEST(Launch, RefusesBadStarts) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::vector<const char*> in_stderr;
    };
    const std::vector<Case> cases{
        {{}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, {"DISPLAY", "--headless"}},
        {{}, {{"DISPLAY", ":4242"}, {"WAYLAND_DISPLAY", std::nullopt}}, {"DISPLAY", "--headless"}},
        {{"--headless", "--size", "0x10"}, {}, {"--size"}},
        {{"--headless", "--scale", "100"}, {}, {"--scale"}},
        {{"--headless", "--fast"}, {}, {"unknown option"}},
    };
    for (const auto& c : cases) {
        Env env = c.env;
        env["XDG_DATA_HOME"] = (dir / "data").string();
        Child child(app, c.args, env);
        child.close_stdin();
        EXPECT_EQ(child.wait_exit(10s), 1);
        for (const char* text : c.in_stderr) {
            EXPECT_NE(child.stderr_text().find(text), std::string::npos) << child.stderr_text();
        }
    }
}

// ---- a real window under Xvfb -------------------------------------------------------

constexpr int window_width = 640;
constexpr int window_height = 400;

TEST(Window, RenderMatchesTheWindowScreenshot) {
    TempDir dir;
    Xvfb xvfb(window_width, window_height);
    ASSERT_TRUE(xvfb.ok());
    const Env env{{"XDG_DATA_HOME", (dir / "data").string()}, {"DISPLAY", xvfb.display()}};
    // The same document in both runs.
    {
        Child headless(app, {"--headless", "--automation"}, env);
        headless.command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "delta"}}}});
        auto rendered = headless.command({{"cmd", "render"}, {"path", (dir / "headless.png").string()}});
        ASSERT_EQ(rendered["width"], window_width) << rendered;
        headless.close_stdin();
        ASSERT_EQ(headless.wait_exit(10s), 0) << headless.stderr_text();
    }
    Child windowed(app, {"--automation"}, env);
    auto frame = windowed.command({{"cmd", "frame"}});
    ASSERT_EQ(frame["ok"], true) << frame << windowed.stderr_text();
    // The screen is the window's size, so the window covers it at (0, 0).
    auto [status, out] = runner_test::run_command(
        {"/usr/bin/import", "-window", "root", (dir / "screen.png").string()}, {{"DISPLAY", xvfb.display()}});
    ASSERT_EQ(status, 0);
    auto [compared, metric] = runner_test::run_command(
        {"/bin/sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1", (dir / "headless.png").string(),
         (dir / "screen.png").string()},
        {});
    EXPECT_EQ(metric, "0") << "pixels differ between the headless render and the window";
    windowed.close_stdin();
    EXPECT_EQ(windowed.wait_exit(10s), 0) << windowed.stderr_text();
}

// A user who cannot see the log learns from the title that nothing is saved.
TEST(Window, ReadOnlyDocumentIsNamedInTheTitle) {
    TempDir dir;
    const auto home = dir / "data" / "vorn" / "ondrel";
    std::filesystem::create_directories(home);
    // Even root cannot open a directory as the lock file.
    std::filesystem::create_directory(home / "document.vdoc.lock");
    Xvfb xvfb(window_width, window_height);
    ASSERT_TRUE(xvfb.ok());
    Child windowed(app, {}, {{"XDG_DATA_HOME", (dir / "data").string()}, {"DISPLAY", xvfb.display()}});
    const Env x{{"DISPLAY", xvfb.display()}};
    auto [found, id] = runner_test::run_command(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "org.ondrel.RunnerTest"}, x);
    ASSERT_EQ(found, 0);
    id = id.substr(0, id.find('\n'));
    auto [named, name] = runner_test::run_command({"/usr/bin/xdotool", "getwindowname", id}, x);
    EXPECT_EQ(named, 0);
    EXPECT_EQ(name, "org.ondrel.RunnerTest — changes cannot be saved\n");
    windowed.signal(SIGTERM);
    EXPECT_EQ(windowed.wait_exit(10s), 0) << windowed.stderr_text();
}

TEST(Window, ReceivesKeysTypedWithXdotool) {
    TempDir dir;
    Xvfb xvfb(window_width, window_height);
    ASSERT_TRUE(xvfb.ok());
    const auto log = dir / "input.jsonl";
    const Env env{{"XDG_DATA_HOME", (dir / "data").string()}, {"DISPLAY", xvfb.display()}, {"RUNNER_TEST_LOG", log.string()}};
    Child windowed(app, {}, env);
    const Env x{{"DISPLAY", xvfb.display()}};
    auto [found, id] = runner_test::run_command(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "org.ondrel.RunnerTest"}, x);
    ASSERT_EQ(found, 0);
    id = id.substr(0, id.find('\n'));
    // Without a window manager the window takes the focus only when asked.
    runner_test::run_command({"/usr/bin/xdotool", "windowfocus", "--sync", id}, x);
    EXPECT_EQ(runner_test::run_command({"/usr/bin/xdotool", "type", "--delay", "20", "hi"}, x).first, 0);
    // Characters no key of the keyboard map types.
    // xdotool types a character missing from the keymap by mapping it to a
    // spare key for the keystroke and mapping it back; a slow client reads the
    // key after the mapping went back. One character a call, with time
    // between the keystrokes, leaves the client room to read each.
    for (const char* typed : {"ö", "€"}) {
        EXPECT_EQ(runner_test::run_command({"/usr/bin/xdotool", "type", "--delay", "200", typed}, x).first, 0);
    }
    EXPECT_EQ(runner_test::run_command({"/usr/bin/xdotool", "key", "shift+a", "ctrl+c"}, x).first, 0);
    // Pointer: a move, a primary click, a wheel notch down (button 5), a secondary click.
    EXPECT_EQ(runner_test::run_command({"/usr/bin/xdotool", "mousemove", "--window", id, "30", "40", "click", "1",
                                        "click", "5", "click", "3"},
                                       x)
                  .first,
              0);
    EXPECT_EQ(runner_test::run_command({"/usr/bin/xdotool", "key", "Return"}, x).first, 0);
    // Wait until the Enter press was seen, then stop the window with SIGTERM.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (file_text(log).find("\"named\":\"Enter\"") == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    windowed.signal(SIGTERM);
    EXPECT_EQ(windowed.wait_exit(10s), 0) << windowed.stderr_text();

    std::vector<json> presses;
    std::vector<json> pointer;
    std::istringstream lines(file_text(log));
    for (std::string line; std::getline(lines, line);) {
        auto event = json::parse(line);
        if (event["type"] == "key" && event["state"] == "pressed") presses.push_back(event);
        if (event["type"] != "key") pointer.push_back(event);
    }
    // Moves are in physical pixels, relative to the window; the pointer may
    // first be reported where the server left it.
    auto first_move = std::find(pointer.begin(), pointer.end(), json({{"type", "move"}, {"x", 30.0}, {"y", 40.0}}));
    pointer.erase(pointer.begin(), first_move);
    const std::vector<json> expected_pointer{
        {{"type", "move"}, {"x", 30.0}, {"y", 40.0}},
        {{"type", "button"}, {"button", "primary"}, {"number", 0}, {"state", "pressed"}},
        {{"type", "button"}, {"button", "primary"}, {"number", 0}, {"state", "released"}},
        {{"type", "scroll"}, {"unit", "line"}, {"x", 0.0}, {"y", -1.0}},
        {{"type", "button"}, {"button", "secondary"}, {"number", 0}, {"state", "pressed"}},
        {{"type", "button"}, {"button", "secondary"}, {"number", 0}, {"state", "released"}},
    };
    EXPECT_EQ(pointer, expected_pointer) << file_text(log);
    auto has = [&](const json& expected) {
        return std::any_of(presses.begin(), presses.end(), [&](const json& e) {
            for (const auto& [k, v] : expected.items()) {
                if (!e.contains(k) || e[k] != v) return false;
            }
            return true;
        });
    };
    EXPECT_TRUE(has({{"character", "h"}, {"code", "KeyH"}, {"text", "h"}})) << file_text(log);
    EXPECT_TRUE(has({{"character", "i"}, {"code", "KeyI"}, {"text", "i"}})) << file_text(log);
    EXPECT_TRUE(has({{"character", "A"}, {"code", "KeyA"}, {"text", "A"}, {"shift", true}})) << file_text(log);
    // Text without a key of its own comes as a key carrying it and no physical key.
    EXPECT_TRUE(has({{"character", "\u00f6"}, {"code", nullptr}, {"text", "\u00f6"}})) << file_text(log);
    EXPECT_TRUE(has({{"character", "\u20ac"}, {"code", nullptr}, {"text", "\u20ac"}})) << file_text(log);
    EXPECT_TRUE(has({{"named", "Enter"}, {"code", "Enter"}, {"text", nullptr}})) << file_text(log);
    EXPECT_TRUE(has({{"character", "c"}, {"code", "KeyC"}, {"text", nullptr}, {"control", true}})) << file_text(log);
    EXPECT_TRUE(has({{"named", "Shift"}, {"code", "ShiftLeft"}})) << file_text(log);
    // Enter stored what was typed, each character once, and SIGTERM left it saved.
    EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"hi\u00f6\u20acA"});
}

// Sends WM_DELETE_WINDOW, as a window manager does for the close button.
bool ask_to_close(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

// The test application in a window under Xvfb, driven through its bridge,
// holding one item that only the save on the way out can store (saves wait
// a minute).
class Windowed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok());
        child = std::make_unique<Child>(app, std::vector<std::string>{"--automation"},
                                        Env{{"XDG_DATA_HOME", (dir / "data").string()},
                                            {"DISPLAY", xvfb.display()},
                                            {"RUNNER_TEST_SAVE_DELAY_MS", "60000"}});
        child->command({{"cmd", "invoke"}, {"resource", "test.items"}, {"action", "add"}, {"args", {{"name", "last"}}}});
        auto [found, id] = runner_test::run_command(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "org.ondrel.RunnerTest"}, x());
        ASSERT_EQ(found, 0);
        window = id.substr(0, id.find('\n'));
    }
    Env x() const { return {{"DISPLAY", xvfb.display()}}; }
    void expect_saved_exit() {
        EXPECT_EQ(child->wait_exit(10s), 0) << child->stderr_text();
        EXPECT_EQ(saved_items(dir / "data"), std::vector<std::string>{"last"});
    }

    TempDir dir;
    Xvfb xvfb{window_width, window_height};
    std::unique_ptr<Child> child;
    std::string window;
};

TEST_F(Windowed, ResizeLaysOutAndTheCloseButtonSavesAndExits) {
    // A resize lays the widget out anew.
    ASSERT_EQ(runner_test::run_command({"/usr/bin/xdotool", "windowsize", "--sync", window, "500", "300"}, x()).first, 0);
    json bounds;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (bounds != json({0.0, 0.0, 500.0, 300.0}) && std::chrono::steady_clock::now() < end) {
        child->command({{"cmd", "wait"}, {"ms", 20}});
        bounds = child->command({{"cmd", "tree"}})["tree"]["bounds"];
    }
    EXPECT_EQ(bounds, json({0.0, 0.0, 500.0, 300.0}));
    ASSERT_TRUE(ask_to_close(xvfb.display(), std::stoul(window)));
    expect_saved_exit();
}

// Another client destroying the window (as `xdotool windowclose` does) ends
// the application as a close does: saved, exit status 0.
TEST_F(Windowed, DestroyedByAnotherClientSavesAndExits) {
    ASSERT_EQ(runner_test::run_command({"/usr/bin/xdotool", "windowclose", window}, x()).first, 0);
    expect_saved_exit();
}

}  // namespace
