/*
 * Runs perform_handshake over an in-memory stream, once to success and once to a refusal at the
 * first message. The server's side is scripted in full beforehand, so the client's writes cannot
 * change it; they pile up in order and are checked by offset. After either outcome the caller's
 * password must be nullopt.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_server.hpp"
#include "rfb/session_worker.hpp"
#include "wire_builder.hpp"

namespace ondrel::rfb {
namespace {

using test::Wire;

// Serves scripted bytes and keeps what the client writes.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> input) : input_(std::move(input)) {}
    IoResult<> read_exact(std::span<std::uint8_t> out) override { return source_.read_exact(out); }
    IoResult<> write_all(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return {};
    }
    IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds>) override { return {}; }
    std::vector<std::uint8_t> written;

private:
    // Must stay declared before source_: members are initialised in declaration order, and source_
    // is built from this one.
    std::vector<std::uint8_t> input_;
    BufferSource source_{input_};
};

TEST(Handshake, PasswordIsWipedOnceUsedOrRefused) {
    std::array<std::uint8_t, 16> challenge{};
    for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(0xA0 + i);
    Wire server;
    server.text("RFB 003.008\n").u8(1).u8(2);
    server.bytes.insert(server.bytes.end(), challenge.begin(), challenge.end());
    // Result 0 accepts the response, so ServerInit follows with no reason text between.
    server.u32(0);
    const Wire init = test::server_init_wire(8, 4, "desk");
    server.bytes.insert(server.bytes.end(), init.bytes.begin(), init.bytes.end());

    MemoryStream stream(server.bytes);
    std::optional<std::string> password = "hunter22";
    // Computed first, because the handshake empties the optional that is dereferenced here.
    const auto expected_response = vnc_auth_response(challenge, *password);
    auto result = perform_handshake(stream, password);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->width, 8);
    EXPECT_EQ(result->name, "desk");
    EXPECT_EQ(password, std::nullopt);
    // Version reply, chosen type, response, ClientInit.
    ASSERT_EQ(stream.written.size(), 12u + 1 + 16 + 1);
    EXPECT_EQ(stream.written[12], 2);
    EXPECT_TRUE(std::equal(expected_response.begin(), expected_response.end(), stream.written.begin() + 13));
    EXPECT_EQ(stream.written.back(), 1);

    // Minor version 889 is refused, so this run ends before security types are discussed.
    MemoryStream refusing(Wire().text("RFB 003.889\n").bytes);
    std::optional<std::string> other = "secret";
    EXPECT_EQ(perform_handshake(refusing, other).error().text, "bad ProtocolVersion");
    EXPECT_EQ(other, std::nullopt);
}

}  // namespace
}  // namespace ondrel::rfb
