#pragma once
// The RFB handshake as the client speaks it (versions 3.3, 3.7 and 3.8;
// security None and VNC Authentication), message by message.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "rfb/byte_stream.hpp"
#include "rfb/io_error.hpp"
#include "rfb/pixel_format.hpp"

namespace ondrel::rfb {

// A server name longer than this is refused before it is read.
inline constexpr std::uint32_t kMaxServerNameBytes = 16 * 1024;
// Of a reason text of any announced length only this much is kept; the
// rest is read and dropped, so a huge length cannot make the client allocate.
inline constexpr std::size_t kMaxReasonBytes = 64 * 1024;

inline constexpr std::size_t kProtocolVersionSize = 12;
inline constexpr std::size_t kChallengeSize = 16;

enum class SecurityType : std::uint8_t { None = 1, VncAuthentication = 2 };

struct ProtocolVersion {
    unsigned major = 0;
    unsigned minor = 0;
    friend bool operator==(const ProtocolVersion&, const ProtocolVersion&) = default;
};

struct ServerInit {
    std::string name;
    PixelFormat pixel_format;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// "RFB 003.008\n" gives (3, 8); nothing for text that is not of this form or
// has a part above 255.
[[nodiscard]] std::optional<ProtocolVersion> parse_protocol_version(
    std::span<const std::uint8_t, kProtocolVersionSize> bytes);

// The minor version (3, 7 or 8) the client speaks to a server of `version`.
[[nodiscard]] unsigned protocol_version_reply(ProtocolVersion version);

// "RFB 003.00m\n" for the chosen minor version.
[[nodiscard]] std::array<std::uint8_t, kProtocolVersionSize> protocol_version_message(unsigned minor);

// None when offered, else VNC Authentication when offered, else nothing.
[[nodiscard]] std::optional<SecurityType> choose_security_type(std::span<const std::uint8_t> offered);

// DES-encrypts the challenge with the first 8 password bytes (zero-padded,
// each bit-reversed) as the key; an absent password counts as empty.
[[nodiscard]] std::array<std::uint8_t, kChallengeSize> vnc_auth_response(
    std::span<const std::uint8_t, kChallengeSize> challenge, std::optional<std::string_view> password);

// U32 length and that many bytes, as text with invalid UTF-8 replaced by
// U+FFFD; exactly the announced bytes are consumed, at most the first
// kMaxReasonBytes kept.
[[nodiscard]] IoResult<std::string> read_reason(ByteSource& source);

// 0 is success; otherwise permission denied with the server's reason, or
// "authentication failed" when none can be read.
[[nodiscard]] IoResult<> read_security_result(ByteSource& source);

// width * height must be 1..16,777,216.
[[nodiscard]] IoResult<> check_framebuffer_size(std::uint16_t width, std::uint16_t height);

[[nodiscard]] IoResult<ServerInit> read_server_init(ByteSource& source);

// Replaces every invalid UTF-8 sequence with U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::span<const std::uint8_t> bytes);

}  // namespace ondrel::rfb
