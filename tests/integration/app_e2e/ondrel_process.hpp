#pragma once
// The ondrel executable as the end-to-end tests run it: a user's private
// directories, the process driven through the automation bridge, its window
// under Xvfb driven with xdotool, and screenshots of that window.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_tree.hpp"
#include "child.hpp"
#include "model/connection_profile.hpp"
#include "paths.hpp"

namespace app_e2e {

using nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;
using namespace std::chrono_literals;

// The variables a test user starts with: private data, state and home
// directories, and none of the switches and credentials the tests set.
class UserDirs {
public:
    UserDirs();

    [[nodiscard]] std::filesystem::path data() const { return dir_ / "data"; }
    [[nodiscard]] std::filesystem::path state() const { return dir_ / "state"; }
    [[nodiscard]] std::filesystem::path document() const { return data() / "vorn" / "ondrel" / "document.vdoc"; }
    [[nodiscard]] std::filesystem::path pins() const { return state() / "vorn" / "ondrel" / "known-hosts.json"; }
    [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
    [[nodiscard]] Env env(const Env& extra = {}) const;

    // The saved connections as the document file holds them.
    [[nodiscard]] ondrel::app::ConnectionList saved_connections() const;

private:
    ondrel::testing::TempDir dir_;
};

// The whole content of a file; empty when it cannot be read.
[[nodiscard]] std::string file_text(const std::filesystem::path& path);

// Accessibility tree look-ups (beside those of access_tree.hpp); all answer
// null for a tree that is not there.
[[nodiscard]] const json* node_with_id(const json& tree, std::string_view id);
[[nodiscard]] const json* node_with_label(const json& tree, std::string_view label);
// A node whose label begins with the text.
[[nodiscard]] const json* node_labelled_from(const json& tree, std::string_view prefix);
// The label of the session screen's status text, or empty.
[[nodiscard]] std::string session_status(const json& tree);

struct Point {
    double x = 0;
    double y = 0;
};
[[nodiscard]] std::optional<Point> centre(const json* node);

// The application with its automation bridge on a pipe.
class Ondrel {
public:
    // Headless unless a display is given; `args` come after --automation.
    Ondrel(const Env& env, std::optional<std::string> display = std::nullopt, std::vector<std::string> args = {});

    [[nodiscard]] runner_test::Child& process() { return child_; }
    json command(const json& command, std::chrono::milliseconds timeout = 20s);
    // The accessibility tree after a fresh frame.
    [[nodiscard]] json tree();
    // Runs the loop in short turns until the tree satisfies `holds`; the
    // last tree either way.
    json wait_for(const std::function<bool(const json&)>& holds, std::chrono::milliseconds timeout = 30s);
    // A semantic action; whether it was handled.
    bool act(std::string_view id, std::string_view action = "activate",
             std::optional<std::string> text = std::nullopt);
    // Ends standard input and answers the exit status.
    std::optional<int> finish(std::chrono::milliseconds timeout = 20s);

private:
    runner_test::Child child_;
};

// A picture of the screen: 8-bit RGB, row-major.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;

    [[nodiscard]] bool empty() const { return width == 0; }
    // Pixels in [x0, x1) × [y0, y1) whose colour differs from `background`
    // by more than `tolerance` in any channel.
    [[nodiscard]] std::size_t ink(int x0, int y0, int x1, int y1, std::array<int, 3> background,
                                  int tolerance = 24) const;
    [[nodiscard]] std::array<int, 3> at(int x, int y) const;
};
[[nodiscard]] Picture screenshot(const std::string& display);
// An image file's opaque pixels.
[[nodiscard]] Picture picture_file(const std::filesystem::path& path);

// The application's window on an X display, driven as a user drives it.
class XWindow {
public:
    XWindow(std::string display, std::string name);

    [[nodiscard]] bool found() const { return !id_.empty(); }
    void click(Point at, int button = 1);
    void type(const std::string& text);
    void keys(const std::vector<std::string>& keys);
    // WM_DELETE_WINDOW, as a window manager sends for the close button.
    bool ask_to_close();

private:
    int xdotool(std::vector<std::string> args);
    std::string display_;
    std::string id_;
};

// A saved connection as the form makes it.
struct NewConnection {
    std::string kind = "SSH";  // the kind's document name
    std::string name = {};
    std::string host = {};
    std::optional<int> port = {};  // the kind's default when absent
    std::string user = {};
    std::string auth = {};  // "password", "public-key"; empty for the kind's default
};
// Fills and saves the form through semantic actions; the new row's id
// prefix "ondrel.connection:{id}", or empty when it did not appear.
std::string add_connection(Ondrel& app, const NewConnection& connection);
// The row of the connection named `name`, and its id prefix.
[[nodiscard]] const json* row_of(const json& tree, std::string_view name);
[[nodiscard]] std::string row_id(const json& row);

// The window's controls, found by their semantic ids in the last frame.
void click(Ondrel& app, XWindow& window, std::string_view id);
// Clicks a text field, replaces its text by typing, and waits to see it.
void fill(Ondrel& app, XWindow& window, std::string_view field, const std::string& text);

}  // namespace app_e2e
