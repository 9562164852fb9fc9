/*
 * Checks the RGBA picture buffer and how its copies share pixels. A copy shares the vector of its
 * source, and writes are dropped while it is shared, so a writer must call make_exclusive() after
 * publishing a copy and before the next set_pixel(). SpareVectors keeps earlier vectors, which can
 * be written again once no picture holds them.
 */
#include "rfb/framebuffer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ondrel::rfb {
namespace {

TEST(Framebuffer, StartsTransparentBlackAndKeepsWritesInBounds) {
    Framebuffer fb(3, 2);
    EXPECT_EQ(fb.pixels().size(), 3u * 2 * 4);
    EXPECT_EQ(fb.generation(), 0u);
    // Red is the lowest byte of the value and alpha the highest, so 0x33 is stored first and 0xFF
    // last.
    fb.set_pixel(2, 1, 0xFF112233);
    EXPECT_EQ(fb.pixel(2, 1), 0xFF112233u);
    // Pixel (2, 1) starts at byte (1 * 3 + 2) * 4, stored R, G, B, A.
    EXPECT_EQ(fb.pixels()[20], 0x33);
    EXPECT_EQ(fb.pixels()[23], 0xFF);
    fb.set_pixel(3, 0, 0xFFFFFFFF);
    fb.set_pixel(0, 2, 0xFFFFFFFF);
    EXPECT_EQ(fb.pixel(3, 0), 0u);
    EXPECT_EQ(fb.pixel(0, 2), 0u);
    // An unchecked write to (3, 0) would land on (0, 1), the next pixel in memory, so the
    // neighbours are checked too.
    for (std::uint16_t y = 0; y < 2; ++y)
        for (std::uint16_t x = 0; x < 3; ++x)
            if (x != 2 || y != 1) {
                EXPECT_EQ(fb.pixel(x, y), 0u);
            }
}

TEST(Framebuffer, OverLimitSizeHoldsNothing) {
    // One column more than the 4096 by 4096 size below, which still gets its full 67108864 bytes.
    // With no pixels held, writes are ignored and reads give 0.
    Framebuffer fb(4097, 4096);
    EXPECT_TRUE(fb.pixels().empty());
    fb.set_pixel(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(fb.pixel(0, 0), 0u);
    EXPECT_EQ(Framebuffer(4096, 4096).pixels().size(), 4096u * 4096 * 4);
}

TEST(Framebuffer, PublishedCopyNeverChanges) {
    Framebuffer fb(2, 1);
    fb.set_pixel(0, 0, 0xFF0000FF);
    const Framebuffer published = fb;
    EXPECT_TRUE(fb.shares_pixels());
    fb.set_pixel(0, 0, 0xFF00FF00);  // dropped while shared
    EXPECT_EQ(fb.pixel(0, 0), 0xFF0000FFu);

    fb.make_exclusive();
    EXPECT_FALSE(fb.shares_pixels());
    fb.set_pixel(0, 0, 0xFF00FF00);
    EXPECT_EQ(fb.pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(published.pixel(0, 0), 0xFF0000FFu);
}

TEST(Framebuffer, SpareVectorsAreReusedOnlyWhenNobodyHoldsThem) {
    Framebuffer fb(2, 2);
    const auto* original = fb.pixels().data();
    SpareVectors spares;
    std::optional<Framebuffer> slot = fb;  // first publication
    fb.make_exclusive(&spares);            // copies; the spares keep the published vector
    const auto* first_copy = fb.pixels().data();
    EXPECT_NE(first_copy, original);
    slot = fb;                             // the next publication lets the old vector go
    fb.make_exclusive(&spares);            // so the copy goes back into it
    EXPECT_EQ(fb.pixels().data(), original);

    // While the UI still paints from a picture, its vector is not written.
    const Framebuffer held = *slot;
    fb.set_pixel(1, 1, 0xFFABCDEF);
    slot = fb;
    const Framebuffer picture = *slot;
    // held and picture now keep both earlier vectors in use, so neither spare may be taken and a
    // third vector is needed.
    fb.make_exclusive(&spares);
    EXPECT_NE(fb.pixels().data(), held.pixels().data());
    EXPECT_NE(fb.pixels().data(), picture.pixels().data());
    fb.set_pixel(1, 1, 0xFF000001);
    EXPECT_EQ(fb.pixel(1, 1), 0xFF000001u);
    EXPECT_EQ(picture.pixel(1, 1), 0xFFABCDEFu);
    EXPECT_EQ(held.pixel(1, 1), 0u);
}

TEST(Framebuffer, DiscardedContentsStillLeavePublishedPixelsAlone) {
    Framebuffer fb(2, 1);
    fb.set_pixel(0, 0, 0xFF0000FF);
    const Framebuffer published = fb;
    // After a discard the old contents of fb cannot be relied on, so only the published copy is
    // compared.
    fb.make_exclusive(nullptr, SharedPixels::Contents::Discard);
    EXPECT_FALSE(fb.shares_pixels());
    fb.set_pixel(0, 0, 1);
    EXPECT_EQ(published.pixel(0, 0), 0xFF0000FFu);
}

TEST(Framebuffer, ShareDroppedOnAnotherThreadIsSafeToReuse) {
    // Run under ThreadSanitizer: the reader's last access happens before the
    // worker writes again.
    Framebuffer fb(64, 64);
    for (int round = 0; round < 50; ++round) {
        Framebuffer picture = fb;
        // Moving the picture into the thread leaves no second holder here, so the share is given
        // up on the reader's side.
        std::thread reader([p = std::move(picture)]() mutable {
            std::uint32_t sum = 0;
            for (auto b : p.pixels()) sum += b;
            EXPECT_GE(sum, 0u);
        });
        reader.join();
        fb.make_exclusive();
        fb.set_pixel(1, 1, static_cast<std::uint32_t>(round));
    }
}

}  // namespace
}  // namespace ondrel::rfb
