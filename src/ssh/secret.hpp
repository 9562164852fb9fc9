#pragma once
// A password or passphrase held only as long as a session needs it. The bytes
// live in one heap block that moves by pointer (no small-string copy is left
// behind) and is cleared when the secret is wiped or destroyed. Nothing here
// formats or prints the value.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ondrel::ssh {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    // NUL-terminated, for the C library that consumes it.
    [[nodiscard]] const char* c_str() const;
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::string_view view() const;

    // Clears the bytes at once; the secret reads as empty afterwards.
    void wipe();

    friend bool operator==(const Secret& a, const Secret& b) { return a.view() == b.view(); }

private:
    std::vector<char> bytes_;  // text plus a terminating NUL
};

}  // namespace ondrel::ssh
