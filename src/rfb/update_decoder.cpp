/*
 * Decodes one framebuffer update from a byte source into the framebuffer's RGBA pixels.
 * read_framebuffer_update reads the rectangle count, then for each rectangle its header, makes the
 * pixels exclusive if they are shared, and passes on to the Raw, CopyRect or RRE decoder. Each
 * decoder checks sizes against fixed limits before it does the work, clips what it writes to the
 * screen and notes the changed area. The source must be read exactly to the end of each rectangle
 * even where nothing is visible, because the next header follows directly. The generation advances
 * only after all rectangles have succeeded.
 */
#include "rfb/update_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <vector>

namespace ondrel::rfb {

namespace {

// Raw data is read through this buffer; a multiple of 12 bytes holds whole
// pixels of every size from 1 to 4 bytes.
constexpr std::size_t kRawPieceBytes = 12 * 24576;
static_assert(kRawPieceBytes % 1 == 0 && kRawPieceBytes % 2 == 0 && kRawPieceBytes % 3 == 0 &&
              kRawPieceBytes % 4 == 0);

// Coordinates add up to 65535 at most instead of wrapping.
std::uint16_t saturating_add(std::uint16_t a, std::uint32_t b) {
    // The sum is formed in 32 bits and then capped: 65000 + 1000 gives 65535, where 16 bits would
    // wrap to 464 and paint at the left or top edge.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 0xFFFF));
}

// How many of origin, origin + 1, ... (length of them) lie below limit. A
// saturated coordinate is 65535, never inside a framebuffer, so counting
// from the start is enough.
std::size_t visible_count(std::uint16_t origin, std::uint32_t length, std::uint16_t limit) {
    // For origin 790, length 20 and limit 800 the result is 10; an origin at or past the limit
    // gives 0 and avoids a negative difference.
    return origin < limit ? std::min<std::size_t>(length, limit - origin) : 0;
}

std::size_t byte_offset(const Framebuffer& fb, std::uint16_t x, std::uint16_t y) {
    // The row is widened before multiplying so that large screens do not overflow. At width 800, x
    // = 2 and y = 1 give (800 + 2) * 4 = 3208.
    return (std::size_t{y} * fb.width() + x) * 4;
}

// Writes `count` copies of one RGBA value (bytes R, G, B, A).
void store_run(std::uint8_t* out, std::size_t count, std::uint32_t value) {
    // Splitting the value into bytes and copying them back into a word fixes the order in memory
    // as R, G, B, A whatever the byte order of the machine.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    std::uint32_t word;
    std::memcpy(&word, b, 4);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &word, 4);
}

// Paints width x height pixels of one value at (x ⊕ column, y ⊕ row).
void fill_area(Framebuffer& fb, std::uint8_t* data, std::uint16_t x, std::uint16_t y, std::uint16_t width,
               std::uint16_t height, std::uint32_t value) {
    if (!data) return;
    const std::size_t columns = visible_count(x, width, fb.width());
    if (columns == 0) return;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint16_t dy = saturating_add(y, row);
        // Rows only grow, so the first one below the screen ends the loop; a tall rectangle costs
        // no more than the visible rows.
        if (dy >= fb.height()) break;
        store_run(data + byte_offset(fb, x, dy), columns, value);
    }
}

// The area from (x0, y0) to (x1, y1), cut at the largest coordinates.
Area bounding_area(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    const auto side = [](std::uint32_t from, std::uint32_t to) {
        // Needs `from` to be at most 65535 and not above `to`. From 65000 to 66000 the end is cut
        // to 65535, which leaves a side of 535.
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(to, 0xFFFF) - from);
    };
    return Area{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), side(x0, x1), side(y0, y1)};
}

}  // namespace

IoResult<std::uint64_t> check_pixel_work(std::uint16_t width, std::uint16_t height, std::string_view label) {
    // Widening comes first because two 16-bit factors are promoted to int, which 65535 * 65535
    // would overflow.
    const std::uint64_t area = std::uint64_t{width} * height;
    if (area > kMaxPixelWork) return invalid_data(fmt::format("{} exceeds the pixel work limit", label));
    return area;
}

