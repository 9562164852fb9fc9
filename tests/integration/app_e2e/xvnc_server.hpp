#pragma once
// TigerVNC's Xvnc with VNC authentication on a free loopback port, its root
// window painted with a known picture, stopped by its pid.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "child_process.hpp"
#include "paths.hpp"

namespace app_e2e {

class XvncServer {
public:
    static constexpr const char* password = "e2e-vnc-pw";
    static constexpr int width = 640;
    static constexpr int height = 480;
    // The root picture: the left half magenta, the right half cyan.
    static constexpr std::array<int, 3> left_colour = {255, 0, 255};
    static constexpr std::array<int, 3> right_colour = {0, 255, 255};

    XvncServer();
    ~XvncServer();

    [[nodiscard]] bool ok() const { return !display_.empty(); }
    [[nodiscard]] int port() const { return port_; }
    // ":N", for X clients of the server's own screen.
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] std::string log() const;

private:
    ondrel::testing::TempDir dir_;
    int port_ = 0;
    std::string display_;
    std::optional<ondrel::rfb::test::ChildProcess> server_;
};

}  // namespace app_e2e
