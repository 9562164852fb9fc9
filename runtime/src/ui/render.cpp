/*
 * Paints a scene with cairo onto a surface kept between frames, redrawing just the parts that
 * differ from what it shows. A render compares the new scene with the shown one, clips to the
 * damaged boxes, paints the background and replays in order the commands that touch them. Solid
 * shapes go through cached coverage masks, image fills through converted or scaled copies of the
 * picture. A frame counter stamped on the cache entries tells which of them the current frame
 * used, and the others can be dropped. After a failed or invalidated frame the next render draws
 * everything.
 */
#include "vorn/ui/render.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/damage.hpp"
#include "ui/drawable.hpp"
#include "ui/image_scaling.hpp"
#include "ui/text_layout_cache.hpp"

namespace vorn::ui::render {
namespace {

using detail::finite;
using detail::path_is_drawable;
using detail::stretch;
using detail::usable_matrix;

// cairo's image surfaces are limited to 32767 pixels a side.
constexpr double max_surface_side = 32767.0;

// cairo_save on construction, cairo_restore on destruction.
class SavedState {
public:
    explicit SavedState(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
    ~SavedState() {
        if (cr_ != nullptr) cairo_restore(cr_);
    }
    // The source gives up its context, so one cairo_save is matched by one cairo_restore. The clip
    // stack in render() keeps these in a vector, which moves them when it grows.
    SavedState(SavedState&& other) noexcept : cr_(std::exchange(other.cr_, nullptr)) {}
    SavedState& operator=(SavedState&&) = delete;
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    cairo_t* cr_;
};

// Adds four quarter arcs, starting at the top right, and lets cairo join them with straight sides.
// For a rectangle from 0 to 100 on both axes with radius 10, the first arc is centred at (90, 10)
// and runs from (90, 0) to (100, 10).
void append_rounded_rect(cairo_t* cr, const scene::RoundedRect& rr, Point origin) {
    const Rect r{rr.rect.x0 - origin.x, rr.rect.y0 - origin.y, rr.rect.x1 - origin.x, rr.rect.y1 - origin.y};
    const double radius = rr.radius;
    // Without a new sub-path cairo would draw a line from the current point to the start of the
    // first arc.
    cairo_new_sub_path(cr);
    if (radius <= 0.0) {
        cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_arc(cr, r.x1 - radius, r.y0 + radius, radius, -pi / 2.0, 0.0);
    cairo_arc(cr, r.x1 - radius, r.y1 - radius, radius, 0.0, pi / 2.0);
    cairo_arc(cr, r.x0 + radius, r.y1 - radius, radius, pi / 2.0, pi);
    cairo_arc(cr, r.x0 + radius, r.y0 + radius, radius, pi, 3.0 * pi / 2.0);
    cairo_close_path(cr);
}

// Builds the path with `origin` moved to (0, 0).
void append_path(cairo_t* cr, const scene::Path& path, Point origin = {}) {
    // Drops what an earlier shape left in the context; cairo would otherwise add to it.
    cairo_new_path(cr);
    for (const auto& element : path.elements()) {
        std::visit(
            [cr, origin](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, scene::MoveTo>) {
                    cairo_move_to(cr, e.to.x - origin.x, e.to.y - origin.y);
                } else if constexpr (std::is_same_v<E, scene::LineTo>) {
                    cairo_line_to(cr, e.to.x - origin.x, e.to.y - origin.y);
                } else if constexpr (std::is_same_v<E, scene::ClosePath>) {
                    cairo_close_path(cr);
                } else if constexpr (std::is_same_v<E, scene::RoundedRect>) {
                    append_rounded_rect(cr, e, origin);
                } else {
                    // The remaining element kind is the circle. It too starts its own sub-path, so
                    // no line runs to it from the element before.
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, e.center.x - origin.x, e.center.y - origin.y, e.radius, 0.0, 2.0 * std::numbers::pi);
                    cairo_close_path(cr);
                }
            },
            element);
    }
}

void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Shared by the mask and the direct route, so a stroke looks the same whichever one draws it. The
// width is in the units of the matrix that is set when the stroke is made.
void set_stroke_style(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_miter_limit(cr, scene::Stroke::miter_limit);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

// Whether the image's bytes hold its whole picture in a size cairo takes.
bool image_fits(const scene::Image& image) {
    if (!image.pixels || image.width == 0 || image.height == 0 || image.width > max_surface_side ||
        image.height > max_surface_side)
        return false;
    // Counts the complete rows the bytes hold. With a width of 10 a row takes 40 bytes, so 399
    // bytes hold 9 rows and a height of 10 is refused.
    return image.pixels.size() / (std::size_t{image.width} * 4) >= image.height;
}

// Straight RGBA bytes of one rectangle of the image to premultiplied
// native-endian ARGB32 in `out` (the surface's bytes); an opaque image's
// fourth bytes are not read.
void convert_rect(const scene::Image& image, const scene::PixelRect& r, unsigned char* out, int stride) {
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    const std::uint8_t* in = image.pixels.data();
    // Adding 127 before the division rounds to the nearest value: a channel of 255 at alpha 128
    // gives (32640 + 127) / 255 = 128.
    auto premultiply = [](std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; };
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        const std::uint8_t* src = in + y * row_bytes + std::size_t{r.x} * 4;
        // The stride counts bytes, so it is applied before the cast to 32-bit pixels. The
        // rectangle has the same coordinates in the source and on the surface, which lets
        // convert_changed rewrite a part in place.
        auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride) + r.x;
        if (image.opaque) {
            for (std::uint32_t x = 0; x < r.width; ++x, src += 4)
                dst[x] = 0xFF000000u | (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
            continue;
        }
        for (std::uint32_t x = 0; x < r.width; ++x, src += 4) {
            const std::uint32_t a = src[3];
            if (a == 255) {  // the common case of remote pictures
                // Premultiplying by 255 would return each channel unchanged, so the shortcut gives
                // the same pixel.
                dst[x] = 0xFF000000u | (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
                continue;
            }
            dst[x] = (a << 24) | (premultiply(src[0], a) << 16) | (premultiply(src[1], a) << 8) |
                     premultiply(src[2], a);
        }
    }
}

// The image in a new surface: premultiplied ARGB32, or RGB24 for an opaque
// image, which cairo then composites as a plain copy.
cairo_surface_t* convert_image(const scene::Image& image) {
    // Checked before the conversion, which reads full rows without testing the length again.
    if (!image_fits(image)) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(image.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                          static_cast<int>(image.width),
                                                          static_cast<int>(image.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // cairo asks for a flush before its pixels are written directly and for a mark afterwards, so
    // that it does not go on using state from before the write.
    cairo_surface_flush(surface);
    convert_rect(image, scene::PixelRect{0, 0, image.width, image.height}, cairo_image_surface_get_data(surface),
                 cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Converts again the rectangles where the image differs from the one the
// surface was converted from.
void convert_changed(const scene::Image& image, cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (const scene::PixelRect& rect : image.change->rects) {
        // Rectangles may reach past the picture; the clipped part alone is converted, and one that
        // lies wholly outside is skipped.
        const auto r = detail::clipped(rect, image.width, image.height);
        if (!r) continue;
        convert_rect(image, *r, out, stride);
        cairo_surface_mark_dirty_rectangle(surface, static_cast<int>(r->x), static_cast<int>(r->y),
                                           static_cast<int>(r->width), static_cast<int>(r->height));
    }
}

// ---- shape masks ------------------------------------------------------------------
//
// cairo rasterises a small anti-aliased shape far more slowly than it
// composites a ready coverage mask, and a frame repeats the same shapes (a
// card, a dot, a star per list row) at positions that differ by whole device
// pixels. So a solid fill or stroke is rasterised once into an A8 mask, keyed
// by its shape relative to its first point, the linear part of its device
// transform and the sub-pixel phase of that point; drawing it is then one
// masked composite at the integer position. Shifting by whole pixels leaves
// the rasterisation unchanged, so the picture is the same.

// Masks larger than this are not cached (direct drawing is cheap per pixel).
constexpr double max_mask_pixels = 256.0 * 256.0;
// Pixels of masks kept at most; beyond it shapes are drawn directly.
constexpr std::size_t mask_budget_pixels = std::size_t{8} << 20;

enum class ShapeOp : std::uint8_t { Fill, Stroke };

// The point a mask is anchored to. A path that is empty or begins with ClosePath has none, and
// draw_masked then leaves the shape to direct drawing.
std::optional<Point> first_point(const scene::Path& path) {
    if (path.empty()) return std::nullopt;
    return std::visit(
        [](const auto& e) -> std::optional<Point> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, scene::MoveTo> || std::is_same_v<E, scene::LineTo>) {
                return e.to;
            } else if constexpr (std::is_same_v<E, scene::RoundedRect>) {
                return Point{e.rect.x0, e.rect.y0};
            } else if constexpr (std::is_same_v<E, scene::Circle>) {
                return e.center;
            } else {
                return std::nullopt;
            }
        },
        path.elements().front());
}

void append_bytes(std::string& key, double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The translation of the matrix is left out except for its sub-pixel phase, and the colour is not
// a parameter at all, since a mask holds coverage alone. The same shape elsewhere or in another
// colour can therefore reuse the mask.
std::string mask_key(ShapeOp op, double width, const cairo_matrix_t& m, Point phase, const scene::Path& path,
                     Point origin) {
    std::string key;
    key.reserve(64 + path.elements().size() * 40);
    key.push_back(static_cast<char>(op));
    for (double v : {width, m.xx, m.yx, m.xy, m.yy, phase.x, phase.y}) append_bytes(key, v);
    for (const auto& element : path.elements()) {
        // The element's kind goes before its numbers, so a line and a move to the same point give
        // different keys. ClosePath has no numbers and adds just this byte.
        key.push_back(static_cast<char>(element.index()));
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, scene::MoveTo> || std::is_same_v<E, scene::LineTo>) {
                    append_bytes(key, e.to.x - origin.x);
                    append_bytes(key, e.to.y - origin.y);
                } else if constexpr (std::is_same_v<E, scene::RoundedRect>) {
                    for (double v : {e.rect.x0 - origin.x, e.rect.y0 - origin.y, e.rect.x1 - origin.x,
                                     e.rect.y1 - origin.y, e.radius})
                        append_bytes(key, v);
                } else if constexpr (std::is_same_v<E, scene::Circle>) {
                    for (double v : {e.center.x - origin.x, e.center.y - origin.y, e.radius}) append_bytes(key, v);
                }
            },
            element);
    }
    return key;
}

// A refused shape is cached as well, with a null surface, so that later draws of it skip the
// measuring and go straight to direct drawing.
struct ShapeMask {
    cairo_surface_t* surface = nullptr;  // A8; null: too large, draw directly
    int x = 0;                           // mask origin relative to the integer anchor
    int y = 0;
    std::uint64_t last_frame = 0;
};

}  // namespace

// Holds raw cairo pointers: code that erases a cache entry must also destroy its surface, and the
// destructor releases what is left.
struct Renderer::Impl {
    struct CachedImage {
        cairo_surface_t* surface = nullptr;
        std::uint64_t last_frame = 0;
        // The picture it was made from.
        std::uint32_t source_width = 0;
        std::uint32_t source_height = 0;
        bool opaque = false;
    };

