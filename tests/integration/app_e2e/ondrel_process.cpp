/*
 * Runs the application for the end-to-end tests and observes it from outside. A private directory
 * tree and an environment map isolate each run, and the child process takes JSON commands, among
 * them requests for its accessibility tree. Look-ups over that tree find nodes, whose bounds
 * become points that xdotool clicks on the X display, so real input and semantic actions are both
 * checked against the same tree. Screenshots and image files pass through one PPM reader, for
 * comparing pixels. Waiting is by polling: a tree is fetched until a condition holds or time runs
 * out.
 */
#include "ondrel_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "doc/connections.hpp"
#include "vorn/ui/persist.hpp"

namespace app_e2e {

namespace fs = std::filesystem;

UserDirs::UserDirs() {
    fs::create_directories(data());
    fs::create_directories(state());
    fs::create_directories(dir_ / "home");
}

Env UserDirs::env(const Env& extra) const {
    Env env{
        {"HOME", (dir_ / "home").string()},
        {"XDG_DATA_HOME", data().string()},
        {"XDG_STATE_HOME", state().string()},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"ONDREL_LIVE_SESSIONS", std::nullopt},
        {"ONDREL_SSH_PASSWORD", std::nullopt},
        {"ONDREL_SSH_KEY", std::nullopt},
        {"ONDREL_SSH_KEY_PASSPHRASE", std::nullopt},
        {"ONDREL_SSH_KNOWN_HOSTS", std::nullopt},
        {"ONDREL_VNC_PASSWORD", std::nullopt},
        {"VORN_ONDREL_SAMPLE", std::nullopt},
        {"VORN_LOOPBACK_DEVICES", std::nullopt},
        // Frames follow the state at once: no easing between two screenshots.
        {"VORN_REDUCED_MOTION", "1"},
    };
    // Assignment lets a test's value replace a default of the same name, including one listed
    // above without a value; an insert would keep the default.
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
}

