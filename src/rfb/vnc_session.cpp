#include "rfb/vnc_session.hpp"

#include <pthread.h>

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "rfb/session_worker.hpp"
#include "rfb/tcp_stream.hpp"

namespace ondrel::rfb {

static_assert(kAbandonCheckInterval == kInputCheckInterval, "a dropped session is noticed as fast while waiting");

VncSession::VncSession(app::QueueSender<VncInput> input, StatusSlot status, FramebufferSlot framebuffer)
    : input_(std::move(input)), status_(std::move(status)), framebuffer_(std::move(framebuffer)) {}

std::expected<VncSession, IoError> VncSession::start(VncSessionConfig config) {
    auto [sender, receiver] = app::make_bounded_queue<VncInput>(kVncInputCapacity);
    StatusSlot status(app::SessionStatus::Connecting{});
    FramebufferSlot framebuffer(std::nullopt);
    // The config travels to the worker behind a pointer, so that moving it
    // leaves no stray copy of the password behind; the one left here is wiped.
    auto owned = std::make_unique<VncSessionConfig>(std::move(config));
    wipe_secret(config.password);
    try {
        std::thread worker([receiver = std::move(receiver), owned = std::move(owned), status = status.share(),
                            framebuffer = framebuffer.share()]() mutable {
            pthread_setname_np(pthread_self(), "ondrel-vnc");
            run_vnc_session(std::move(receiver), std::move(*owned), std::move(status), std::move(framebuffer));
            wipe_secret(owned->password);
        });
        worker.detach();
    } catch (const std::exception& e) {
        const auto* system = dynamic_cast<const std::system_error*>(&e);
        return std::unexpected(IoError{IoErrorKind::Other, system ? system->code().message() : e.what()});
    }
    return VncSession(std::move(sender), std::move(status), std::move(framebuffer));
}

app::SessionStatus VncSession::status() const { return status_.copy(); }

std::optional<std::pair<std::uint16_t, std::uint16_t>> VncSession::framebuffer_size() const {
    return framebuffer_.with([](const std::optional<Framebuffer>& fb) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
        if (!fb) return std::nullopt;
        return std::pair{fb->width(), fb->height()};
    });
}

std::optional<Framebuffer> VncSession::take_new_frame() {
    return framebuffer_.with([&](std::optional<Framebuffer>& fb) -> std::optional<Framebuffer> {
        if (!fb || fb->generation() == seen_generation_) return std::nullopt;
        seen_generation_ = fb->generation();
        std::optional<Framebuffer> taken = *fb;
        // The next publication counts its changes from this one.
        fb->restart_changes();
        return taken;
    });
}

std::expected<void, std::string> VncSession::send_input(VncInput input) {
    const auto refusal = input_.try_send(std::move(input));
    if (!refusal) return {};
    return std::unexpected(std::string(*refusal == app::SendRefusal::Full ? kVncInputBusyText : kVncInputClosedText));
}

void run_vnc_session(app::QueueReceiver<VncInput> input, VncSessionConfig config, StatusSlot status,
                     FramebufferSlot framebuffer) {
    IoResult<> outcome;
    try {
        outcome = [&]() -> IoResult<> {
            // Dropping the handle closes the queue; every wait of the stream
            // then ends within one check.
            auto stream = TcpStream::connect(config.host, config.port, [&input] { return input.is_closed(); });
            if (!stream) return std::unexpected(stream.error());
            // Without no-delay small messages go out later, nothing worse.
            [[maybe_unused]] auto nodelay = stream->set_no_delay();
            return run_vnc_protocol(*stream, input, config.password, status, framebuffer);
        }();
    } catch (const std::exception& e) {
        // Running out of memory ends this session, not the whole program.
        outcome = std::unexpected(IoError{IoErrorKind::Other, e.what()});
    }
    // The connection is closed by now (the stream went with the lambda).
    wipe_secret(config.password);
    record_session_end(outcome, status);
}

}  // namespace ondrel::rfb
