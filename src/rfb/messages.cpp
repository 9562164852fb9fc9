/*
 * Builds each client message in an array of its exact wire size. The larger arrays start as zeros,
 * so padding needs no write of its own, and byte 0 is the message type except in ClientInit, which
 * has none. Only send_update_request writes to a sink; the other functions leave sending to their
 * caller.
 */
#include "rfb/messages.hpp"

#include <algorithm>

#include "rfb/update_decoder.hpp"

namespace ondrel::rfb {

namespace {
enum ClientMessage : std::uint8_t { kSetPixelFormat = 0, kSetEncodings = 2, kUpdateRequest = 3, kKeyEvent = 4,
                                    kPointerEvent = 5 };
}

std::array<std::uint8_t, 1> client_init_message() { return {1}; }

std::array<std::uint8_t, 20> set_pixel_format_message(const PixelFormat& format) {
    std::array<std::uint8_t, 20> m{};
    m[0] = kSetPixelFormat;
    const auto wire = format.to_bytes();
    // Bytes 1 to 3 stay zero as padding, and the 16 format bytes fill 4 to 19.
    std::ranges::copy(wire, m.begin() + 4);
    return m;
}

std::array<std::uint8_t, 16> set_encodings_message() {
    std::array<std::uint8_t, 16> m{};
    m[0] = kSetEncodings;
    // The count must match the entries that follow: 4 + 3 * 4 gives the 16 bytes, so another
    // encoding changes the count and the array size together.
    store_u16(&m[2], 3);
    store_u32(&m[4], static_cast<std::uint32_t>(Encoding::Raw));
    store_u32(&m[8], static_cast<std::uint32_t>(Encoding::CopyRect));
    store_u32(&m[12], static_cast<std::uint32_t>(Encoding::Rre));
    return m;
}

std::array<std::uint8_t, 10> update_request_message(UpdateKind kind, std::uint16_t x, std::uint16_t y,
                                                    std::uint16_t width, std::uint16_t height) {
    std::array<std::uint8_t, 10> m{};
    m[0] = kUpdateRequest;
    m[1] = static_cast<std::uint8_t>(kind);
    store_u16(&m[2], x);
    store_u16(&m[4], y);
    store_u16(&m[6], width);
    store_u16(&m[8], height);
    return m;
}

std::array<std::uint8_t, 8> key_event_message(KeyDirection direction, std::uint32_t keysym) {
    std::array<std::uint8_t, 8> m{};
    m[0] = kKeyEvent;
    m[1] = static_cast<std::uint8_t>(direction);
    // Bytes 2 and 3 are padding.
    store_u32(&m[4], keysym);
    return m;
}

std::array<std::uint8_t, 6> pointer_event_message(std::uint8_t buttons, std::uint16_t x, std::uint16_t y) {
    std::array<std::uint8_t, 6> m{};
    m[0] = kPointerEvent;
    m[1] = buttons;
    store_u16(&m[2], x);
    store_u16(&m[4], y);
    return m;
}

// An incremental request lets the server send only what changed, and wait until something does.
IoResult<> send_update_request(ByteSink& sink, UpdateKind kind, std::uint16_t width, std::uint16_t height) {
    return sink.write_all(update_request_message(kind, 0, 0, width, height));
}

}  // namespace ondrel::rfb
