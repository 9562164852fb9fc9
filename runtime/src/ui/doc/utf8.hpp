#pragma once
// UTF-8 helpers of the document (the runtime does not use the system's text module).

#include <cstddef>
#include <string_view>

namespace vorn::ui::doc::utf8 {

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid(std::string_view bytes);

// Byte offsets of each character start, plus the end; valid UTF-8 only.
[[nodiscard]] std::size_t byte_offset(std::string_view text, std::size_t characters);
[[nodiscard]] std::size_t length(std::string_view text);

}  // namespace vorn::ui::doc::utf8
