#pragma once
// A blocking TCP connection with a read buffer, as the VNC worker uses it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rfb/byte_stream.hpp"
#include "rfb/io_error.hpp"

namespace ondrel::rfb {

class TcpStream final : public ByteStream {
public:
    // Tries every address the name resolves to, in order; the first that
    // accepts wins, otherwise the last failure counts. The system's connect
    // timeout applies.
    [[nodiscard]] static IoResult<TcpStream> connect(const std::string& host, std::uint16_t port);

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream() override;

    // Nagle off, so small messages go out at once.
    [[nodiscard]] IoResult<> set_no_delay();

    [[nodiscard]] IoResult<> read_exact(std::span<std::uint8_t> out) override;
    [[nodiscard]] IoResult<> write_all(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds> timeout) override;

private:
    explicit TcpStream(int fd);
    [[nodiscard]] IoResult<std::size_t> receive(std::uint8_t* out, std::size_t size);

    int fd_ = -1;
    std::optional<std::chrono::milliseconds> timeout_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_start_ = 0;
    std::size_t buffer_end_ = 0;
};

// The error of a failed system call: refused and timed out get their fixed
// texts, the rest the platform's description.
[[nodiscard]] IoError system_error(int error_number);

}  // namespace ondrel::rfb
