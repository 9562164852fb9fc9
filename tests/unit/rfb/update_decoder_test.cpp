/*
 * Feeds hand-built server bytes through read_framebuffer_update and compares the resulting pixels,
 * generation, error text and number of unread bytes. A Wire collects the bytes, decode wraps them
 * in a fresh BufferSource, and the Framebuffer passed in keeps its state between calls, so one
 * test can apply several updates in a row. The generation is the sign of success: it rises by one
 * per decoded update and stays put after a failed one. Raw rectangles come first, then CopyRect,
 * RRE, and last a long random run with pictures held while the decoder goes on writing.
 */
#include "rfb/update_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <random>

#include "random_updates.hpp"
#include "wire_builder.hpp"

namespace ondrel::rfb {
namespace {

using test::rgba;
using test::Wire;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The unread byte count is stored on failure as well as on success, so a test can tell whether an
// error came before or after the decoder touched certain bytes. The default format matches the
// four bytes that Wire::pixel writes.
IoResult<std::uint16_t> decode(const Wire& wire, Framebuffer& fb, std::size_t* left = nullptr,
                               const PixelFormat& format = PixelFormat::client()) {
    BufferSource source(wire.bytes);
    auto result = read_framebuffer_update(source, fb, format);
    if (left) *left = source.remaining();
    return result;
}

// Turns a success into text too, so an unexpected success shows up as a plain mismatch instead of
// asking a successful result for its error.
std::string error_text(const IoResult<std::uint16_t>& r) {
    return r ? std::string("(success)") : r.error().text;
}

TEST(UpdateDecoder, RawRectanglesAreStoredAsRgbaAndRaiseTheGeneration) {
    Framebuffer fb(4, 3);
    Wire w;
    w.update_head(2).rect(1, 1, 2, 1, 0).pixel(kRed).pixel(kGreen).rect(0, 2, 1, 1, 0).pixel(kBlue);
    // Starts at a value other than the expected 0, so the check below proves it was written.
    std::size_t left = 99;
    auto r = decode(w, fb, &left);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, 2);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(fb.generation(), 1u);
    EXPECT_EQ(fb.pixel(1, 1), rgba(kRed));
    EXPECT_EQ(fb.pixel(2, 1), rgba(kGreen));
    EXPECT_EQ(fb.pixel(0, 2), rgba(kBlue));
    EXPECT_EQ(fb.pixel(0, 0), 0u);
    // Byte offset of pixel (1, 1) in a picture 4 wide: (1 * 4 + 1) * 4 = 20.
    EXPECT_EQ(fb.pixels()[(1 * 4 + 1) * 4 + 0], 0xFF);  // R first in memory
}

TEST(UpdateDecoder, EmptyUpdateStillRaisesTheGeneration) {
    Framebuffer fb(2, 2);
    ASSERT_TRUE(decode(Wire().update_head(0), fb));
    EXPECT_EQ(fb.generation(), 1u);
}

TEST(UpdateDecoder, RawOutsideTheFramebufferIsConsumedAndDropped) {
    Framebuffer fb(4, 2);
    Wire w;
    // The rectangle spans columns 2 to 5 of a picture 4 wide, so blue and white have no place to
    // go. Their bytes must still be read, or the next rectangle's header would be taken from pixel
    // data.
    w.update_head(2).rect(2, 0, 4, 1, 0).pixel(kRed).pixel(kGreen).pixel(kBlue).pixel(kWhite);
    w.rect(0, 1, 1, 1, 0).pixel(kBlue);
    ASSERT_TRUE(decode(w, fb));
    EXPECT_EQ(fb.pixel(2, 0), rgba(kRed));
    EXPECT_EQ(fb.pixel(3, 0), rgba(kGreen));
    EXPECT_EQ(fb.pixel(0, 0), 0u);  // nothing wrapped to the next row
    EXPECT_EQ(fb.pixel(0, 1), rgba(kBlue));
}

TEST(UpdateDecoder, CoordinatesSaturateInsteadOfWrapping) {
    Framebuffer fb(4, 4);
    Wire w;
    // The right edge is 65000 + 1000 = 66000, which would become 464 if it were cut to 16 bits.
    // Both framebuffers below decode these same bytes.
    w.update_head(1).rect(65000, 0, 1000, 1, 0);
    for (int i = 0; i < 1000; ++i) w.pixel(kRed);
    ASSERT_TRUE(decode(w, fb));
    for (std::uint16_t x = 0; x < 4; ++x) EXPECT_EQ(fb.pixel(x, 0), 0u);

    // On the widest framebuffer the columns up to 65534 are painted and the
    // rest go nowhere, not to column 0.
    Framebuffer wide(65535, 1);
    ASSERT_TRUE(decode(w, wide));
    EXPECT_EQ(wide.pixel(0, 0), 0u);
    EXPECT_EQ(wide.pixel(64999, 0), 0u);
    EXPECT_EQ(wide.pixel(65000, 0), rgba(kRed));
    // Column 65534 is the last one here. The pixel meant for column 65536 would land on column 0
    // if coordinates wrapped, which the first check rules out.
    EXPECT_EQ(wide.pixel(65534, 0), rgba(kRed));
}

TEST(UpdateDecoder, PiecesOfALargeRawRectangleLineUp) {
    // Wider than one read piece, with a width that does not divide it.
    const std::uint16_t width = 1021, height = 37;
    Framebuffer fb(1000, 40);
    Wire w;
    // Columns 3 to 1023 are sent but the picture ends at 999, so 24 pixels of each row are read
    // and dropped, and the next row must still start at the right byte.
    w.update_head(1).rect(3, 2, width, height, 0);
    // The value grows by 7 per column and by 131 per row, so a piece placed one pixel or one row
    // off gives a wrong colour.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) w.pixel((x * 7 + y * 131) & 0xFFFFFF);
    ASSERT_TRUE(decode(w, fb));
    // Stops at x = 996, which lands on column 999, the last visible one.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x + 3 < 1000; ++x)
            ASSERT_EQ(fb.pixel(static_cast<std::uint16_t>(x + 3), static_cast<std::uint16_t>(y + 2)),
                      rgba((x * 7 + y * 131) & 0xFFFFFF))
                << x << "," << y;
}

TEST(UpdateDecoder, RectangleCountLimit) {
    Framebuffer fb(1, 1);
    Wire ok;
    ok.update_head(4096);
    // An empty raw rectangle carries no pixel bytes, so the wire is only 4096 headers after the
    // count.
    for (int i = 0; i < 4096; ++i) ok.rect(0, 0, 0, 0, 0);
    EXPECT_TRUE(decode(ok, fb));

    Wire over;
    over.update_head(4097).rect(0, 0, 1, 1, 0).pixel(kRed);
    std::size_t left = 0;
    const auto r = decode(over, fb, &left);
    EXPECT_EQ(error_text(r), "RFB update has too many rectangles");
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    // A rectangle header takes 12 bytes, four 16-bit fields and a 32-bit encoding, and the one
    // pixel takes 4.
    EXPECT_EQ(left, 12u + 4);  // no rectangle was read
    EXPECT_EQ(fb.pixel(0, 0), 0u);
    // The 1 comes from the accepted update above; the refused one added nothing.
    EXPECT_EQ(fb.generation(), 1u);
}

TEST(UpdateDecoder, PixelFormatMustHaveOneToFourBytes) {
    // These would need zero, five and more than five bytes per pixel. The update has no
    // rectangles, so the format must be refused even when no pixel would use it.
    for (std::uint8_t bits : {0, 40, 255}) {
        Framebuffer fb(1, 1);
        PixelFormat f = PixelFormat::client();
        f.bits_per_pixel = bits;
        EXPECT_EQ(error_text(decode(Wire().update_head(0), fb, nullptr, f)), "invalid RFB pixel format") << int(bits);
    }
    for (std::uint8_t bits : {8, 16, 24, 32}) {
        Framebuffer fb(2, 1);
        PixelFormat f = PixelFormat::client();
        f.bits_per_pixel = bits;
        Wire w;
        // Two pixels of bits / 8 bytes each, for example 6 bytes at 24 bits. Having nothing left
        // shows that the decoder sizes its reads by the format; the colours are not checked.
        w.update_head(1).rect(0, 0, 2, 1, 0).zeros(2u * (bits / 8));
        std::size_t left = 9;
        EXPECT_TRUE(decode(w, fb, &left, f)) << int(bits);
        EXPECT_EQ(left, 0u);
    }
}

TEST(UpdateDecoder, RawSizeLimitIsCheckedBeforeReading) {
    Framebuffer fb(1, 1);
    Wire exact;
    // 4096 * 4096 = 16,777,216 pixels is exactly the limit and must pass, even though only one
    // pixel is visible.
    exact.update_head(1).rect(0, 0, 4096, 4096, 0).zeros(4096u * 4096 * 4);
    EXPECT_TRUE(decode(exact, fb));

    Wire over;
    // One more column goes over the limit. Only 64 bytes follow, so a decoder that read first
    // would report a short buffer, and all 64 must still be there afterwards.
    over.update_head(1).rect(0, 0, 4097, 4096, 0).zeros(64);
    std::size_t left = 0;
    EXPECT_EQ(error_text(decode(over, fb, &left)), "RFB raw rectangle is too large");
    EXPECT_EQ(left, 64u);
}

TEST(UpdateDecoder, UnsupportedEncodingShowsSignedNumber) {
    // The encoding travels as 32 bits; read as unsigned, -239 would print as 4294967057.
    for (auto [encoding, text] : {std::pair{5, "unsupported RFB encoding 5"}, {-239, "unsupported RFB encoding -239"}}) {
        Framebuffer fb(1, 1);
        Wire w;
        w.update_head(1).rect(0, 0, 1, 1, encoding);
        EXPECT_EQ(error_text(decode(w, fb)), text);
        EXPECT_EQ(fb.generation(), 0u);
    }
}

TEST(UpdateDecoder, GenerationAtMaximumFailsWithoutReading) {
    Framebuffer fb(1, 1);
    // One below the maximum, so the first update is the last that can still be counted; one more
    // would overflow to 0.
    fb.set_generation(std::numeric_limits<std::uint64_t>::max() - 1);
    ASSERT_TRUE(decode(Wire().update_head(0), fb));
    EXPECT_EQ(fb.generation(), std::numeric_limits<std::uint64_t>::max());
    std::size_t left = 0;
    EXPECT_EQ(error_text(decode(Wire().update_head(0), fb, &left)), "RFB framebuffer generation exhausted");
    // All three bytes of the update head are still there.
    EXPECT_EQ(left, 3u);
    EXPECT_EQ(fb.generation(), std::numeric_limits<std::uint64_t>::max());
}

TEST(UpdateDecoder, FailedUpdateKeepsTheGeneration) {
    Framebuffer fb(2, 1);
    Wire w;
    // The second header is complete but its four pixel bytes are missing, so the failure comes
    // after the first rectangle was read. Only the error and the generation are checked, not which
    // pixels were painted.
    w.update_head(2).rect(0, 0, 1, 1, 0).pixel(kRed).rect(1, 0, 1, 1, 0);  // second rectangle cut short
    const auto r = decode(w, fb);
    EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(r.error().text, "failed to fill whole buffer");
    EXPECT_EQ(fb.generation(), 0u);
}

TEST(UpdateDecoder, PublishedPixelsAreCopiedBeforeTheFirstWrite) {
    Framebuffer fb(1, 1);
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 1, 1, 0).pixel(kRed), fb));
    // Copying the framebuffer stands for publishing it: the copy must keep its own pixels and
    // generation while fb goes on.
    const Framebuffer published = fb;
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 1, 1, 0).pixel(kBlue), fb));
    EXPECT_EQ(published.pixel(0, 0), rgba(kRed));
    EXPECT_EQ(published.generation(), 1u);
    EXPECT_EQ(fb.pixel(0, 0), rgba(kBlue));
    EXPECT_EQ(fb.generation(), 2u);
}

