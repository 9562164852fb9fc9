/*
 * Turns the bytes of the RFB opening exchange into checked values and builds the client's answers.
 * The parts that need no stream are plain functions on fixed-size arrays; the readers take a
 * ByteSource and pass on its error when a read fails, except that an unreadable refusal reason
 * gives way to a fixed text. Lengths the server announces are bounded before memory is set aside
 * for them: a long reason is cut, a long name refused.
 */
#include "rfb/handshake.hpp"

#include <nettle/des.h>
#include <string.h>

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "rfb/framebuffer.hpp"
#include "text/text.hpp"

namespace ondrel::rfb {

namespace {

// Testing the limit after each digit keeps the value at 2559 or less during the sum, so a long run
// of digits cannot overflow. "008" gives 8, while "256", an empty part and a sign are refused.
std::optional<unsigned> parse_version_part(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return value;
}

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at
// last 0x80. VNC Authentication uses the password bytes in this mirrored bit order.
std::uint8_t reverse_bits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

std::optional<ProtocolVersion> parse_protocol_version(std::span<const std::uint8_t, kProtocolVersionSize> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!ondrel::text::is_valid_utf8(text) || !text.starts_with("RFB ")) return std::nullopt;
    // Trailing white space (the newline) goes; a part with leading white
    // space is no decimal number, so a trim that also cut the start refuses.
    const std::string_view untrimmed = text.substr(4);
    const std::string trimmed = ondrel::text::trim(untrimmed);
    if (!untrimmed.starts_with(trimmed)) return std::nullopt;
    const std::string_view rest = trimmed;
    // The split is at the first dot, so a second one lands in the minor part and is refused there
    // as a non-digit.
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto major = parse_version_part(rest.substr(0, dot));
    const auto minor = parse_version_part(rest.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return ProtocolVersion{*major, *minor};
}

unsigned protocol_version_reply(ProtocolVersion v) {
    if (v.major > 3) return 8;
    if (v.major < 3) return 3;
    if (v.minor >= 8) return 8;
    if (v.minor == 7) return 7;
    return 3;
}

std::array<std::uint8_t, kProtocolVersionSize> protocol_version_message(unsigned minor) {
    std::array<std::uint8_t, kProtocolVersionSize> out{};
    // The remainder keeps the number at three digits, so the text has exactly the 12 characters
    // that copy_n reads from it.
    const std::string text = fmt::format("RFB 003.{:03}\n", minor % 1000);
    std::copy_n(text.begin(), out.size(), out.begin());
    return out;
}

// The client's preference decides, not the server's order: an offer of 2, 1 still gives None.
std::optional<SecurityType> choose_security_type(std::span<const std::uint8_t> offered) {
    const auto has = [&](SecurityType t) {
        return std::ranges::find(offered, static_cast<std::uint8_t>(t)) != offered.end();
    };
    if (has(SecurityType::None)) return SecurityType::None;
    if (has(SecurityType::VncAuthentication)) return SecurityType::VncAuthentication;
    return std::nullopt;
}

std::array<std::uint8_t, kChallengeSize> vnc_auth_response(std::span<const std::uint8_t, kChallengeSize> challenge,
                                                           std::optional<std::string_view> password) {
    std::uint8_t key[DES_KEY_SIZE] = {};
    if (password) {
        // Password bytes after the eighth have no effect on the response, and a shorter password
        // leaves zeros at the end of the key.
        const std::size_t n = std::min<std::size_t>(password->size(), DES_KEY_SIZE);
        for (std::size_t i = 0; i < n; ++i) key[i] = reverse_bits(static_cast<std::uint8_t>((*password)[i]));
    }
    des_ctx ctx;
    // A weak key (an empty password gives all zeros) is reported with 0 but
    // is set all the same; the server computes with the same key.
    [[maybe_unused]] const int strong = des_set_key(&ctx, key);
    std::array<std::uint8_t, kChallengeSize> out{};
    // The 16 challenge bytes are two DES blocks of 8, each encrypted by itself with the same key.
    des_encrypt(&ctx, kChallengeSize, out.data(), challenge.data());
    // The key and its schedule both reveal the password. An ordinary memset on locals about to go
    // out of scope could be optimised away.
    explicit_bzero(key, sizeof key);
    explicit_bzero(&ctx, sizeof ctx);
    return out;
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    return text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

IoResult<std::string> read_reason(ByteSource& source) {
    auto length = read_u32(source);
    if (!length) return std::unexpected(length.error());
    // For an announced length of 100,000, 65,536 bytes are kept and 34,464 skipped, which leaves
    // the source at the start of whatever follows. A character split by the cut is replaced by
    // lossy_utf8.
    const std::size_t kept = std::min<std::size_t>(*length, kMaxReasonBytes);
    std::vector<std::uint8_t> bytes(kept);
    if (auto r = source.read_exact(bytes); !r) return std::unexpected(r.error());
    if (auto r = skip_bytes(source, *length - kept); !r) return std::unexpected(r.error());
    return lossy_utf8(bytes);
}

IoResult<> read_security_result(ByteSource& source) {
    auto result = read_u32(source);
    if (!result) return std::unexpected(result.error());
    if (*result == 0) return {};
    auto reason = read_reason(source);
    return std::unexpected(IoError{IoErrorKind::PermissionDenied, reason ? *reason : "authentication failed"});
}

IoResult<> check_framebuffer_size(std::uint16_t width, std::uint16_t height) {
    const std::uint64_t area = std::uint64_t{width} * height;
    if (area < 1 || area > Framebuffer::kMaxPixels)
        return invalid_data("RFB framebuffer dimensions exceed the 16 megapixel limit");
    return {};
}

IoResult<ServerInit> read_server_init(ByteSource& source) {
    std::array<std::uint8_t, 24> b{};
    if (auto r = source.read_exact(b); !r) return std::unexpected(r.error());
    // The fixed part holds the width at 0, the height at 2, the pixel format at 4 to 19 and the
    // name length at 20.
    const std::uint32_t name_length = load_u32(&b[20]);
    if (name_length > kMaxServerNameBytes) return invalid_data("RFB server name exceeds the 16 KiB limit");
    ServerInit init{.name = {},
                    .pixel_format = PixelFormat::from_bytes(std::span(b).subspan<4, PixelFormat::kWireSize>()),
                    .width = load_u16(&b[0]),
                    .height = load_u16(&b[2])};
    // Both limits are tested before the name is read, so a refused server leaves the name unread
    // in the source.
    if (auto r = check_framebuffer_size(init.width, init.height); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> name(name_length);
    if (auto r = source.read_exact(name); !r) return std::unexpected(r.error());
    init.name = lossy_utf8(name);
    return init;
}

}  // namespace ondrel::rfb
