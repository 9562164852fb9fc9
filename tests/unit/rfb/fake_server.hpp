#pragma once
// A scripted RFB server on plain sockets for hostile and broken peers: it
// listens on a free loopback port, accepts one client and runs a script on
// its own thread. Everything the script reads is kept for the test to check
// after wait().

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wire_builder.hpp"

namespace ondrel::rfb::test {

class Peer {
public:
    explicit Peer(int fd);
    ~Peer();

    // Reads exactly n bytes (fewer at end of stream or after 5 s).
    std::vector<std::uint8_t> read(std::size_t n);
    void write(const std::vector<std::uint8_t>& bytes);
    void write(const Wire& wire) { write(wire.bytes); }
    // Waits until the client closes; false when it did not within `timeout`.
    bool wait_for_close(std::chrono::milliseconds timeout);
    void close();

    // A well-behaved 3.8 server offering None, up to and including the
    // client's ClientInit; the ServerInit is left to the caller.
    void serve_security();
    // The whole handshake, up to the client's first update request;
    // ServerInit announces width x height.
    void serve_handshake(std::uint16_t width, std::uint16_t height);

    std::vector<std::uint8_t> received;
    std::vector<std::string> notes;

private:
    int fd_;
};

Wire server_init_wire(std::uint16_t width, std::uint16_t height, std::string_view name = "fake");

class FakeServer {
public:
    using Script = std::function<void(Peer&)>;
    explicit FakeServer(Script script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Waits for the script to finish; then received() and notes() are safe to read.
    void wait();
    [[nodiscard]] const std::vector<std::uint8_t>& received() const { return received_; }
    [[nodiscard]] const std::vector<std::string>& notes() const { return notes_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::uint8_t> received_;
    std::vector<std::string> notes_;
};

}  // namespace ondrel::rfb::test
