#pragma once
// Compares a renderer's last frame with a reference PNG under tests/fixtures,
// within a small tolerance, or writes the reference when asked to. Header
// only: the tests that include it link cairo to read PNG files back.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "paths.hpp"
#include "vorn/ui/render.hpp"

namespace ondrel::testing {

struct PixelDifference {
    std::size_t differing = 0;  // pixels with a channel off by more than the tolerance
    int largest = 0;
};

inline constexpr int reference_channel_tolerance = 24;
// Font rasterisation may differ slightly between library versions.
inline constexpr double reference_differing_share = 0.002;

inline PixelDifference compare_surfaces(cairo_surface_t* a, cairo_surface_t* b) {
    PixelDifference d;
    const int w = cairo_image_surface_get_width(a);
    const int h = cairo_image_surface_get_height(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a);
    const int sb = cairo_image_surface_get_stride(b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int worst = 0;
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(pa[y * sa + x * 4 + ch] - pb[y * sb + x * 4 + ch]));
            d.largest = std::max(d.largest, worst);
            if (worst > reference_channel_tolerance) ++d.differing;
        }
    return d;
}

// When the environment variable `update` is "1" the frame is written as the
// reference and the test is skipped.
inline void expect_frame_matches_reference(const vorn::ui::render::Renderer& renderer,
                                           const std::filesystem::path& reference, const char* update) {
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    const char* asked = std::getenv(update);
    if (asked != nullptr && std::string_view(asked) == "1") {
        std::filesystem::create_directories(reference.parent_path());
        ASSERT_TRUE(renderer.write_png(reference));
        GTEST_SKIP() << "wrote " << reference;
    }
    TempDir dir;
    const auto written = dir / reference.filename().string();
    ASSERT_TRUE(renderer.write_png(written));
    const Surface actual(cairo_image_surface_create_from_png(written.c_str()), cairo_surface_destroy);
    const Surface expected(cairo_image_surface_create_from_png(reference.c_str()), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS)
        << "missing " << reference << "; set " << update << "=1 to write it";
    ASSERT_EQ(cairo_surface_status(actual.get()), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(actual.get());
    const int height = cairo_image_surface_get_height(actual.get());
    ASSERT_EQ(width, cairo_image_surface_get_width(expected.get()));
    ASSERT_EQ(height, cairo_image_surface_get_height(expected.get()));
    const PixelDifference d = compare_surfaces(actual.get(), expected.get());
    EXPECT_LE(static_cast<double>(d.differing) / (static_cast<double>(width) * height), reference_differing_share)
        << reference.filename() << ": " << d.differing << " pixels differ by more than "
        << reference_channel_tolerance << " (largest " << d.largest << ")";
}

}  // namespace ondrel::testing