    ~Impl() {
        for (auto& [key, mask] : masks)
            if (mask.surface != nullptr) cairo_surface_destroy(mask.surface);
        if (scratch != nullptr) cairo_destroy(scratch);
        for (auto& [id, cached] : images) cairo_surface_destroy(cached.surface);
        for (auto& [key, cached] : scaled) cairo_surface_destroy(cached.surface);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }

    // Finds the picture at its full size by id; failing that, it updates the copy of the version
    // it was changed from, and failing that it converts all of it. Null means that the bytes or
    // the size do not fit. The cache keeps ownership of the result.
    cairo_surface_t* image_surface(const scene::Image& image) {
        if (auto found = images.find(image.id); found != images.end()) {
            found->second.last_frame = frame;
            return found->second.surface;
        }
        // The 0 passed for an image without a change is just a filler: earlier_version returns
        // before it looks the key up. image_fits comes before the update, which reads the new
        // bytes by row.
        if (auto earlier = earlier_version(images, image, image.change ? image.change->since : 0);
            earlier != images.end() && image_fits(image)) {
            convert_changed(image, earlier->second.surface);
            return rekey(images, earlier, image.id).surface;
        }
        cairo_surface_t* converted = convert_image(image);
        if (converted == nullptr) return nullptr;
        ++conversions;
        // The size and opacity are stored so that a later version can be checked against them
        // before it is written into this surface.
        images.emplace(image.id, CachedImage{converted, frame, image.width, image.height, image.opaque});
        return converted;
    }

