/*
 * Makes random version-4 ids through libuuid, reads ids from text and writes them back in lower
 * case. Parsing first strips a URN prefix or a pair of braces, then takes the rest as 32 digits or
 * as 36 characters with hyphens, turning each digit into half a byte. Positions in errors count
 * from 1 in the caller's full text, so the stripped length is carried along as an offset.
 */
#include "uuid/uuid.hpp"

#include <uuid/uuid.h>

namespace ondrel::uuid {

Uuid Uuid::generate_v4() {
    Uuid id;
    uuid_generate_random(id.bytes.data());
    return id;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string describe_char(std::string_view text, std::size_t index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    std::string shown = byte >= 0x20 && byte < 0x7f ? std::string(1, text[index]) : "\\x" + std::string{"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
           shown + "` at " + std::to_string(index + 1);
}

}  // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    std::size_t offset = 0;
    std::string_view body = text;
    if (body.size() >= 9 && body.substr(0, 9) == "urn:uuid:") {
        body.remove_prefix(9);
        offset = 9;
    } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, body.size() - 2);
        offset = 1;
    }
    bool hyphenated = false;
    if (body.size() == 36) {
        hyphenated = true;
    } else if (body.size() != 32) {
        return std::unexpected("invalid length: expected length 32 for simple format or 36 for hyphenated format, found " +
                               std::to_string(text.size()));
    }
    Uuid id;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Without the four hyphen places a 36-character body also holds 32 digits, so nibble / 2
        // stays within 0 to 15.
        const bool hyphen_place = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
        if (hyphen_place) {
            if (body[i] != '-') {
                return std::unexpected("invalid group: expected `-` at " + std::to_string(offset + i + 1));
            }
            continue;
        }
        const int value = hex_value(body[i]);
        if (value < 0) {
            return std::unexpected(describe_char(text, offset + i));
        }
        auto& byte = id.bytes[nibble / 2];
        // The high digit is stored first and the low one is or-ed in: for "a7", 10 << 4 gives 160,
        // then 160 | 7 gives 167.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return id;
}

std::string Uuid::to_string() const {
    // uuid_unparse_lower writes 36 characters and a closing zero; the zero stays out of the
    // returned string.
    char out[37];
    uuid_unparse_lower(bytes.data(), out);
    return std::string(out, 36);
}

}  // namespace ondrel::uuid