TEST(UpdateDecoder, PartialUpdateAfterPublicationKeepsTheOtherPixels) {
    Framebuffer fb(2, 2);
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 2, 2, 0).pixel(kRed).pixel(kGreen).pixel(kBlue).pixel(kWhite), fb));
    const Framebuffer published = fb;
    // Only (1, 1) is sent, so the other three pixels have to be carried over from the published
    // picture.
    ASSERT_TRUE(decode(Wire().update_head(1).rect(1, 1, 1, 1, 0).pixel(kRed), fb));
    EXPECT_EQ(fb.pixel(0, 0), rgba(kRed));
    EXPECT_EQ(fb.pixel(1, 0), rgba(kGreen));
    EXPECT_EQ(fb.pixel(0, 1), rgba(kBlue));
    EXPECT_EQ(fb.pixel(1, 1), rgba(kRed));
    EXPECT_EQ(published.pixel(1, 1), rgba(kWhite));
}

TEST(UpdateDecoder, FailedFullScreenRawLeavesThePublishedPictureAlone) {
    Framebuffer fb(2, 1);
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 2, 1, 0).pixel(kRed).pixel(kGreen), fb));
    const Framebuffer published = fb;
    // The rectangle covers the whole picture but brings one of its two pixels. What fb holds
    // afterwards is left open; the published copy must not change.
    EXPECT_FALSE(decode(Wire().update_head(1).rect(0, 0, 2, 1, 0).pixel(kBlue), fb));  // cut short
    EXPECT_EQ(published.pixel(0, 0), rgba(kRed));
    EXPECT_EQ(published.pixel(1, 0), rgba(kGreen));
    EXPECT_EQ(fb.generation(), 1u);
}