    // The cached copy of the earlier picture a changed image names, when it
    // can be brought up to date in place: made from a picture of the same
    // size and opacity, and not drawn yet in this frame (a command before
    // this one still shows it as it is).
    template <typename Map>
    typename Map::iterator earlier_version(Map& cache, const scene::Image& image, typename Map::key_type key) {
        if (!image.change) return cache.end();
        auto found = cache.find(key);
        if (found == cache.end()) return found;
        const CachedImage& c = found->second;
        if (c.last_frame == frame || c.source_width != image.width || c.source_height != image.height ||
            c.opaque != image.opaque)
            return cache.end();
        return found;
    }

    // The entry, now under the newer image's id.
    template <typename Map>
    CachedImage& rekey(Map& cache, typename Map::iterator entry, typename Map::key_type key) {
        // Extracting the node changes the key without copying the entry or its surface. Both
        // callers have already looked for `key` and not found it, so the insert meets no other
        // entry.
        auto node = cache.extract(entry);
        node.key() = key;
        node.mapped().last_frame = frame;
        ++updates;
        return cache.insert(std::move(node)).position->second;
    }

    // An image drawn smaller than its size, upright: its copy at the drawn
    // size (made once per image id and size) becomes the source, placed on
    // whole device pixels, so each frame is a plain copy. False when the
    // image is drawn otherwise (enlarged, at 1:1, rotated, mirrored).
    bool set_scaled_source(cairo_t* cr, const scene::Image& image, const cairo_matrix_t& image_to_device) {
        const cairo_matrix_t& m = image_to_device;
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // scales.
        if (m.xy != 0.0 || m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0) || image.width == 0 || image.height == 0)
            return false;
        const double width = std::round(image.width * m.xx);
        const double height = std::round(image.height * m.yy);
        // One side may keep its size as long as the other shrinks. A 1920 × 1080 picture at scale
        // 0.5 passes with 960 × 540; at 1.0 both sides are equal and it is refused. The bound on
        // the offset keeps the later placement within a range cairo can handle.
        if (width > image.width || height > image.height || (width == image.width && height == image.height) ||
            width < 1.0 || height < 1.0 || !finite(m.x0) || !finite(m.y0) || std::abs(m.x0) > max_surface_side * 4 ||
            std::abs(m.y0) > max_surface_side * 4)
            return false;
        const ScaledKey key{image.id, static_cast<int>(width), static_cast<int>(height)};
        cairo_surface_t* source = nullptr;
        // Tried from cheapest to dearest: the finished copy, then an earlier version averaged
        // again where it changed, then a new average over the whole picture.
        if (auto found = scaled.find(key); found != scaled.end()) {
            found->second.last_frame = frame;
            source = found->second.surface;
        } else if (auto earlier = earlier_version(
                       scaled, image, ScaledKey{image.change ? image.change->since : 0, key.width, key.height});
                   earlier != scaled.end() &&
                   detail::area_average_changed(earlier->second.surface, image.pixels.bytes(),
                                                static_cast<int>(image.width), static_cast<int>(image.height),
                                                image.change->rects, image.opaque)) {
            source = rekey(scaled, earlier, key).surface;
        } else {
            source = detail::area_average(image.pixels.bytes(), static_cast<int>(image.width),
                                          static_cast<int>(image.height), key.width, key.height, image.opaque);
            // The caller then falls back to image_surface and lets cairo do the scaling.
            if (source == nullptr) return false;
            ++scaled_copies;
            scaled.emplace(key, CachedImage{source, frame, image.width, image.height, image.opaque});
        }
        cairo_identity_matrix(cr);  // the path stays where it was set
        cairo_set_source_surface(cr, source, std::round(m.x0), std::round(m.y0));
        // Rounding can leave the copy a little short of the path. A picture reaching from 10.4 to
        // 110.7 gets a copy 100 wide placed at 10, which ends at 110; padding repeats its last
        // column for the rest instead of leaving it transparent.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        return true;
    }

