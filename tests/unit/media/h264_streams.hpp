#pragma once
// Real H.264 streams for the tests, made by GStreamer's encoder.

#include "vorn/media/test_picture_encoder.hpp"
#include "vorn/media/video_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ondrel::testing {

using Frame = std::vector<std::uint8_t>;

inline std::vector<Frame> encode_frames(const vorn::media::TestPictureOptions& options, std::size_t count) {
    auto encoder = vorn::media::TestPictureEncoder::create(options);
    if (!encoder) {
        ADD_FAILURE() << encoder.error();
        return {};
    }
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < count; ++i) {
        auto frame = encoder->next_frame();
        if (!frame) {
            ADD_FAILURE() << frame.error();
            return {};
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// A key frame of one colour (0xRRGGBB), decodable on its own.
inline Frame solid_key_frame(std::uint32_t rgb, std::uint32_t width = 64, std::uint32_t height = 48) {
    auto frames = encode_frames({.width = width,
                                 .height = height,
                                 .key_frame_interval = 1,
                                 .pattern = vorn::media::TestPattern::SolidColour,
                                 .colour = 0xff000000u | rgb},
                                1);
    return frames.empty() ? Frame{} : frames.front();
}

// The NAL unit types of the access unit, in order.
inline std::vector<int> nal_unit_types(const Frame& frame) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) types.push_back(frame[i + 3] & 0x1f);
    }
    return types;
}

using vorn::media::is_key_frame;

// How many coded slices (NAL unit types 1 and 5) the access unit holds.
inline std::size_t slice_count(const Frame& frame) {
    return static_cast<std::size_t>(
        std::ranges::count_if(nal_unit_types(frame), [](int type) { return type == 1 || type == 5; }));
}

// The picture's centre pixel as R, G, B, A.
inline std::array<int, 4> centre_pixel(const vorn::media::DecodedVideoFrame& picture) {
    const std::size_t offset = (std::size_t{picture.height / 2} * picture.width + picture.width / 2) * 4;
    return {picture.pixels[offset], picture.pixels[offset + 1], picture.pixels[offset + 2], picture.pixels[offset + 3]};
}

// The colour came through the YUV round trip, within its rounding.
inline bool shows_colour(const vorn::media::DecodedVideoFrame& picture, std::uint32_t rgb) {
    const auto pixel = centre_pixel(picture);
    const int expected[] = {int(rgb >> 16) & 0xff, int(rgb >> 8) & 0xff, int(rgb) & 0xff, 0xff};
    for (int i = 0; i < 4; ++i) {
        if (std::abs(pixel[i] - expected[i]) > 12) return false;
    }
    return true;
}

// Peak signal-to-noise ratio of two pictures of one size over their R, G and
// B channels, in dB; infinite when they are equal, zero for different sizes.
inline double psnr(const vorn::media::DecodedVideoFrame& a, const vorn::media::DecodedVideoFrame& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 0;
    double squared_error = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha
        const double difference = double(a.pixels[i]) - double(b.pixels[i]);
        squared_error += difference * difference;
        ++samples;
    }
    if (squared_error == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (squared_error / double(samples)));
}

// A picture closer than this to a frame's own picture is that frame's; the
// picture of a frame decoded against missing references, or concealed where
// its data was cut, is far below it (a whole frame comes out above 60 dB).
inline constexpr double same_picture_db = 40;

// The pictures of a stream's frames decoded each on its own: the same
// pattern encoded with every frame a key frame.
inline std::vector<vorn::media::DecodedVideoFrame> reference_pictures(vorn::media::TestPictureOptions options,
                                                                      std::size_t count) {
    options.key_frame_interval = 1;
    auto decoder = vorn::media::VideoDecoder::create();
    if (!decoder) {
        ADD_FAILURE() << decoder.error();
        return {};
    }
    std::vector<vorn::media::DecodedVideoFrame> pictures;
    for (const Frame& frame : encode_frames(options, count)) {
        auto picture = decoder->decode(frame);
        if (!picture) {
            ADD_FAILURE() << "a key frame gave no picture";
            return {};
        }
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

}  // namespace ondrel::testing