// CopyRect -----------------------------------------------------------------

Framebuffer numbered(std::uint16_t w, std::uint16_t h) {
    Framebuffer fb(w, h);
    // Each pixel encodes its own position: the row in the second byte and the column plus one in
    // the lowest, so (3, 1) is 0xFF000104. The values stay distinct up to 255 columns and 256
    // rows, and none equals an untouched 0.
    for (std::uint16_t y = 0; y < h; ++y)
        for (std::uint16_t x = 0; x < w; ++x) fb.set_pixel(x, y, 0xFF000000u | (y << 8) | (x + 1));
    return fb;
}

TEST(CopyRect, OverlappingShiftDoesNotSmear) {
    Framebuffer fb = numbered(10, 1);
    Wire w;
    // The body of a copy is the source position, x then y. Columns 0 to 8 move to 1 to 9, so
    // source and target share eight columns.
    w.update_head(1).rect(1, 0, 9, 1, 1).u16(0).u16(0);
    ASSERT_TRUE(decode(w, fb));
    EXPECT_EQ(fb.pixel(0, 0), 0xFF000001u);
    // Column x held x + 1 and now takes its left neighbour's x. A plain left-to-right copy would
    // read pixels it had just written and spread the 1 over the row.
    for (std::uint16_t x = 1; x < 10; ++x) EXPECT_EQ(fb.pixel(x, 0), 0xFF000000u | x) << x;
}

