// Live sessions through the window as a user opens them: an SSH profile made
// in the form, its host key trusted in the dialog and a command's output in
// the terminal; a VNC server's screen with a click forwarded to it; device
// sessions to the loopback device host, which records the input it gets, and
// to a host played by the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/sample.hpp"
#include "eventually.hpp"
#include "glib_sanitizer_options.hpp"  // the test encodes video with GStreamer
#include "ondrel_process.hpp"
#include "sshd_server.hpp"
#include "vorn/media/test_picture_encoder.hpp"
#include "xvnc_server.hpp"

namespace app_e2e {
namespace {

using ondrel::rfb::test::eventually;
using ondrel::testing::SshdServer;
using ondrel::testing::SshTestAccount;

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

// The live surface below the session header: the header's Disconnect button
// lies 8 px below its top and 12 px left of its right edge.
struct Surface {
    int x0, y0, x1, y1;
};
std::optional<Surface> session_surface(const json& tree) {
    const json* disconnect = node_with_id(tree, "ondrel.session.disconnect");
    if (disconnect == nullptr || !disconnect->contains("bounds")) return std::nullopt;
    const auto& b = (*disconnect)["bounds"];
    const int top = static_cast<int>(b[1].get<double>()) - 8;
    // Left of the surface lies only the navigation rail, which never changes here.
    constexpr int rail = 64;
    return Surface{rail, top + 48, static_cast<int>(b[2].get<double>()) + 12, screen_height};
}

bool status_is(const json& tree, std::string_view status) { return session_status(tree) == status; }

// Opens the connection's session with the window: its Connect button, then
// the confirmation's.
void connect_in_window(Ondrel& app, XWindow& window, const std::string& id, std::string_view name) {
    click(app, window, id + ":connect");
    const std::string question = "Connect to " + std::string(name) + "?";
    const json tree = app.wait_for([&](const json& t) { return node_with_label(t, question) != nullptr; });
    ASSERT_NE(node_with_label(tree, question), nullptr) << tree.dump();
    click(app, window, "ondrel.confirmation.confirm");
}

TEST(Sessions, SshProfileFromTheFormTrustedInTheDialogRunsACommand) {
    if (auto reason = SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
    SshdServer sshd;
    UserDirs user;
    runner_test::Xvfb xvfb(screen_width, screen_height);
    ASSERT_TRUE(xvfb.ok());
    Ondrel app(user.env({{"ONDREL_LIVE_SESSIONS", "1"}, {"ONDREL_SSH_PASSWORD", SshTestAccount::password}}),
               xvfb.display());
    XWindow window(xvfb.display(), "org.ondrel.Ondrel");
    ASSERT_TRUE(window.found());

    click(app, window, "ondrel.connection.new");
    fill(app, window, "name", "Fixture");
    fill(app, window, "host", "127.0.0.1");
    fill(app, window, "port", std::to_string(sshd.port()));
    fill(app, window, "user", SshTestAccount::user);
    click(app, window, "ondrel.form.save");
    json tree = app.wait_for([](const json& t) { return row_of(t, "Fixture") != nullptr; });
    ASSERT_NE(row_of(tree, "Fixture"), nullptr) << tree.dump();
    const std::string id = row_id(*row_of(tree, "Fixture"));

    // A key never seen stops the session; its panel offers "Trust key" left
    // of "Back to list" (104 wide, 12 apart).
    connect_in_window(app, window, id, "Fixture");
    tree = app.wait_for([](const json& t) { return session_status(t).starts_with("Connection failed: "); });
    ASSERT_TRUE(session_status(tree).starts_with("Connection failed: ")) << tree.dump();
    const json* back = node_with_id(tree, "ondrel.session.disconnect");
    ASSERT_TRUE(back != nullptr && back->contains("bounds")) << tree.dump();
    const auto& b = (*back)["bounds"];
    const Point trust{b[0].get<double>() - 12 - 52, (b[1].get<double>() + b[3].get<double>()) / 2};
    window.click(trust);
    tree = app.wait_for([](const json& t) { return node_with_label(t, "Trust SSH key for Fixture?") != nullptr; });
    const json* dialog = node_with_label(tree, "Trust SSH key for Fixture?");
    ASSERT_NE(dialog, nullptr) << tree.dump();
    const std::string fingerprint = SshdServer::fingerprint_of(sshd.host_public_key("ed25519"));
    EXPECT_EQ(dialog->value("hint", ""), "Verify ssh-ed25519 " + fingerprint +
                                             " out of band. This device-private trust is checked again before "
                                             "connecting.");
    click(app, window, "ondrel.confirmation.confirm");

    tree = app.wait_for([](const json& t) { return status_is(t, "Connected"); });
    ASSERT_TRUE(status_is(tree, "Connected")) << tree.dump() << sshd.log();
    EXPECT_NE(node_with_label(tree, "Interactive SSH terminal"), nullptr);
    struct stat pins {};
    ASSERT_EQ(::stat(user.pins().c_str(), &pins), 0);
    EXPECT_EQ(pins.st_mode & 0777, 0600u);
    EXPECT_NE(file_text(user.pins()).find(fingerprint), std::string::npos);

    // What is drawn in the terminal: the prompt, then the typed command's
    // echo, then its output, twenty lines of thirty "@" each, far more ink
    // than the command itself.
    const auto surface = session_surface(tree);
    ASSERT_TRUE(surface);
    Picture shot;
    std::array<int, 3> ground{};
    const auto ink = [&] {
        shot = screenshot(xvfb.display());
        if (shot.empty()) return std::size_t{0};
        ground = shot.at(surface->x1 - 4, surface->y1 - 4);
        return shot.ink(surface->x0, surface->y0, surface->x1, surface->y1, ground);
    };
    std::size_t prompt = 0;
    ASSERT_TRUE(eventually([&] { return (prompt = ink()) > 0; }, 20s));
    window.type("yes @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ | head -n 20");
    std::size_t typed = 0;
    ASSERT_TRUE(eventually([&] { return (typed = ink()) > prompt + 500; }, 20s)) << prompt;
    window.keys({"Return"});
    std::size_t output = 0;
    EXPECT_TRUE(eventually([&] { return (output = ink()) > typed + 5 * (typed - prompt); }, 20s))
        << prompt << " " << typed << " " << output;

    // The connected terminal keeps frames coming; once it is idle none of
    // them changes a pixel, so none is shown.
    EXPECT_TRUE(eventually([&] { return app.command({{"cmd", "wait"}, {"ms", 500}})["shown"] == 0; }, 20s));
    // The window was updated only where frames changed; what it shows is
    // the whole frame the renderer holds.
    const auto rendered = user.root() / "frame.png";
    ASSERT_EQ(app.command({{"cmd", "render"}, {"path", rendered.string()}})["ok"], true);
    const Picture frame = picture_file(rendered);
    shot = screenshot(xvfb.display());
    ASSERT_FALSE(frame.empty());
    ASSERT_EQ(shot.width, frame.width);
    ASSERT_EQ(shot.height, frame.height);
    EXPECT_TRUE(shot.rgb == frame.rgb) << "the window shows pixels the frame does not hold";

    click(app, window, "ondrel.session.disconnect");
    tree = app.wait_for([](const json& t) { return row_of(t, "Fixture") != nullptr; });
    EXPECT_NE(row_of(tree, "Fixture"), nullptr);
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

// Where a colour covers a region of the screenshot: its bounding box.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    [[nodiscard]] int width() const { return x1 - x0; }
    [[nodiscard]] int height() const { return y1 - y0; }
};
Box box_of(const Picture& picture, std::array<int, 3> colour, int tolerance = 40) {
    Box box;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const auto c = picture.at(x, y);
            bool same = true;
            for (std::size_t i = 0; i < 3; ++i) same = same && std::abs(c[i] - colour[i]) <= tolerance;
            if (!same) continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1);
            box.y1 = std::max(box.y1, y + 1);
        }
    }
    return box;
}

