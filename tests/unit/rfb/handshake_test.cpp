/*
 * Checks the handshake's parsing and choosing functions and the client's message builders, without
 * a socket or a thread. Small tables of input and expected output cover the pure functions, while
 * the readers pull from a byte source built in memory, so a test can also see how much was
 * consumed. Failures are compared by kind and text, since both are part of what callers receive.
 * The tests share no state and can run in any order.
 */
#include "rfb/handshake.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "rfb/messages.hpp"
#include "wire_builder.hpp"

namespace ondrel::rfb {
namespace {

using test::Wire;

// Gives the parser its fixed 12 bytes: a longer text is cut, and a shorter one keeps zero bytes at
// the end.
std::array<std::uint8_t, 12> version_bytes(std::string_view text) {
    std::array<std::uint8_t, 12> out{};
    std::memcpy(out.data(), text.data(), std::min<std::size_t>(text.size(), 12));
    return out;
}

TEST(ProtocolVersion, ParsesAndRefuses) {
    struct Case {
        std::string_view text;
        std::optional<ProtocolVersion> expected;
    };
    // Each number must fit in 8 bits, so 255 passes and 889 does not. The digits are not tied to
    // columns: "03.008 " still reads as 3.8, while a space or a sign before the digits is refused.
    const Case cases[] = {
        {"RFB 003.008\n", ProtocolVersion{3, 8}},
        {"RFB 003.003\n", ProtocolVersion{3, 3}},
        {"RFB 004.000\n", ProtocolVersion{4, 0}},
        {"RFB 003.255\n", ProtocolVersion{3, 255}},
        {"RFB 003.889\n", std::nullopt},  // above 255
        {"RFX 003.008\n", std::nullopt},
        {"rfb 003.008\n", std::nullopt},
        {"RFB 003,008\n", std::nullopt},
        {"RFB 003.0a8\n", std::nullopt},
        {"RFB 03.008 \n", ProtocolVersion{3, 8}},
        {"RFB 003.\n   ", std::nullopt},
        {"RFB  03.008\n", std::nullopt},  // leading space is no digit
        {"RFB +03.008\n", std::nullopt},
        {"RFB 003.00\xff\n", std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(parse_protocol_version(version_bytes(c.text)), c.expected) << c.text;
}

TEST(ProtocolVersion, ReplyFollowsTheServerVersion) {
    struct Case {
        ProtocolVersion server;
        unsigned reply;
    };
    // The reply is a minor version under major 3. Servers from 3.8 up get 8, 3.7 gets 7, and the
    // rest fall back to 3. The row {2, 9} shows that the major number is compared first: its minor
    // 9 alone would have given 8.
    const Case cases[] = {{{3, 8}, 8}, {{3, 9}, 8}, {{3, 7}, 7}, {{3, 6}, 3}, {{3, 5}, 3}, {{3, 3}, 3},
                          {{3, 0}, 3}, {{4, 0}, 8}, {{2, 9}, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(protocol_version_reply(c.server), c.reply) << c.server.major << "." << c.server.minor;
    const auto m = protocol_version_message(7);
    EXPECT_EQ(std::string(m.begin(), m.end()), "RFB 003.007\n");
    const auto m8 = protocol_version_message(8);
    EXPECT_EQ(std::string(m8.begin(), m8.end()), "RFB 003.008\n");
}

TEST(SecurityType, NonePreferredRegardlessOfOrder) {
    using T = SecurityType;
    // None is 1 and VNC Authentication is 2. The server's order does not count, and unknown
    // numbers such as 16 are skipped; a list without 1 or 2 gives nullopt, the same as an empty
    // list.
    EXPECT_EQ(choose_security_type(std::vector<std::uint8_t>{2, 1}), T::None);
    EXPECT_EQ(choose_security_type(std::vector<std::uint8_t>{16, 2, 19}), T::VncAuthentication);
    EXPECT_EQ(choose_security_type(std::vector<std::uint8_t>{16, 18}), std::nullopt);
    EXPECT_EQ(choose_security_type(std::vector<std::uint8_t>{}), std::nullopt);
}

std::array<std::uint8_t, 16> hex16(std::string_view hex) {
    std::array<std::uint8_t, 16> out{};
    // Two digits make one byte, so "95" becomes 0x95. stoi throws on a pair with no hex digit, so
    // a text that is a whole pair short fails the test instead of giving zero bytes.
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return out;
}

// Published DES vectors (FIPS 81, NIST SP 800-17), reached through VNC's
// bit-reversed password bytes. DES ignores each key byte's lowest bit.
TEST(VncAuthentication, MatchesPublishedDesVectors) {
    struct Case {
        const char* name;
        std::optional<std::string> password;
        const char* challenge;
        const char* response;
    };
    // The 16-byte challenge is encrypted as two separate 8-byte blocks under one key, which is why
    // equal challenge halves give equal response halves. In the last row, password byte 0xC4 is
    // 11000100, and reversed it is 00100011, the key byte 0x23.
    const Case cases[] = {
        // Key 01 01 .. 01 (an absent or empty password: all zero, a weak key).
        {"absent", std::nullopt, "95F8A5E5DD31D90095F8A5E5DD31D900", "80000000000000008000000000000000"},
        {"empty", std::string(), "95F8A5E5DD31D90095F8A5E5DD31D900", "80000000000000008000000000000000"},
        // Key 80 01 .. 01: password byte 0x01 reversed.
        {"variable key", std::string("\x01", 1), "00000000000000000000000000000000",
         "95A8D72813DAA94D95A8D72813DAA94D"},
        // Key 01 23 45 67 89 AB CD EF, plaintext "Now is the time ".
        {"fips 81", std::string("\x80\xC4\xA2\xE6\x91\xD5\xB3\xF7"), "4E6F77206973207468652074696D6520",
         "3FA40E8A984D48156A271787AB8883F9"},
    };
    for (const auto& c : cases) {
        const auto challenge = hex16(c.challenge);
        // The view borrows the characters of c.password, which outlives the call. An absent
        // password stays nullopt, so it is tested apart from the empty string.
        const auto response =
            vnc_auth_response(challenge, c.password ? std::optional<std::string_view>(*c.password) : std::nullopt);
        EXPECT_EQ(response, hex16(c.response)) << c.name;
    }
}

TEST(VncAuthentication, OnlyTheFirstEightBytesCount) {
    const auto challenge = hex16("0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(vnc_auth_response(challenge, "password"), vnc_auth_response(challenge, "password-and-more"));
    // The eighth bytes, 'd' (0x64) and 'e' (0x65), differ in the lowest bit alone. Reversed they
    // are 0x26 and 0xA6, so the difference sits in the highest bit. Without the reversal DES would
    // ignore it and the responses would match.
    EXPECT_NE(vnc_auth_response(challenge, "password"), vnc_auth_response(challenge, "passwore"));
    // Short passwords are padded with zero bytes.
    EXPECT_EQ(vnc_auth_response(challenge, "abc"), vnc_auth_response(challenge, std::string_view("abc\0\0\0\0\0", 8)));
}

// Serves the prefix, then endless 'x' bytes, and notes the largest single read.
class PrefixedEndlessSource final : public ByteSource {
public:
    explicit PrefixedEndlessSource(std::vector<std::uint8_t> prefix) : prefix_(std::move(prefix)) {}
    IoResult<> read_exact(std::span<std::uint8_t> out) override {
        std::size_t i = 0;
        // One read may cross the end of the prefix: i keeps its value, and the fill below starts
        // where the prefix stopped.
        for (; i < out.size() && position_ < prefix_.size(); ++i) out[i] = prefix_[position_++];
        std::memset(out.data() + i, 'x', out.size() - i);
        consumed += out.size();
        largest_read = std::max(largest_read, out.size());
        return {};
    }
    std::size_t largest_read = 0;
    // Needs 64 bits: a 4-byte length and 4294967295 bytes of text add up to 4294967299.
    std::uint64_t consumed = 0;

private:
    std::vector<std::uint8_t> prefix_;
    std::size_t position_ = 0;
};

TEST(Reason, LossyTextOfExactlyTheAnnouncedLength) {
    Wire w;
    // The announced 6 bytes end after "!!". Each of the two invalid bytes turns into a 3-byte
    // replacement character, so the text grows to 10 bytes while "NEXT" stays unread.
    w.u32(6).text("ok\xff\xfe!!").text("NEXT");
    BufferSource source(w.bytes);
    auto reason = read_reason(source);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "ok\xEF\xBF\xBD\xEF\xBF\xBD!!");
    EXPECT_EQ(source.remaining(), 4u);
}

TEST(Reason, HugeLengthIsConsumedInPiecesAndCut) {
    Wire head;
    head.u32(0xFFFFFFFF);
    PrefixedEndlessSource source(head.bytes);
    auto reason = read_reason(source);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->size(), kMaxReasonBytes);
    // Text beyond kMaxReasonBytes is still read and dropped, which leaves the source just after
    // the reason.
    EXPECT_EQ(source.consumed, 4u + 0xFFFFFFFFull);
    // The buffer size must not follow the announced length, or a peer could demand 4 GiB with four
    // bytes.
    EXPECT_LE(source.largest_read, kMaxReasonBytes);
}

TEST(Reason, ShortStreamIsAnEndOfFile) {
    Wire w;
    w.u32(0xFFFFFFFF).text("only this");
    BufferSource source(w.bytes);
    const auto reason = read_reason(source);
    ASSERT_FALSE(reason);
    // The nine bytes that did arrive are not returned as a shortened reason.
    EXPECT_EQ(reason.error().kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(reason.error().text, "failed to fill whole buffer");
}

TEST(SecurityResult, SuccessReasonOrFixedText) {
    {
        Wire w;
        w.u32(0);
        BufferSource s(w.bytes);
        EXPECT_TRUE(read_security_result(s));
    }
    {
        Wire w;
        w.u32(1).u32(14).text("Wrong password");
        BufferSource s(w.bytes);
        const auto r = read_security_result(s);
        EXPECT_EQ(r.error(), (IoError{IoErrorKind::PermissionDenied, "Wrong password"}));
    }
    {
        Wire w;
        w.u32(1);  // the server closed instead of giving a reason
        BufferSource s(w.bytes);
        // read_reason alone would report UnexpectedEof here. This caller replaces that with a
        // fixed text, so a refusal stays PermissionDenied even without a reason.
        const auto r = read_security_result(s);
        EXPECT_EQ(r.error(), (IoError{IoErrorKind::PermissionDenied, "authentication failed"}));
    }
}

// The announced length is separate from the name, so a case can announce more bytes than it sends.
Wire server_init(std::uint16_t w, std::uint16_t h, std::uint32_t name_length, std::string_view name) {
    Wire wire;
    wire.u16(w).u16(h);
    const auto pf = PixelFormat::client().to_bytes();
    wire.bytes.insert(wire.bytes.end(), pf.begin(), pf.end());
    wire.u32(name_length).text(name);
    return wire;
}

TEST(ServerInit, ReadsSizeFormatAndName) {
    const Wire w = server_init(1024, 768, 4, "desk");
    BufferSource s(w.bytes);
    auto init = read_server_init(s);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->width, 1024);
    EXPECT_EQ(init->height, 768);
    EXPECT_EQ(init->name, "desk");
    EXPECT_EQ(init->pixel_format, PixelFormat::client());
}

TEST(ServerInit, Limits) {
    struct Case {
        std::uint16_t w, h;
        std::uint32_t name_length;
        std::size_t name_bytes_sent;
        const char* error;  // nullptr: accepted
    };
    // The limit is on the area and includes its end: 4096 x 4096 is 16777216 and passes, 4097 x
    // 4096 is 16781312 and fails. 65535 x 256 is 16776960, so a long side alone is no reason to
    // refuse. A zero side shares the error text of a too large one.
    const Case cases[] = {
        {4096, 4096, 0, 0, nullptr},
        {4097, 4096, 0, 0, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {0, 100, 0, 0, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {100, 0, 0, 0, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {65535, 256, 0, 0, nullptr},
        {10, 10, 16384, 16384, nullptr},
        {10, 10, 16385, 0, "RFB server name exceeds the 16 KiB limit"},  // refused before reading
        {10, 10, 0xFFFFFFFF, 0, "RFB server name exceeds the 16 KiB limit"},
    };
    for (const auto& c : cases) {
        const Wire w = server_init(c.w, c.h, c.name_length, std::string(c.name_bytes_sent, 'n'));
        BufferSource s(w.bytes);
        const auto init = read_server_init(s);
        if (!c.error) {
            // The streamed operands are evaluated only when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(init) << c.w << "x" << c.h << ": " << init.error().text;
        } else {
            ASSERT_FALSE(init) << c.w << "x" << c.h;
            // The kind matters for the long names: reading them first would give UnexpectedEof, as
            // no name bytes follow.
            EXPECT_EQ(init.error(), (IoError{IoErrorKind::InvalidData, c.error}));
        }
    }
}

TEST(ClientMessages, ExactBytes) {
    const auto pf = set_pixel_format_message(PixelFormat::client());
    // Type 0 and three padding bytes, then the 16-byte pixel format.
    const std::array<std::uint8_t, 20> pf_expected{0, 0, 0, 0, 0x20, 0x18, 0x00, 0x01, 0x00, 0xFF,
                                                   0x00, 0xFF, 0x00, 0xFF, 0x10, 0x08, 0x00, 0, 0, 0};
    EXPECT_EQ(pf, pf_expected);
    // Type 2, one padding byte, a 16-bit count of 3, then the encodings 0, 1 and 2 as 32-bit
    // numbers.
    const std::array<std::uint8_t, 16> enc_expected{2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(set_encodings_message(), enc_expected);
    // Numbers are sent high byte first: 1920 is 0x0780 and 1080 is 0x0438. The second byte marks
    // the request as incremental.
    const std::array<std::uint8_t, 10> req{3, 1, 0, 0, 0, 0, 0x07, 0x80, 0x04, 0x38};
    EXPECT_EQ(update_request_message(UpdateKind::Incremental, 0, 0, 1920, 1080), req);
    const std::array<std::uint8_t, 8> key{4, 1, 0, 0, 0x00, 0x00, 0xFF, 0x0D};
    EXPECT_EQ(key_event_message(KeyDirection::Pressed, 0xFF0D), key);
    const std::array<std::uint8_t, 8> key_up{4, 0, 0, 0, 0x00, 0x00, 0x00, 0x61};
    EXPECT_EQ(key_event_message(KeyDirection::Released, 'a'), key_up);
    // The first 5 is the message type and the second is the button mask. The coordinates use
    // different bytes throughout, so a swap of x and y or of byte order would show.
    const std::array<std::uint8_t, 6> ptr{5, 0x05, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(pointer_event_message(5, 0x0102, 0x0304), ptr);
    EXPECT_EQ(client_init_message(), (std::array<std::uint8_t, 1>{1}));
}

}  // namespace
}  // namespace ondrel::rfb