TEST(CopyRect, OverlapUpwardsAndLeftwards) {
    Framebuffer fb = numbered(4, 4);
    const Framebuffer before = fb;
    Wire w;
    w.update_head(1).rect(0, 0, 3, 3, 1).u16(1).u16(1);
    ASSERT_TRUE(decode(w, fb));
    for (std::uint16_t y = 0; y < 3; ++y)
        for (std::uint16_t x = 0; x < 3; ++x)
            EXPECT_EQ(fb.pixel(x, y), before.pixel(static_cast<std::uint16_t>(x + 1), static_cast<std::uint16_t>(y + 1)));
}

TEST(CopyRect, OverlappingMovesInEveryDirection) {
    struct Move {
        std::uint16_t from_x, from_y, to_x, to_y;
    };
    // Every 4 by 4 source lies inside the 7 by 6 picture, so no transparent pixels enter the
    // expected values. The moves cover both orders of rows and of columns.
    const Move moves[] = {{1, 1, 0, 0}, {0, 0, 1, 1}, {2, 0, 0, 2}, {0, 2, 2, 0}, {1, 0, 1, 2}, {1, 2, 1, 0},
                          {0, 0, 4, 3}};  // the last one partly off the screen
    for (const auto& m : moves) {
        Framebuffer fb = numbered(7, 6);
        const Framebuffer before = fb;
        Wire w;
        w.update_head(1).rect(m.to_x, m.to_y, 4, 4, 1).u16(m.from_x).u16(m.from_y);
        ASSERT_TRUE(decode(w, fb));
        for (std::uint16_t y = 0; y < 6; ++y)
            for (std::uint16_t x = 0; x < 7; ++x) {
                // Inside the target the expected pixel comes from the source in the earlier
                // picture, elsewhere it is unchanged. For the last move, (6, 5) takes (6 - 4 + 0,
                // 5 - 3 + 0) = (2, 2).
                const bool inside = x >= m.to_x && x < m.to_x + 4 && y >= m.to_y && y < m.to_y + 4;
                const std::uint32_t expected =
                    inside ? before.pixel(static_cast<std::uint16_t>(x - m.to_x + m.from_x),
                                          static_cast<std::uint16_t>(y - m.to_y + m.from_y))
                           : before.pixel(x, y);
                ASSERT_EQ(fb.pixel(x, y), expected) << m.from_x << "," << m.from_y << " -> " << m.to_x << ","
                                                    << m.to_y << " at " << x << "," << y;
            }
    }
}

