// A newer image that names what changed since an earlier one: the renderer
// brings its kept copy up to date in those rectangles only, and the frame is
// the same as one drawn from the newer image alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame_pixels.hpp"
#include "vorn/ui/render.hpp"

namespace {

using namespace vorn::ui;
using vorn::ui::testing::draw_fit;

const Color black{0, 0, 0, 1};

// Rows follow one another without padding, four bytes to a pixel, so channel c of the pixel at (x,
// y) is byte (y * width + x) * 4 + c.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// Noise, so that any pixel averaged from the wrong source shows.
Picture noise(std::uint32_t w, std::uint32_t h, unsigned seed, bool translucent) {
    // The first factor is a std::size_t so that the product is not worked out in 32 bits; 97 by 61
    // gives 23668 bytes.
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    std::mt19937 random(seed);
    // In an opaque picture, bytes 3, 7, 11 and so on are 255 and draw no number from the
    // generator, so from the second pixel on the same seed gives other colours than in a
    // translucent one.
    for (std::size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 && !translucent ? 255 : random());
    return p;
}

// The picture with new noise inside each rectangle (clipped to it).
Picture repainted(Picture p, const std::vector<scene::PixelRect>& rects, unsigned seed) {
    std::mt19937 random(seed);
    // The ends are clipped, the starts are not: {90, 55, 4000, 4000} covers x 90 to 96 and y 55 to
    // 60, while {200, 10, 5, 5} leaves the x loop empty and the picture as it was.
    for (const auto& r : rects)
        for (std::uint32_t y = r.y; y < std::min(r.y + r.height, p.height); ++y)
            for (std::uint32_t x = r.x; x < std::min(r.x + r.width, p.width); ++x)
                for (std::size_t c = 0; c < 4; ++c) {
                    auto& byte = p.bytes[(std::size_t{y} * p.width + x) * 4 + c];
                    // The fourth byte can rise but not fall, so an opaque picture keeps 255
                    // everywhere and its opaque flag still fits the new pixels.
                    byte = c == 3 ? std::max<std::uint8_t>(byte, static_cast<std::uint8_t>(random()))
                                  : static_cast<std::uint8_t>(random());
                }
    return p;
}

// Each call takes a new id, so two images made from one picture are unrelated unless a change ties
// them together by id.
scene::Image image_of(const Picture& p, bool opaque, std::shared_ptr<const scene::ImageChange> change = nullptr) {
    return scene::Image{scene::PixelBytes(p.bytes), scene::next_image_id(), p.width, p.height, std::move(change),
                        opaque};
}

std::vector<std::uint8_t> frame_bytes(const render::Renderer& r) {
    const auto f = r.frame();
    return {f.pixels.begin(), f.pixels.end()};
}

// The seed is fixed, so both cases that ask for 60 rectangles get the same list. The rectangles
// may overlap.
std::vector<scene::PixelRect> scattered(std::size_t count, std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(7);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<scene::PixelRect> rects;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t x = below(w), y = below(h);
        // x is below w, so w - x is at least 1 and the remainder is defined. With x = 95 of 97 the
        // width is 1 or 2, so no rectangle leaves the picture.
        rects.push_back({x, y, 1 + below(std::min<std::uint32_t>(w - x, 9)), 1 + below(std::min<std::uint32_t>(h - y, 7))});
    }
    return rects;
}

// Which image the change names: the one the renderer has drawn, or one with equal pixels whose id
// it has not met.
enum class Since { Earlier, Other };

struct Case {
    std::string name;
    bool scaled;  // fit into about half the size, else drawn 1:1
    bool opaque;
    std::vector<scene::PixelRect> rects;
    Since since = Since::Earlier;
    std::uint32_t newer_width = 97;  // the earlier picture is 97 × 61
    bool earlier_drawn_too = false;  // the frame still shows the earlier image, before the newer one
    // Whether the newer copy is expected to come from updating the kept one instead of being made
    // afresh.
    bool in_place = true;
};

constexpr std::uint32_t kWidth = 97;
constexpr std::uint32_t kHeight = 61;

