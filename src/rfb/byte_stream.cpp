/*
 * Serves bytes held in memory, and builds fixed-size big-endian reads and skipping on top of
 * read_exact, so those work with any source. The first failure is passed back unchanged.
 */
#include "rfb/byte_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace ondrel::rfb {

IoResult<> BufferSource::read_exact(std::span<std::uint8_t> out) {
    if (out.size() > remaining()) {
        // A short read uses up what was left, so later non-empty reads fail too; out is not
        // written.
        position_ = bytes_.size();
        return unexpected_eof();
    }
    // An empty span may hold a null pointer, which memcpy should not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + position_, out.size());
    position_ += out.size();
    return {};
}

std::optional<std::span<const std::uint8_t>> BufferSource::borrow(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    const auto view = bytes_.subspan(position_, n);
    position_ += n;
    return view;
}

IoResult<std::uint8_t> read_u8(ByteSource& source) {
    std::uint8_t b = 0;
    if (auto r = source.read_exact({&b, 1}); !r) return std::unexpected(r.error());
    return b;
}

IoResult<std::uint16_t> read_u16(ByteSource& source) {
    std::array<std::uint8_t, 2> b{};
    if (auto r = source.read_exact(b); !r) return std::unexpected(r.error());
    return load_u16(b.data());
}

IoResult<std::uint32_t> read_u32(ByteSource& source) {
    std::array<std::uint8_t, 4> b{};
    if (auto r = source.read_exact(b); !r) return std::unexpected(r.error());
    return load_u32(b.data());
}

IoResult<> skip_bytes(ByteSource& source, std::uint64_t count) {
    std::array<std::uint8_t, 64 * 1024> scratch;
    while (count > 0) {
        // Pieces of at most 65536 bytes keep the buffer fixed: 150000 goes as 65536, 65536 and
        // 18928.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        if (auto r = source.read_exact(std::span(scratch).first(piece)); !r) return r;
        count -= piece;
    }
    return {};
}

}  // namespace ondrel::rfb
