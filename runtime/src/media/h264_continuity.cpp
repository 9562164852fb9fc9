#include "media/h264_continuity.hpp"

#include <vector>

namespace vorn::media::detail {

namespace {

// NAL unit types (H.264 table 7-1).
constexpr int nal_slice = 1;
constexpr int nal_idr_slice = 5;
constexpr int nal_sequence_parameters = 7;
constexpr int nal_picture_parameters = 8;

// The headers read here sit at the start of their units: a slice's fields up
// to frame_num take at most a few bytes, a sequence parameter set with full
// scaling lists a few hundred.
constexpr std::size_t slice_start_bytes = 32;
constexpr std::size_t parameter_set_bytes = 1024;

// Exp-Golomb codes of values this reader needs never have more than 31
// leading zeros; a longer run is damage.
constexpr int max_golomb_zeros = 31;

// The payload bytes of a NAL unit (after its one-byte header), without the
// emulation-prevention bytes, up to `limit` bytes.
std::vector<std::uint8_t> payload_of(std::span<const std::uint8_t> nal, std::size_t limit) {
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(std::min(limit, nal.size()));
    int zeros = 0;
    for (std::size_t i = 1; i < nal.size() && rbsp.size() < limit; ++i) {
        const std::uint8_t byte = nal[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> bits(std::uint32_t count) {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) return std::nullopt;
            const int bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
            value = (value << 1) | static_cast<std::uint32_t>(bit);
            ++position_;
        }
        return value;
    }
    std::optional<bool> flag() {
        auto bit = bits(1);
        if (!bit) return std::nullopt;
        return *bit == 1;
    }
    // ue(v)
    std::optional<std::uint32_t> unsigned_golomb() {
        int zeros = 0;
        for (;;) {
            auto bit = bits(1);
            if (!bit) return std::nullopt;
            if (*bit == 1) break;
            if (++zeros > max_golomb_zeros) return std::nullopt;
        }
        auto rest = bits(static_cast<std::uint32_t>(zeros));
        if (!rest) return std::nullopt;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *rest);
    }
    // se(v)
    std::optional<std::int32_t> signed_golomb() {
        auto code = unsigned_golomb();
        if (!code) return std::nullopt;
        const auto magnitude = static_cast<std::int32_t>((std::int64_t{*code} + 1) / 2);
        return *code % 2 == 1 ? magnitude : -magnitude;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

// Profiles whose sequence parameter sets carry the chroma and bit-depth
// fields (H.264 7.3.2.1.1).
bool has_chroma_fields(std::uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135:
            return true;
        default:
            return false;
    }
}

bool skip_scaling_list(BitReader& reader, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            auto delta = reader.signed_golomb();
            // delta_scale lies in −128…127; anything else is a damaged header.
            if (!delta || *delta < -128 || *delta > 127) return false;
            next = (last + *delta + 256) % 256;
        }
        if (next != 0) last = next;
    }
    return true;
}

// The unit's start positions in an Annex B byte stream, each just after its
// start code.
std::vector<std::span<const std::uint8_t>> nal_units(std::span<const std::uint8_t> frame) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::span<const std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : frame.size();
        // The zero byte of a four-byte start code belongs to the next one.
        while (end > starts[k] && frame[end - 1] == 0) --end;
        if (end > starts[k]) units.push_back(frame.subspan(starts[k], end - starts[k]));
    }
    return units;
}

}  // namespace

void StreamContinuity::read_sequence_parameters(std::span<const std::uint8_t> nal) {
    const auto rbsp = payload_of(nal, parameter_set_bytes);
    BitReader reader(rbsp);
    const auto profile = reader.bits(8);
    if (!profile || !reader.bits(16)) return;  // constraint flags and level
    const auto id = reader.unsigned_golomb();
    if (!id || *id >= max_sequence_sets) return;
    SequenceParameters parameters;
    if (has_chroma_fields(*profile)) {
        const auto chroma_format = reader.unsigned_golomb();
        if (!chroma_format) return;
        if (*chroma_format == 3) {
            auto separate = reader.flag();
            if (!separate) return;
            parameters.separate_colour_planes = *separate;
        }
        if (!reader.unsigned_golomb() || !reader.unsigned_golomb() || !reader.flag()) return;  // bit depths
        auto scaling_matrix = reader.flag();
        if (!scaling_matrix) return;
        if (*scaling_matrix) {
            const int lists = *chroma_format == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                auto present = reader.flag();
                if (!present || (*present && !skip_scaling_list(reader, i < 6 ? 16 : 64))) return;
            }
        }
    }
    const auto frame_num_bits = reader.unsigned_golomb();
    if (!frame_num_bits || *frame_num_bits > 12) return;  // log2_max_frame_num_minus4 is 0..12
    parameters.frame_num_bits = *frame_num_bits + 4;
    const auto order_type = reader.unsigned_golomb();
    if (!order_type) return;
    if (*order_type == 0) {
        if (!reader.unsigned_golomb()) return;
    } else if (*order_type == 1) {
        if (!reader.flag() || !reader.signed_golomb() || !reader.signed_golomb()) return;
        const auto cycle = reader.unsigned_golomb();
        if (!cycle || *cycle > 255) return;
        for (std::uint32_t i = 0; i < *cycle; ++i) {
            if (!reader.signed_golomb()) return;
        }
    } else if (*order_type != 2) {
        return;
    }
    if (!reader.unsigned_golomb()) return;  // max_num_ref_frames
    const auto gaps = reader.flag();
    if (!gaps) return;
    parameters.gaps_allowed = *gaps;
    sequences_[*id] = parameters;
}

