#pragma once
// A VNC session: the UI thread's handle and the worker thread "ondrel-vnc"
// that speaks RFB to the server. The worker never calls the UI; the handle
// queues input, reads the status and picks up the newest picture. Dropping
// the handle ends the session: once connected, the worker notices the closed
// input queue within about 100 ms and returns on its own (it is never
// joined); during the handshake it notices only when the server answers or
// closes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "live/bounded_queue.hpp"
#include "live/session_status.hpp"
#include "live/shared_slot.hpp"
#include "rfb/framebuffer.hpp"
#include "rfb/io_error.hpp"
#include "rfb/vnc_input.hpp"

namespace ondrel::rfb {

struct VncSessionConfig {
    std::string host;
    std::optional<std::string> password;  // a secret: never logged or shown
    std::uint16_t port = 0;
};

// Input events waiting for the worker; more are refused, never waited for.
inline constexpr std::size_t kVncInputCapacity = 256;

inline constexpr const char* kVncInputBusyText = "VNC input is busy; wait for the remote desktop to catch up";
inline constexpr const char* kVncInputClosedText = "VNC session input channel is closed";

using StatusSlot = app::SharedSlot<app::SessionStatus>;
using FramebufferSlot = app::SharedSlot<std::optional<Framebuffer>>;

class VncSession {
public:
    // Creates the status (Connecting), the empty framebuffer slot and the
    // input queue, and spawns the worker; a failure to spawn is the error.
    [[nodiscard]] static std::expected<VncSession, IoError> start(VncSessionConfig config);

    VncSession(VncSession&&) noexcept = default;
    VncSession& operator=(VncSession&&) noexcept = default;

    // A copy of the current status.
    [[nodiscard]] app::SessionStatus status() const;
    // Size of the published framebuffer; none before the first publication.
    [[nodiscard]] std::optional<std::pair<std::uint16_t, std::uint16_t>> framebuffer_size() const;

    // A share of the published framebuffer when its generation differs from
    // the one taken last; none otherwise. Its changes count from the
    // generation taken last (none the first time).
    [[nodiscard]] std::optional<Framebuffer> take_new_frame();

    // Queues one event without waiting; refuses with kVncInputBusyText when
    // 256 are waiting and kVncInputClosedText once the worker has gone.
    [[nodiscard]] std::expected<void, std::string> send_input(VncInput input);

private:
    VncSession(app::QueueSender<VncInput> input, StatusSlot status, FramebufferSlot framebuffer);

    std::optional<std::uint64_t> seen_generation_;
    app::QueueSender<VncInput> input_;
    StatusSlot status_;
    FramebufferSlot framebuffer_;
};

// The worker thread's body: connects, runs the protocol and records how it
// ended in the status slot.
void run_vnc_session(app::QueueReceiver<VncInput> input, VncSessionConfig config, StatusSlot status,
                     FramebufferSlot framebuffer);

}  // namespace ondrel::rfb
