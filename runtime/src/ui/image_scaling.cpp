#include "ui/image_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace vorn::ui::render::detail {
namespace {

constexpr std::uint32_t weight_one = 1u << 16;
// The alpha byte (the fourth in memory) of an RGBA pixel read as a native
// 32-bit value; these are little-endian machines.
constexpr std::uint32_t alpha_bits = 0xFF000000u;

// For every target pixel along one axis: the first source pixel it reads and
// the weights of `taps` source pixels from there on, each its share of the
// covered span in 1/65536, summing to 65536. Every target pixel has the same
// number of taps (unused ones weigh 0), so the inner loops have one length.
struct Filter {
    std::size_t taps = 0;
    std::vector<int> firsts;
    std::vector<std::uint32_t> weights;  // taps per target pixel
};

Filter make_filter(int source, int target) {
    const double ratio = static_cast<double>(source) / target;
    Filter f;
    f.taps = std::min(static_cast<std::size_t>(std::ceil(ratio)) + 1, static_cast<std::size_t>(source));
    f.firsts.resize(static_cast<std::size_t>(target));
    f.weights.assign(static_cast<std::size_t>(target) * f.taps, 0);
    const int last_first = source - static_cast<int>(f.taps);
    for (int i = 0; i < target; ++i) {
        const double begin = i * ratio;
        const double end = std::min((i + 1) * ratio, static_cast<double>(source));
        const int covered = std::clamp(static_cast<int>(std::floor(begin)), 0, source - 1);
        const int first = std::min(covered, last_first);
        f.firsts[static_cast<std::size_t>(i)] = first;
        const std::span<std::uint32_t> weights(f.weights.data() + static_cast<std::size_t>(i) * f.taps, f.taps);
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < f.taps; ++k) {
            const double j = first + static_cast<double>(k);
            const double overlap = std::min(j + 1, end) - std::max(j, begin);
            weights[k] = static_cast<std::uint32_t>(std::lround(std::max(overlap, 0.0) / ratio * weight_one));
            sum += weights[k];
        }
        // Rounding leftovers go to the largest tap, so flat areas keep their value.
        auto& largest = *std::max_element(weights.begin(), weights.end());
        largest = static_cast<std::uint32_t>(static_cast<std::int64_t>(largest) + weight_one - sum);
    }
    return f;
}

// The loops over whole rows, also built for AVX2, which widens bytes to 32
// bits several times faster than the baseline instruction set. The choice is
// made by a resolver that runs while the library is being loaded, before
// ThreadSanitizer's runtime is ready, so that build keeps the baseline only.
#if defined(__SANITIZE_THREAD__)
#define ROW_LOOP
#else
#define ROW_LOOP [[gnu::target_clones("avx2", "default")]]
#endif
ROW_LOOP void accumulate(std::uint32_t* sums, const std::uint8_t* in,
                                                         std::size_t count, std::uint32_t weight) {
    for (std::size_t i = 0; i < count; ++i) sums[i] += in[i] * weight;  // at most 255 × 65536 in all
}

ROW_LOOP bool all_opaque(const std::uint8_t* in, std::size_t pixels) {
    std::uint32_t all = 0xFFFFFFFFu;  // the AND of every pixel: its top byte holds the bits all alphas share
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + i * 4, 4);
        all &= pixel;
    }
    return (all & alpha_bits) == alpha_bits;
}

ROW_LOOP void narrow_row(std::uint16_t* row, const std::uint32_t* sums,
                                                         std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<std::uint16_t>((sums[i] + 128) >> 8);
}

// One target row's pixels from the row of source columns (premultiplied,
// 1/256), as native ARGB32.
ROW_LOOP void sum_columns(std::uint32_t* dst, const std::uint16_t* row,
                                                          const Filter& across) {
    const std::size_t taps = across.taps;
    for (std::size_t x = 0; x < across.firsts.size(); ++x) {
        const std::uint16_t* p = row + static_cast<std::size_t>(across.firsts[x]) * 4;
        const std::uint32_t* w = across.weights.data() + x * taps;
        // The four channels as one vector; at most 65280 × 65536 each, within 32 bits.
        using Channels = std::uint32_t __attribute__((vector_size(16)));
        Channels c = {0, 0, 0, 0};
        for (std::size_t k = 0; k < taps; ++k) {
            const std::uint16_t* q = p + k * 4;
            const Channels pixel = {q[0], q[1], q[2], q[3]};
            c += pixel * w[k];
        }
        const auto channel = [&](std::size_t ch) { return std::min<std::uint32_t>((c[ch] + (1u << 23)) >> 24, 255); };
        const std::uint32_t a = channel(3);
        // R, G, B, A in memory order become native ARGB32.
        dst[x] = (a << 24) | (std::min(channel(0), a) << 16) | (std::min(channel(1), a) << 8) | std::min(channel(2), a);
    }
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

    // Rows first: each target row is the weighted sum of the source rows it
    // covers, premultiplied, kept in 1/256 (at most 255 × 256, 16 bits); then
    // the row's columns are summed into the target pixels. Going down first
    // keeps the per-pixel work on the smaller number of rows, and the inner
    // loop over a whole opaque row is a plain multiply-add the compiler
    // vectorises.
    const std::size_t values = row_bytes;
    std::vector<std::uint32_t> sums(values);
    std::vector<std::uint16_t> row(values);
    std::vector<std::uint8_t> premultiplied(values);
    // Source rows are mostly shared by two target rows; their opacity is found once.
    enum class Opacity : std::uint8_t { Unknown, Opaque, Translucent };
    std::vector<Opacity> opacity(static_cast<std::size_t>(height), Opacity::Unknown);
    const auto row_is_opaque = [&](std::size_t source_row, const std::uint8_t* in) {
        Opacity& known = opacity[source_row];
        if (known == Opacity::Unknown) {
            known = all_opaque(in, values / 4) ? Opacity::Opaque : Opacity::Translucent;
        }
        return known == Opacity::Opaque;
    };
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < target_height; ++y) {
        const std::uint32_t* weights = down.weights.data() + static_cast<std::size_t>(y) * down.taps;
        const auto first = static_cast<std::size_t>(down.firsts[static_cast<std::size_t>(y)]);
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::size_t k = 0; k < down.taps; ++k) {
            if (weights[k] == 0) continue;
            const std::uint8_t* in = rgba.data() + (first + k) * row_bytes;
            if (!row_is_opaque(first + k, in)) {
                for (std::size_t i = 0; i < values; i += 4) {
                    const std::uint32_t a = in[i + 3];
                    for (std::size_t c = 0; c < 3; ++c)
                        premultiplied[i + c] = static_cast<std::uint8_t>((in[i + c] * a + 127) / 255);
                    premultiplied[i + 3] = static_cast<std::uint8_t>(a);
                }
                in = premultiplied.data();
            }
            accumulate(sums.data(), in, values, weights[k]);
        }
        narrow_row(row.data(), sums.data(), values);
        sum_columns(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride), row.data(),
                    across);
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace vorn::ui::render::detail
