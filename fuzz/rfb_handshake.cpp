// Arbitrary server bytes from the first byte on, through the client's
// handshake (version, security, VNC authentication, ServerInit).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rfb/session_worker.hpp"

namespace {

using namespace ondrel;

class ScriptedStream final : public rfb::ByteStream {
public:
    ScriptedStream(const std::uint8_t* data, std::size_t size) : source_({data, size}) {}
    rfb::IoResult<> read_exact(std::span<std::uint8_t> out) override { return source_.read_exact(out); }
    rfb::IoResult<> write_all(std::span<const std::uint8_t>) override { return {}; }
    rfb::IoResult<> set_read_timeout(std::optional<std::chrono::milliseconds>) override { return {}; }

private:
    rfb::BufferSource source_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptedStream stream(data, size);
    std::optional<std::string> password = "fuzz-pw";
    auto init = rfb::perform_handshake(stream, password);
    if (password) __builtin_trap();  // the secret must be gone however it ended
    if (init && (std::uint64_t{init->width} * init->height == 0 || init->name.size() > 3 * rfb::kMaxServerNameBytes))
        __builtin_trap();
    return 0;
}
