/*
 * Lets tests draw an OndrelApp off screen and look at what came out. A test sizes the app with
 * lay_out and draws it into the harness's scene. It can then search the text runs, read the tags
 * of the app's hit regions, or compare the pixels with a stored PNG. The scene links these steps:
 * draw empties and refills it, the lookups hand out pointers into it, and those are to be used
 * before the next draw. The comparison takes its image size from the bounds that lay_out stored in
 * the app.
 */
#include "frame_harness.hpp"

#include <cairo.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "paths.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::testing {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A channel may be off by this much (font rasterisation differs slightly
// between library versions), and this share of pixels by more.
constexpr int channel_tolerance = 24;
// At 1280 by 800 this lets 2048 of the 1,024,000 pixels differ; 2049 fail the comparison.
constexpr double allowed_differing_share = 0.002;

// On a file it cannot read, cairo returns a surface in an error state rather than null, so the
// status has to be checked before the pixels are used.
SurfacePtr read_png(const std::filesystem::path& path) {
    return SurfacePtr(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
}

}  // namespace

app::ConnectionProfile profile(ProfileSpec spec) {
    app::ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    p.name = std::move(spec.name);
    p.kind = spec.kind;
    // A Vorn profile gets port 0 and an empty user whatever the spec says, so the spec's default
    // "admin" does not end up in it.
    p.port = spec.kind == app::ConnectionKind::Vorn ? 0 : spec.kind.default_port();
    p.host = std::move(spec.host);
    p.user = spec.kind == app::ConnectionKind::Vorn ? "" : std::move(spec.user);
    // The first allowed method stands for the default, so each kind must allow at least one.
    p.auth = spec.kind.allowed_auth().front();
    p.presence = spec.presence;
    p.favorite = spec.favorite;
    p.group = std::move(spec.group);
    p.last_used = std::move(spec.last_used);
    return p;
}

std::string endpoint_text(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    // Nothing random goes in, so a test can call this twice with one seed and expect equal texts.
    bytes.fill(seed);
    return vorn::keys::SecretKey::from_seed(bytes).public_key().to_text();
}

ViewHarness::ViewHarness(double text_scale) : text_(text_scale) {}

void ViewHarness::lay_out(app::OndrelApp& app, double width, double height) {
    using vorn::ui::widget::nav_split::NarrowState;
    app.bounds_ = vorn::ui::Rect{0, 0, width, height};
    // The limit itself is wide: 719 is narrow, 720 is not.
    app.narrow = width < 720;
    app.nav_flap.narrow = app.narrow ? NarrowState::Narrow : NarrowState::Wide;
    app::resolve_flap_target(app.nav_flap);
}

void ViewHarness::draw(app::OndrelApp& app) {
    // Without the reset, text of an earlier draw would still be found after it left the screen.
    scene_.reset();
    vorn::ui::widget::DrawContext context{scene_, vorn::ui::Affine::identity(), text_, theme_, {}, 1.0};
    app.draw(context);
}

std::vector<const vorn::ui::scene::Text*> ViewHarness::texts() const {
    std::vector<const vorn::ui::scene::Text*> found;
    for (const auto& command : scene_.commands())
        if (const auto* run = std::get_if<vorn::ui::scene::Text>(&command)) found.push_back(run);
    return found;
}

// Matches a whole run, not a part of one, and takes the first in draw order.
const vorn::ui::scene::Text* ViewHarness::find_text(std::string_view text) const {
    for (const auto* run : texts())
        if (run->text == text) return run;
    return nullptr;
}

// The index counts commands of all types, not just text runs, so it can be compared with the
// position of a rectangle or image in the same scene.
std::optional<std::size_t> ViewHarness::command_index_of_text(std::string_view text) const {
    const auto& commands = scene_.commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto* run = std::get_if<vorn::ui::scene::Text>(&commands[i]);
        if (run != nullptr && run->text == text) return i;
    }
    return std::nullopt;
}

std::optional<std::string> ViewHarness::compare_with_reference(const app::OndrelApp& app, std::string_view name) {
    const auto size = vorn::ui::Size{app.bounds_.width(), app.bounds_.height()};
    if (auto rendered = renderer_.render(scene_, text_, size, 1.0, theme_.colors.window); !rendered)
        return rendered.error().message;
    const auto reference = source_dir() / "tests/fixtures/views" / (std::string(name) + ".png");
    const char* update = std::getenv("ONDREL_UPDATE_VIEWS_REFERENCE");
    if (update != nullptr && std::string_view(update) == "1") {
        if (auto written = renderer_.write_png(reference); !written) return written.error().message;
        return std::nullopt;
    }
    TempDir dir;
    const auto actual_path = dir / "actual.png";
    if (auto written = renderer_.write_png(actual_path); !written) return written.error().message;
    const SurfacePtr actual = read_png(actual_path);
    const SurfacePtr expected = read_png(reference);
    if (cairo_surface_status(expected.get()) != CAIRO_STATUS_SUCCESS)
        return "missing " + reference.string() + "; set ONDREL_UPDATE_VIEWS_REFERENCE=1 to write it";
    const int w = cairo_image_surface_get_width(actual.get());
    const int h = cairo_image_surface_get_height(actual.get());
    // The loop below walks both images with one width and height, so unequal sizes must stop here.
    if (w != cairo_image_surface_get_width(expected.get()) || h != cairo_image_surface_get_height(expected.get()))
        return "the render's size differs from " + reference.string();

    const unsigned char* a = cairo_image_surface_get_data(actual.get());
    const unsigned char* b = cairo_image_surface_get_data(expected.get());
    // Rows may be padded, so each image steps by its own stride.
    const int sa = cairo_image_surface_get_stride(actual.get());
    const int sb = cairo_image_surface_get_stride(expected.get());
    std::size_t differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; x += 4) {
            // Judging a pixel by its worst channel counts it once. Channel differences of 3, 25, 0
            // and 0 give 25, which is over 24 and adds one.
            int worst = 0;
            for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(a[y * sa + x + ch] - b[y * sb + x + ch]));
            if (worst > channel_tolerance) ++differing;
        }
    const auto total = static_cast<double>(w) * h;
    if (static_cast<double>(differing) / total > allowed_differing_share) {
        const auto kept = binary_dir() / "views-diff" / (std::string(name) + ".png");
        std::filesystem::create_directories(kept.parent_path());
        // A second failing run finds the first one's file, and copy_file would throw without the
        // overwrite option.
        std::filesystem::copy_file(actual_path, kept, std::filesystem::copy_options::overwrite_existing);
        return std::to_string(differing) + " pixels differ from " + reference.string() + "; the render is in " +
               kept.string();
    }
    return std::nullopt;
}

std::vector<std::uint8_t> region_tags(const app::OndrelApp& app) {
    std::vector<std::uint8_t> tags;
    for (const auto& region : app.hit_regions) tags.push_back(region.message.tag());
    return tags;
}

std::size_t count_regions(const app::OndrelApp& app, std::uint8_t tag) {
    std::size_t n = 0;
    for (const auto& region : app.hit_regions) n += region.message.tag() == tag;
    return n;
}

}  // namespace ondrel::testing