TEST(CopyRect, SourceOutsideCopiesTransparentBlack) {
    Framebuffer fb = numbered(4, 2);
    Wire w;
    w.update_head(1).rect(0, 0, 2, 2, 1).u16(3).u16(1);  // only (3, 1) lies inside
    ASSERT_TRUE(decode(w, fb));
    EXPECT_EQ(fb.pixel(0, 0), 0xFF000104u);
    // These pixels were opaque before, so a zero proves they were overwritten and not merely
    // skipped.
    EXPECT_EQ(fb.pixel(1, 0), 0u);
    EXPECT_EQ(fb.pixel(0, 1), 0u);
    EXPECT_EQ(fb.pixel(1, 1), 0u);

    Framebuffer far = numbered(2, 2);
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 2, 2, 1).u16(60000).u16(60000), far));
    for (auto b : far.pixels()) EXPECT_EQ(b, 0);
}

TEST(CopyRect, AreaLimit) {
    Framebuffer fb(2, 2);
    // The limit applies to the announced area, not the visible part: both copies touch the same
    // four pixels, yet only the first passes.
    EXPECT_TRUE(decode(Wire().update_head(1).rect(0, 0, 4096, 4096, 1).u16(0).u16(0), fb));
    EXPECT_EQ(error_text(decode(Wire().update_head(1).rect(0, 0, 4097, 4096, 1).u16(0).u16(0), fb)),
              "RFB copy rectangle is too large");
}

// RRE ----------------------------------------------------------------------

TEST(Rre, BackgroundThenSubrectanglesInOrder) {
    Framebuffer fb(6, 4);
    Wire w;
    // An RRE body is the subrectangle count, the background pixel, then a colour, x, y, width and
    // height for each subrectangle, with positions relative to the rectangle. Red at (0, 0) sized
    // 2 by 1 thus lands on screen pixels (1, 1) and (2, 1), and green covers (2, 1) and (2, 2).
    w.update_head(1).rect(1, 1, 3, 2, 2).u32(2).pixel(kBlue);
    w.pixel(kRed).u16(0).u16(0).u16(2).u16(1);
    w.pixel(kGreen).u16(1).u16(0).u16(1).u16(2);  // over the red one
    ASSERT_TRUE(decode(w, fb));
    EXPECT_EQ(fb.pixel(1, 1), rgba(kRed));
    EXPECT_EQ(fb.pixel(2, 1), rgba(kGreen));
    EXPECT_EQ(fb.pixel(2, 2), rgba(kGreen));
    EXPECT_EQ(fb.pixel(3, 1), rgba(kBlue));
    EXPECT_EQ(fb.pixel(1, 2), rgba(kBlue));
    EXPECT_EQ(fb.pixel(0, 0), 0u);
    EXPECT_EQ(fb.pixel(4, 1), 0u);
}

TEST(Rre, NoSubrectanglesFillsTheBackground) {
    Framebuffer fb(3, 3);
    // The background pixel follows the count even when the count is zero.
    ASSERT_TRUE(decode(Wire().update_head(1).rect(0, 0, 2, 2, 2).u32(0).pixel(kWhite), fb));
    EXPECT_EQ(fb.pixel(1, 1), rgba(kWhite));
    EXPECT_EQ(fb.pixel(2, 2), 0u);
}

TEST(Rre, SubrectangleBeyondItsRectangleIsPaintedInFull) {
    Framebuffer fb(8, 8);
    Wire w;
    // The subrectangle starts at (1, 1) and is 4 by 3, so it reaches columns 1 to 4 and rows 1 to
    // 3, past the 2 by 2 rectangle around it.
    w.update_head(1).rect(0, 0, 2, 2, 2).u32(1).pixel(kBlue).pixel(kRed).u16(1).u16(1).u16(4).u16(3);
    ASSERT_TRUE(decode(w, fb));
    EXPECT_EQ(fb.pixel(4, 3), rgba(kRed));
    EXPECT_EQ(fb.pixel(5, 4), 0u);
}

