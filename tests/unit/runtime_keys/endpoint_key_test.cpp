/*
 * Checks that a public key made from a seed is repeatable and survives the trip to text and back,
 * and that malformed text is refused.
 */
#include "vorn/keys/endpoint_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vorn::keys {
namespace {

// Fills all 32 seed bytes with one value, so each fill stands for one fixed key.
std::string sample_key_text(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return SecretKey::from_seed(seed).public_key().to_text();
}

TEST(EndpointKey, SeedGivesAStablePublicKeyThatRoundTrips) {
    const std::string text = sample_key_text(7);
    EXPECT_EQ(text, sample_key_text(7));
    EXPECT_NE(text, sample_key_text(8));
    ASSERT_EQ(text.size(), 64u);
    const auto parsed = PublicKey::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->to_text(), text);
    std::string upper = text;
    // The unsigned char parameter matters: std::toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(PublicKey::parse(upper), parsed);
}

TEST(EndpointKey, RefusesAnythingButSixtyFourDigitsOfAValidPoint) {
    const std::string good = sample_key_text(1);
    const std::string refused[] = {
        "",
        good.substr(1),
        good + "0",
        " " + good,
        good.substr(0, 63) + "g",
        std::string(64, '0'),  // the identity is not a valid public key
    };
    // The refused texts include one digit too few, one too many, a leading space and a non-hex
    // letter at the right length.
    for (const auto& text : refused) {
        EXPECT_FALSE(PublicKey::parse(text)) << text;
    }
}

}  // namespace
}  // namespace vorn::keys
