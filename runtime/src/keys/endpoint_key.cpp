/*
 * Turns Ed25519 keys into and out of raw bytes and hex text, with libsodium doing the curve work.
 * Text goes through parse to from_bytes, which refuses bytes that are no valid curve point; a key
 * pair is derived from a 32-byte seed.
 */
#include "vorn/keys/endpoint_key.hpp"

#include <sodium.h>

#include <cstdlib>

namespace vorn::keys {

namespace {

void ensure_sodium() {
    // sodium_init gives 0 on the first start and 1 when already started, so only a negative value
    // is failure. The static makes it run once, even with several threads calling.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        std::abort();  // libsodium cannot run without its random source
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<PublicKey> PublicKey::parse(std::string_view text) {
    if (text.size() != 64) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "4f" gives 4 << 4 | 15 = 79. parse takes capitals too,
        // while to_text writes small letters.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return from_bytes(bytes);
}

std::optional<PublicKey> PublicKey::from_bytes(std::span<const std::uint8_t, 32> bytes) {
    ensure_sodium();
    if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> copy{};
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return PublicKey(copy);
}

std::string PublicKey::to_text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto byte : bytes_) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

SecretKey SecretKey::from_seed(std::span<const std::uint8_t, 32> seed) {
    ensure_sodium();
    SecretKey key;
    crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), seed.data());
    return key;
}

SecretKey::~SecretKey() { sodium_memzero(secret_.data(), secret_.size()); }
SecretKey::SecretKey(const SecretKey&) = default;
SecretKey& SecretKey::operator=(const SecretKey&) = default;

// Skips the point check of from_bytes, because libsodium derived these bytes itself in from_seed.
PublicKey SecretKey::public_key() const { return PublicKey(public_); }

}  // namespace vorn::keys
