#pragma once
// The VNC worker's protocol steps on an already connected stream: the
// handshake, then the loop that forwards input, reads server messages and
// keeps the framebuffer published. Separate from the socket so that tests
// and the fuzzer can drive it with bytes held in memory.

#include <chrono>
#include <optional>
#include <string>

#include "live/bounded_queue.hpp"
#include "rfb/byte_stream.hpp"
#include "rfb/handshake.hpp"
#include "rfb/io_error.hpp"
#include "rfb/vnc_input.hpp"
#include "rfb/vnc_session.hpp"

namespace ondrel::rfb {

// How long the worker waits for a server message before it looks at the
// input queue again, and how long the screen may stay idle before it asks
// for an incremental update anyway.
inline constexpr std::chrono::milliseconds kInputCheckInterval{100};
inline constexpr std::chrono::milliseconds kIdleUpdateRequestInterval{500};

// Version, security, ClientInit and ServerInit. The password is wiped once
// it has been used.
[[nodiscard]] IoResult<ServerInit> perform_handshake(ByteStream& stream, std::optional<std::string>& password);

// The handshake, then the message loop until the input queue closes (a
// success) or an error ends it.
[[nodiscard]] IoResult<> run_vnc_protocol(ByteStream& stream, app::QueueReceiver<VncInput>& input,
                                          std::optional<std::string>& password, const StatusSlot& status,
                                          const FramebufferSlot& framebuffer);

// Overwrites every byte of the secret's buffer and leaves it absent; also
// right for a moved-from secret, whose buffer may still hold the text.
void wipe_secret(std::optional<std::string>& secret);

// Records how a worker ended: an end of stream once connected is Ended,
// any other error Failed with its text; success leaves the status alone.
void record_session_end(const IoResult<>& outcome, const StatusSlot& status);

}  // namespace ondrel::rfb