    // Rasterises the shape (first point at `phase`) into a new mask.
    ShapeMask make_mask(ShapeOp op, double width, const cairo_matrix_t& linear_at_phase, const scene::Path& path,
                        Point origin) {
        // One tiny context is made on first use and kept for measuring. It holds its own reference
        // to the surface, so the local one can be released at once.
        if (scratch == nullptr) {
            cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
            scratch = cairo_create(one);
            cairo_surface_destroy(one);
        }
        cairo_set_matrix(scratch, &linear_at_phase);
        append_path(scratch, path, origin);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The points were transformed when they were appended, so resetting the matrix does not
        // move the path; it makes the extents come back in device units.
        cairo_identity_matrix(scratch);  // extents in device pixels
        cairo_path_extents(scratch, &x0, &y0, &x1, &y1);
        if (op == ShapeOp::Stroke) {
            // Round joins and caps reach half the width beyond the path.
            const double reach = width / 2.0 * stretch(linear_at_phase);
            x0 -= reach;
            y0 -= reach;
            x1 += reach;
            y1 += reach;
        }
        cairo_new_path(scratch);
        // Whole pixels with a margin of one on every side, to hold the soft edges. Extents from
        // 0.25 to 10.5 give a left of -1 and a right of 12, so a width of 13.
        const double left = std::floor(x0) - 1.0;
        const double top = std::floor(y0) - 1.0;
        const double w = std::ceil(x1) + 1.0 - left;
        const double h = std::ceil(y1) + 1.0 - top;
        // Negated so that a NaN area is refused too. The empty mask returned here is what tells
        // draw_masked to draw directly.
        if (!(w * h <= max_mask_pixels)) return {};
        // Frames that draw only their damage keep the masks of what they
        // did not draw; those go first when the budget is reached.
        if (cached_mask_pixels + static_cast<std::size_t>(w * h) > mask_budget_pixels) drop_unused_masks();
        // Checked again because masks already used in this frame are not dropped, and they alone
        // may fill the budget.
        if (cached_mask_pixels + static_cast<std::size_t>(w * h) > mask_budget_pixels) return {};

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
        cairo_t* cr = cairo_create(surface);
        cairo_matrix_t shifted = linear_at_phase;
        // Moves the corner (left, top) to pixel (0, 0) of the mask; the returned offset undoes
        // this when the mask is placed.
        shifted.x0 -= left;
        shifted.y0 -= top;
        cairo_set_matrix(cr, &shifted);
        append_path(cr, path, origin);
        if (op == ShapeOp::Fill) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        } else {
            set_stroke_style(cr, width);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // Must match what drop_unused_masks subtracts, which is the surface's width times its
        // height; w and h are whole numbers, so both give the same count.
        cached_mask_pixels += static_cast<std::size_t>(w * h);
        return {surface, static_cast<int>(left), static_cast<int>(top), frame};
    }