// A document that cannot be opened also yields an empty list, so the recorded failure is what
// keeps a test expecting no connections from passing by mistake.
ondrel::app::ConnectionList UserDirs::saved_connections() const {
    auto persisted = vorn::ui::persist::open_file(document());
    if (!persisted) {
        ADD_FAILURE() << persisted.error().message;
        return {};
    }
    return ondrel::doc::load_connections(persisted->document());
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using ondrel::testing::find_node;

// The object check comes first because reading a member with a default throws on a JSON value that
// is not an object. A node without an id reads as an empty one.
const json* node_with_id(const json& tree, std::string_view id) {
    if (!tree.is_object()) return nullptr;
    return find_node(tree, [&](const json& n) { return n.value("id", "") == id; });
}

const json* node_with_label(const json& tree, std::string_view label) {
    return tree.is_object() ? ondrel::testing::with_label(tree, label) : nullptr;
}

const json* node_labelled_from(const json& tree, std::string_view prefix) {
    if (!tree.is_object()) return nullptr;
    return find_node(tree, [&](const json& n) { return n.value("label", "").starts_with(prefix); });
}

// Looks only at the group's direct children and takes the first text that has a label. Empty means
// the session group or such a text is not there, so a waiting caller can tell that from a real
// status.
std::string session_status(const json& tree) {
    const json* group = node_with_label(tree, "Ondrel session");
    if (group == nullptr) return {};
    for (const auto& child : (*group)["children"]) {
        if (child["role"] == "text" && child.contains("label")) return child["label"];
    }
    return {};
}

std::optional<Point> centre(const json* node) {
    if (node == nullptr || !node->contains("bounds")) return std::nullopt;
    const auto& b = (*node)["bounds"];
    // Bounds hold two opposite corners, not a corner and a size: [10, 20, 110, 60] gives the point
    // (60, 40).
    return Point{(b[0].get<double>() + b[2].get<double>()) / 2, (b[1].get<double>() + b[3].get<double>()) / 2};
}

Ondrel::Ondrel(const Env& env, std::optional<std::string> display, std::vector<std::string> args)
    : child_(ONDREL_APP,
             [&] {
                 std::vector<std::string> argv;
                 if (!display) argv.push_back("--headless");
                 argv.push_back("--automation");
                 argv.insert(argv.end(), args.begin(), args.end());
                 return argv;
             }(),
             [&] {
                 Env all = env;
                 // Set after the copy, so the given display replaces whatever the caller's
                 // environment says about DISPLAY.
                 if (display) all["DISPLAY"] = *display;
                 return all;
             }()) {}

json Ondrel::command(const json& command, std::chrono::milliseconds timeout) {
    return child_.command(command, timeout);
}

json Ondrel::tree() {
    // A frame first: the bounds in the tree are those of the last frame, which
    // then shows the state the tree describes.
    child_.command({{"cmd", "frame"}});
    // An answer without a tree gives null here, which the look-ups accept and report as nothing
    // found.
    return child_.command({{"cmd", "tree"}})["tree"];
}

json Ondrel::wait_for(const std::function<bool(const json&)>& holds, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    json tree = this->tree();
    // The condition is tested before the clock, so even a zero timeout examines one tree. After a
    // timeout the returned tree does not satisfy the condition, and callers must check it again.
    while (!holds(tree) && std::chrono::steady_clock::now() < end) {
        child_.command({{"cmd", "wait"}, {"ms", 50}});
        tree = this->tree();
    }
    return tree;
}

bool Ondrel::act(std::string_view id, std::string_view action, std::optional<std::string> text) {
    json command{{"cmd", "semantic"}, {"id", id}, {"action", action}};
    if (text) command["text"] = *text;
    const json answer = child_.command(command);
    // Both flags are required, and a missing one counts as false: a command may be accepted while
    // no control acted on it.
    return answer.value("ok", false) && answer.value("handled", false);
}

std::optional<int> Ondrel::finish(std::chrono::milliseconds timeout) {
    // The input must close before the wait, since its end is what tells the application to leave.
    child_.close_stdin();
    return child_.wait_exit(timeout);
}

std::size_t Picture::ink(int x0, int y0, int x1, int y1, std::array<int, 3> background, int tolerance) const {
    std::size_t count = 0;
    // The rectangle is clipped to the picture, so corners outside it are allowed and an empty or
    // inverted one counts zero.
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const auto c = at(x, y);
            for (int i = 0; i < 3; ++i) {
                // The limit itself still counts as background: with background 30 and tolerance
                // 24, a channel of 54 is ignored and 55 counts. The break keeps a pixel from being
                // counted once per channel.
                if (std::abs(c[static_cast<std::size_t>(i)] - background[static_cast<std::size_t>(i)]) > tolerance) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

std::array<int, 3> Picture::at(int x, int y) const {
    // Three bytes per pixel: at width 100, pixel (5, 2) starts at (2 * 100 + 5) * 3 = 615. The
    // coordinates must lie inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    // Plain char may be signed, and without the cast a channel of 200 would read as -56.
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
}

namespace {

// A binary PPM ("P6\n{w} {h}\n255\n" and the pixels) that a command printed.
Picture ppm_picture(int status, const std::string& out) {
    Picture picture;
    if (status != 0) return picture;
    std::istringstream header(out);
    std::string magic;
    int max = 0;
    header >> magic >> picture.width >> picture.height >> max;
    if (magic != "P6" || max != 255) return {};
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixels whose value looks like whitespace. For "P6\n2 1\n255\n" the reader stops at
    // 10 and the pixels start at 11.
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    picture.rgb = out.substr(start);
    // Short or surplus data is rejected, so the index computed in at() stays within the bytes for
    // coordinates inside the picture. A 2 by 1 picture needs exactly 6.
    if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
        return {};
    }
    return picture;
}

}  // namespace

Picture screenshot(const std::string& display) {
    // The depth of 8 gives the maximum value 255, the only one the reader accepts.
    auto [status, out] = runner_test::run_command({"/usr/bin/import", "-window", "root", "-depth", "8", "ppm:-"},
                                                  {{"DISPLAY", display}});
    return ppm_picture(status, out);
}

Picture picture_file(const std::filesystem::path& path) {
    auto [status, out] = runner_test::run_command({"/usr/bin/convert", path.string(), "-depth", "8", "ppm:-"}, {});
    return ppm_picture(status, out);
}

XWindow::XWindow(std::string display, std::string name) : display_(std::move(display)) {
    auto [status, out] = runner_test::run_command(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", name}, {{"DISPLAY", display_}});
    if (status != 0) return;
    // The search prints one window id per line and the first is used. When it fails the id stays
    // empty, which is how found() reports it.
    id_ = out.substr(0, out.find('\n'));
    // Without a window manager the window takes the focus only when asked.
    xdotool({"windowfocus", "--sync", id_});
}

int XWindow::xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return runner_test::run_command(args, {{"DISPLAY", display_}}).first;
}

void XWindow::click(Point at, int button) {
    // The point is relative to the window, as the tree's bounds are, and fractions are cut off:
    // 60.5 becomes 60.
    EXPECT_EQ(xdotool({"mousemove", "--window", id_, std::to_string(static_cast<int>(at.x)),
                       std::to_string(static_cast<int>(at.y)), "click", std::to_string(button)}),
              0);
}

// No window is named, so the keys go to whichever has the focus; the constructor's focus request
// has to come first.
void XWindow::type(const std::string& text) { EXPECT_EQ(xdotool({"type", "--delay", "15", text}), 0); }

void XWindow::keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "15"};
    args.insert(args.end(), keys.begin(), keys.end());
    EXPECT_EQ(xdotool(args), 0);
}

}  // namespace app_e2e

