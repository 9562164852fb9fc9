#pragma once
// The Port field keeps only digits, whether typed or set by automation.

#include <string>
#include <string_view>

namespace ondrel::app {

// The ASCII digits 0–9 of the text, in their order; everything else dropped.
[[nodiscard]] inline std::string digits_only(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits;
}

}  // namespace ondrel::app
