#pragma once
// Connection ids: 16-byte UUIDs, version 4 when created, written as the
// 36-character lower-case hyphenated text.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::uuid {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random version-4 id.
    [[nodiscard]] static Uuid generate_v4();
    // Hexadecimal digits in either case, in the hyphenated form (36 characters),
    // the simple form (32), braced ("{…}") or as a URN ("urn:uuid:…"). The
    // error is a short reason such as "invalid length: expected 36, found 5".
    [[nodiscard]] static std::expected<Uuid, std::string> parse(std::string_view text);

    // The 36-character lower-case hyphenated text.
    [[nodiscard]] std::string to_string() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace ondrel::uuid
