#include "vorn/media/video_decoder.hpp"

#include "glib_sanitizer_options.hpp"
#include "h264_streams.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace vorn::media {
namespace {

using ondrel::testing::encode_frames;
using ondrel::testing::Frame;
using ondrel::testing::is_key_frame;
using ondrel::testing::psnr;
using ondrel::testing::reference_pictures;
using ondrel::testing::same_picture_db;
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

// The frame without its first coded slice, as when a packet carrying it was lost.
Frame without_first_slice(const Frame& frame) {
    std::vector<std::size_t> starts;  // of each start code
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) starts.push_back(i);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int type = frame[starts[k] + 3] & 0x1f;
        if (type != 1 && type != 5) continue;
        Frame cut = frame;
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : frame.size();
        cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(starts[k]), cut.begin() + static_cast<std::ptrdiff_t>(end));
        return cut;
    }
    return frame;
}

// What reaches the decoder of frame `index`: the frame, a damaged one, or
// nothing when it is lost.
using Delivery = std::function<std::optional<Frame>(std::size_t index, const Frame& frame)>;

struct StreamDamage {
    const char* name;
    std::uint32_t slices_per_frame;
    Delivery deliver;
    bool every_frame_gives_a_picture;
};

constexpr std::size_t damaged_frame = 5;
constexpr std::size_t group_length = 30;
constexpr std::size_t stream_length = 40;

const StreamDamage stream_damages[] = {
    {"NothingLost", 1, [](std::size_t, const Frame& frame) { return std::optional(frame); }, true},
    {"EveryOtherPFrameSkipped", 1,
     [](std::size_t index, const Frame& frame) {
         return index % 2 == 1 && !is_key_frame(frame) ? std::nullopt : std::optional(frame);
     },
     false},
    {"OnePFrameLost", 1,
     [](std::size_t index, const Frame& frame) {
         return index == damaged_frame ? std::nullopt : std::optional(frame);
     },
     false},
    {"FirstSliceOfAPFrameLost", 8,
     [](std::size_t index, const Frame& frame) {
         return index == damaged_frame ? std::optional(without_first_slice(frame)) : std::optional(frame);
     },
     false},
    {"HalfOfAPFrame", 1,
     [](std::size_t index, const Frame& frame) {
         return index == damaged_frame ? std::optional(first_half(frame)) : std::optional(frame);
     },
     false},
};

void PrintTo(const StreamDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedStream : public ::testing::TestWithParam<StreamDamage> {};

// Each picture the decoder gives must be its own frame's, measured against
// the same frame decoded on its own; after damage it gives nothing until the
// next key frame and then decodes again.
TEST_P(DamagedStream, EveryPictureGivenIsItsOwnFrames) {
    const StreamDamage& damage = GetParam();
    const TestPictureOptions options{.width = 1280,
                                     .height = 720,
                                     .key_frame_interval = group_length,
                                     .slices_per_frame = damage.slices_per_frame};
    const auto frames = encode_frames(options, stream_length);
    const auto references = reference_pictures(options, stream_length);
    ASSERT_EQ(frames.size(), stream_length);
    ASSERT_EQ(references.size(), stream_length);
    ASSERT_TRUE(is_key_frame(frames[group_length]));

    VideoDecoder decoder = make_decoder();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto delivered = damage.deliver(i, frames[i]);
        if (!delivered) continue;
        const auto picture = decoder.decode(*delivered);
        if (damage.every_frame_gives_a_picture || is_key_frame(frames[i])) {
            ASSERT_TRUE(picture) << "frame " << i;
        }
        if (picture) {
            EXPECT_GE(psnr(*picture, references[i]), same_picture_db) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStream, ::testing::ValuesIn(stream_damages),
                         [](const auto& info) { return std::string(info.param.name); });

// A superseded frame is decoded, so the frames after it still decode whole,
// but it makes no picture.
TEST(VideoDecoder, SupersededFramesGiveNoPictureYetTheNextFrameDecodesWhole) {
    const TestPictureOptions options{.width = 640, .height = 360, .key_frame_interval = group_length};
    const auto frames = encode_frames(options, 6);
    const auto references = reference_pictures(options, 6);
    ASSERT_EQ(frames.size(), 6u);
    ASSERT_EQ(references.size(), 6u);
    VideoDecoder decoder = make_decoder();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool last = i + 1 == frames.size();
        const auto picture = decoder.decode(frames[i], last ? Picture::Wanted : Picture::Superseded);
        if (!last) {
            EXPECT_FALSE(picture) << "frame " << i;
            continue;
        }
        ASSERT_TRUE(picture);
        EXPECT_GE(psnr(*picture, references[i]), same_picture_db);
    }
}

}  // namespace
}  // namespace vorn::media