    // An axis-aligned rectangle under a transform without rotation or shear:
    // cairo fills those on its own fast path.
    static bool is_plain_rectangle(const scene::Path& path, const cairo_matrix_t& m) {
        // Expects a move, three lines and a close, with the first side horizontal, as in (0,0),
        // (10,0), (10,5), (0,5). A rectangle written in another form is not recognised and goes
        // through the mask cache instead.
        const auto& e = path.elements();
        if (m.yx != 0.0 || m.xy != 0.0 || e.size() != 5) return false;
        const auto* a = std::get_if<scene::MoveTo>(&e[0]);
        const auto* b = std::get_if<scene::LineTo>(&e[1]);
        const auto* c = std::get_if<scene::LineTo>(&e[2]);
        const auto* d = std::get_if<scene::LineTo>(&e[3]);
        if (a == nullptr || b == nullptr || c == nullptr || d == nullptr ||
            !std::holds_alternative<scene::ClosePath>(e[4]))
            return false;
        return a->to.y == b->to.y && b->to.x == c->to.x && c->to.y == d->to.y && d->to.x == a->to.x;
    }

    // Draws a solid shape through the mask cache; false when it must be drawn directly.
    bool draw_masked(cairo_t* cr, ShapeOp op, double width, const cairo_matrix_t& full, const scene::Path& path,
                     Color color) {
        const auto origin = first_point(path);
        if (!origin) return false;
        double ax = origin->x, ay = origin->y;
        cairo_matrix_transform_point(&full, &ax, &ay);
        // Splits the first point's device position into whole pixels and a remainder: (12.25,
        // 40.5) gives the anchor (12, 40) and the phase (0.25, 0.5). The same shape at (12.25,
        // 90.5) has the same phase and so finds the same mask.
        const double anchor_x = std::floor(ax);
        const double anchor_y = std::floor(ay);
        if (!finite(anchor_x) || !finite(anchor_y) || std::abs(anchor_x) > max_surface_side * 4 ||
            std::abs(anchor_y) > max_surface_side * 4)
            return false;
        const Point phase{ax - anchor_x, ay - anchor_y};
        std::string key = mask_key(op, width, full, phase, path, *origin);
        auto found = masks.find(key);
        if (found == masks.end()) {
            cairo_matrix_t at_phase = full;
            // The path is built relative to its first point, so with this translation that point
            // lands exactly on the phase.
            at_phase.x0 = phase.x;
            at_phase.y0 = phase.y;
            // make_mask may erase entries of this same map. It runs as an argument, before emplace
            // changes anything, and `found` is set from the result, so no stale iterator is used.
            found = masks.emplace(std::move(key), make_mask(op, width, at_phase, path, *origin)).first;
        }
        ShapeMask& mask = found->second;
        mask.last_frame = frame;
        if (mask.surface == nullptr) return false;
        // The mask is already in device pixels; any other matrix would scale it a second time.
        cairo_identity_matrix(cr);
        set_color(cr, color);
        cairo_mask_surface(cr, mask.surface, anchor_x + mask.x, anchor_y + mask.y);
        return true;
    }

    // Frees the masks that the current frame has not used so far. make_mask can call it in the
    // middle of a frame, and the masks drawn before that point stay because they carry the current
    // frame number.
    void drop_unused_masks() {
        std::erase_if(masks, [this](auto& item) {
            if (item.second.last_frame == frame) return false;
            if (item.second.surface != nullptr) {
                cached_mask_pixels -= static_cast<std::size_t>(cairo_image_surface_get_width(item.second.surface)) *
                                      static_cast<std::size_t>(cairo_image_surface_get_height(item.second.surface));
                cairo_surface_destroy(item.second.surface);
            }
            return true;
        });
    }

    // The two caches are judged separately: a picture that is now drawn only at a reduced size
    // keeps that copy and loses its full-size one.
    void drop_unused_images() {
        const auto unused = [this](auto& item) {
            if (item.second.last_frame == frame) return false;
            cairo_surface_destroy(item.second.surface);
            return true;
        };
        std::erase_if(images, unused);
        std::erase_if(scaled, unused);
    }

    // Keeps the cached forms of an image that a frame uses without drawing it.
    void keep_image(const scene::Image& image) {
        // Without the new stamp, drop_unused_images would free the copies of a picture that is
        // still in the scene but lies outside the damage. The stamp also stops earlier_version
        // from changing such a copy during this frame.
        if (auto found = images.find(image.id); found != images.end()) found->second.last_frame = frame;
        // The key includes the drawn size, so the copies of one picture cannot be found by id
        // alone and the whole map is searched.
        for (auto& [key, cached] : scaled)
            if (key.id == image.id) cached.last_frame = frame;
    }

