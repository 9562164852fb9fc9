#pragma once
// Follows an H.264 stream's own headers to tell whether a frame can be decoded
// whole: every picture it refers to was decoded before it. A frame that comes
// after a lost or broken one would be decoded against pictures the decoder
// never had, and it and every frame after it until the next key frame would
// show a damaged picture. The decoder consults this before it hands a frame
// to GStreamer, which conceals such damage without saying so.
//
// Only the headers are read (parameter sets and the start of each slice);
// damage inside a slice's data cannot be seen from them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vorn::media::detail {

enum class FrameVerdict : std::uint8_t {
    Decode,     // every picture it refers to is there
    NoPicture,  // it holds no slice (parameter sets only, or nothing readable)
    Wait,       // it follows a gap or is damaged: skipped until the next key frame
};

class StreamContinuity {
public:
    // Reads the frame's headers and moves on past it.
    [[nodiscard]] FrameVerdict admit(std::span<const std::uint8_t> frame);

    // The decoder's state was lost (its pipeline started over): nothing
    // decodes until the next key frame.
    void lose_sync() { synced_ = false; }

private:
    struct SequenceParameters {
        std::uint32_t frame_num_bits = 0;  // log2_max_frame_num
        bool separate_colour_planes = false;
        // A stream that may skip frame numbers on purpose cannot show a gap.
        bool gaps_allowed = false;
    };
    struct SliceStart {
        bool idr = false;
        bool reference = false;
        std::uint32_t first_macroblock = 0;
        std::uint32_t frame_num = 0;
        std::uint32_t frame_num_bits = 0;
        bool gaps_allowed = false;
    };

    void read_sequence_parameters(std::span<const std::uint8_t> nal);
    void read_picture_parameters(std::span<const std::uint8_t> nal);
    [[nodiscard]] std::optional<SliceStart> read_slice_start(std::span<const std::uint8_t> nal) const;
    void follow_picture(const SliceStart& slice);

    static constexpr std::size_t max_sequence_sets = 32;   // seq_parameter_set_id is 0..31
    static constexpr std::size_t max_picture_sets = 256;  // pic_parameter_set_id is 0..255
    std::array<std::optional<SequenceParameters>, max_sequence_sets> sequences_{};
    std::array<std::optional<std::uint8_t>, max_picture_sets> picture_sequence_{};  // its SPS id
    bool synced_ = false;
    std::uint32_t previous_reference_frame_num_ = 0;
};

}  // namespace vorn::media::detail
