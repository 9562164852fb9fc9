// The client against TigerVNC's Xvnc, an unscripted real server: VNC
// authentication with a password file, the first full update, pointer and
// key events arriving in the X server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "eventually.hpp"
#include "paths.hpp"
#include "rfb/vnc_session.hpp"

namespace ondrel::rfb {
namespace {

using namespace std::chrono_literals;
using app::SessionStatus;
namespace fs = std::filesystem;

using test::eventually;

// Tries the 80 numbers from 20 to 99, starting at a place that depends on the process id, so test
// processes running side by side tend to begin at different displays. With process id 1234 the
// first candidate is 20 + 1234 % 80 = 54.
int free_display_number() {
    for (int offset = 0; offset < 80; ++offset) {
        const int n = 20 + (getpid() + offset) % 80;
        // Either the socket or the lock file is enough to count the display as taken.
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
    }
    throw std::runtime_error("no free X display number");
}

// Probes with a real TCP connection that is closed at once, so the server sees a client that comes
// and goes without a handshake.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own Xvnc with a fresh password file, display and port. The checks in SetUp
// are fatal, so a test body runs only once the server accepts connections.
class Xvnc : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path plain = dir_ / "password.txt";
        std::ofstream(plain) << kPassword << "\n";
        fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
        // With -f, vncpasswd reads the plain password from stdin and writes the stored form to
        // stdout, which becomes the file for -PasswordFile.
        test::ChildProcess vncpasswd({"vncpasswd", "-f"}, {.stdin_from = plain, .stdout_to = password_file_, .stderr_to = std::nullopt});
        ASSERT_EQ(vncpasswd.wait(), 0);
        // One password gives one block of 8 bytes; another size means that the tool wrote
        // something else.
        ASSERT_EQ(fs::file_size(password_file_), 8u);

        display_ = free_display_number();
        port_ = static_cast<std::uint16_t>(testing::free_loopback_port());
        server_.emplace(std::vector<std::string>{"Xvnc", ":" + std::to_string(display_), "-rfbport",
                                                 std::to_string(port_), "-localhost", "-nolisten", "tcp",
                                                 "-SecurityTypes", "VncAuth", "-PasswordFile",
                                                 password_file_.string(), "-geometry", "640x480", "-depth", "24"},
                        test::Redirects{.stdin_from = std::nullopt, .stdout_to = std::nullopt, .stderr_to = dir_ / "xvnc.log"});
        // The wait also ends when the server dies, so a failed start shows its log without using
        // up the whole timeout. The next check tells the two outcomes apart.
        ASSERT_TRUE(eventually([&] { return accepts(port_) || !server_->running(); })) << read_file(dir_ / "xvnc.log");
        ASSERT_TRUE(server_->running()) << read_file(dir_ / "xvnc.log");
    }
    void TearDown() override {
        // Empty when SetUp failed before the launch; googletest calls TearDown in that case too.
        if (server_) server_->stop();
    }

    [[nodiscard]] std::string display() const { return "DISPLAY=:" + std::to_string(display_); }

    // Exactly 8 characters, the most that VNC authentication takes into account.
    static constexpr const char* kPassword = "xvnc-pw1";
    testing::TempDir dir_;
    // Built from dir_, so it has to be declared after it.
    fs::path password_file_ = dir_ / "passwd";
    int display_ = 0;
    std::uint16_t port_ = 0;
    std::optional<test::ChildProcess> server_;
};