    void draw(cairo_t* cr, const cairo_matrix_t& device, const scene::Fill& fill) {
        auto m = usable_matrix(fill.transform);
        if (!m) return;
        cairo_matrix_t full;
        // cairo applies the first factor first: a point goes through the shape's own transform and
        // then through the device scale.
        cairo_matrix_multiply(&full, &*m, &device);
        if (!path_is_drawable(fill.path, full)) return;
        SavedState saved(cr);
        // Solid shapes other than plain rectangles try the mask cache; rectangles, image fills and
        // shapes without a usable mask go on to the direct route.
        const auto* color = std::get_if<Color>(&fill.brush);
        if (color != nullptr && !is_plain_rectangle(fill.path, full) &&
            draw_masked(cr, ShapeOp::Fill, 0.0, full, fill.path, *color))
            return;
        // Must come before the path is appended, because cairo transforms points as they are
        // added.
        cairo_set_matrix(cr, &full);
        append_path(cr, fill.path);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        if (color != nullptr) {
            set_color(cr, *color);
            cairo_fill(cr);
            return;
        }
        const auto& brush = std::get<scene::ImageBrush>(fill.brush);
        auto brush_matrix = usable_matrix(brush.transform);
        if (!brush_matrix) return;
        cairo_matrix_t image_to_device;
        // Maps image pixels through the brush and then the shape to the device; set_scaled_source
        // reads the drawn size from it.
        cairo_matrix_multiply(&image_to_device, &*brush_matrix, &full);
        if (!set_scaled_source(cr, brush.image, image_to_device)) {
            cairo_surface_t* source = image_surface(brush.image);
            if (source == nullptr) return;
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
            cairo_matrix_t inverse = *brush_matrix;
            // A cairo pattern matrix leads from user space to the image, the opposite direction to
            // the brush's transform.
            cairo_matrix_invert(&inverse);  // checked invertible above
            cairo_pattern_set_matrix(pattern, &inverse);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
            cairo_set_source(cr, pattern);
            // The context keeps its own reference to the pattern, so this releases the local one
            // alone.
            cairo_pattern_destroy(pattern);
        }
        if (brush.opacity >= 1.0f) {
            cairo_fill(cr);
        } else {
            // A fill takes no opacity for a surface source, so the shape becomes a clip and the
            // source is painted through it; the saved state removes the clip again. A NaN or
            // negative opacity paints with alpha 0.
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, std::isfinite(brush.opacity) ? std::max(0.0f, brush.opacity) : 0.0);
        }
    }

    void draw(cairo_t* cr, const cairo_matrix_t& device, const scene::Stroke& stroke) {
        auto m = usable_matrix(stroke.transform);
        // The negated test also turns away a NaN width.
        if (!m || !(stroke.width > 0.0) || !finite(stroke.width)) return;
        cairo_matrix_t full;
        cairo_matrix_multiply(&full, &*m, &device);
        if (!path_is_drawable(stroke.path, full)) return;
        SavedState saved(cr);
        if (draw_masked(cr, ShapeOp::Stroke, stroke.width, full, stroke.path, stroke.color)) return;
        cairo_set_matrix(cr, &full);
        append_path(cr, stroke.path);
        set_stroke_style(cr, stroke.width);
        set_color(cr, stroke.color);
        cairo_stroke(cr);
    }

    void draw(cairo_t* cr, const cairo_matrix_t& device, const scene::Text& run,
              text_render::TextRenderer::Impl& text) {
        auto m = usable_matrix(run.transform);
        // Empty text and unusable positions draw nothing and ask for no layout.
        if (!m || !finite(run.origin) || run.text.empty()) return;
        SavedState saved(cr);
        cairo_matrix_t full;
        cairo_matrix_multiply(&full, &*m, &device);
        cairo_set_matrix(cr, &full);
        PangoLayout* layout = text.layout(run.text, run.family, run.weight, run.pixel_size, run.wrap_width);
        // Pango puts the top left corner of the layout at the current point, so the origin is not
        // the baseline.
        cairo_move_to(cr, run.origin.x, run.origin.y);
        set_color(cr, run.color);
        pango_cairo_show_layout(cr, layout);
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* scratch = nullptr;  // measures shapes for masks
    std::unordered_map<std::string, ShapeMask> masks;
    std::size_t cached_mask_pixels = 0;
    std::unordered_map<std::uint64_t, CachedImage> images;
    struct ScaledKey {
        std::uint64_t id = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const ScaledKey&, const ScaledKey&) = default;
    };
    // Width and height are packed into one 64-bit number, the width in the upper half. The cast
    // through 32 unsigned bits keeps a sign from spreading into that half, and multiplying by an
    // odd number maps different sizes to different values, so two sizes of one picture do not hash
    // from the same input.
    struct ScaledKeyHash {
        std::size_t operator()(const ScaledKey& k) const {
            const std::uint64_t size = std::uint64_t{static_cast<std::uint32_t>(k.width)} << 32 |
                                       static_cast<std::uint32_t>(k.height);
            return std::hash<std::uint64_t>{}(k.id ^ (size * 0x9E3779B97F4A7C15ull));
        }
    };
    std::unordered_map<ScaledKey, CachedImage, ScaledKeyHash> scaled;
    std::uint64_t scaled_copies = 0;
    // Counts the frames that draw something; a render that finds no damage leaves it alone, and
    // with it the caches.
    std::uint64_t frame = 0;
    std::uint64_t conversions = 0;
    std::uint64_t updates = 0;  // cached copies brought up to date in place

