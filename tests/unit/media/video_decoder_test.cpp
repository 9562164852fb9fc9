#include "vorn/media/video_decoder.hpp"

#include "glib_sanitizer_options.hpp"
#include "h264_streams.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vorn::media {
namespace {

using ondrel::testing::encode_frames;
using ondrel::testing::Frame;
using ondrel::testing::is_key_frame;
using ondrel::testing::shows_colour;
using ondrel::testing::slice_count;
using ondrel::testing::solid_key_frame;

VideoDecoder make_decoder() {
    auto decoder = VideoDecoder::create();
    EXPECT_TRUE(decoder) << decoder.error();
    return std::move(*decoder);
}

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

class PictureSize : public ::testing::TestWithParam<Size> {};

// Sizes that are not multiples of the 16-pixel macroblock are cropped by the
// decoder; the rows must still come out tightly packed.
TEST_P(PictureSize, EveryFrameGivesOnePictureOfTheStreamSize) {
    const Size size = GetParam();
    const auto frames = encode_frames({.width = size.width, .height = size.height}, 4);
    ASSERT_EQ(frames.size(), 4u);
    VideoDecoder decoder = make_decoder();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto picture = decoder.decode(frames[i]);
        ASSERT_TRUE(picture) << "frame " << i;
        EXPECT_EQ(picture->width, size.width);
        EXPECT_EQ(picture->height, size.height);
        EXPECT_EQ(picture->pixels.size(), std::size_t{size.width} * size.height * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureSize,
                         ::testing::Values(Size{320, 240}, Size{642, 362}, Size{1280, 720}, Size{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Small pictures are BT.601 and HD ones BT.709 by default: each must be
// converted with its own matrix. One decoder for all, so each picture must
// be that frame's own.
TEST(VideoDecoder, PixelsComeOutInRgbaOrderWithTheStreamsColourMatrix) {
    const std::uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x808000};
    const Size sizes[] = {{64, 48}, {1280, 720}};
    VideoDecoder decoder = make_decoder();
    for (const Size& size : sizes) {
        for (std::uint32_t colour : colours) {
            auto picture = decoder.decode(solid_key_frame(colour, size.width, size.height));
            ASSERT_TRUE(picture);
            EXPECT_TRUE(shows_colour(*picture, colour)) << std::hex << colour << " at " << std::dec << size.width;
        }
    }
}

// A frame cut into slices, as a low-latency encoder sends it, is one picture.
TEST(VideoDecoder, FramesOfSeveralSlicesGiveOnePictureEach) {
    const auto frames = encode_frames({.width = 1280, .height = 720, .slices_per_frame = 8}, 4);
    ASSERT_EQ(frames.size(), 4u);
    VideoDecoder decoder = make_decoder();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(slice_count(frames[i]), 8u) << "frame " << i;
        auto picture = decoder.decode(frames[i]);
        ASSERT_TRUE(picture) << "frame " << i;
        EXPECT_EQ(picture->width, 1280u);
        EXPECT_EQ(picture->height, 720u);
    }
    EXPECT_FALSE(TestPictureEncoder::create({.slices_per_frame = 0}));
}

TEST(VideoDecoder, StreamStartingWithoutAKeyFrameYieldsNothingUntilOneArrives) {
    const auto frames = encode_frames({.width = 320, .height = 240, .key_frame_interval = 10}, 14);
    ASSERT_EQ(frames.size(), 14u);
    ASSERT_TRUE(is_key_frame(frames[0]));
    ASSERT_TRUE(is_key_frame(frames[10]));
    VideoDecoder decoder = make_decoder();
    for (std::size_t i = 1; i < 10; ++i) {
        ASSERT_FALSE(is_key_frame(frames[i]));
        EXPECT_FALSE(decoder.decode(frames[i])) << "frame " << i;
    }
    for (std::size_t i = 10; i < frames.size(); ++i) {
        EXPECT_TRUE(decoder.decode(frames[i])) << "frame " << i;
    }
}

Frame random_bytes(std::size_t count) {
    std::mt19937 random(42);
    Frame bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Frame first_half(Frame frame) {
    frame.resize(frame.size() / 2);
    return frame;
}

// Whatever comes in, the decoder gives nothing for it and still decodes the
// next key frame.
TEST(VideoDecoder, UndecodableFramesYieldNothingAndLeaveTheDecoderWorking) {
    const Frame key = solid_key_frame(0x0000ff);
    const Frame start_code_noise = [] {
        Frame noise = random_bytes(4096);
        noise[0] = 0, noise[1] = 0, noise[2] = 0, noise[3] = 1;
        return noise;
    }();
    const Frame bad_frames[] = {Frame{}, random_bytes(3), random_bytes(50'000), start_code_noise, first_half(key),
                                Frame{0, 0, 0, 1, 0x67}};
    for (const Frame& bad : bad_frames) {
        VideoDecoder decoder = make_decoder();
        EXPECT_FALSE(decoder.decode(bad)) << bad.size() << " bytes";
        auto picture = decoder.decode(key);
        ASSERT_TRUE(picture) << "after " << bad.size() << " bytes";
        EXPECT_TRUE(shows_colour(*picture, 0x0000ff));
        // And in the middle of a running stream.
        EXPECT_FALSE(decoder.decode(bad)) << bad.size() << " bytes";
        EXPECT_TRUE(decoder.decode(key)) << "after " << bad.size() << " bytes";
    }
}

// A device may change its picture size mid-stream (a rotated screen); the
// next key frame carries the new size and the pictures follow it.
TEST(VideoDecoder, PicturesFollowAChangeOfTheStreamSize) {
    const Size sizes[] = {{64, 48}, {320, 240}, {64, 48}};
    VideoDecoder decoder = make_decoder();
    for (const Size& size : sizes) {
        const auto frames = encode_frames({.width = size.width, .height = size.height}, 3);
        ASSERT_EQ(frames.size(), 3u);
        for (const auto& frame : frames) {
            auto picture = decoder.decode(frame);
            ASSERT_TRUE(picture) << size.width << " x " << size.height;
            EXPECT_EQ(picture->width, size.width);
            EXPECT_EQ(picture->height, size.height);
            EXPECT_EQ(picture->pixels.size(), std::size_t{size.width} * size.height * 4);
        }
    }
}

// H.264 allows 8192 pixels a side; a wider stream is refused before its
// picture is converted, and the decoder starts over with the next stream.
TEST(VideoDecoder, StreamWiderThanH264AllowsYieldsNothingAndTheNextStreamDecodes) {
    const auto wide = encode_frames({.width = 8208, .height = 16, .key_frame_interval = 1}, 2);
    ASSERT_EQ(wide.size(), 2u);
    const Frame key = solid_key_frame(0x00ff00);
    VideoDecoder decoder = make_decoder();
    for (const Frame& frame : wide) EXPECT_FALSE(decoder.decode(frame));
    auto picture = decoder.decode(key);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, 0x00ff00));
    // The largest size it allows still comes through.
    const auto widest = encode_frames({.width = 8192, .height = 16, .key_frame_interval = 1}, 1);
    ASSERT_EQ(widest.size(), 1u);
    picture = decoder.decode(widest.front());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 8192u);
}

TEST(VideoDecoder, TwoAccessUnitsInOneFrameGiveOnlyTheNewerPicture) {
    Frame both = solid_key_frame(0xff0000);
    const Frame blue = solid_key_frame(0x0000ff);
    both.insert(both.end(), blue.begin(), blue.end());
    VideoDecoder decoder = make_decoder();
    auto picture = decoder.decode(both);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, 0x0000ff));
}

}  // namespace
}  // namespace vorn::media
