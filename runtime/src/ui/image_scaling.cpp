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
// The first pixels never decrease along the axis.
struct Filter {
    std::size_t taps = 0;
    std::vector<int> firsts;
    std::vector<std::uint32_t> weights;  // taps per target pixel
};

// The filter with as many taps as the widest target pixel spans (`source`
// pixels along the axis): the end taps of a pixel may weigh nothing (a
// 1.5 : 1 ratio spans 2 source pixels, never 3), and the inner loops need
// not read them. Each pixel reads the same source pixels with the same
// weights as before.
Filter without_unused_taps(Filter f, int source) {
    std::size_t used = 1;
    std::vector<std::size_t> lead(f.firsts.size(), 0);  // weightless taps before each pixel's first
    for (std::size_t i = 0; i < f.firsts.size(); ++i) {
        const std::uint32_t* w = f.weights.data() + i * f.taps;
        std::size_t k0 = 0, k1 = f.taps - 1;
        while (k0 < k1 && w[k0] == 0) ++k0;
        while (k1 > k0 && w[k1] == 0) --k1;
        lead[i] = k0;
        used = std::max(used, k1 - k0 + 1);
    }
    if (used == f.taps) return f;
    std::vector<std::uint32_t> weights(f.firsts.size() * used, 0);
    for (std::size_t i = 0; i < f.firsts.size(); ++i) {
        const std::size_t old_first = static_cast<std::size_t>(f.firsts[i]);
        const std::size_t first = std::min(old_first + lead[i], static_cast<std::size_t>(source) - used);
        for (std::size_t j = 0; j < used; ++j) {
            const std::size_t k = first - old_first + j;
            if (k < f.taps) weights[i * used + j] = f.weights[i * f.taps + k];
        }
        f.firsts[i] = static_cast<int>(first);
    }
    f.taps = used;
    f.weights = std::move(weights);
    return f;
}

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
    return without_unused_taps(std::move(f), source);
}

// Target pixels [first, end) along one axis.
struct Span {
    std::size_t first = 0;
    std::size_t end = 0;
    [[nodiscard]] bool empty() const { return first >= end; }
};

