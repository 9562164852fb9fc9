#pragma once
// A TCP connection with a read buffer, as the VNC worker uses it. Every wait
// (connecting, reading, writing) happens in slices of
// `kAbandonCheckInterval`, asking between them whether the session was
// dropped, so a server that goes silent or stops reading never holds the
// worker and its socket after that.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rfb/byte_stream.hpp"
#include "rfb/io_error.hpp"

namespace ondrel::rfb {

// How often a waiting stream asks whether it was abandoned: as often as the
// worker looks at its input.
inline constexpr std::chrono::milliseconds kAbandonCheckInterval{100};
// What a wait ends with once the stream was abandoned.
inline constexpr const char* kAbandonedText = "the session was closed";

// True once nobody wants the connection any more.
using AbandonCheck = std::function<bool()>;

class TcpStream final : public ByteStream {
public:
    // Tries every address the name resolves to, in order; the first that
    // accepts wins, otherwise the last failure counts. The system's connect
    // timeout applies. `abandoned` is asked during every wait of the stream's
    // life; without one, waits end only by themselves.
    [[nodiscard]] static IoResult<TcpStream> connect(const std::string& host, std::uint16_t port,
                                                     AbandonCheck abandoned = {});

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream() override;

    // Nagle off, so small messages go out at once.
    [[nodiscard]] IoResult<> set_no_delay();

    [[nodiscard]] IoResult<> read_exact(std::span<std::uint8_t> out) override;
    // Fails with TimedOut when the bytes are not handed to the connection
    // within `kStallLimit`: the server has stopped reading (the client's
    // messages are a few bytes each). Measured per message, as a server that
    // reads now and then lets a few bytes through.
    [[nodiscard]] IoResult<> write_all(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds> timeout) override;

private:
    TcpStream(int fd, AbandonCheck abandoned);
    [[nodiscard]] IoResult<std::size_t> receive(std::uint8_t* out, std::size_t size);

    int fd_ = -1;  // non-blocking; waits are polls
    AbandonCheck abandoned_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_start_ = 0;
    std::size_t buffer_end_ = 0;
};

// The error of a failed system call: refused and timed out get their fixed
// texts, the rest the platform's description.
[[nodiscard]] IoError system_error(int error_number);

}  // namespace ondrel::rfb
