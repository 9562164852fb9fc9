#pragma once
// A libvncserver server with deterministic content, run as a child process
// of the test executable (the same binary, started with a marker in its
// environment) on a free loopback port and stopped by its pid. The test
// sends it commands on its stdin and reads answers and the key and pointer
// events it received from its stdout.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::rfb::test {

// How the server treats its first client.
enum class ScriptedBehaviour {
    LibVncServer,         // a real libvncserver with the scripted content
    SilentAfterAccept,    // accepts and never sends a byte
    FloodWithoutReading,  // a plain 3.8 handshake, then updates without end and no more reading
    SilentMidUpdate,      // a plain 3.8 handshake, half an update, then reading only
};

struct ScriptedServerOptions {
    ScriptedBehaviour behaviour = ScriptedBehaviour::LibVncServer;
    int minor_version = 8;                // announced as 3.minor
    std::optional<std::string> password;  // VNC Authentication when set, else None
    std::uint16_t width = 320;
    std::uint16_t height = 200;
};

struct EncodingCounts {
    std::uint32_t raw = 0;
    std::uint32_t copy_rect = 0;
    std::uint32_t rre = 0;
};

class ScriptedServer {
public:
    explicit ScriptedServer(ScriptedServerOptions options);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }

    // Repaints the whole screen with pattern `step`, sent as Raw.
    void paint_raw(int step);
    // Moves a block of the screen, sent as CopyRect.
    void copy_rect(int x1, int y1, int x2, int y2, int dx, int dy);
    // Paints solid rectangles, sent as RRE.
    void paint_rre(int step);
    // The server's framebuffer as R, G, B, 255 bytes, row-major.
    [[nodiscard]] std::vector<std::uint8_t> pixels();
    // Rectangles sent so far, by encoding, over all clients.
    [[nodiscard]] EncodingCounts counts();
    // Key and pointer events received so far, as "key DOWN KEYSYM" and
    // "pointer MASK X Y" lines; with the plain behaviours, "accepted",
    // "stalled" (its sends have not gone out for a while: the client stopped
    // reading), "half sent" (the half update is out) and "closed" (the
    // client's end of the connection is gone).
    [[nodiscard]] std::vector<std::string> events();

private:
    std::string command(const std::string& line);
    std::string read_line();
    // Appends what the child wrote next to the buffered output.
    void read_more();

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::uint16_t port_ = 0;
    std::string buffered_;
    std::vector<std::string> events_;
};

}  // namespace ondrel::rfb::test