IoError rre_buffer_too_short() { return IoError{IoErrorKind::InvalidData, "RRE subrectangle buffer too short"}; }

IoResult<RectHeader> read_rect_header(ByteSource& source) {
    std::array<std::uint8_t, 12> b{};
    if (auto r = source.read_exact(b); !r) return std::unexpected(r.error());
    // The encoding is read as unsigned bits and then taken as signed, since RFB encoding numbers
    // may be negative.
    return RectHeader{.x = load_u16(&b[0]), .y = load_u16(&b[2]), .width = load_u16(&b[4]),
                      .height = load_u16(&b[6]), .encoding = static_cast<std::int32_t>(load_u32(&b[8]))};
}

IoResult<> decode_raw(ByteSource& source, Framebuffer& fb, const PixelFormat& format, const RectHeader& h,
                      unsigned bpp) {
    // The size is settled before any pixel data is read; an empty rectangle has no data in the
    // stream, so returning at zero keeps the source in step.
    const std::uint64_t total = std::uint64_t{h.width} * h.height * bpp;
    if (total > kMaxRawBytes) return invalid_data("RFB raw rectangle is too large");
    if (total == 0) return {};

    fb.note_change(Area{h.x, h.y, h.width, h.height});
    std::uint8_t* data = fb.exclusive_pixels();
    std::array<std::uint8_t, kRawPieceBytes> piece;
    std::uint64_t remaining = total;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    while (remaining > 0) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, piece.size()));
        const std::uint8_t* in = piece.data();
        // A source that can lend its bytes saves the copy into `piece`; otherwise they are read
        // into it. The loop is done with `in` before it asks the source again.
        if (auto view = source.borrow(length)) {
            in = view->data();
        } else if (auto r = source.read_exact(std::span(piece).first(length)); !r) {
            return r;
        }
        remaining -= length;
        if (length % bpp != 0) return invalid_data("raw rectangle pixel buffer too short");

        std::size_t pixels = length / bpp;
        while (pixels > 0) {
            // Pieces need not end at row boundaries, so row and column carry over. With 1000
            // pixels per row at 4 bytes, a piece holds 73,728 pixels: 73 full rows and 728 more,
            // and the next piece begins with a run of 272.
            const std::size_t run = std::min<std::size_t>(h.width - column, pixels);
            const std::uint16_t dy = saturating_add(h.y, row);
            // Pixels off the screen are skipped but still counted, so that the position stays
            // right for the ones that follow.
            if (data && dy < fb.height()) {
                const std::uint16_t dx = saturating_add(h.x, column);
                const std::size_t shown = visible_count(dx, static_cast<std::uint32_t>(run), fb.width());
                if (shown > 0) decode_pixel_run(format, bpp, in, shown, data + byte_offset(fb, dx, dy));
            }
            in += run * bpp;
            pixels -= run;
            column += static_cast<std::uint32_t>(run);
            if (column == h.width) {
                column = 0;
                ++row;
            }
        }
    }
    return {};
}