TEST(Sessions, VncShowsTheServersScreenAndForwardsAClick) {
    XvncServer server;
    ASSERT_TRUE(server.ok()) << server.log();
    UserDirs user;
    runner_test::Xvfb xvfb(screen_width, screen_height);
    ASSERT_TRUE(xvfb.ok());
    Ondrel app(user.env({{"ONDREL_LIVE_SESSIONS", ""}, {"ONDREL_VNC_PASSWORD", XvncServer::password}}),
               xvfb.display());
    XWindow window(xvfb.display(), "org.ondrel.Ondrel");
    ASSERT_TRUE(window.found());
    const std::string id =
        add_connection(app, {.kind = "VNC", .name = "Xvnc", .host = "127.0.0.1", .port = server.port()});
    ASSERT_FALSE(id.empty());

    connect_in_window(app, window, id, "Xvnc");
    json tree = app.wait_for([](const json& t) { return status_is(t, "Connected"); });
    ASSERT_TRUE(status_is(tree, "Connected")) << tree.dump() << server.log();
    // One to one, the server's halves are shown at their own size.
    click(app, window, "ondrel.session.scale");
    tree = app.wait_for([](const json& t) {
        const json* scale = node_with_id(t, "ondrel.session.scale");
        return scale != nullptr && !scale->at("states").value("checked", true);
    });
    Box left;
    Box right;
    ASSERT_TRUE(eventually(
        [&] {
            const Picture shot = screenshot(xvfb.display());
            left = box_of(shot, XvncServer::left_colour);
            right = box_of(shot, XvncServer::right_colour);
            return left.width() == XvncServer::width / 2 && right.width() == XvncServer::width / 2 &&
                   left.height() == XvncServer::height && right.height() == XvncServer::height;
        },
        20s))
        << left.x0 << "," << left.y0 << " " << left.width() << "x" << left.height() << "; " << right.width() << "x"
        << right.height();
    EXPECT_EQ(right.x0, left.x1);
    EXPECT_EQ(right.y0, left.y0);

    // A click in the picture moves the server's pointer to the same pixel
    // and presses its button there.
    const std::filesystem::path events = user.root() / "xev.log";
    ondrel::rfb::test::ChildProcess xev({"stdbuf", "-oL", "xev", "-root", "-event", "button"},
                                        {.stdin_from = {}, .stdout_to = events, .stderr_to = {}},
                                        {"DISPLAY=" + server.display()});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(events); }, 10s));
    EXPECT_TRUE(eventually(
        [&] {
            window.click({static_cast<double>(left.x0 + 100), static_cast<double>(left.y0 + 50)});
            const auto [status, where] = runner_test::run_command({"/usr/bin/xdotool", "getmouselocation"},
                                                                  {{"DISPLAY", server.display()}});
            return where.starts_with("x:100 y:50 ") && file_text(events).find("ButtonPress") != std::string::npos;
        },
        20s))
        << file_text(events);
    xev.stop();
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