TEST(Rre, LimitsFailBeforePainting) {
    struct Case {
        const char* name;
        Wire wire;
        const char* text;
    };
    Wire too_many;
    // The wire ends right after the count, so the count must be refused before the background is
    // read, or the error would be a short buffer.
    too_many.update_head(1).rect(0, 0, 1, 1, 2).u32(1'000'001);
    Wire background;
    background.update_head(1).rect(0, 0, 4097, 4096, 2).u32(0).pixel(kRed);
    Wire sub;
    sub.update_head(1).rect(0, 0, 2, 2, 2).u32(1).pixel(kRed).pixel(kBlue).u16(0).u16(0).u16(4097).u16(4096);
    Wire total;
    total.update_head(1).rect(0, 0, 2, 2, 2).u32(2).pixel(kRed);
    // Each of the two is exactly 4096 by 4096 and passes by itself; only their sum is too much.
    total.pixel(kBlue).u16(0).u16(0).u16(4096).u16(4096).pixel(kBlue).u16(0).u16(0).u16(4096).u16(4096);
    const Case cases[] = {
        {"count", too_many, "RFB RRE update has too many subrectangles"},
        {"background", background, "RRE background rectangle exceeds the pixel work limit"},
        {"subrectangle", sub, "RRE subrectangle exceeds the pixel work limit"},
        {"total", total, "RRE subrectangles exceed the pixel work limit"},
    };
    for (const auto& c : cases) {
        Framebuffer fb(2, 2);
        EXPECT_EQ(error_text(decode(c.wire, fb)), c.text) << c.name;
        // The pictures start out zeroed, so this also shows that neither the background nor an
        // earlier, acceptable subrectangle was painted before the error.
        for (auto b : fb.pixels()) ASSERT_EQ(b, 0) << c.name;
    }

    Framebuffer fb(2, 2);
    Wire single;
    // The largest single subrectangle passes together with a background of four pixels, so the
    // background does not use up the same allowance.
    single.update_head(1).rect(0, 0, 2, 2, 2).u32(1).pixel(kRed).pixel(kBlue).u16(0).u16(0).u16(4096).u16(4096);
    EXPECT_TRUE(decode(single, fb));
    EXPECT_EQ(fb.pixel(1, 1), rgba(kBlue));
}

TEST(Rre, CountAboveTheLimitReadsNoSubrectangle) {
    Framebuffer fb(1, 1);
    Wire w;
    w.update_head(1).rect(0, 0, 1, 1, 2).u32(1'000'001).pixel(kRed);
    std::size_t left = 0;
    EXPECT_FALSE(decode(w, fb, &left));
    // The four bytes of the background pixel are still unread.
    EXPECT_EQ(left, 4u);
}

// Partial updates ---------------------------------------------------------

// The worker publishes after every update and keeps spares, each brought up
// to date by copying only where it differs: every picture must still equal
// a framebuffer that never shared its pixels and never change once
// published, and the changes since the last publication must cover every
// pixel that differs from it.
TEST(PartialUpdates, CopiesIntoSparesKeepEveryPictureWholeAndChangesCoverThem) {
    constexpr std::uint16_t kW = 40, kH = 24;
    const auto updates = test::random_updates(kW, kH, 400, 5);
    Framebuffer fb(kW, kH), reference(kW, kH);
    // Lives across the whole loop, so vectors set aside in one round can be used again in later
    // ones.
    SpareVectors spares;
    struct Held {
        Framebuffer picture;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Held> held;  // pictures a painter still holds, for a varying while
    std::optional<Framebuffer> shown;
    std::mt19937 random(9);
    for (std::size_t i = 0; i < updates.size(); ++i) {
        // The reference is decoded without spares and is not copied in this loop, so it shows what
        // the pixels should be whatever fb shares.
        ASSERT_TRUE(decode(updates[i], reference));
        BufferSource source(updates[i].bytes);
        ASSERT_TRUE(read_framebuffer_update(source, fb, PixelFormat::client(), &spares));
        ASSERT_TRUE(std::ranges::equal(fb.pixels(), reference.pixels())) << "update " << i;
        // Nothing has been published before the first update, so there is nothing to compare
        // changes with.
        if (shown) {
            EXPECT_EQ(fb.changes_since(), shown->generation());
            EXPECT_EQ(test::uncovered(*shown, fb), 0u) << "update " << i;
        }
        shown = fb;
        // Runs after the copy was taken, so the next round counts its changes from the generation
        // that shown holds.
        fb.restart_changes();
        // The bytes are copied out separately, so a later write into storage shared with the
        // picture shows up as a difference. The loop below draws a new limit at each test and
        // leaves at most three pictures.
        held.push_back({*shown, std::vector<std::uint8_t>(shown->pixels().begin(), shown->pixels().end())});
        while (held.size() > random() % 4) held.pop_front();
        for (const Held& h : held) ASSERT_TRUE(std::ranges::equal(h.picture.pixels(), h.bytes)) << "update " << i;
    }
}

}  // namespace
}  // namespace ondrel::rfb
