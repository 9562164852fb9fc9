#include "ui/image_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::ui::render::detail {
namespace {

// Weights of one target pixel: the source pixels from `first` on, each with
// its share of the covered span in 1/65536, the shares summing to 65536.
struct Taps {
    int first = 0;
    int count = 0;
    std::size_t offset = 0;  // into the weight array
};

constexpr std::uint32_t weight_one = 1u << 16;

struct Filter {
    std::vector<Taps> taps;
    std::vector<std::uint32_t> weights;
};

Filter make_filter(int source, int target) {
    Filter f;
    f.taps.resize(static_cast<std::size_t>(target));
    const double ratio = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double begin = i * ratio;
        const double end = std::min((i + 1) * ratio, static_cast<double>(source));
        const int first = std::clamp(static_cast<int>(std::floor(begin)), 0, source - 1);
        const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, first, source - 1);
        Taps& t = f.taps[static_cast<std::size_t>(i)];
        t.first = first;
        t.count = last - first + 1;
        t.offset = f.weights.size();
        std::int64_t sum = 0;
        for (int j = first; j <= last; ++j) {
            const double overlap = std::min<double>(j + 1, end) - std::max<double>(j, begin);
            const auto w = static_cast<std::uint32_t>(std::lround(std::max(overlap, 0.0) / ratio * weight_one));
            f.weights.push_back(w);
            sum += w;
        }
        // Rounding leftovers go to the largest tap, so flat areas keep their value.
        const auto taps = std::span(f.weights).subspan(t.offset);
        auto& largest = *std::max_element(taps.begin(), taps.end());
        largest = static_cast<std::uint32_t>(static_cast<std::int64_t>(largest) + weight_one - sum);
    }
    return f;
}

}  // namespace

cairo_surface_t* area_average(std::span<const std::uint8_t> rgba, int width, int height, int target_width,
                              int target_height) {
    if (width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0 || target_width > width ||
        target_height > height)
        return nullptr;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    if (rgba.size() / row_bytes < static_cast<std::size_t>(height)) return nullptr;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target_width, target_height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const Filter across = make_filter(width, target_width);
    const Filter down = make_filter(height, target_height);

    // Horizontal pass: every source row into target columns, premultiplied,
    // in 1/256 (at most 255 × 256, which fits 16 bits).
    const auto tw = static_cast<std::size_t>(target_width);
    std::vector<std::uint16_t> rows(tw * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * row_bytes;
        std::uint16_t* out = rows.data() + static_cast<std::size_t>(y) * tw * 4;
        for (std::size_t x = 0; x < tw; ++x) {
            const Taps& t = across.taps[x];
            std::uint32_t r = 0, g = 0, b = 0, a = 0;
            for (int k = 0; k < t.count; ++k) {
                const std::uint8_t* p = src + static_cast<std::size_t>(t.first + k) * 4;
                const std::uint32_t w = across.weights[t.offset + static_cast<std::size_t>(k)];
                const std::uint32_t alpha = p[3];
                // Premultiplied channel in 1/255 steps times the weight: at most 255 × 65536.
                const std::uint32_t wa = w * alpha / 255;
                r += p[0] * wa;
                g += p[1] * wa;
                b += p[2] * wa;
                a += alpha * w;
            }
            out[x * 4 + 0] = static_cast<std::uint16_t>((r + 128) >> 8);
            out[x * 4 + 1] = static_cast<std::uint16_t>((g + 128) >> 8);
            out[x * 4 + 2] = static_cast<std::uint16_t>((b + 128) >> 8);
            out[x * 4 + 3] = static_cast<std::uint16_t>((a + 128) >> 8);
        }
    }

    // Vertical pass into the surface: 65280 × 65536 still fits 32 bits.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint32_t> sums(tw * 4);
    for (int y = 0; y < target_height; ++y) {
        const Taps& t = down.taps[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < t.count; ++k) {
            const std::uint32_t w = down.weights[t.offset + static_cast<std::size_t>(k)];
            const std::uint16_t* in = rows.data() + static_cast<std::size_t>(t.first + k) * tw * 4;
            for (std::size_t i = 0; i < tw * 4; ++i) sums[i] += in[i] * w;
        }
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (std::size_t x = 0; x < tw; ++x) {
            const auto channel = [&](std::size_t c) { return std::min<std::uint32_t>((sums[x * 4 + c] + (1u << 23)) >> 24, 255); };
            const std::uint32_t a = channel(3);
            dst[x] = (a << 24) | (std::min(channel(0), a) << 16) | (std::min(channel(1), a) << 8) | std::min(channel(2), a);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace vorn::ui::render::detail