// The target pixels whose taps read any source pixel of [begin, end).
Span reached(const Filter& f, std::size_t begin, std::size_t end) {
    const auto taps = static_cast<std::ptrdiff_t>(f.taps);
    const auto lo = std::partition_point(f.firsts.begin(), f.firsts.end(), [&](int first) {
        return static_cast<std::ptrdiff_t>(first) + taps <= static_cast<std::ptrdiff_t>(begin);
    });
    const auto hi = std::partition_point(lo, f.firsts.end(),
                                         [&](int first) { return static_cast<std::size_t>(first) < end; });
    return {static_cast<std::size_t>(lo - f.firsts.begin()), static_cast<std::size_t>(hi - f.firsts.begin())};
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
ROW_LOOP void accumulate(std::uint32_t* sums, const std::uint8_t* in, std::size_t count, std::uint32_t weight) {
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

ROW_LOOP void narrow_row(std::uint16_t* row, const std::uint32_t* sums, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<std::uint16_t>((sums[i] + 128) >> 8);
}

// Target pixels `xs` of one row from the row of source columns (premultiplied,
// 1/256) that starts at source column `origin`, as native ARGB32; an opaque
// picture's alpha is left out and every pixel comes out opaque. `Taps` fixed
// at 2 or 3 (the common ratios up to 2 : 1) unrolls the inner loop; 0 reads
// the filter's.
template <std::size_t Taps>
[[gnu::always_inline]] inline void sum_columns_with(std::uint32_t* dst, const std::uint16_t* row, std::size_t origin,
                                                    const Filter& across, Span xs, bool opaque) {
    const std::size_t taps = Taps != 0 ? Taps : across.taps;
    for (std::size_t x = xs.first; x < xs.end; ++x) {
        const std::uint16_t* p = row + (static_cast<std::size_t>(across.firsts[x]) - origin) * 4;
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
        const std::uint32_t a = opaque ? 255 : channel(3);
        // R, G, B, A in memory order become native ARGB32.
        dst[x] = (a << 24) | (std::min(channel(0), a) << 16) | (std::min(channel(1), a) << 8) | std::min(channel(2), a);
    }
}

ROW_LOOP void sum_2_columns(std::uint32_t* dst, const std::uint16_t* row, std::size_t origin, const Filter& across,
                            Span xs, bool opaque) {
    sum_columns_with<2>(dst, row, origin, across, xs, opaque);
}
ROW_LOOP void sum_3_columns(std::uint32_t* dst, const std::uint16_t* row, std::size_t origin, const Filter& across,
                            Span xs, bool opaque) {
    sum_columns_with<3>(dst, row, origin, across, xs, opaque);
}
ROW_LOOP void sum_any_columns(std::uint32_t* dst, const std::uint16_t* row, std::size_t origin, const Filter& across,
                              Span xs, bool opaque) {
    sum_columns_with<0>(dst, row, origin, across, xs, opaque);
}

void sum_columns(std::uint32_t* dst, const std::uint16_t* row, std::size_t origin, const Filter& across, Span xs,
                 bool opaque) {
    switch (across.taps) {
        case 2: return sum_2_columns(dst, row, origin, across, xs, opaque);
        case 3: return sum_3_columns(dst, row, origin, across, xs, opaque);
        default: return sum_any_columns(dst, row, origin, across, xs, opaque);
    }
}

// Averages the target pixels `xs` × `ys` of the surface's bytes from the
// source. Each target pixel's value depends only on the source pixels its
// taps read, so any part comes out as it would in a whole pass.
class Averager {
public:
    Averager(std::span<const std::uint8_t> rgba, int width, int height, int target_width, int target_height,
             bool opaque)
        : rgba_(rgba),
          row_bytes_(static_cast<std::size_t>(width) * 4),
          across_(make_filter(width, target_width)),
          down_(make_filter(height, target_height)),
          opaque_(opaque),
          opacity_(static_cast<std::size_t>(height), Opacity::Unknown) {}

    const Filter& across() const { return across_; }
    const Filter& down() const { return down_; }

    void average(unsigned char* data, int stride, Span xs, Span ys) {
        if (xs.empty() || ys.empty()) return;
        // Source columns [origin, origin + values / 4) feed these target columns.
        const auto origin = static_cast<std::size_t>(across_.firsts[xs.first]);
        const std::size_t values = (static_cast<std::size_t>(across_.firsts[xs.end - 1]) + across_.taps - origin) * 4;
        sums_.resize(values);
        row_.resize(values);
        premultiplied_.resize(values);
        // Rows first: each target row is the weighted sum of the source rows
        // it covers, premultiplied, kept in 1/256 (at most 255 × 256, 16
        // bits); then the row's columns are summed into the target pixels.
        // Going down first keeps the per-pixel work on the smaller number of
        // rows, and the inner loop over an opaque row is a plain multiply-add
        // the compiler vectorises.
        for (std::size_t y = ys.first; y < ys.end; ++y) {
            const std::uint32_t* weights = down_.weights.data() + y * down_.taps;
            const auto first = static_cast<std::size_t>(down_.firsts[y]);
            std::fill(sums_.begin(), sums_.end(), 0u);
            for (std::size_t k = 0; k < down_.taps; ++k) {
                if (weights[k] == 0) continue;
                const std::uint8_t* in = rgba_.data() + (first + k) * row_bytes_;
                if (!opaque_ && !row_is_opaque(first + k, in)) {
                    in += origin * 4;
                    for (std::size_t i = 0; i < values; i += 4) {
                        const std::uint32_t a = in[i + 3];
                        for (std::size_t c = 0; c < 3; ++c)
                            premultiplied_[i + c] = static_cast<std::uint8_t>((in[i + c] * a + 127) / 255);
                        premultiplied_[i + 3] = static_cast<std::uint8_t>(a);
                    }
                    in = premultiplied_.data();
                } else {
                    in += origin * 4;
                }
                accumulate(sums_.data(), in, values, weights[k]);
            }
            narrow_row(row_.data(), sums_.data(), values);
            sum_columns(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride), row_.data(),
                        origin, across_, xs, opaque_);
        }
    }

private:
    // Source rows are mostly shared by two target rows; their opacity (over
    // the whole row: premultiplying an opaque pixel changes nothing, so the
    // answer for a part is the same) is found once.
    enum class Opacity : std::uint8_t { Unknown, Opaque, Translucent };
    bool row_is_opaque(std::size_t source_row, const std::uint8_t* in) {
        Opacity& known = opacity_[source_row];
        if (known == Opacity::Unknown) known = all_opaque(in, row_bytes_ / 4) ? Opacity::Opaque : Opacity::Translucent;
        return known == Opacity::Opaque;
    }

    std::span<const std::uint8_t> rgba_;
    std::size_t row_bytes_;
    Filter across_;
    Filter down_;
    bool opaque_;
    std::vector<Opacity> opacity_;
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint16_t> row_;
    std::vector<std::uint8_t> premultiplied_;
};

bool sizes_fit(std::span<const std::uint8_t> rgba, int width, int height, int target_width, int target_height) {
    if (width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0 || target_width > width ||
        target_height > height)
        return false;
    return rgba.size() / (static_cast<std::size_t>(width) * 4) >= static_cast<std::size_t>(height);
}

cairo_format_t format_for(bool opaque) { return opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32; }

}  // namespace

