/*
 * Brings up an Xvnc server for a test and paints its root window in two colours. The constructor
 * makes the password file, starts the server, waits for its display number and then paints,
 * leaving early when a step before the painting fails. display_ is set only once a number has been
 * read, so ok() speaks for the server's start, not for the picture.
 */
#include "xvnc_server.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "child.hpp"
#include "ondrel_process.hpp"

namespace app_e2e {

namespace fs = std::filesystem;

XvncServer::XvncServer() {
    const fs::path plain = dir_ / "password.txt";
    const fs::path password_file = dir_ / "passwd";
    std::ofstream(plain) << password << "\n";
    ondrel::rfb::test::ChildProcess vncpasswd({"vncpasswd", "-f"},
                                              {.stdin_from = plain, .stdout_to = password_file, .stderr_to = {}});
    if (vncpasswd.wait() != 0) return;

    // Xvnc writes its display number to the pipe once it takes clients.
    int ready[2];
    if (::pipe(ready) != 0) return;
    port_ = ondrel::testing::free_loopback_port();
    server_.emplace(std::vector<std::string>{"Xvnc", "-displayfd", std::to_string(ready[1]), "-rfbport",
                                             std::to_string(port_), "-localhost", "-nolisten", "tcp",
                                             "-SecurityTypes", "VncAuth", "-PasswordFile", password_file.string(),
                                             "-geometry", std::to_string(width) + "x" + std::to_string(height),
                                             "-depth", "24"},
                    ondrel::rfb::test::Redirects{.stdin_from = {}, .stdout_to = {}, .stderr_to = dir_ / "xvnc.log"});
    ::close(ready[1]);
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The parent's write end is closed by now, so a server that exits early shows as a hang-up and
    // a zero-byte read ends the wait. The 100 ms timeout lets the 20-second limit be checked while
    // nothing arrives.
    while (std::chrono::steady_clock::now() < end && ::poll(&fd, 1, 100) >= 0) {
        if ((fd.revents & (POLLIN | POLLHUP)) == 0) continue;
        char c;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(ready[0]);
    if (number.empty()) return;
    display_ = ":" + number;

    const fs::path picture = dir_ / "root.png";
    // Each half is 320x480, and +append joins them side by side to the 640x480 of the screen.
    const std::string half = std::to_string(width / 2) + "x" + std::to_string(height);
    runner_test::run_command({"/usr/bin/convert", "-size", half, "xc:#ff00ff", "-size", half, "xc:#00ffff",
                              "+append", picture.string()},
                             {});
    // display(1) sets the root window's background and exits.
    runner_test::run_command({"/usr/bin/display", "-window", "root", picture.string()}, {{"DISPLAY", display_}});
}

XvncServer::~XvncServer() {
    // Empty when the constructor left before the launch.
    if (server_) server_->stop();
}

std::string XvncServer::log() const { return file_text(dir_ / "xvnc.log"); }

}  // namespace app_e2e
