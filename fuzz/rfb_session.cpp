// Arbitrary server bytes after a valid handshake, through the VNC worker's
// message loop: nothing may crash or allocate beyond the decoder's limits.
// The first two bytes choose the framebuffer size (1..256 each).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "live/bounded_queue.hpp"
#include "rfb/pixel_format.hpp"
#include "rfb/session_worker.hpp"

namespace {

using namespace ondrel;

// Reads the scripted bytes, then reports the end of the stream; writes are dropped.
class ScriptedStream final : public rfb::ByteStream {
public:
    explicit ScriptedStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    rfb::IoResult<> read_exact(std::span<std::uint8_t> out) override {
        if (out.size() > bytes_.size() - position_) {
            position_ = bytes_.size();
            return rfb::unexpected_eof();
        }
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + position_, out.size());
        position_ += out.size();
        return {};
    }
    rfb::IoResult<> write_all(std::span<const std::uint8_t>) override { return {}; }
    rfb::IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds>) override { return {}; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

void put(std::vector<std::uint8_t>& v, std::initializer_list<std::uint8_t> bytes) { v.insert(v.end(), bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t width = static_cast<std::uint16_t>(1 + data[0]);
    const std::uint16_t height = static_cast<std::uint16_t>(1 + data[1]);

    std::vector<std::uint8_t> bytes;
    const char version[] = "RFB 003.008\n";
    bytes.insert(bytes.end(), version, version + 12);
    put(bytes, {1, 1});        // security types: None
    put(bytes, {0, 0, 0, 0});  // SecurityResult: success
    put(bytes, {static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height)});
    const auto pf = rfb::PixelFormat::client().to_bytes();
    bytes.insert(bytes.end(), pf.begin(), pf.end());
    put(bytes, {0, 0, 0, 4, 'f', 'u', 'z', 'z'});
    bytes.insert(bytes.end(), data + 2, data + size);

    ScriptedStream stream(std::move(bytes));
    auto [sender, receiver] = app::make_bounded_queue<rfb::VncInput>(rfb::kVncInputCapacity);
    rfb::StatusSlot status(app::SessionStatus::Connecting{});
    rfb::FramebufferSlot framebuffer(std::nullopt);
    std::optional<std::string> password;
    auto outcome = rfb::run_vnc_protocol(stream, receiver, password, status, framebuffer);
    rfb::record_session_end(outcome, status);
    // The stream always ends, so the loop always does; a success would mean
    // the input queue closed, which it cannot while `sender` lives.
    if (outcome || status.copy().is_active()) __builtin_trap();
    return 0;
}
