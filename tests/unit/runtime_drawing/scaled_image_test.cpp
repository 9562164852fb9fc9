// Pictures drawn smaller than their size: averaged copies at the drawn size,
// made once per image id and size.

#include <gtest/gtest.h>

#include <memory>

#include "frame_pixels.hpp"
#include "vorn/ui/render.hpp"

namespace {

using namespace vorn::ui;

const Color black{0, 0, 0, 1};

using vorn::ui::testing::blue;
using vorn::ui::testing::draw_fit;
using vorn::ui::testing::green;
using vorn::ui::testing::pixel;
using vorn::ui::testing::red;

scene::Image image_of(std::uint32_t w, std::uint32_t h, auto colour_at) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 4> c = colour_at(x, y);
            bytes.insert(bytes.end(), c.begin(), c.end());
        }
    return scene::Image{scene::PixelBytes(std::move(bytes)), scene::next_image_id(), w, h, nullptr};
}

class ScaledImage : public ::testing::Test {
protected:
    text_render::TextRenderer text{1.0};
    render::Renderer renderer;
    scene::Scene scene;
};

TEST_F(ScaledImage, AThinLineSurvivesAndFlatAreasKeepTheirColour) {
    // A 1 px white line at x = 1001 in a flat green picture, fit from 1920 × 1080 into 1216 × 684.
    const auto image = image_of(1920, 1080, [](std::uint32_t x, std::uint32_t) {
        return x == 1001 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                         : std::array<std::uint8_t, 4>{10, 200, 30, 255};
    });
    draw_fit(scene, image, Rect{0, 0, 1216, 684});
    ASSERT_TRUE(renderer.render(scene, text, Size{1216, 684}, 1.0, black));
    EXPECT_EQ(red(pixel(renderer, 100, 300)), 10);
    EXPECT_EQ(green(pixel(renderer, 100, 300)), 200);
    EXPECT_EQ(blue(pixel(renderer, 100, 300)), 30);
    // The line's light is spread over the columns it covers, none of it lost.
    int extra = 0;
    int brightest = 0;
    for (int x = 620; x < 650; ++x) {
        extra += red(pixel(renderer, x, 300)) - 10;
        brightest = std::max(brightest, red(pixel(renderer, x, 300)));
    }
    EXPECT_NEAR(extra, (255 - 10) * 1216.0 / 1920.0, 4.0);
    EXPECT_GT(brightest, 120);
    EXPECT_EQ(renderer.scaled_copies_made(), 1u);
    EXPECT_EQ(renderer.image_conversions(), 0u);  // the full-size picture is never converted
}

TEST_F(ScaledImage, TranslucentPixelsArePremultipliedBeforeAveraging) {
    const auto image = image_of(4, 4, [](std::uint32_t x, std::uint32_t) {
        return x < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
    });
    draw_fit(scene, image, Rect{0, 0, 2, 2});
    ASSERT_TRUE(renderer.render(scene, text, Size{2, 2}, 1.0, black));
    EXPECT_EQ(red(pixel(renderer, 0, 0)), 255);
    EXPECT_EQ(blue(pixel(renderer, 1, 0)), 0);  // transparent blue adds no blue
    EXPECT_EQ(red(pixel(renderer, 1, 0)), 0);
}

TEST_F(ScaledImage, ACopyIsMadeOncePerIdAndSizeAndDroppedWhenUnused) {
    const auto colour = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{90, 90, 90, 255}; };
    const auto image = image_of(64, 48, colour);
    draw_fit(scene, image, Rect{10, 10, 42, 34});
    ASSERT_TRUE(renderer.render(scene, text, Size{64, 64}, 1.0, black));
    ASSERT_TRUE(renderer.render(scene, text, Size{64, 64}, 1.0, black));
    EXPECT_EQ(renderer.scaled_copies_made(), 1u);
    EXPECT_EQ(renderer.cached_scaled_images(), 1u);
    EXPECT_EQ(red(pixel(renderer, 26, 22)), 90);
    EXPECT_EQ(red(pixel(renderer, 5, 5)), 0);  // outside the picture's rectangle

    scene::Scene other_size;
    draw_fit(other_size, image, Rect{0, 0, 16, 12});
    ASSERT_TRUE(renderer.render(other_size, text, Size{64, 64}, 1.0, black));
    EXPECT_EQ(renderer.scaled_copies_made(), 2u);
    EXPECT_EQ(renderer.cached_scaled_images(), 1u);  // the first size went unused

    scene::Scene newer;
    draw_fit(newer, image_of(64, 48, colour), Rect{0, 0, 16, 12});
    ASSERT_TRUE(renderer.render(newer, text, Size{64, 64}, 1.0, black));
    EXPECT_EQ(renderer.scaled_copies_made(), 3u);

    // At its own size or larger the picture is drawn from the converted image.
    scene::Scene full;
    draw_fit(full, image, Rect{0, 0, 64, 48});
    ASSERT_TRUE(renderer.render(full, text, Size{64, 64}, 1.0, black));
    EXPECT_EQ(renderer.scaled_copies_made(), 3u);
    EXPECT_EQ(renderer.image_conversions(), 1u);
    EXPECT_EQ(renderer.cached_scaled_images(), 0u);
}

}  // namespace
