#pragma once
// The text rules every module uses: Unicode trim, full lower-case mapping and
// UTF-8 checks. Comparisons after these work on UTF-8 bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel::text {

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space
// property. Invalid UTF-8 is left as it stands.
[[nodiscard]] std::string trim(std::string_view text);

// The full default Unicode lower-case mapping (one character may become
// several; final sigma and U+0130 included).
[[nodiscard]] std::string to_lower(std::string_view text);

// The bytes as UTF-8 text, each malformed piece replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Number of Unicode scalar values.
[[nodiscard]] std::size_t scalar_count(std::string_view text);

// Appends the UTF-8 form of a code point below 0x110000.
void append_utf8(std::string& out, char32_t code_point);

// Byte length of the first `count` scalar values (the whole text when shorter).
[[nodiscard]] std::size_t prefix_bytes(std::string_view text, std::size_t count);

}  // namespace ondrel::text
