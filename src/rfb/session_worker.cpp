/*
 * Runs a VNC session over a byte stream: handshake, client settings, first full request, then a
 * loop that sends queued input and otherwise waits briefly for a server message. run_vnc_protocol
 * owns the working framebuffer; each decoded update is published to the slot as a copy sharing its
 * bytes, and the next update is then requested. Apart from a timeout between messages, an error
 * ends the loop and is returned, and record_session_end turns such a result into a status.
 */
#include "rfb/session_worker.hpp"

#include <string.h>

#include <chrono>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "rfb/messages.hpp"
#include "rfb/update_decoder.hpp"

namespace ondrel::rfb {

namespace {

using Clock = std::chrono::steady_clock;

// Server messages are numbered apart from the client's: 0 is an update here, but sets the pixel
// format in the other direction.
enum ServerMessage : std::uint8_t { kFramebufferUpdate = 0, kSetColourMapEntries = 1, kBell = 2, kServerCutText = 3 };

// Bytes of one colour-map entry (three U16 channels).
constexpr std::uint64_t kColourMapEntryBytes = 6;

// Wipes the caller's own optional through the reference when the scope ends, so early error
// returns need no wipe of their own. The referenced optional must outlive this object.
class PasswordWipe {
public:
    explicit PasswordWipe(std::optional<std::string>& password) : password_(password) {}
    ~PasswordWipe() { wipe_secret(password_); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

private:
    std::optional<std::string>& password_;
};

// Shares the framebuffer with the UI. What changed is counted from the
// picture the UI took last: an update it never took still counts.
void publish(const FramebufferSlot& published, Framebuffer& fb) {
    // Holds the previous picture until publish returns, so that giving up its bytes does not
    // happen inside the slot's callback.
    std::optional<Framebuffer> replaced;
    published.with([&](std::optional<Framebuffer>& shown) {
        // This reads the shown picture's changes and so must come before the exchange replaces it.
        // If the shown picture counts from generation 4 and fb from 5, the new one counts from 4.
        if (shown) fb.continue_changes(*shown);
        replaced = std::exchange(shown, fb);
    });
    // Only after the copy is in the slot: restarting earlier would publish a picture with no
    // changes listed.
    fb.restart_changes();
}

[[nodiscard]] IoError unsupported(std::string text) { return IoError{IoErrorKind::Unsupported, std::move(text)}; }

// In version 3.3 the server decides and sends one U32, which gets no answer. From 3.7 on it sends
// a counted list, and the client must reply with the one byte it chose.
[[nodiscard]] IoResult<std::uint8_t> negotiate_security_type(ByteStream& stream, unsigned minor) {
    if (minor == 3) {
        auto type = read_u32(stream);
        if (!type) return std::unexpected(type.error());
        return static_cast<std::uint8_t>(*type & 0xFF);
    }
    auto count = read_u8(stream);
    if (!count) return std::unexpected(count.error());
    // A count of zero is a refusal, with a reason text in place of the list.
    if (*count == 0) {
        auto reason = read_reason(stream);
        if (!reason) return std::unexpected(reason.error());
        return std::unexpected(IoError{IoErrorKind::PermissionDenied, std::move(*reason)});
    }
    std::vector<std::uint8_t> offered(*count);
    if (auto r = stream.read_exact(offered); !r) return std::unexpected(r.error());
    const auto chosen = choose_security_type(offered);
    if (!chosen) return std::unexpected(unsupported("no supported VNC security type"));
    const std::uint8_t type = static_cast<std::uint8_t>(*chosen);
    if (auto r = stream.write_all(std::span(&type, 1)); !r) return std::unexpected(r.error());
    return type;
}

[[nodiscard]] IoResult<> authenticate(ByteStream& stream, unsigned minor,
                                      const std::optional<std::string>& password) {
    auto type = negotiate_security_type(stream, minor);
    if (!type) return std::unexpected(type.error());
    switch (*type) {
        case static_cast<std::uint8_t>(SecurityType::None):
            // With None, only version 3.8 sends a security result. In 3.3 and 3.7 the client goes
            // straight on to ClientInit, and waiting for a result would stall both sides.
            if (minor == 8) return read_security_result(stream);
            return {};
        case static_cast<std::uint8_t>(SecurityType::VncAuthentication): {
            std::array<std::uint8_t, kChallengeSize> challenge{};
            if (auto r = stream.read_exact(challenge); !r) return r;
            auto response = vnc_auth_response(challenge, password ? std::optional<std::string_view>(*password)
                                                                  : std::nullopt);
            auto sent = stream.write_all(response);
            // The response is derived from the password, so it is cleared before the outcome of
            // the write is looked at.
            explicit_bzero(response.data(), response.size());
            if (!sent) return sent;
            return read_security_result(stream);
        }
        default:
            return std::unexpected(unsupported(fmt::format("unhandled security type {}", *type)));
    }
}

// Reads and handles one server message after its type byte.
[[nodiscard]] IoResult<> handle_server_message(ByteStream& stream, std::uint8_t type, Framebuffer& fb,
                                               SpareVectors& spares, const FramebufferSlot& published,
                                               Clock::time_point& last_request) {
    switch (type) {
        case kFramebufferUpdate: {
            // Decoding uses the client's format rather than the one in ServerInit, because
            // run_vnc_protocol sets it before the first request.
            auto decoded = read_framebuffer_update(stream, fb, PixelFormat::client(), &spares);
            if (!decoded) return std::unexpected(decoded.error());
            publish(published, fb);
            if (auto r = send_update_request(stream, UpdateKind::Incremental, fb.width(), fb.height()); !r) return r;
            // The idle interval in run_vnc_protocol is measured from the latest request, so a
            // steady flow of updates keeps the extra request from being sent.
            last_request = Clock::now();
            return {};
        }
        case kSetColourMapEntries: {
            std::array<std::uint8_t, 5> head{};
            if (auto r = stream.read_exact(head); !r) return r;
            // The head is a padding byte, the first colour and the number of entries at offset 3.
            // Ten entries mean 60 bytes to skip. The map itself is not needed, as the client asks
            // for true colour.
            return skip_bytes(stream, load_u16(&head[3]) * kColourMapEntryBytes);
        }
        case kBell:
            return {};
        case kServerCutText: {
            // The length is the server's choice; the text is read in pieces and dropped.
            std::array<std::uint8_t, 7> head{};
            if (auto r = stream.read_exact(head); !r) return r;
            // Three padding bytes come before the U32 length.
            return skip_bytes(stream, load_u32(&head[3]));
        }
        default:
            // The length of an unknown message is unknown too, so the start of the next one cannot
            // be found and the session has to end.
            return invalid_data(fmt::format("unknown server message {}", type));
    }
}

[[nodiscard]] IoResult<> send_input(ByteStream& stream, const VncInput& input) {
    if (const auto* key = input.get_if<VncInput::Key>())
        return stream.write_all(
            key_event_message(key->down ? KeyDirection::Pressed : KeyDirection::Released, key->keysym));
    // Whatever is not a key is taken to be a pointer event and dereferenced untested; a further
    // kind of input would need its own branch above.
    const auto& pointer = *input.get_if<VncInput::Pointer>();
    return stream.write_all(pointer_event_message(pointer.buttons, pointer.x, pointer.y));
}

// A timed-out read may arrive as either kind, and both mean that no message has begun when the
// type byte was awaited.
bool is_timeout(const IoError& e) { return e.kind == IoErrorKind::WouldBlock || e.kind == IoErrorKind::TimedOut; }

}  // namespace

void wipe_secret(std::optional<std::string>& secret) {
    if (!secret) return;
    // The whole buffer, not just the current text: a moved-from or shortened
    // string still holds the old bytes past its end.
    secret->resize(secret->capacity());
    // Growing a string to its capacity does not reallocate, so this clears the very buffer that
    // held the password. explicit_bzero is not optimised away even though the memory is freed
    // right after.
    explicit_bzero(secret->data(), secret->size());
    secret.reset();
}

// The order is fixed by the protocol: the server's version, the client's reply, authentication,
// ClientInit and then ServerInit. The password is empty afterwards, so another attempt needs it
// supplied anew.
IoResult<ServerInit> perform_handshake(ByteStream& stream, std::optional<std::string>& password) {
    const PasswordWipe wipe(password);  // however the handshake ends
    std::array<std::uint8_t, kProtocolVersionSize> version{};
    if (auto r = stream.read_exact(version); !r) return std::unexpected(r.error());
    const auto parsed = parse_protocol_version(version);
    if (!parsed) return invalid_data("bad ProtocolVersion");
    const unsigned minor = protocol_version_reply(*parsed);
    if (auto r = stream.write_all(protocol_version_message(minor)); !r) return std::unexpected(r.error());
    if (auto r = authenticate(stream, minor, password); !r) return std::unexpected(r.error());
    if (auto r = stream.write_all(client_init_message()); !r) return std::unexpected(r.error());
    return read_server_init(stream);
}

// Returns success only when the input queue is closed; every other way out carries an error.
IoResult<> run_vnc_protocol(ByteStream& stream, app::QueueReceiver<VncInput>& input,
                            std::optional<std::string>& password, const StatusSlot& status,
                            const FramebufferSlot& published) {
    auto init = perform_handshake(stream, password);
    if (!init) return std::unexpected(init.error());
    // The format and encodings go out before the first request, so that updates arrive in a form
    // the decoder is set up for.
    if (auto r = stream.write_all(set_pixel_format_message(PixelFormat::client())); !r) return r;
    if (auto r = stream.write_all(set_encodings_message()); !r) return r;

    Framebuffer fb(init->width, init->height);
    if (auto r = send_update_request(stream, UpdateKind::Full, fb.width(), fb.height()); !r) return r;
    status.replace(app::SessionStatus::Connected{});
    // Publishes a blank picture of the right size before any update has arrived. It also starts
    // the change count at generation 0.
    publish(published, fb);
    auto last_request = Clock::now();
    // Vectors given up by earlier copies-before-write, for reuse.
    SpareVectors spares;

    for (;;) {
        app::ReceiveState state = app::ReceiveState::Empty;
        // Input goes first: after each event the loop starts over, so the stream is read only once
        // the queue has nothing to give.
        if (auto event = input.try_receive(&state)) {
            if (auto r = send_input(stream, *event); !r) return r;
            continue;
        }
        if (state == app::ReceiveState::Closed) return {};

        // The short limit brings the loop back to the input queue while the server is silent. It
        // is set again on each pass because handling a message leaves kStallLimit in force.
        if (auto r = stream.set_read_timeout(kInputCheckInterval); !r) return r;
        std::uint8_t type = 0;
        // Only the type byte is read under the short limit. A timeout here has consumed nothing,
        // so the loop can carry on; reading more at once could lose part of a message.
        if (auto r = stream.read_exact(std::span(&type, 1)); !r) {
            if (!is_timeout(r.error())) return r;
            // After a quiet spell the incremental request is repeated, and the clock restarts so
            // that the next repeat waits a full interval.
            if (Clock::now() - last_request >= kIdleUpdateRequestInterval) {
                if (auto t = stream.set_read_timeout(std::nullopt); !t) return t;
                if (auto s = send_update_request(stream, UpdateKind::Incremental, fb.width(), fb.height()); !s)
                    return s;
                last_request = Clock::now();
            }
            continue;
        }
        // The rest of the message has `kStallLimit` for each of its reads.
        if (auto r = stream.set_read_timeout(kStallLimit); !r) return r;
        if (auto r = handle_server_message(stream, type, fb, spares, published, last_request); !r) {
            // Part of the message is already consumed, so this timeout cannot be retried as the
            // one above is. As TimedOut it reaches the status as "Connection timed out" instead of
            // its own text.
            if (r.error().kind == IoErrorKind::WouldBlock) {
                return std::unexpected(IoError{IoErrorKind::TimedOut, "the server stopped in the middle of a message"});
            }
            return r;
        }
    }
}

void record_session_end(const IoResult<>& outcome, const StatusSlot& status) {
    // Success leaves the status as it was.
    if (outcome) return;
    const IoError& error = outcome.error();
    status.with([&](app::SessionStatus& current) {
        // A failure once recorded stays.
        if (current.is<app::SessionStatus::Failed>()) return;
        // Once connected, a stream that ends counts as a normal close, even in the middle of a
        // message. During the handshake the same error falls through to the default case and is
        // recorded as a failure with its text.
        if (error.kind == IoErrorKind::UnexpectedEof && current.is<app::SessionStatus::Connected>()) {
            current = app::SessionStatus::Ended{};
            return;
        }
        switch (error.kind) {
            case IoErrorKind::ConnectionRefused:
                current = app::SessionStatus::Failed{"Connection refused"};
                break;
            case IoErrorKind::TimedOut:
                current = app::SessionStatus::Failed{"Connection timed out"};
                break;
            default:
                // Other kinds show their own text, which for a refused login can be the server's
                // reason.
                current = app::SessionStatus::Failed{error.text};
                break;
        }
    });
}

}  // namespace ondrel::rfb