void StreamContinuity::read_picture_parameters(std::span<const std::uint8_t> nal) {
    const auto rbsp = payload_of(nal, slice_start_bytes);
    BitReader reader(rbsp);
    const auto id = reader.unsigned_golomb();
    const auto sequence = reader.unsigned_golomb();
    if (!id || !sequence || *id >= max_picture_sets || *sequence >= max_sequence_sets) return;
    picture_sequence_[*id] = static_cast<std::uint8_t>(*sequence);
}

std::optional<StreamContinuity::SliceStart> StreamContinuity::read_slice_start(
    std::span<const std::uint8_t> nal) const {
    const auto rbsp = payload_of(nal, slice_start_bytes);
    BitReader reader(rbsp);
    SliceStart slice;
    slice.idr = (nal[0] & 0x1f) == nal_idr_slice;
    slice.reference = (nal[0] & 0x60) != 0;
    const auto first_macroblock = reader.unsigned_golomb();
    const auto slice_type = reader.unsigned_golomb();
    const auto picture_set = reader.unsigned_golomb();
    if (!first_macroblock || !slice_type || *slice_type > 9 || !picture_set || *picture_set >= max_picture_sets) {
        return std::nullopt;
    }
    const auto& sequence_id = picture_sequence_[*picture_set];
    if (!sequence_id || !sequences_[*sequence_id]) return std::nullopt;
    const SequenceParameters& sequence = *sequences_[*sequence_id];
    if (sequence.separate_colour_planes && !reader.bits(2)) return std::nullopt;
    const auto frame_num = reader.bits(sequence.frame_num_bits);
    if (!frame_num) return std::nullopt;
    slice.first_macroblock = *first_macroblock;
    slice.frame_num = *frame_num;
    slice.frame_num_bits = sequence.frame_num_bits;
    slice.gaps_allowed = sequence.gaps_allowed;
    return slice;
}

void StreamContinuity::follow_picture(const SliceStart& slice) {
    // A picture whose first slices are missing is damaged.
    if (slice.first_macroblock != 0) {
        synced_ = false;
        return;
    }
    if (slice.idr) {
        synced_ = slice.frame_num == 0;
        previous_reference_frame_num_ = 0;
        return;
    }
    if (!synced_) return;
    // Each picture is numbered one past the last reference picture (H.264
    // 7.4.3); any other number means reference pictures were lost between.
    const std::uint32_t next = (previous_reference_frame_num_ + 1) & ((1u << slice.frame_num_bits) - 1);
    if (!slice.gaps_allowed && slice.frame_num != next && slice.frame_num != previous_reference_frame_num_) {
        synced_ = false;
        return;
    }
    if (slice.reference) previous_reference_frame_num_ = slice.frame_num;
}

FrameVerdict StreamContinuity::admit(std::span<const std::uint8_t> frame) {
    bool any_slice = false;
    std::optional<SliceStart> previous;
    for (const auto nal : nal_units(frame)) {
        const int type = nal[0] & 0x1f;
        if (type == nal_sequence_parameters) {
            read_sequence_parameters(nal);
        } else if (type == nal_picture_parameters) {
            read_picture_parameters(nal);
        } else if (type == nal_slice || type == nal_idr_slice) {
            any_slice = true;
            const auto slice = read_slice_start(nal);
            if (!slice) {
                synced_ = false;
                previous.reset();
                continue;
            }
            // Slices of one picture share its number and kind; a slice that
            // starts over at the top begins the next picture.
            const bool new_picture = !previous || slice->first_macroblock == 0 || slice->idr != previous->idr ||
                                     slice->frame_num != previous->frame_num;
            if (new_picture) follow_picture(*slice);
            previous = slice;
        }
    }
    if (!any_slice) return FrameVerdict::NoPicture;
    return synced_ ? FrameVerdict::Decode : FrameVerdict::Wait;
}

}  // namespace vorn::media::detail