    // The scene on the surface, with its commands' boxes, and what it was drawn with.
    scene::Scene shown_scene;
    detail::Boxes shown_boxes;
    detail::Boxes boxes;  // of the scene being rendered
    double shown_scale = 0.0;
    Color shown_background;
    bool shown_valid = false;
    std::vector<PixelBox> damage;  // of the last render
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

// Works in a fixed order: check the sizes, prepare the surface, find the damage, draw, drop unused
// copies, then remember what is shown. The remembered scene, scale and background must describe
// the pixels on the surface, or the next comparison would leave old pixels standing.
std::expected<void, RenderError> Renderer::render(const scene::Scene& scene, const text_render::TextRenderer& text,
                                                  Size logical, double scale_factor, Color background) {
    if (!(scale_factor > 0.0) || !finite(scale_factor))
        return std::unexpected(RenderError{"the scale factor must be a positive number"});
    // Rounded up so that a partly covered last pixel is included: 100.5 units at scale 1.5 are
    // 150.75 pixels and need 151.
    const double physical_width = std::ceil(logical.width * scale_factor);
    const double physical_height = std::ceil(logical.height * scale_factor);
    if (!(physical_width >= 0.0 && physical_width <= max_surface_side) ||
        !(physical_height >= 0.0 && physical_height <= max_surface_side))
        return std::unexpected(RenderError{"the frame size must be 0 to 32767 pixels a side"});
    // A frame of size 0 is allowed and gets a surface of one pixel a side.
    const int width = std::max(1, static_cast<int>(physical_width));
    const int height = std::max(1, static_cast<int>(physical_height));

    Impl& d = *impl_;
    const bool resized = d.surface == nullptr || cairo_image_surface_get_width(d.surface) != width ||
                         cairo_image_surface_get_height(d.surface) != height;
    if (resized) {
        if (d.surface != nullptr) cairo_surface_destroy(d.surface);
        d.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(d.surface);
            // The old surface is already destroyed; with a null pointer the next render creates
            // one afresh, and frame() returns an empty view.
            d.surface = nullptr;
            d.shown_valid = false;
            return std::unexpected(RenderError{"cannot create a frame surface"});
        }
    }
    cairo_matrix_t device;
    cairo_matrix_init_scale(&device, scale_factor, scale_factor);

    // What differs from the frame on the surface.
    const detail::Box whole_frame{0, 0, width, height};
    const detail::Measure measure(device, whole_frame, [&text](const scene::Text& run) {
        PangoLayout* layout = text.impl_->layout(run.text, run.family, run.weight, run.pixel_size, run.wrap_width);
        PangoRectangle ink{};
        PangoRectangle logical{};
        pango_layout_get_extents(layout, &ink, &logical);
        const double unit = PANGO_SCALE;
        // The union of the ink and logical boxes, since glyphs can reach outside the logical one.
        // Dividing by PANGO_SCALE turns Pango units into layout pixels.
        return Rect{std::min(ink.x, logical.x) / unit, std::min(ink.y, logical.y) / unit,
                    std::max(ink.x + ink.width, logical.x + logical.width) / unit,
                    std::max(ink.y + ink.height, logical.y + logical.height) / unit};
    });
    // Any of these makes the old pixels useless as a base, because they have another size, are not
    // known to match the scene, or were painted with another scale or background.
    const bool whole = resized || !d.shown_valid || scale_factor != d.shown_scale || background != d.shown_background;
    if (whole) {
        d.shown_scene.reset();
        d.shown_boxes.clear();
    }
    // Run for a whole frame too, as it also works out the boxes of the new commands; the loop
    // below indexes them by command and the next render compares with them.
    detail::Damage damage = detail::diff(d.shown_scene, d.shown_boxes, scene, d.boxes, measure);
    if (whole) damage = {{whole_frame}, true};
    // Cleared before the early return, so that frame() reports no damage after a render that
    // changed nothing.
    d.damage.clear();
    if (damage.boxes.empty()) {
        // Nothing on screen changes; what draws nothing may still differ.
        if (!damage.same_commands) {
            d.shown_scene = scene;
            std::swap(d.shown_boxes, d.boxes);
        }
        return {};
    }

