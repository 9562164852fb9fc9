/*
 * Provides the VNC server the tests talk to, by starting the test binary a second time. The
 * constructor passes the settings in environment variables, and a static initialiser in the new
 * process sees the marker and becomes the server before main runs. That server is either
 * libvncserver with a painted picture or a bare socket that misbehaves on purpose. The test writes
 * command lines to the child's stdin and reads answers from its stdout, where event lines may come
 * in between. Commands go one at a time, each waiting for its answer.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <rfb/rfb.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "paths.hpp"

extern char** environ;

namespace ondrel::rfb::test {

namespace {

// The constructor sets this variable to 1 for the child. It shares its prefix with the settings,
// so one filter removes them all from the inherited environment.
constexpr const char* kMarker = "ONDREL_VNC_SCRIPTED_SERVER";

// The deterministic content: every pixel a function of its place and the step.
std::uint32_t pattern_rgb(int x, int y, int step) {
    // For x = 100, y = 10 and step 1, red is 340 & 0xFF = 84, green is 50 + 17 = 67 and blue is
    // 110 + 91 = 201. A new step shifts all three channels, so the picture changes everywhere.
    const auto r = static_cast<std::uint32_t>((x * 3 + step * 40) & 0xFF);
    const auto g = static_cast<std::uint32_t>((y * 5 + step * 17) & 0xFF);
    const auto b = static_cast<std::uint32_t>(((x ^ y) + step * 91) & 0xFF);
    return r | g << 8 | b << 16;
}

// ---- the child process ------------------------------------------------------

struct Child {
    rfbScreenInfoPtr screen = nullptr;
    int width = 0;
    int height = 0;
    // The list handed to rfbCheckPasswordByList ends at a null pointer, so the second entry stays
    // null.
    char* passwords[2] = {nullptr, nullptr};
};

Child* g_child = nullptr;

// Writes straight to the descriptor, so no stdio buffer can hold a line back while the test waits
// for it.
void put(const std::string& line) {
    const std::string out = line + "\n";
    [[maybe_unused]] auto n = ::write(1, out.data(), out.size());
}

// The "event " prefix is what lets read_line tell such a line from the answer to a command.
void on_key(rfbBool down, rfbKeySym key, rfbClientPtr) {
    put("event key " + std::to_string(down ? 1 : 0) + " " + std::to_string(key));
}

void on_pointer(int mask, int x, int y, rfbClientPtr) {
    // Not handed on to the default handler, which would move the cursor.
    put("event pointer " + std::to_string(mask) + " " + std::to_string(x) + " " + std::to_string(y));
}

// Takes red from the low byte, as pattern_rgb packs it, and moves each channel to where the
// server's pixel format wants it. Nothing is announced to clients; the caller marks the area once
// it is painted.
void store(Child& c, int x, int y, std::uint32_t rgb) {
    const rfbPixelFormat& f = c.screen->serverFormat;
    const std::uint32_t v = ((rgb & 0xFF) << f.redShift) | (((rgb >> 8) & 0xFF) << f.greenShift) |
                            (((rgb >> 16) & 0xFF) << f.blueShift);
    std::memcpy(c.screen->frameBuffer + (static_cast<std::size_t>(y) * c.width + x) * 4, &v, 4);
}

// Overrides the encoding for the clients connected at this moment; one that connects later is not
// affected. The iterator has to be released after use.
void set_encoding(Child& c, int encoding) {
    rfbClientIteratorPtr it = rfbGetClientIterator(c.screen);
    while (rfbClientPtr cl = rfbClientIteratorNext(it)) cl->preferredEncoding = encoding;
    rfbReleaseClientIterator(it);
}

std::uint32_t sent_count(Child& c, int encoding) {
    std::uint32_t total = 0;
    rfbClientIteratorPtr it = rfbGetClientIterator(c.screen);
    while (rfbClientPtr cl = rfbClientIteratorNext(it))
        if (rfbStatList* s = rfbStatLookupEncoding(cl, static_cast<std::uint32_t>(encoding))) total += s->sentCount;
    rfbReleaseClientIterator(it);
    return total;
}

// Carries out one command line and prints one answer line for it, with raw bytes following only
// for "dump". The test blocks until that line comes, so a new command must answer on every path.
void handle(Child& c, const std::string& line) {
    int a[6] = {};
    if (std::sscanf(line.c_str(), "raw %d", &a[0]) == 1) {
        set_encoding(c, rfbEncodingRaw);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) store(c, x, y, pattern_rgb(x, y, a[0]));
        rfbMarkRectAsModified(c.screen, 0, 0, c.width, c.height);
        put("ok");
    } else if (std::sscanf(line.c_str(), "copy %d %d %d %d %d %d", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) == 6) {
        // The destination (x1, y1)-(x2, y2) takes the pixels from dx, dy
        // back; copied here and announced as a copy to the clients.
        const int x1 = a[0], y1 = a[1], x2 = a[2], y2 = a[3], dx = a[4], dy = a[5];
        // The source is read from a copy of the whole picture. With overlapping blocks a downward
        // move would otherwise read rows it had just overwritten.
        std::vector<char> before(c.screen->frameBuffer,
                                 c.screen->frameBuffer + static_cast<std::size_t>(c.width) * c.height * 4);
        for (int y = y1; y < y2; ++y)
            std::memcpy(c.screen->frameBuffer + (static_cast<std::size_t>(y) * c.width + x1) * 4,
                        before.data() + (static_cast<std::size_t>(y - dy) * c.width + (x1 - dx)) * 4,
                        static_cast<std::size_t>(x2 - x1) * 4);
        // Only announces the move, since the pixels are already in place. The encoding set earlier
        // stays as it is.
        rfbScheduleCopyRect(c.screen, x1, y1, x2, y2, dx, dy);
        put("ok");
    } else if (std::sscanf(line.c_str(), "rre %d", &a[0]) == 1) {
        set_encoding(c, rfbEncodingRRE);
        // A background with a few solid blocks: what RRE is made for.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The step goes into the low byte, which is red: step 2 gives 0x203042, so red
                // 0x42, green 0x30 and blue 0x20.
                std::uint32_t rgb = 0x203040u + static_cast<std::uint32_t>(a[0]);
                // Blocks are 32 × 20 pixels, in columns 1, 4, 7 and so on and in even rows; at 320
                // × 200 that makes 3 × 5 = 15. The colour is computed from the block's indices,
                // not the pixel's, so each block is solid.
                if (x / 32 % 3 == 1 && y / 20 % 2 == 0) rgb = pattern_rgb(x / 32, y / 20, a[0]);
                store(c, x, y, rgb);
            }
        rfbMarkRectAsModified(c.screen, 0, 0, c.width, c.height);
        put("ok");
    } else if (line == "dump") {
        const rfbPixelFormat& f = c.screen->serverFormat;
        // The answer is in red, green, blue, alpha order whatever the server's pixel format, with
        // alpha always 255. That lets the tests compare it byte for byte with the client's
        // picture.
        std::string out(static_cast<std::size_t>(c.width) * c.height * 4, '\0');
        for (std::size_t i = 0; i < out.size() / 4; ++i) {
            std::uint32_t v;
            std::memcpy(&v, c.screen->frameBuffer + i * 4, 4);
            out[4 * i] = static_cast<char>((v >> f.redShift) & f.redMax);
            out[4 * i + 1] = static_cast<char>((v >> f.greenShift) & f.greenMax);
            out[4 * i + 2] = static_cast<char>((v >> f.blueShift) & f.blueMax);
            out[4 * i + 3] = static_cast<char>(0xFF);
        }
        // The size has to go first, because the pixel bytes may contain newlines and cannot be
        // read as a line.
        put("dump " + std::to_string(out.size()));
        std::size_t done = 0;
        // One write may take only part: 320 × 200 pixels are 256000 bytes, more than a pipe
        // usually holds, so the loop goes on as the test reads.
        while (done < out.size()) {
            const ssize_t n = ::write(1, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    } else if (line == "ping") {
        put("pong");
    } else if (line == "stats") {
        put("stats " + std::to_string(sent_count(c, rfbEncodingRaw)) + " " +
            std::to_string(sent_count(c, rfbEncodingCopyRect)) + " " + std::to_string(sent_count(c, rfbEncodingRRE)));
    } else {
        put("error unknown command");
    }
}

// ---- the plain behaviours: a socket server without libvncserver ----------------

// The client's writes fill this little room quickly once nothing reads them.
constexpr int kSmallReceiveBuffer = 4096;
// Sends held up this long mean the client stopped reading.
constexpr int kStallMilliseconds = 500;

// Blocks until all of it is handed over. MSG_NOSIGNAL turns a closed connection into a false
// return instead of a SIGPIPE that would end the process.
bool send_whole(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for exactly this many bytes and throws them away; the handshake depends on how much the
// client sends, not on what it says.
bool receive_whole(int fd, std::size_t size) {
    std::vector<char> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, bytes.data() + done, size - done, 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// High byte first, the network order: 320 goes out as 1, 64.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Version 3.8, security None, ServerInit of a 16 × 16 screen in 32-bit true colour.
bool plain_handshake(int fd) {
    // The version line is 12 bytes in both directions, hence the 12 read back.
    const std::string version = "RFB 003.008\n";
    if (!send_whole(fd, {version.begin(), version.end()}) || !receive_whole(fd, 12)) return false;
    if (!send_whole(fd, {1, 1}) || !receive_whole(fd, 1)) return false;   // one type: None
    if (!send_whole(fd, {0, 0, 0, 0}) || !receive_whole(fd, 1)) return false;  // SecurityResult OK; ClientInit
    std::vector<std::uint8_t> init;
    put_u16(init, 16);
    put_u16(init, 16);
    const std::uint8_t format[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    init.insert(init.end(), std::begin(format), std::end(format));
    // Four length bytes, then the four letters of the name they announce.
    init.insert(init.end(), {0, 0, 0, 4, 'f', 'l', 'o', 'o'});
    return send_whole(fd, init);
}

// One Raw update of a single pixel.
std::vector<std::uint8_t> tiny_update(int step) {
    // The whole message is 20 bytes: 4 of header, 8 of position and size, 4 of encoding and 4 for
    // the pixel. The remainder by 16 keeps x inside the screen, however many updates are sent.
    std::vector<std::uint8_t> update = {0, 0, 0, 1};
    put_u16(update, static_cast<std::uint16_t>(step % 16));
    put_u16(update, 0);
    put_u16(update, 1);
    put_u16(update, 1);
    update.insert(update.end(), {0, 0, 0, 0, static_cast<std::uint8_t>(step), 0x40, 0x80, 0});
    return update;
}

// Answers the test's round trips on stdin; ends the process when it closes.
void answer_commands() {
    pollfd p{0, POLLIN, 0};
    // A timeout of zero takes only what is already there, so the caller's loop is not held up.
    while (::poll(&p, 1, 0) == 1) {
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) std::exit(0);
        for (ssize_t i = 0; i < n; ++i) {
            // Counting newlines is enough, even when a line arrives in pieces. Every line gets
            // "pong", so with these behaviours only events() has a fitting answer.
            if (buf[i] == '\n') put("pong");
        }
    }
}

// The peer's end is gone (its FIN or RST arrived), whatever waits unread.
constexpr short kPeerGone = POLLRDHUP | POLLERR | POLLHUP;

// Asks without reading, so the client's end is noticed even behind data left unread on purpose. A
// recv would have to take that data first.
bool peer_gone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & kPeerGone) != 0;
}

// Serves one client and then stays alive, since the test still has to collect the "closed" event.
// After the connection is set up, each turn of the loop answers commands first and then does what
// the behaviour asks for.
[[noreturn]] void run_plain_child(ScriptedBehaviour behaviour) {
    const int port = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_PORT"));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The small receive buffer is set on the listener before listen, because the accepted socket
    // inherits it from there.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        put("error listen");
        std::exit(1);
    }
    put("ready");
    int client = -1;
    while (client < 0) {
        // Commands are answered while no client has come yet, so the test can ask for events at
        // any time.
        answer_commands();
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    put("event accepted");
    // A client that leaves during the handshake is reported as closed, and the loop below then
    // only answers commands.
    if (behaviour != ScriptedBehaviour::SilentAfterAccept && !plain_handshake(client)) {
        put("event closed");
        client = -1;
    }
    if (behaviour == ScriptedBehaviour::SilentMidUpdate && client >= 0) {
        const std::vector<std::uint8_t> update = tiny_update(0);
        // Sends 8 of the 20 bytes: the header and the position. The client knows that a rectangle
        // has begun and waits for the rest, which never comes.
        if (send_whole(client, {update.begin(), update.begin() + 8})) put("event half sent");
    }
    bool closed = client < 0;
    std::vector<std::uint8_t> pending;  // the update being sent
    int step = 0;
    int blocked_ms = 0;
    bool stalled = false;
    for (;;) {
        answer_commands();
        if (closed) {
            ::poll(nullptr, 0, 20);
            continue;
        }
        // Without this the client could fail on a stalled write instead, and the test would no
        // longer show that it gives up on an unfinished message.
        if (behaviour == ScriptedBehaviour::SilentMidUpdate) {
            // Takes what the client sends, so its writes never stall.
            char sink[4096];
            while (::recv(client, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        if (behaviour != ScriptedBehaviour::FloodWithoutReading) {
            if (peer_gone(client)) {
                put("event closed");
                closed = true;
            }
            ::poll(nullptr, 0, 10);
            continue;
        }
        // Flooding: send while the client takes it, never read.
        if (pending.empty()) pending = tiny_update(step++);
        pollfd p{client, POLLOUT | POLLRDHUP, 0};
        // A turn in which nothing can be sent lasts up to 10 ms and is counted as 10, so about 50
        // such turns in a row reach the 500 ms limit. Any turn with room to send sets the count
        // back to zero.
        const int ready = ::poll(&p, 1, 10);
        if (ready == 1 && (p.revents & kPeerGone) != 0) {
            put("event closed");
            closed = true;
            continue;
        }
        if (ready != 1 || (p.revents & POLLOUT) == 0) {
            blocked_ms += 10;
            // The flag keeps the event to a single line, however long the stall lasts.
            if (!stalled && blocked_ms >= kStallMilliseconds) {
                put("event stalled");
                stalled = true;
            }
            continue;
        }
        blocked_ms = 0;
        const ssize_t n = ::send(client, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // The socket may take only part of an update. The rest stays at the front and goes out
            // first, so the client never sees a broken message.
            pending.erase(pending.begin(), pending.begin() + n);
        } else if (n < 0 && errno != EAGAIN) {
            put("event closed");
            closed = true;
        }
    }
}

[[noreturn]] void run_child() {
    const int behaviour = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_BEHAVIOUR"));
    // The other behaviours never return from their own loop, so everything below belongs to
    // libvncserver.
    if (behaviour != static_cast<int>(ScriptedBehaviour::LibVncServer)) {
        run_plain_child(static_cast<ScriptedBehaviour>(behaviour));
    }
    Child c;
    g_child = &c;
    c.width = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_WIDTH"));
    c.height = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_HEIGHT"));
    rfbLogEnable(0);
    int argc = 1;
    char name[] = "scripted-vnc";
    char* argv[] = {name, nullptr};
    // The 4 is bytes per pixel. The frame buffer's size, store(), the copy and the dump all count
    // on it.
    c.screen = rfbGetScreen(&argc, argv, c.width, c.height, 8, 3, 4);
    // Zero-filled, so the first picture a client gets is the same on every run.
    c.screen->frameBuffer = static_cast<char*>(std::calloc(static_cast<std::size_t>(c.width) * c.height, 4));
    c.screen->port = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_PORT"));
    c.screen->ipv6port = 0;
    c.screen->autoPort = FALSE;
    // Reachable from this machine only, and the IPv6 and HTTP listeners are turned off above and
    // below.
    c.screen->listenInterface = htonl(INADDR_LOOPBACK);
    c.screen->httpPort = 0;
    c.screen->protocolMajorVersion = 3;
    c.screen->protocolMinorVersion = std::atoi(std::getenv("ONDREL_VNC_SCRIPTED_MINOR"));
    c.screen->kbdAddEvent = on_key;
    c.screen->ptrAddEvent = on_pointer;
    c.screen->alwaysShared = TRUE;
    // The server draws its cursor into updates for clients without cursor
    // encodings; parked outside the screen it never covers a pixel.
    c.screen->cursorX = c.width + 64;
    c.screen->cursorY = c.height + 64;
    // Without the variable no password check is installed and the server offers None, so the
    // variable's absence is itself a setting.
    if (const char* password = std::getenv("ONDREL_VNC_SCRIPTED_PASSWORD")) {
        c.passwords[0] = strdup(password);
        c.screen->authPasswdData = c.passwords;
        c.screen->passwordCheck = rfbCheckPasswordByList;
    }
    rfbInitServer(c.screen);
    // The test waits for this line, so it must not come before the socket listens; a port that
    // could not be taken is reported in its place.
    put(c.screen->listenSock >= 0 ? "ready" : "error listen");

    std::string pending;
    for (;;) {
        // Waits up to 5000 microseconds for clients, then turns to the commands. Both run on one
        // thread, so a picture is never sent half painted, and a change reaches clients in a later
        // round.
        rfbProcessEvents(c.screen, 5000);
        pollfd p{0, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            // The end of stdin means the test process is gone, and the server must not outlive it.
            if (n <= 0) std::exit(0);
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // A read may bring several commands or part of one. Whole lines are carried out in
            // order, and an unfinished one waits for more bytes.
            while ((nl = pending.find('\n')) != std::string::npos) {
                handle(c, pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
    }
}

// Runs before main when this binary was started as the server.
[[maybe_unused]] const bool g_is_child = [] {
    // run_child never returns, so in the child neither main nor any test starts.
    if (const char* marker = std::getenv(kMarker); marker && std::string(marker) == "1") run_child();
    return false;
}();

}  // namespace

// ---- the test side ----------------------------------------------------------

ScriptedServer::ScriptedServer(ScriptedServerOptions options) {
    port_ = static_cast<std::uint16_t>(testing::free_loopback_port());
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("ONDREL_VNC_SCRIPTED")) env_strings.emplace_back(*e);
    env_strings.push_back(std::string(kMarker) + "=1");
    env_strings.push_back("ONDREL_VNC_SCRIPTED_PORT=" + std::to_string(port_));
    env_strings.push_back("ONDREL_VNC_SCRIPTED_BEHAVIOUR=" + std::to_string(static_cast<int>(options.behaviour)));
    env_strings.push_back("ONDREL_VNC_SCRIPTED_MINOR=" + std::to_string(options.minor_version));
    env_strings.push_back("ONDREL_VNC_SCRIPTED_WIDTH=" + std::to_string(options.width));
    env_strings.push_back("ONDREL_VNC_SCRIPTED_HEIGHT=" + std::to_string(options.height));
    if (options.password) env_strings.push_back("ONDREL_VNC_SCRIPTED_PASSWORD=" + *options.password);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile, which would hold the
    // pipes open. The child's copies on 0 and 1, made by dup2, do stay open.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    const int rc = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // The child's ends have been closed here, so when the child dies, reading gives an end of file
    // and not a wait until the timeout.
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("cannot start the scripted VNC server");
    // Returns only once the child listens, so a session may be started as soon as the constructor
    // is done.
    const std::string first = read_line();
    if (first != "ready") throw std::runtime_error("scripted VNC server: " + first);
}

ScriptedServer::~ScriptedServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
}

// Returns the next line that is not an event and stores the events passed on the way, without
// their six-character prefix: "event key 1 97" is kept as "key 1 97". Their order is the order in
// which the child printed them.
std::string ScriptedServer::read_line() {
    for (;;) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            if (line.starts_with("event ")) {
                events_.push_back(line.substr(6));
                continue;
            }
            return line;
        }
        read_more();
    }
}

void ScriptedServer::read_more() {
    pollfd p{from_child_, POLLIN, 0};
    // A child silent for ten seconds counts as hung and fails the test with a message instead of
    // blocking it.
    if (::poll(&p, 1, 10000) != 1) throw std::runtime_error("scripted VNC server does not answer");
    char buf[65536];
    const ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("scripted VNC server went away");
    buffered_.append(buf, static_cast<std::size_t>(n));
}

// The next line that is not an event is taken as the answer, so a command must not be sent while
// another's answer is still unread.
std::string ScriptedServer::command(const std::string& line) {
    const std::string out = line + "\n";
    if (::write(to_child_, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        throw std::runtime_error("scripted VNC server closed its input");
    return read_line();
}

// On return the server's picture has changed, but the client may not have it yet; the tests poll
// for that.
void ScriptedServer::paint_raw(int step) { command("raw " + std::to_string(step)); }

void ScriptedServer::copy_rect(int x1, int y1, int x2, int y2, int dx, int dy) {
    command("copy " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
            std::to_string(y2) + " " + std::to_string(dx) + " " + std::to_string(dy));
}

void ScriptedServer::paint_rre(int step) { command("rre " + std::to_string(step)); }

std::vector<std::uint8_t> ScriptedServer::pixels() {
    const std::string head = command("dump");
    std::size_t size = 0;
    if (std::sscanf(head.c_str(), "dump %zu", &size) != 1) throw std::runtime_error("bad dump answer: " + head);
    // Reading the header may already have brought in part of the pixels. Only what is lacking is
    // read, and bytes beyond the size stay buffered for the next line.
    while (buffered_.size() < size) {
        read_more();
    }
    std::vector<std::uint8_t> out(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(size));
    buffered_.erase(0, size);
    return out;
}

// Totals over the clients connected now, counted since each of them connected.
EncodingCounts ScriptedServer::counts() {
    EncodingCounts c;
    const std::string line = command("stats");
    if (std::sscanf(line.c_str(), "stats %u %u %u", &c.raw, &c.copy_rect, &c.rre) != 3)
        throw std::runtime_error("bad stats answer: " + line);
    return c;
}

std::vector<std::string> ScriptedServer::events() {
    // A round trip collects every event printed before it.
    if (const std::string answer = command("ping"); answer != "pong") {
        throw std::runtime_error("bad ping answer: " + answer);
    }
    // The list grows from the server's start and is not emptied by reading, so a test that polls
    // sees earlier events again.
    return events_;
}

}  // namespace ondrel::rfb::test
