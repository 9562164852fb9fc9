#pragma once
// The byte streams the RFB client reads and writes. Decoding needs only
// "read exactly n bytes"; the session also writes and sets read timeouts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rfb/io_error.hpp"

namespace ondrel::rfb {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills all of `out` or fails; an end of stream first is UnexpectedEof.
    [[nodiscard]] virtual IoResult<> read_exact(std::span<std::uint8_t> out) = 0;
    // When the next n bytes are already in memory: consumes them and returns
    // a view valid until the next call. Otherwise nothing is consumed.
    [[nodiscard]] virtual std::optional<std::span<const std::uint8_t>> borrow(std::size_t) { return std::nullopt; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Sends all of `bytes` or fails.
    [[nodiscard]] virtual IoResult<> write_all(std::span<const std::uint8_t> bytes) = 0;
};

// How long a message may make no progress, written or read once begun,
// before the session fails as timed out: the server is stuck, and the
// session would otherwise freeze while it looks connected.
inline constexpr std::chrono::seconds kStallLimit{15};

// A connection: both directions plus a read timeout (none = reads block).
// A read that times out fails with WouldBlock or TimedOut.
class ByteStream : public ByteSource, public ByteSink {
public:
    [[nodiscard]] virtual IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds> timeout) = 0;
};

// Reads from bytes held in memory (tests, benchmarks, fuzzing).
class BufferSource final : public ByteSource {
public:
    explicit BufferSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] IoResult<> read_exact(std::span<std::uint8_t> out) override;
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> borrow(std::size_t n) override;

    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Big-endian fields of the wire format.
[[nodiscard]] inline std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
[[nodiscard]] inline std::uint32_t load_u32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

[[nodiscard]] IoResult<std::uint8_t> read_u8(ByteSource& source);
[[nodiscard]] IoResult<std::uint16_t> read_u16(ByteSource& source);
[[nodiscard]] IoResult<std::uint32_t> read_u32(ByteSource& source);

// Consumes exactly `count` bytes without keeping them.
[[nodiscard]] IoResult<> skip_bytes(ByteSource& source, std::uint64_t count);

}  // namespace ondrel::rfb
