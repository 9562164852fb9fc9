/*
 * Plays the server side of an RFB connection from a script. The FakeServer constructor is
 * listening before it starts the thread, so a test can connect to port() at once. The thread wraps
 * the accepted socket in a Peer, runs the script and then moves the peer's records into the
 * server, where they may be read once wait() has joined the thread.
 */
#include "fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "rfb/pixel_format.hpp"

namespace ondrel::rfb::test {

Peer::Peer(int fd) : fd_(fd) {
    timeval tv{5, 0};
    // Without this timeout a script waiting for bytes that never come would block, and wait() with
    // it.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Peer::~Peer() { close(); }

void Peer::close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second close() harmless, as when a script closes and the destructor follows,
    // and it ends the loops that test fd_.
    fd_ = -1;
}

std::vector<std::uint8_t> Peer::read(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t done = 0;
    while (done < n && fd_ >= 0) {
        const ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    received.insert(received.end(), out.begin(), out.end());
    return out;
}

void Peer::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && fd_ >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool Peer::wait_for_close(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint8_t scratch[4096];
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Bytes drained here are discarded and do not appear in received.
        const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return true;
}

Wire server_init_wire(std::uint16_t width, std::uint16_t height, std::string_view name) {
    Wire w;
    w.u16(width).u16(height);
    const auto pf = PixelFormat::client().to_bytes();
    w.bytes.insert(w.bytes.end(), pf.begin(), pf.end());
    w.u32(static_cast<std::uint32_t>(name.size())).text(name);
    return w;
}

void Peer::serve_security() {
    write(Wire().text("RFB 003.008\n"));
    read(12);
    write(Wire().u8(1).u8(1));
    read(1);
    write(Wire().u32(0));
    read(1);
}

void Peer::serve_handshake(std::uint16_t width, std::uint16_t height) {
    serve_security();
    write(server_init_wire(width, height));
    read(20 + 16 + 10);
}

FakeServer::FakeServer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed port asks the kernel for a free one, and getsockname() writes the chosen number
    // back into addr.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("fake server cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p{listener_, POLLIN, 0};
        // If no client connects within 10 seconds the thread ends, so wait() returns and the
        // records stay empty.
        if (::poll(&p, 1, 10000) != 1) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Peer peer(fd);
        script(peer);
        received_ = std::move(peer.received);
        notes_ = std::move(peer.notes);
    });
}

void FakeServer::wait() {
    if (thread_.joinable()) thread_.join();
}

FakeServer::~FakeServer() {
    // The thread polls and accepts on the listener, so it must be joined before the descriptor is
    // closed.
    wait();
    if (listener_ >= 0) ::close(listener_);
}

}  // namespace ondrel::rfb::test
