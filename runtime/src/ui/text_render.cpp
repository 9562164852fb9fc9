#include "vorn/ui/text_render.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ui/text_layout_cache.hpp"

namespace vorn::ui::text_render {
namespace {

// Levels 0–3. Inter has a face for each of the four; DejaVu Sans, which
// stands in when Inter is missing, has only Book and Bold.
constexpr std::array<PangoWeight, max_weight_level + 1> level_weights{
    PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_MEDIUM, PANGO_WEIGHT_SEMIBOLD, PANGO_WEIGHT_BOLD};
// Beyond this many shaped layouts, those unused in the current frame go.
constexpr std::size_t max_cached_layouts = 4096;
// A wrap width below one pixel would still need one line per character.
constexpr float min_wrap_width = 1.0f;
// Pango keeps sizes and widths as int in units of 1/1024 px, and FreeType
// refuses glyphs far beyond this size; larger values are held here.
constexpr float max_pixel_size = 4096.0f;
constexpr float max_wrap_width = 1.0e6f;
// Terminal cells are 0.6 em wide (8.4 px at 14 px); DejaVu Sans Mono itself
// advances 1233/2048 em, which would drift 2.3 px over 80 columns.
constexpr float mono_advance_em = 0.6f;
constexpr float mono_probe_size = 100.0f;
constexpr int mono_probe_cells = 10;

int clamp_weight(int weight) { return std::clamp(weight, 0, max_weight_level); }

bool scale_in_range(double s) { return s >= min_text_scale && s <= max_text_scale; }

double scale_from_environment() {
    const char* value = std::getenv("VORN_TEXT_SCALE");
    if (value == nullptr || *value == '\0') return 1.0;
    double parsed = 0.0;
    const char* end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, parsed);
    if (ec != std::errc{} || ptr != end || !scale_in_range(parsed)) {
        spdlog::warn("VORN_TEXT_SCALE must be a number from {} to {}; using 1.0", min_text_scale,
                     max_text_scale);
        return 1.0;
    }
    return parsed;
}

std::string cache_key(std::string_view text, FontFamily family, int weight, float pixel_size, float wrap) {
    std::string key;
    key.reserve(text.size() + 12);
    key.push_back(static_cast<char>(family));
    key.push_back(static_cast<char>(weight));
    const auto size_bits = std::bit_cast<std::uint32_t>(pixel_size);
    const auto wrap_bits = std::bit_cast<std::uint32_t>(wrap);
    key.append(reinterpret_cast<const char*>(&size_bits), sizeof size_bits);
    key.append(reinterpret_cast<const char*>(&wrap_bits), sizeof wrap_bits);
    key.append(text);
    return key;
}

TextSize logical_size(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
}

}  // namespace

// ---- Impl ---------------------------------------------------------------------

TextRenderer::Impl::Impl() {
    font_map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(font_map_);
    // Unhinted metrics and unrounded glyph positions: a text measures the same
    // at every transform and scale, and 14 px mono keeps its 8.4 px advance.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);

    PangoLayout* probe = layout(std::string(mono_probe_cells, '0'), FontFamily::Mono, 0, mono_probe_size,
                                std::nullopt);
    const float probe_width = logical_size(probe).width;
    const float wanted = mono_advance_em * mono_probe_size * mono_probe_cells;
    // A fallback font far from the expected shape keeps its own size.
    if (probe_width > wanted * 0.8f && probe_width < wanted * 1.2f) mono_size_factor_ = wanted / probe_width;
    for (auto& [key, entry] : cache_) g_object_unref(entry.layout);
    cache_.clear();
}

TextRenderer::Impl::~Impl() {
    for (auto& [key, entry] : cache_) g_object_unref(entry.layout);
    g_object_unref(context_);
    g_object_unref(font_map_);
}