TEST_F(Xvnc, ConnectsWithPasswordShowsTheScreenAndForwardsInput) {
    auto started = VncSession::start({.host = "127.0.0.1", .password = std::string(kPassword), .port = port_});
    ASSERT_TRUE(started);
    VncSession session = std::move(*started);
    // Stops on failure as well as on success; the assertion after it then reports the status that
    // was reached.
    ASSERT_TRUE(eventually([&] { return !session.status().is_active() || session.status() == SessionStatus(SessionStatus::Connected{}); }));
    ASSERT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
    EXPECT_EQ(session.framebuffer_size(), (std::pair<std::uint16_t, std::uint16_t>{640, 480}));

    // The first full update.
    std::optional<Framebuffer> frame;
    ASSERT_TRUE(eventually([&] {
        // Assigns only when there is a new frame, so an empty poll doesn't discard the one already
        // held.
        if (auto f = session.take_new_frame()) frame = std::move(f);
        return frame && frame->generation() >= 1;
    }));
    ASSERT_EQ(frame->pixels().size(), 640u * 480 * 4);
    // Every fourth byte, from index 3 on, is alpha and must be opaque.
    for (std::size_t i = 3; i < frame->pixels().size(); i += 4) ASSERT_EQ(frame->pixels()[i], 0xFF) << i;

    // Against the X server's own picture of its root window. The server
    // draws its cursor into the updates of clients without cursor encodings,
    // so the few pixels under the cursor may differ.
    const fs::path shot = dir_ / "root.rgba";
    const std::string out = test::run_and_capture(
        {"import", "-display", ":" + std::to_string(display_), "-window", "root", "-depth", "8", "rgba:" + shot.string()});
    const std::string root = read_file(shot);
    ASSERT_EQ(root.size(), 640u * 480 * 4) << out;
    std::size_t differing = 0;
    // Compares R, G and B and leaves alpha out. The break makes a pixel count once, however many
    // of its channels differ.
    for (std::size_t i = 0; i < root.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (static_cast<std::uint8_t>(root[i + c]) != frame->pixels()[i + c]) {
                ++differing;
                break;
            }
    // Room for a cursor of 32 by 32, that is 1024 of the 307200 pixels.
    EXPECT_LE(differing, 32u * 32u) << "pixels differing from the X server's root window";

    // Keyboard events reach the root window while no window has the focus.
    test::ChildProcess xev({"stdbuf", "-oL", "xev", "-root", "-event", "keyboard"},
                           {.stdin_from = std::nullopt, .stdout_to = dir_ / "xev.log", .stderr_to = dir_ / "xev.err"}, {display()});

    ASSERT_TRUE(session.send_input(VncInput::Pointer{.buttons = 0, .x = 123, .y = 77}));
    EXPECT_TRUE(eventually([&] {
        // The space after 77 keeps a longer number such as 770 from matching.
        return test::run_and_capture({"xdotool", "getmouselocation"}, {display()}).starts_with("x:123 y:77 ");
    })) << test::run_and_capture({"xdotool", "getmouselocation"}, {display()});

    // xev says nothing once it listens, so the key goes again until it is seen.
    EXPECT_TRUE(eventually([&] {
        // 0x61 is the keysym of the letter a, which the log must show below.
        EXPECT_TRUE(session.send_input(VncInput::Key{.down = true, .keysym = 0x61}));
        EXPECT_TRUE(session.send_input(VncInput::Key{.down = false, .keysym = 0x61}));
        // Gives the events time to pass through the server and xev into the log before it is read.
        std::this_thread::sleep_for(200ms);
        const std::string log = read_file(dir_ / "xev.log");
        return log.find("KeyPress") != std::string::npos && log.find("keysym 0x61, a") != std::string::npos &&
               log.find("KeyRelease") != std::string::npos;
    })) << read_file(dir_ / "xev.log") << read_file(dir_ / "xev.err");
    xev.stop();

    // Forwarding input must not have ended the session.
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
}

TEST_F(Xvnc, WrongPasswordIsRefused) {
    auto started = VncSession::start({.host = "127.0.0.1", .password = std::string("not-it"), .port = port_});
    ASSERT_TRUE(started);
    // Refusal arrives after start() has returned, so the test waits for the session to become
    // inactive.
    ASSERT_TRUE(eventually([&] { return !started->status().is_active(); }));
    const SessionStatus status = started->status();
    // Fatal, because the next line dereferences the result of get_if for this same state.
    ASSERT_TRUE(status.is<SessionStatus::Failed>());
    EXPECT_FALSE(status.get_if<SessionStatus::Failed>()->text.empty());
}

}  // namespace
}  // namespace ondrel::rfb
