#pragma once
// Errors of the RFB client: a kind and a text. The session turns them into
// the status texts the views show.

#include <expected>
#include <string>

namespace ondrel::rfb {

enum class IoErrorKind {
    InvalidData,
    UnexpectedEof,
    PermissionDenied,
    Unsupported,
    ConnectionRefused,
    TimedOut,
    WouldBlock,
    Other,
};

struct IoError {
    IoErrorKind kind;
    std::string text;

    friend bool operator==(const IoError&, const IoError&) = default;
};

template <typename T = void>
using IoResult = std::expected<T, IoError>;

[[nodiscard]] inline std::unexpected<IoError> invalid_data(std::string text) {
    return std::unexpected(IoError{IoErrorKind::InvalidData, std::move(text)});
}

// The text every short read reports.
inline constexpr const char* kShortReadText = "failed to fill whole buffer";

[[nodiscard]] inline std::unexpected<IoError> unexpected_eof() {
    return std::unexpected(IoError{IoErrorKind::UnexpectedEof, kShortReadText});
}

}  // namespace ondrel::rfb
