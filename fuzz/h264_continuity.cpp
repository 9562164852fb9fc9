// Arbitrary bytes as a run of encoded frames through the H.264 header reader
// the video decoder consults before each frame: each frame is a two-byte
// big-endian length and that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

// The reader is the runtime's own, not part of its public headers.
#include "../runtime/src/media/h264_continuity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorn::media::detail::StreamContinuity continuity;
    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        const std::size_t length = std::min<std::size_t>((std::size_t{rest[0]} << 8) | rest[1], rest.size() - 2);
        const auto frame = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        const auto verdict = continuity.admit(frame);
        // A frame without a slice start code can hold no picture.
        bool has_start_code = false;
        for (std::size_t i = 0; i + 2 < frame.size() && !has_start_code; ++i) {
            has_start_code = frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1;
        }
        if (!has_start_code && verdict != vorn::media::detail::FrameVerdict::NoPicture) std::abort();
    }
    return 0;
}