// A primary click and the key A as a device receives them, pointer motion
// left out.
const std::vector<json> click_and_key = {
    {{"type", "press_start"}},
    {{"type", "button"}, {"pressed", true}, {"code", 272}},
    {{"type", "button"}, {"pressed", false}, {"code", 272}},
    {{"type", "key"}, {"pressed", true}, {"code", 30}},
    {{"type", "key"}, {"pressed", false}, {"code", 30}},
};

TEST(Sessions, DeviceSessionToTheLoopbackHostShowsItsPictureAndRecordsItsInput) {
    UserDirs user;
    runner_test::Xvfb xvfb(screen_width, screen_height);
    ASSERT_TRUE(xvfb.ok());
    Ondrel app(user.env({{"VORN_ONDREL_SAMPLE", "1"}, {"VORN_LOOPBACK_DEVICES", "1"}}), xvfb.display());
    XWindow window(xvfb.display(), "org.ondrel.Ondrel");
    ASSERT_TRUE(window.found());
    json tree = app.wait_for([](const json& t) { return row_of(t, "Studio Node") != nullptr; });
    ASSERT_NE(row_of(tree, "Studio Node"), nullptr) << tree.dump();
    connect_in_window(app, window, row_id(*row_of(tree, "Studio Node")), "Studio Node");
    tree = app.wait_for([](const json& t) { return status_is(t, "Connected"); });
    ASSERT_TRUE(status_is(tree, "Connected")) << tree.dump() << app.process().stderr_text();
    const auto surface = session_surface(tree);
    ASSERT_TRUE(surface);

    // The decoded test picture, a light ball on a dark ground, and the ball
    // moves.
    std::optional<Picture> first;
    EXPECT_TRUE(eventually(
        [&] {
            Picture shot = screenshot(xvfb.display());
            if (shot.empty()) return false;
            const std::size_t ball = shot.ink(surface->x0 + 80, surface->y0, surface->x1, surface->y1, {0, 0, 0}, 160);
            if (ball < 300) return false;
            if (!first) {
                first = std::move(shot);
                return false;
            }
            return shot.rgb != first->rgb;
        },
        30s));

    // What the device received of a primary click on its picture and a key.
    window.click({(surface->x0 + surface->x1) / 2.0, (surface->y0 + surface->y1) / 2.0});
    window.keys({"a"});
    std::vector<json> inputs;
    EXPECT_TRUE(eventually(
        [&] {
            const json answer = app.command({{"cmd", "device_inputs"}});
            for (const auto& received : answer["inputs"]) {
                if (received["input"]["type"] != "motion") inputs.push_back(received["input"]);
            }
            return inputs.size() >= click_and_key.size();
        },
        20s))
        << json(inputs).dump();
    EXPECT_EQ(inputs, click_and_key);
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

// The host effects queued since the last look.
json effects(Ondrel& app) { return app.command({{"cmd", "effects"}})["effects"]; }

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// Without the loopback host the bridge stands in for the runtime's device
// host: the test sees what the application asks of it and answers with
// frames of one colour.
TEST(Sessions, DeviceInputGoesToTheHostAndItsFramesAreShown) {
    UserDirs user;
    runner_test::Xvfb xvfb(screen_width, screen_height);
    ASSERT_TRUE(xvfb.ok());
    Ondrel app(user.env({{"VORN_ONDREL_SAMPLE", "1"}}), xvfb.display());
    XWindow window(xvfb.display(), "org.ondrel.Ondrel");
    ASSERT_TRUE(window.found());
    json tree = app.wait_for([](const json& t) { return row_of(t, "Studio Node") != nullptr; });
    ASSERT_NE(row_of(tree, "Studio Node"), nullptr);
    connect_in_window(app, window, row_id(*row_of(tree, "Studio Node")), "Studio Node");

    json opened;
    ASSERT_TRUE(eventually([&] {
        for (const auto& effect : effects(app)) {
            if (effect["type"] == "open_device_session") opened = effect;
        }
        return !opened.is_null();
    }, 20s));
    EXPECT_EQ(opened["endpoint"], ondrel::app::demo_device_endpoint(1));
    const auto session = opened["request_id"];
    EXPECT_EQ(app.command({{"cmd", "host_event"}, {"session_id", session}, {"event", "pending"}})["ok"], true);
    tree = app.wait_for([](const json& t) { return status_is(t, "Connecting"); });
    EXPECT_TRUE(status_is(tree, "Connecting")) << tree.dump();
    EXPECT_EQ(app.command({{"cmd", "host_event"}, {"session_id", session}, {"event", "started"}, {"width", 640},
                           {"height", 360}})["ok"],
              true);
    tree = app.wait_for([](const json& t) { return status_is(t, "Connected"); });
    ASSERT_TRUE(status_is(tree, "Connected")) << tree.dump();

    auto encoder = vorn::media::TestPictureEncoder::create({.width = 640, .height = 360, .frames_per_second = 30,
                                                            .key_frame_interval = 30,
                                                            .pattern = vorn::media::TestPattern::SolidColour,
                                                            .colour = 0xff2080e0, .slices_per_frame = 1});
    ASSERT_TRUE(encoder) << encoder.error();
    const std::array<int, 3> colour = {0x20, 0x80, 0xe0};
    Box shown;
    ASSERT_TRUE(eventually(
        [&] {
            auto frame = encoder->next_frame();
            if (!frame) return false;
            app.command({{"cmd", "host_event"}, {"session_id", session}, {"event", "frame"}, {"data", base64(*frame)}});
            app.command({{"cmd", "wait"}, {"ms", 30}});
            shown = box_of(screenshot(xvfb.display()), colour, 24);
            return shown.width() > 600 && shown.height() > 300;
        },
        30s))
        << shown.width() << "x" << shown.height();

    // A primary click on the picture, then a key.
    app.command({{"cmd", "effects"}});
    window.click({(shown.x0 + shown.x1) / 2.0, (shown.y0 + shown.y1) / 2.0});
    window.keys({"a"});
    std::vector<json> inputs;
    EXPECT_TRUE(eventually([&] {
        for (const auto& effect : effects(app)) {
            if (effect["type"] == "device_input" && effect["session_id"] == session &&
                effect["input"]["type"] != "motion") {
                inputs.push_back(effect["input"]);
            }
        }
        return inputs.size() >= click_and_key.size();
    }, 20s)) << json(inputs).dump();
    EXPECT_EQ(inputs, click_and_key);

    click(app, window, "ondrel.session.disconnect");
    bool closed = false;
    EXPECT_TRUE(eventually([&] {
        for (const auto& effect : effects(app)) {
            closed = closed || (effect["type"] == "close_device_session" && effect["session_id"] == session);
        }
        return closed;
    }, 20s));
    EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
}

}  // namespace
}  // namespace app_e2e