TEST(ChangedImage, UpdatedCopiesMatchAFreshOne) {
    // Strips one pixel thick along the top, right, bottom and left, where an update that rounds
    // its area wrongly would miss or overrun the border.
    const std::vector<scene::PixelRect> edges{{0, 0, kWidth, 1}, {kWidth - 1, 0, 1, kHeight},
                                              {0, kHeight - 1, kWidth, 1}, {0, 0, 1, kHeight}};
    const std::vector<Case> cases{
        {"one small rect, scaled", true, true, {{40, 20, 3, 2}}},
        {"one small rect, scaled, translucent", true, false, {{40, 20, 3, 2}}},
        {"rects on the edges, scaled", true, true, edges},
        {"rects on the edges, 1:1", false, true, edges},
        {"many rects, scaled", true, true, scattered(60, kWidth, kHeight)},
        {"many rects, 1:1, translucent", false, false, scattered(60, kWidth, kHeight)},
        {"a rect reaching past the picture, scaled", true, true, {{90, 55, 4000, 4000}}},
        {"a rect wholly outside, 1:1", false, true, {{200, 10, 5, 5}}},
        {"a changed size", true, true, {{40, 20, 3, 2}}, Since::Earlier, kWidth + 1, false, false},
        {"a since that names another picture", true, true, {{40, 20, 3, 2}}, Since::Other, kWidth, false, false},
        {"the earlier picture drawn in the same frame", true, true, {{40, 20, 3, 2}}, Since::Earlier, kWidth, true,
         false},
    };
    text_render::TextRenderer text{1.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture earlier = noise(kWidth, kHeight, 1, !c.opaque);
        // A picture of another width shares no pixel layout with the earlier one, so it gets noise
        // of its own and the named rectangles no longer describe the difference.
        const Picture newer = c.newer_width == kWidth ? repainted(earlier, c.rects, 2)
                                                      : noise(c.newer_width, kHeight, 3, !c.opaque);
        const scene::Image first = image_of(earlier, c.opaque);
        const scene::Image other = image_of(earlier, c.opaque);
        const auto change = std::make_shared<const scene::ImageChange>(
            scene::ImageChange{c.since == Since::Earlier ? first.id : other.id, c.rects});
        const scene::Image second = image_of(newer, c.opaque, change);
        // Same pixels as the second image, but with no change named, so the reference frame cannot
        // come from an update.
        const scene::Image alone = image_of(newer, c.opaque);

        // Half of 97 by 61 is 48.5 by 30.5, so a scaled picture ends inside a pixel and its last
        // column and row are partly covered.
        const auto where = [&](const scene::Image& image, double left) {
            const double w = image.width, h = image.height;
            return c.scaled ? Rect{left, 2, left + w / 2.0, 2 + h / 2.0} : Rect{left, 2, left + w, 2 + h};
        };
        // The frame is 202 by 65: the newer picture starts at x = 1 and the earlier one, where
        // drawn, at x = 101, so they stay apart even at full size.
        const Size size{2.0 * kWidth + 8, kHeight + 4.0};
        const auto scene_of = [&](const scene::Image& image) {
            scene::Scene s;
            // The reference frame draws the earlier image as well, or the two frames would differ
            // for a reason that has nothing to do with the copies.
            if (c.earlier_drawn_too) draw_fit(s, first, where(first, kWidth + 4));
            draw_fit(s, image, where(image, 1));
            return s;
        };

        render::Renderer updated;
        scene::Scene before;
        draw_fit(before, first, where(first, 1));
        // This render leaves the renderer with a copy of the earlier image, which the next one may
        // then update.
        ASSERT_TRUE(updated.render(before, text, size, 1.0, black));
        // The whole frame, so that every case reaches the copies: which
        // pixels a frame redraws is the damage tests' matter.
        updated.invalidate();
        ASSERT_TRUE(updated.render(scene_of(second), text, size, 1.0, black));

        render::Renderer fresh;
        ASSERT_TRUE(fresh.render(scene_of(alone), text, size, 1.0, black));
        EXPECT_TRUE(frame_bytes(updated) == frame_bytes(fresh));
        // Equal pixels alone would not tell an update from a new copy, so the counter is checked
        // as well. A copy that the same frame still draws must not be overwritten.
        EXPECT_EQ(updated.copies_updated(), c.in_place ? 1u : 0u);
        // Only the newest copy (and the earlier one where it is still drawn) is kept.
        EXPECT_EQ(updated.cached_images() + updated.cached_scaled_images(), c.earlier_drawn_too ? 2u : 1u);
    }
}

TEST(ChangedImage, AChainOfChangesKeepsOneCopyUpToDate) {
    text_render::TextRenderer text{1.0};
    render::Renderer renderer;
    Picture picture = noise(kWidth, kHeight, 1, false);
    scene::Image shown = image_of(picture, true);
    for (unsigned step = 0; step < 5; ++step) {
        const std::vector<scene::PixelRect> rects{{step * 9, step * 7, 11, 5}, {60, step * 3, 2, 9}};
        picture = repainted(picture, rects, 10 + step);
        // The argument reads the id of the previous image before the assignment replaces it, so
        // each change names the image of the step before.
        shown = image_of(picture, true, std::make_shared<const scene::ImageChange>(scene::ImageChange{shown.id, rects}));
        scene::Scene s;
        draw_fit(s, shown, Rect{0, 0, 48, 30});
        ASSERT_TRUE(renderer.render(s, text, Size{48, 30}, 1.0, black));
    }
    render::Renderer fresh;
    scene::Scene s;
    draw_fit(s, image_of(picture, true), Rect{0, 0, 48, 30});
    ASSERT_TRUE(fresh.render(s, text, Size{48, 30}, 1.0, black));
    EXPECT_TRUE(frame_bytes(renderer) == frame_bytes(fresh));
    // The image made before the loop is not rendered, so step 0 names an unknown id and needs a
    // full copy; steps 1 to 4 each update that copy, which gives 1 and 4.
    EXPECT_EQ(renderer.scaled_copies_made(), 1u);
    EXPECT_EQ(renderer.copies_updated(), 4u);
}

TEST(ChangedImage, AnOpaquePictureIgnoresItsFourthBytes) {
    // Pixels whose fourth byte is 0 are drawn as their colour, as a remote
    // screen's are, at 1:1 and scaled alike.
    Picture p{4, 2, {}};
    for (int i = 0; i < 8; ++i) p.bytes.insert(p.bytes.end(), {200, 100, 50, 0});
    text_render::TextRenderer text{1.0};
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "1:1");
        render::Renderer renderer;
        scene::Scene s;
        // Both rectangles cover the frame's first pixel, the one read below. All eight pixels are
        // alike, so averaging them for the half size does not alter the colour.
        draw_fit(s, image_of(p, true), scaled ? Rect{0, 0, 2, 1} : Rect{0, 0, 4, 2});
        ASSERT_TRUE(renderer.render(s, text, Size{4, 2}, 1.0, black));
        const auto f = renderer.frame();
        std::uint32_t value = 0;
        std::memcpy(&value, f.pixels.data(), 4);
        // 200, 100 and 50 are C8, 64 and 32 in hexadecimal; the leading FF shows that the zero in
        // the fourth byte was not taken as alpha.
        EXPECT_EQ(value, 0xFFC86432u);
    }
}

}  // namespace