PangoLayout* TextRenderer::Impl::layout(std::string_view text, FontFamily family, int weight, float pixel_size,
                                        std::optional<float> wrap_width) {
    weight = clamp_weight(weight);
    if (!std::isfinite(pixel_size) || pixel_size < 0.0f) pixel_size = 0.0f;
    pixel_size = std::min(pixel_size, max_pixel_size);
    // A negative width stands for no wrapping; a width no text reaches is none either.
    float wrap = -1.0f;
    if (wrap_width.has_value() && std::isfinite(wrap_width.value()) && wrap_width.value() < max_wrap_width)
        wrap = std::max(wrap_width.value(), min_wrap_width);

    std::string key = cache_key(text, family, weight, pixel_size, wrap);
    if (auto found = cache_.find(key); found != cache_.end()) {
        found->second.last_use = frame_;
        return found->second.layout;
    }
    if (cache_.size() >= max_cached_layouts) evict();

    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, family == FontFamily::Mono ? mono_font_family : sans_font_family);
    pango_font_description_set_weight(font, level_weights[static_cast<std::size_t>(weight)]);
    const float font_size = family == FontFamily::Mono ? mono_pixel_size(pixel_size) : pixel_size;
    pango_font_description_set_absolute_size(font, static_cast<double>(font_size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    } else {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    if (wrap >= 0.0f) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(wrap * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    cache_.emplace(std::move(key), Entry{layout, frame_});
    return layout;
}

void TextRenderer::Impl::begin_frame() { ++frame_; }

void TextRenderer::Impl::evict() {
    std::erase_if(cache_, [this](auto& item) {
        if (item.second.last_use >= frame_) return false;
        g_object_unref(item.second.layout);
        return true;
    });
    // Everything was used this frame (or no frames are being drawn): start over.
    if (cache_.size() >= max_cached_layouts) {
        for (auto& [key, entry] : cache_) g_object_unref(entry.layout);
        cache_.clear();
    }
}

// ---- TextRenderer -----------------------------------------------------------------

TextRenderer::TextRenderer() : TextRenderer(scale_from_environment()) {}

TextRenderer::TextRenderer(double text_scale) : impl_(std::make_unique<Impl>()) {
    impl_->text_scale = scale_in_range(text_scale) ? text_scale : 1.0;
}

TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

double TextRenderer::text_scale() const { return impl_->text_scale; }

void TextRenderer::set_text_scale(double scale) {
    if (scale_in_range(scale)) impl_->text_scale = scale;
}

TextSize TextRenderer::measure(std::string_view text, float size, std::optional<float> wrap_width) const {
    return measure_weighted(text, size, 0, wrap_width, FontFamily::Sans);
}

TextSize TextRenderer::measure_weighted(std::string_view text, float size, int weight,
                                        std::optional<float> wrap_width, FontFamily family) const {
    const auto pixel_size = static_cast<float>(size * impl_->text_scale);
    return logical_size(impl_->layout(text, family, weight, pixel_size, wrap_width));
}

void TextRenderer::draw_text(scene::Scene& scene, const Affine& transform, std::string_view text, float size,
                             Color color, Point position, std::optional<float> wrap_width) const {
    draw_text_weighted(scene, transform, text, size, 0, color, position, wrap_width, FontFamily::Sans);
}

void TextRenderer::draw_text_weighted(scene::Scene& scene, const Affine& transform, std::string_view text,
                                      float size, int weight, Color color, Point position,
                                      std::optional<float> wrap_width, FontFamily family) const {
    scene.text(scene::Text{
        .transform = transform,
        .origin = position,
        .text = std::string(text),
        .family = family,
        .weight = clamp_weight(weight),
        .size = size,
        .pixel_size = static_cast<float>(size * impl_->text_scale),
        .wrap_width = wrap_width,
        .color = color,
    });
}

std::vector<TextRenderer::Boundary> TextRenderer::boundaries(std::string_view text, float size, int weight,
                                                             FontFamily family) const {
    const auto pixel_size = static_cast<float>(size * impl_->text_scale);
    PangoLayout* layout = impl_->layout(text, family, weight, pixel_size, std::nullopt);
    // Offsets refer to the layout's own (validated) text.
    const char* laid = pango_layout_get_text(layout);
    const auto length = std::strlen(laid);
    const auto cursor_x = [layout](std::size_t offset) {
        PangoRectangle strong{};
        pango_layout_get_cursor_pos(layout, static_cast<int>(offset), &strong, nullptr);
        return static_cast<float>(strong.x) / PANGO_SCALE;
    };

    // Inside a run, characters get their x from the run's glyph widths, so a
    // long text costs linear time (a cursor query per character would cost
    // quadratic time). Where the cursor depends on more than the run (a run's
    // first character, where the direction may change; a character within a
    // grapheme; one outside every run, such as a line break) and at the end
    // of the text, Pango is asked for the cursor directly.
    std::vector<float> x_at(length + 1, std::numeric_limits<float>::quiet_NaN());
    std::vector<int> widths;
    int attr_count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attr_count);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) continue;  // the end of a line
        PangoRectangle extents{};
        pango_layout_iter_get_run_extents(iter, nullptr, &extents);
        const PangoItem* item = run->item;
        widths.assign(static_cast<std::size_t>(std::max(item->num_chars, 0)), 0);
        const char* start = laid + item->offset;
        pango_glyph_string_get_logical_widths(run->glyphs, start, item->length, item->analysis.level, widths.data());
        const bool right_to_left = (item->analysis.level % 2) != 0;
        int x = right_to_left ? extents.x + extents.width : extents.x;
        const char* p = start;
        auto index = static_cast<int>(g_utf8_pointer_to_offset(laid, start));
        for (std::size_t i = 0; i < widths.size(); ++i, ++index) {
            if (i > 0 && index < attr_count && attrs[index].is_cursor_position)
                x_at[static_cast<std::size_t>(p - laid)] = static_cast<float>(x) / PANGO_SCALE;
            x += right_to_left ? -widths[i] : widths[i];
            p = g_utf8_next_char(p);
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);

    std::vector<Boundary> result;
    std::size_t offset = 0;
    while (true) {
        const float x = offset < length && !std::isnan(x_at[offset]) ? x_at[offset] : cursor_x(offset);
        result.push_back({offset, x});
        if (offset >= length) break;
        offset = static_cast<std::size_t>(g_utf8_next_char(laid + offset) - laid);
    }
    return result;
}

}  // namespace vorn::ui::text_render
