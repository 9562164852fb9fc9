#pragma once
// The messages the client sends after the handshake, byte for byte.

#include <array>
#include <cstdint>

#include "rfb/byte_stream.hpp"
#include "rfb/io_error.hpp"
#include "rfb/pixel_format.hpp"

namespace ondrel::rfb {

enum class UpdateKind : std::uint8_t { Full = 0, Incremental = 1 };
enum class KeyDirection : std::uint8_t { Released = 0, Pressed = 1 };

// ClientInit with the shared flag set: other clients of the server stay.
[[nodiscard]] std::array<std::uint8_t, 1> client_init_message();
[[nodiscard]] std::array<std::uint8_t, 20> set_pixel_format_message(const PixelFormat& format);
// Raw, CopyRect and RRE, in that order.
[[nodiscard]] std::array<std::uint8_t, 16> set_encodings_message();
[[nodiscard]] std::array<std::uint8_t, 10> update_request_message(UpdateKind kind, std::uint16_t x, std::uint16_t y,
                                                                  std::uint16_t width, std::uint16_t height);
[[nodiscard]] std::array<std::uint8_t, 8> key_event_message(KeyDirection direction, std::uint32_t keysym);
[[nodiscard]] std::array<std::uint8_t, 6> pointer_event_message(std::uint8_t buttons, std::uint16_t x,
                                                                std::uint16_t y);

// Requests the whole framebuffer of width x height.
[[nodiscard]] IoResult<> send_update_request(ByteSink& sink, UpdateKind kind, std::uint16_t width,
                                             std::uint16_t height);

}  // namespace ondrel::rfb