std::optional<scene::PixelRect> clipped(const scene::PixelRect& r, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.width, width);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.height, height);
    if (r.x >= x1 || r.y >= y1) return std::nullopt;
    return scene::PixelRect{r.x, r.y, static_cast<std::uint32_t>(x1 - r.x), static_cast<std::uint32_t>(y1 - r.y)};
}

cairo_surface_t* area_average(std::span<const std::uint8_t> rgba, int width, int height, int target_width,
                              int target_height, bool opaque) {
    if (!sizes_fit(rgba, width, height, target_width, target_height)) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(format_for(opaque), target_width, target_height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    Averager averager(rgba, width, height, target_width, target_height, opaque);
    cairo_surface_flush(surface);
    averager.average(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                     Span{0, static_cast<std::size_t>(target_width)}, Span{0, static_cast<std::size_t>(target_height)});
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool area_average_changed(cairo_surface_t* copy, std::span<const std::uint8_t> rgba, int width, int height,
                          std::span<const scene::PixelRect> changed, bool opaque) {
    if (copy == nullptr || cairo_surface_get_type(copy) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(copy) != format_for(opaque))
        return false;
    const int target_width = cairo_image_surface_get_width(copy);
    const int target_height = cairo_image_surface_get_height(copy);
    if (!sizes_fit(rgba, width, height, target_width, target_height)) return false;
    Averager averager(rgba, width, height, target_width, target_height, opaque);
    cairo_surface_flush(copy);
    unsigned char* data = cairo_image_surface_get_data(copy);
    const int stride = cairo_image_surface_get_stride(copy);
    for (const scene::PixelRect& rect : changed) {
        const auto r = clipped(rect, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (!r) continue;
        const Span xs = reached(averager.across(), r->x, std::size_t{r->x} + r->width);
        const Span ys = reached(averager.down(), r->y, std::size_t{r->y} + r->height);
        averager.average(data, stride, xs, ys);
        cairo_surface_mark_dirty_rectangle(copy, static_cast<int>(xs.first), static_cast<int>(ys.first),
                                           static_cast<int>(xs.end - xs.first), static_cast<int>(ys.end - ys.first));
    }
    return true;
}

}  // namespace vorn::ui::render::detail