    ++d.frame;
    text.impl_->begin_frame();
    cairo_t* cr = cairo_create(d.surface);
    // The context still has the identity matrix here, so the boxes are device pixels. The clip
    // protects everything outside them, even when a command that touches the damage reaches
    // further.
    if (!damage.whole) {
        for (const auto& box : damage.boxes) cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
        cairo_clip(cr);
    }
    {
        SavedState saved(cr);
        // Replaces the old pixels, alpha included; the default operator would let the last frame
        // show through a translucent background.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        set_color(cr, background);
        cairo_paint(cr);
    }
    const auto damaged = [&](const detail::Box& box) {
        if (damage.whole) return true;
        return std::ranges::any_of(damage.boxes, [&](const detail::Box& d) { return d.intersects(box); });
    };

    // One saved state for each open clip. They have to end in reverse order, as cairo_restore
    // undoes the latest save; popping from the back does that.
    std::vector<SavedState> clips;
    const auto& commands = scene.commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                // Clips are handled before the damage test below: skipping one would leave later
                // commands with the wrong clip and its PopClip without a partner.
                if constexpr (std::is_same_v<C, scene::PushClip>) {
                    // An unusable clip still opens a layer, so its PopClip matches;
                    // it clips everything away.
                    clips.emplace_back(cr);
                    auto m = usable_matrix(c.transform);
                    cairo_matrix_t full;
                    if (m) cairo_matrix_multiply(&full, &*m, &device);
                    if (m && path_is_drawable(c.path, full)) {
                        cairo_set_matrix(cr, &full);
                        append_path(cr, c.path);
                    } else {
                        cairo_new_path(cr);
                    }
                    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                    cairo_clip(cr);
                    // The clip is already fixed in device space, and the drawing commands set
                    // their own matrix.
                    cairo_identity_matrix(cr);
                } else if constexpr (std::is_same_v<C, scene::PopClip>) {
                    // A PopClip without an open clip is ignored, so it cannot undo the damage
                    // clip.
                    if (!clips.empty()) clips.pop_back();
                } else if (!damaged(d.boxes[i])) {
                    if constexpr (std::is_same_v<C, scene::Fill>) {
                        if (const auto* brush = std::get_if<scene::ImageBrush>(&c.brush)) d.keep_image(brush->image);
                    }
                } else if constexpr (std::is_same_v<C, scene::Text>) {
                    d.draw(cr, device, c, *text.impl_);
                } else {
                    d.draw(cr, device, c);
                }
            },
            commands[i]);
    }
    while (!clips.empty()) clips.pop_back();

    // Read before the context is destroyed. cairo keeps the first error and ignores later drawing,
    // so one check covers the whole frame.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(d.surface);
    d.drop_unused_images();
    // After a partial frame, masks outside the damage look unused although their shapes are still
    // on screen, so they are kept until a whole frame or the budget clears them.
    if (damage.whole) d.drop_unused_masks();
    d.shown_scene = scene;
    // The new boxes become the shown ones, and the old list is kept as room for the next render.
    std::swap(d.shown_boxes, d.boxes);
    d.shown_scale = scale_factor;
    d.shown_background = background;
    // After an error the pixels may be incomplete, so the next render starts from the whole frame.
    d.shown_valid = status == CAIRO_STATUS_SUCCESS;
    // Turns corners into position and size: a box from (10, 20) to (30, 60) becomes 10, 20, 20,
    // 40.
    for (const auto& box : damage.boxes) d.damage.push_back({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(RenderError{std::string("drawing failed: ") + cairo_status_to_string(status)});
    return {};
}

// Gives a view of the surface's own memory, not a copy. It shows later drawing and ends when a
// render replaces the surface or the renderer goes away. Rows are `stride` bytes apart, and the
// view is empty before the first frame.
FrameView Renderer::frame() const {
    cairo_surface_t* s = impl_->surface;
    if (s == nullptr) return {};
    const int height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    return {std::span<const std::uint8_t>(cairo_image_surface_get_data(s),
                                          static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)),
            cairo_image_surface_get_width(s), height, stride, impl_->damage};
}

// Makes the next render repaint the whole frame even for an equal scene; the image and mask caches
// stay.
void Renderer::invalidate() { impl_->shown_valid = false; }

std::expected<void, RenderError> Renderer::write_png(const std::filesystem::path& path) const {
    if (impl_->surface == nullptr) return std::unexpected(RenderError{"no frame has been rendered"});
    const cairo_status_t status = cairo_surface_write_to_png(impl_->surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(RenderError{"cannot write " + path.string() + ": " + cairo_status_to_string(status)});
    return {};
}

std::size_t Renderer::cached_images() const { return impl_->images.size(); }
// Counts full conversions; a copy updated in place is counted by copies_updated instead, which
// covers both the full-size and the scaled copies.
std::uint64_t Renderer::image_conversions() const { return impl_->conversions; }
std::size_t Renderer::cached_scaled_images() const { return impl_->scaled.size(); }
std::uint64_t Renderer::scaled_copies_made() const { return impl_->scaled_copies; }
std::uint64_t Renderer::copies_updated() const { return impl_->updates; }

}  // namespace vorn::ui::render