namespace app_e2e {

const json* row_of(const json& tree, std::string_view name) {
    return tree.is_object() ? ondrel::testing::row_named(tree, name) : nullptr;
}

std::string row_id(const json& row) {
    // "ondrel.connection:{id}:select"
    const std::string id = row.value("id", "");
    // Cuts at the last colon, so "ondrel.connection:7:select" becomes "ondrel.connection:7", to
    // which callers append ":edit" or ":connect".
    return id.substr(0, id.rfind(':'));
}

std::string add_connection(Ondrel& app, const NewConnection& connection) {
    EXPECT_TRUE(app.act("ondrel.connection.new"));
    // The kind is chosen before the fields are filled, because the form's fields depend on it.
    EXPECT_TRUE(app.act("ondrel.kind:" + connection.kind));
    EXPECT_TRUE(app.act("ondrel.field:name", "set_text", connection.name));
    EXPECT_TRUE(app.act("ondrel.field:host", "set_text", connection.host));
    if (connection.port) {
        EXPECT_TRUE(app.act("ondrel.field:port", "set_text", std::to_string(*connection.port)));
    }
    if (!connection.user.empty()) {
        EXPECT_TRUE(app.act("ondrel.field:user", "set_text", connection.user));
    }
    if (!connection.auth.empty()) {
        EXPECT_TRUE(app.act("ondrel.auth:" + connection.auth));
    }
    EXPECT_TRUE(app.act("ondrel.form.save"));
    // The new row is recognised by name alone, so the name must be unique: an older row with the
    // same name would end the wait at once.
    const json tree = app.wait_for([&](const json& t) { return row_of(t, connection.name) != nullptr; });
    const json* row = row_of(tree, connection.name);
    EXPECT_NE(row, nullptr) << tree.dump();
    return row != nullptr ? row_id(*row) : std::string();
}

void click(Ondrel& app, XWindow& window, std::string_view id) {
    const json tree = app.wait_for([&](const json& t) { return centre(node_with_id(t, id)).has_value(); });
    const auto at = centre(node_with_id(tree, id));
    // This ends only click() itself; a calling test carries on with its next step.
    ASSERT_TRUE(at) << "no drawn control " << id << " in " << tree.dump();
    window.click(*at);
}

void fill(Ondrel& app, XWindow& window, std::string_view field, const std::string& text) {
    const std::string id = "ondrel.field:" + std::string(field);
    click(app, window, id);
    // Clearing first matters for fields that already hold text, to which the typing would
    // otherwise be added.
    window.keys({"ctrl+a", "BackSpace"});
    window.type(text);
    // Typed keys reach the application through the X server, separately from the automation
    // commands, so the value may lag behind xdotool's return.
    const json tree = app.wait_for([&](const json& t) {
        const json* node = node_with_id(t, id);
        return node != nullptr && node->value("value", "") == text;
    });
    const json* node = node_with_id(tree, id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value("value", ""), text);
}

}  // namespace app_e2e
