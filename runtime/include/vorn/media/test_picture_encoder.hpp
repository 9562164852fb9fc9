#pragma once
// An H.264 stream of a generated test picture, frame by frame, for the
// loopback device host, the tests and the benchmarks.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace vorn::media {

namespace detail {
struct EncoderPipeline;
}

enum class TestPattern : std::uint8_t {
    MovingBall,     // a ball moving over a dark ground, as a mostly still screen
    ScrollingBars,  // colour bars scrolling sideways: every block changes
    SolidColour,    // one colour, `colour`, over the whole picture
};

struct TestPictureOptions {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::uint32_t frames_per_second = 30;
    std::uint32_t key_frame_interval = 30;  // frames from one key frame to the next
    TestPattern pattern = TestPattern::MovingBall;
    std::uint32_t colour = 0xff000000;      // 0xAARRGGBB, for SolidColour
    // Slices per frame: low-latency encoders cut each frame into several so
    // that both ends can work on them in parallel.
    std::uint32_t slices_per_frame = 1;
};

class TestPictureEncoder {
public:
    [[nodiscard]] static std::expected<TestPictureEncoder, std::string> create(const TestPictureOptions& options);

    TestPictureEncoder(TestPictureEncoder&&) noexcept;
    TestPictureEncoder& operator=(TestPictureEncoder&&) noexcept;
    ~TestPictureEncoder();

    // The next frame: one access unit in byte-stream form; a key frame carries
    // its parameter sets. Each frame shows the picture one frame period later.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> next_frame();

private:
    explicit TestPictureEncoder(std::unique_ptr<detail::EncoderPipeline> pipeline);
    std::unique_ptr<detail::EncoderPipeline> pipeline_;
};

}  // namespace vorn::media