IoResult<> decode_copy_rect(ByteSource& source, Framebuffer& fb, const RectHeader& h) {
    std::array<std::uint8_t, 4> b{};
    // The source position is read before the size checks because it is present even for an empty
    // rectangle.
    if (auto r = source.read_exact(b); !r) return r;
    const std::uint16_t source_x = load_u16(&b[0]);
    const std::uint16_t source_y = load_u16(&b[2]);
    const std::uint64_t area = std::uint64_t{h.width} * h.height;
    if (area > kMaxPixelWork) return invalid_data("RFB copy rectangle is too large");
    if (area == 0) return {};

    // Only the part that lands inside the framebuffer is ever written, so
    // only that part is gathered: a huge rectangle over a small screen costs
    // no more than the screen.
    fb.note_change(Area{h.x, h.y, h.width, h.height});
    std::uint8_t* const data = fb.exclusive_pixels();
    const std::size_t columns = visible_count(h.x, h.width, fb.width());
    const std::size_t rows = columns > 0 ? visible_count(h.y, h.height, fb.height()) : 0;
    if (!data || rows == 0) return {};

    // The sums are made in 32 bits so that they cannot wrap and make an outside source look
    // inside.
    if (std::uint32_t{source_x} + h.width <= fb.width() && std::uint32_t{source_y} + h.height <= fb.height()) {
        // A source wholly inside: rows are moved in place, in the order that
        // reads every source row before a destination row overwrites it.
        for (std::size_t i = 0; i < rows; ++i) {
            // Moving three rows from y = 10 to y = 11 copies row 12 first, then 11, then 10; the
            // other way round, row 11 would be overwritten before it was read. Overlap within one
            // row is left to memmove.
            const std::size_t row = h.y > source_y ? rows - 1 - i : i;
            std::memmove(data + byte_offset(fb, h.x, static_cast<std::uint16_t>(h.y + row)),
                         data + byte_offset(fb, source_x, static_cast<std::uint16_t>(source_y + row)), columns * 4);
        }
        return {};
    }

    // Every source pixel is read before any is written, so overlapping areas
    // copy correctly; outside the framebuffer the source is transparent black.
    const std::size_t row_bytes = columns * 4;
    std::vector<std::uint8_t> copied(rows * row_bytes, 0);
    // On a screen 100 wide, a source at x = 90 with 20 visible target columns supplies 10 columns,
    // and the other 10 stay zero.
    const std::size_t source_columns = std::min(columns, visible_count(source_x, h.width, fb.width()));
    for (std::size_t row = 0; row < rows && source_columns > 0; ++row) {
        const std::uint16_t sy = saturating_add(source_y, static_cast<std::uint32_t>(row));
        // Source rows below the screen are left at the zeros the buffer started with.
        if (sy >= fb.height()) break;
        std::memcpy(copied.data() + row * row_bytes, data + byte_offset(fb, source_x, sy), source_columns * 4);
    }
    for (std::size_t row = 0; row < rows; ++row)
        std::memcpy(data + byte_offset(fb, h.x, static_cast<std::uint16_t>(h.y + row)),
                    copied.data() + row * row_bytes, row_bytes);
    return {};
}

IoResult<> decode_rre(ByteSource& source, Framebuffer& fb, const PixelFormat& format, const RectHeader& h,
                      unsigned bpp) {
    auto count = read_u32(source);
    if (!count) return std::unexpected(count.error());
    // Checked before the reserve below, so the count in the stream cannot demand an unlimited
    // allocation.
    if (*count > kMaxRreSubrectangles) return invalid_data("RFB RRE update has too many subrectangles");
    if (auto area = check_pixel_work(h.width, h.height, "RRE background rectangle"); !area)
        return std::unexpected(area.error());

    std::array<std::uint8_t, 12> record{};
    if (auto r = source.read_exact(std::span(record).first(bpp)); !r) return r;
    const std::uint32_t background = format.decode_pixel(std::span(record).first(bpp));

    std::vector<RreSubrect> subrects;
    subrects.reserve(*count);
    std::uint64_t painted = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // A record is one pixel followed by four 16-bit values. At 4 bytes per pixel that is 12
        // bytes, which just fills `record`.
        const std::size_t length = bpp + 8;
        if (length > record.size()) return std::unexpected(rre_buffer_too_short());
        if (auto r = source.read_exact(std::span(record).first(length)); !r) return r;
        const std::uint8_t* at = record.data() + bpp;
        RreSubrect s{.pixel = format.decode_pixel(std::span(record).first(bpp)), .x = load_u16(at),
                     .y = load_u16(at + 2), .width = load_u16(at + 4), .height = load_u16(at + 6)};
        auto area = check_pixel_work(s.width, s.height, "RRE subrectangle");
        if (!area) return std::unexpected(area.error());
        // Each subrectangle may pass its own limit while many together would still cost too much,
        // so the running total is limited as well. It is checked after every addition, before the
        // subrectangle is stored.
        painted += *area;
        if (painted > kMaxRreSubrectangleArea) return invalid_data("RRE subrectangles exceed the pixel work limit");
        subrects.push_back(s);
    }

    // Subrectangles are not clipped to their rectangle, only to the screen.
    std::uint8_t* data = fb.exclusive_pixels();
    // Painting starts only once every subrectangle has been read and checked, so a failure above
    // leaves this rectangle unpainted. The background goes first, and later subrectangles cover
    // earlier ones.
    fill_area(fb, data, h.x, h.y, h.width, h.height, background);
    // The changed area starts as the rectangle itself and grows with subrectangles that stick out.
    // For x = 10 and width 5, a subrectangle at offset 4 with width 8 reaches from 14 to 22, so
    // the width becomes 12.
    std::uint32_t x0 = h.x, y0 = h.y, x1 = std::uint32_t{h.x} + h.width, y1 = std::uint32_t{h.y} + h.height;
    for (const RreSubrect& s : subrects) {
        const std::uint16_t x = saturating_add(h.x, s.x);
        const std::uint16_t y = saturating_add(h.y, s.y);
        fill_area(fb, data, x, y, s.width, s.height, s.pixel);
        x0 = std::min<std::uint32_t>(x0, x);
        y0 = std::min<std::uint32_t>(y0, y);
        x1 = std::max(x1, std::uint32_t{x} + s.width);
        y1 = std::max(y1, std::uint32_t{y} + s.height);
    }
    fb.note_change(bounding_area(x0, y0, x1, y1));
    return {};
}

