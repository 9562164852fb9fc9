/*
 * Keeps the text and its NUL in one vector; an empty vector means no secret, and the accessors
 * then give "" and 0.
 */
#include "ssh/secret.hpp"

#include <sodium.h>

#include <utility>

namespace ondrel::ssh {

Secret::Secret(std::string_view text) {
    // Room for the NUL is reserved up front, since growing in push_back would free a block still
    // holding the text.
    bytes_.reserve(text.size() + 1);
    bytes_.assign(text.begin(), text.end());
    bytes_.push_back('\0');
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // Clears the old secret before its block is given up.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

Secret::~Secret() { wipe(); }

const char* Secret::c_str() const { return bytes_.empty() ? "" : bytes_.data(); }

std::size_t Secret::size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }

std::string_view Secret::view() const { return {c_str(), size()}; }

void Secret::wipe() {
    if (!bytes_.empty()) {
        sodium_memzero(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
}

}  // namespace ondrel::ssh
