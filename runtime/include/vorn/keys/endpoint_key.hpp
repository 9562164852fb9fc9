#pragma once
// Device endpoint keys: Ed25519 public keys whose text form is 64 lower-case
// hexadecimal digits, and secret keys made from a 32-byte seed.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::keys {

class PublicKey {
public:
    // Exactly 64 hexadecimal digits in either case, nothing before or after,
    // decoding to a valid curve point.
    [[nodiscard]] static std::optional<PublicKey> parse(std::string_view text);
    [[nodiscard]] static std::optional<PublicKey> from_bytes(std::span<const std::uint8_t, 32> bytes);

    [[nodiscard]] std::string to_text() const;
    [[nodiscard]] const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }

    friend auto operator<=>(const PublicKey&, const PublicKey&) = default;

private:
    friend class SecretKey;
    explicit PublicKey(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 32> bytes_;
};

class SecretKey {
public:
    [[nodiscard]] static SecretKey from_seed(std::span<const std::uint8_t, 32> seed);
    ~SecretKey();
    SecretKey(const SecretKey&);
    SecretKey& operator=(const SecretKey&);

    [[nodiscard]] PublicKey public_key() const;

private:
    SecretKey() = default;
    std::array<std::uint8_t, 64> secret_{};
    std::array<std::uint8_t, 32> public_{};
};

}  // namespace vorn::keys