IoResult<std::uint16_t> read_framebuffer_update(ByteSource& source, Framebuffer& fb, const PixelFormat& format,
                                                SpareVectors* spares) {
    // Checked before anything is read or painted, because the advance at the end would otherwise
    // wrap to zero.
    if (fb.generation() == std::numeric_limits<std::uint64_t>::max())
        return invalid_data("RFB framebuffer generation exhausted");
    std::array<std::uint8_t, 3> head{};
    if (auto r = source.read_exact(head); !r) return std::unexpected(r.error());
    // The count follows one padding byte, hence the offset of 1.
    const std::uint16_t count = load_u16(&head[1]);
    if (count > kMaxRectangles) return invalid_data("RFB update has too many rectangles");
    const unsigned bpp = format.bytes_per_pixel();
    // The decoders rely on this range: Raw divides by it, and RRE's 12-byte record has room for at
    // most 4 pixel bytes.
    if (bpp < 1 || bpp > 4) return invalid_data("invalid RFB pixel format");

    for (std::uint16_t i = 0; i < count; ++i) {
        auto header = read_rect_header(source);
        if (!header) return std::unexpected(header.error());
        // Published pixels are copied before the first write; a Raw rectangle
        // over the whole framebuffer replaces every pixel, so nothing of the
        // old ones needs copying (after an error the vector is never published).
        if (fb.shares_pixels()) {
            // CopyRect does not qualify even at full size, since it reads the old pixels as its
            // source.
            const bool covers = header->encoding == static_cast<std::int32_t>(Encoding::Raw) && header->x == 0 &&
                                header->y == 0 && header->width >= fb.width() && header->height >= fb.height();
            fb.make_exclusive(spares, covers ? SharedPixels::Contents::Discard : SharedPixels::Contents::Keep);
        }
        IoResult<> decoded;
        switch (header->encoding) {
            case static_cast<std::int32_t>(Encoding::Raw):
                decoded = decode_raw(source, fb, format, *header, bpp);
                break;
            case static_cast<std::int32_t>(Encoding::CopyRect):
                decoded = decode_copy_rect(source, fb, *header);
                break;
            case static_cast<std::int32_t>(Encoding::Rre):
                decoded = decode_rre(source, fb, format, *header, bpp);
                break;
            default:
                // The length of the data behind an unknown encoding is unknown too, so it cannot
                // be skipped to find the next header, and the update has to fail.
                return invalid_data(fmt::format("unsupported RFB encoding {}", header->encoding));
        }
        if (!decoded) return std::unexpected(decoded.error());
    }
    fb.make_exclusive(spares, SharedPixels::Contents::Keep);  // an update without rectangles
    // Runs once per update however many rectangles it had. The error returns above leave the
    // generation as it was, although earlier rectangles may already be painted.
    fb.advance_generation();
    return count;
}

}  // namespace ondrel::rfb
