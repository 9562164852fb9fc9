/*
 * Draws small scenes through the renderer and checks the pixels, cache counters and PNG files that
 * come out. A test fills a Scene with commands, passes it to render with a text renderer, a
 * logical size, a scale factor and a black background, then reads the frame back. Expected values
 * come from worked coordinates, from the same shapes drawn with plain cairo calls, or from a
 * stored reference picture. Images and shape coverage survive from one frame to the next inside
 * the renderer, so the order of render calls matters wherever a test reads a counter. The closing
 * test can rewrite its reference picture instead of comparing with it.
 */
#include "vorn/ui/render.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "frame_pixels.hpp"
#include "paths.hpp"
#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"
#include "vorn/ui/widget/button.hpp"
#include "vorn/ui/widget/text_input.hpp"
#include "vorn/ui/widget/toggle_group.hpp"
#include "vorn/ui/widget/tooltip.hpp"

namespace {

using namespace vorn::ui;
using render::Renderer;
using scene::Path;
using scene::Scene;
using text_render::TextRenderer;

const Color black{0, 0, 0, 1};

using vorn::ui::testing::blue;
using vorn::ui::testing::green;
using vorn::ui::testing::pixel;
using vorn::ui::testing::red;

// The bytes are RGBA with straight alpha, row by row, four per pixel. The caller picks the id,
// because the renderer keeps converted pixels by id and a test has to decide whether two images
// count as the same one.
scene::Image solid_image(std::uint64_t id, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    for (std::uint32_t i = 0; i < w * h; ++i) pixels->insert(pixels->end(), rgba.begin(), rgba.end());
    return scene::Image{pixels, id, w, h, nullptr};
}

// GoogleTest builds a new fixture object for each test, so caches start empty and the conversion
// counters start at zero.
class RenderTest : public ::testing::Test {
protected:
    TextRenderer text{1.0};
    Renderer renderer;
    Scene scene;
};

TEST_F(RenderTest, FillsStrokesAndClipsLandWhereTheTransformSays) {
    // Moved by 10, the square covers x from 10 to 20. The probe at 15 is inside it and the probe
    // at 5 sits where it would be without the transform.
    scene.fill_rect(Affine::translate(10, 0), Rect{0, 0, 10, 10}, Color{1, 0, 0, 1});
    // The clip ends at x = 15 while the green fill runs to 40, so the probes at 10 and 20 lie on
    // either side of the clip's edge.
    scene.push_clip_rect(Affine::identity(), Rect{0, 20, 15, 40});
    scene.fill_rect(Affine::identity(), Rect{0, 20, 40, 40}, Color{0, 1, 0, 1});
    scene.pop_clip();
    scene.fill_rect(Affine::identity(), Rect{0, 50, 40, 60}, Color{0, 0, 1, 1});
    ASSERT_TRUE(renderer.render(scene, text, Size{40, 60}, 1.0, black));
    EXPECT_EQ(red(pixel(renderer, 15, 5)), 255);
    EXPECT_EQ(red(pixel(renderer, 5, 5)), 0);
    EXPECT_EQ(green(pixel(renderer, 10, 30)), 255);
    EXPECT_EQ(green(pixel(renderer, 20, 30)), 0);  // clipped away
    EXPECT_EQ(blue(pixel(renderer, 30, 55)), 255);  // the clip ended
}

TEST_F(RenderTest, ScaleFactorMultipliesTheSurfaceAndEveryCommand) {
    scene.fill_rect(Affine::identity(), Rect{10, 10, 20, 20}, Color{1, 1, 1, 1});
    // The scale is applied before the size becomes whole pixels: 50.5 × 2 = 101. Rounding the
    // logical width down first would give 100.
    ASSERT_TRUE(renderer.render(scene, text, Size{50.5, 30}, 2.0, black));
    const auto f = renderer.frame();
    EXPECT_EQ(f.width, 101);
    EXPECT_EQ(f.height, 60);
    // At scale 2 the square from 10 to 20 covers device pixels 20 to 39, so 21 and 39 are lit and
    // 41 is background.
    EXPECT_EQ(red(pixel(renderer, 21, 21)), 255);
    EXPECT_EQ(red(pixel(renderer, 39, 39)), 255);
    EXPECT_EQ(red(pixel(renderer, 41, 41)), 0);
}

TEST_F(RenderTest, StrokesHaveRoundCaps) {
    Path line;
    line.move_to({10, 10}).line_to({30, 10});
    // A width of 6 gives the caps a radius of 3, so the right one reaches x = 33. Pixel (32, 7)
    // has its nearest corner about 2.8 from the line's end and is mostly uncovered; a square cap
    // would fill it.
    scene.stroke(Affine::identity(), line, 6.0, Color{1, 1, 1, 1});
    ASSERT_TRUE(renderer.render(scene, text, Size{40, 20}, 1.0, black));
    EXPECT_GT(red(pixel(renderer, 31, 10)), 200);  // inside the cap beyond the end
    EXPECT_LT(red(pixel(renderer, 32, 7)), 120);    // the cap's corner stays round
}

TEST_F(RenderTest, ImagesArePremultipliedOnceAndKeptWhileTheirIdRepeats) {
    const auto image = solid_image(scene::next_image_id(), 4, 4, {255, 0, 0, 128});
    // The brush transform scales 4 × 4 image pixels up to the 8 × 8 rectangle, so the picture
    // fills the whole frame.
    scene.fill(Affine::identity(), Path::rect(Rect{0, 0, 8, 8}),
               scene::ImageBrush{image, Affine::scale(2.0), 1.0f});
    ASSERT_TRUE(renderer.render(scene, text, Size{8, 8}, 1.0, black));
    const auto p = pixel(renderer, 4, 4);
    // Alpha 128 turns red 255 into 128. Multiplying by alpha a second time would leave about 64,
    // far outside the tolerance of 1.
    EXPECT_NEAR(red(p), 128, 1);  // half-transparent red over black
    EXPECT_EQ(green(p), 0);
    ASSERT_TRUE(renderer.render(scene, text, Size{8, 8}, 1.0, black));
    // Two frames were drawn with the same id, yet the count stays at one because the second frame
    // reuses the converted pixels.
    EXPECT_EQ(renderer.image_conversions(), 1u);
    EXPECT_EQ(renderer.cached_images(), 1u);

    // A frame without the image drops it; a new id converts anew.
    Scene empty;
    ASSERT_TRUE(renderer.render(empty, text, Size{8, 8}, 1.0, black));
    EXPECT_EQ(renderer.cached_images(), 0u);
    Scene next;
    next.fill(Affine::identity(), Path::rect(Rect{0, 0, 8, 8}),
              scene::ImageBrush{solid_image(scene::next_image_id(), 1, 1, {0, 255, 0, 255}), Affine::scale(8.0),
                                1.0f});
    ASSERT_TRUE(renderer.render(next, text, Size{8, 8}, 1.0, black));
    // The counter adds up over the renderer's lifetime and is not reset when an image is dropped:
    // one conversion for the red image plus one for the green.
    EXPECT_EQ(renderer.image_conversions(), 2u);
    EXPECT_EQ(green(pixel(renderer, 7, 7)), 255);  // padded edges reach the corner
}

TEST_F(RenderTest, UnusableCommandsAreSkippedAndTheFrameStillRenders) {
    // A scale of zero cannot be inverted and squeezes the rectangle to a point, so there is
    // nothing to draw.
    scene.fill_rect(Affine::scale(0.0), Rect{0, 0, 10, 10}, Color{1, 0, 0, 1});
    scene.fill_rect(Affine::identity(), Rect{0, 0, std::nan(""), 10}, Color{1, 0, 0, 1});
    auto short_pixels = solid_image(scene::next_image_id(), 4, 4, {255, 255, 255, 255});
    // Four columns by 400 rows would need 6400 bytes, but the buffer holds 64. The renderer has to
    // compare the claimed size with the buffer before it reads any pixels.
    short_pixels.height = 400;  // claims more rows than it holds
    scene.fill(Affine::identity(), Path::rect(Rect{0, 0, 10, 10}), scene::ImageBrush{short_pixels, {}, 1.0f});
    scene.pop_clip();  // unbalanced
    scene.push_clip_rect(Affine::identity(), Rect{0, 0, 5, 5});  // never closed
    // Only the part inside the open 5 × 5 clip turns blue. Pixel (7, 7) is outside it, so a red or
    // white fill that should have been skipped would still show there.
    scene.fill_rect(Affine::identity(), Rect{0, 0, 10, 10}, Color{0, 0, 1, 1});
    ASSERT_TRUE(renderer.render(scene, text, Size{10, 10}, 1.0, black));
    EXPECT_EQ(red(pixel(renderer, 7, 7)), 0);
    EXPECT_EQ(blue(pixel(renderer, 2, 2)), 255);
    EXPECT_EQ(blue(pixel(renderer, 7, 7)), 0);
}

TEST_F(RenderTest, ArcsTooLargeForCairoAreSkippedWithoutStallingTheFrame) {
    // cairo would take practically forever flattening these arcs.
    const Color white{1, 1, 1, 1};
    // Huge arcs arise in four ways here: from the radius of a fill, from the radius of a stroke,
    // from a transform that enlarges a small circle, and from the corners of a rounded rectangle.
    scene.fill(Affine::identity(), Path::circle({0, 0}, 1e20), white);
    scene.stroke(Affine::identity(), Path::circle({5, 5}, 1e200), 2.0, white);
    scene.fill(Affine::scale(1e20), Path::circle({0, 0}, 5.0), white);
    scene.fill(Affine::identity(), Path::rounded_rect(Rect{-1e200, -1e200, 1e200, 1e200}, 1e200), white);
    scene.push_clip(Affine::identity(), Path::circle({0, 0}, 1e30));  // clips everything away
    scene.fill_rect(Affine::identity(), Rect{0, 0, 10, 10}, white);
    // Even a clip that cannot be drawn takes a place on the clip stack. Its pop has to remove it,
    // or the green circle that follows would be clipped away as well.
    scene.pop_clip();
    // Large but drawable shapes still draw.
    scene.fill(Affine::identity(), Path::circle({-1e6, 5}, 1e6 + 5), Color{0, 1, 0, 1});
    // The green circle's right edge is at -1e6 + 1e6 + 5 = 5, so pixel (2, 5) lies just inside a
    // shape two million units wide.
    ASSERT_TRUE(renderer.render(scene, text, Size{10, 10}, 1.0, black));
    EXPECT_EQ(red(pixel(renderer, 2, 5)), 0);
    EXPECT_EQ(green(pixel(renderer, 2, 5)), 255);
}

TEST_F(RenderTest, BadSizesAndPathsAreRefused) {
    // render reports a bad size or scale through its return value. Zero and NaN scales are
    // refused, as are negative sizes and a width of 40000, which is beyond the 32767 pixels a side
    // that cairo allows for image surfaces.
    EXPECT_FALSE(renderer.render(scene, text, Size{10, 10}, 0.0, black));
    EXPECT_FALSE(renderer.render(scene, text, Size{10, 10}, std::nan(""), black));
    EXPECT_FALSE(renderer.render(scene, text, Size{-5, 10}, 1.0, black));
    EXPECT_FALSE(renderer.render(scene, text, Size{40000, 10}, 1.0, black));
    EXPECT_FALSE(renderer.write_png("/nonexistent/frame.png"));  // nothing rendered yet
    // An empty size is not an error: the surface gets at least one pixel in width.
    ASSERT_TRUE(renderer.render(scene, text, Size{0, 0}, 1.0, black));
    EXPECT_EQ(renderer.frame().width, 1);
    ondrel::testing::TempDir dir;
    // write_png does not create missing directories; it returns false and leaves that to the
    // caller.
    EXPECT_FALSE(renderer.write_png(dir / "missing" / "frame.png"));
    EXPECT_TRUE(renderer.write_png(dir / "frame.png"));
}

TEST_F(RenderTest, AFrameWithMoreTextsThanTheLayoutCacheHoldsRendersThemAll) {
    // More distinct texts than the shaped-layout cache keeps (4096), so
    // layouts are dropped while the frame is measured and drawn.
    constexpr int count = 4500;
    // The width of the first label is kept while its layout is fresh. After 4500 distinct labels
    // it is measured again below and has to come out exactly equal.
    float first_width = 0.0f;
    for (int i = 0; i < count; ++i) {
        const std::string label = "row " + std::to_string(i);
        const auto size = text.measure(label, 12.0f);
        if (i == 0) first_width = size.width;
        // Labels go into ten columns 60 apart, and integer division moves down half a pixel after
        // every ten. The last row starts at 449 × 0.5 = 224.5, so the overlapping text spreads
        // over the 600 × 240 frame.
        text.draw_text(scene, Affine::identity(), label, 12.0f, Color{1, 1, 1, 1},
                       Point{static_cast<double>(i % 10) * 60.0, static_cast<double>(i / 10) * 0.5});
    }
    // This square is added last and so lies on top of the text. If drawing stopped early, the
    // corner would show text or background instead of plain red.
    scene.fill_rect(Affine::identity(), Rect{0, 0, 4, 4}, Color{1, 0, 0, 1});
    ASSERT_TRUE(renderer.render(scene, text, Size{600, 240}, 1.0, black));
    EXPECT_EQ(text.measure("row 0", 12.0f).width, first_width);
    int lit = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 600; ++x) lit += green(pixel(renderer, x, y)) > 128 ? 1 : 0;
    // A quarter of the frame is 36000 pixels. Counting by the green channel picks up white text
    // but not the red square.
    EXPECT_GT(lit, 600 * 240 / 4);  // text piled over the whole frame
    EXPECT_EQ(red(pixel(renderer, 2, 2)), 255);
    EXPECT_EQ(green(pixel(renderer, 2, 2)), 0);  // the last command still drew
}

TEST_F(RenderTest, RepeatedShapesMatchCairoDrawingThemDirectly) {
    // The renderer caches shape coverage; the picture must stay what cairo
    // draws for the same geometry, at any sub-pixel phase and scale.
    constexpr double scale = 1.5;
    constexpr int width = 120;
    constexpr int height = 60;
    const Color fill{0.9f, 0.6f, 0.2f, 0.8f};
    Path star;
    // The ten points are 36 degrees apart and alternate between the outer radius 7 and the inner
    // radius 2.94. Subtracting a quarter turn puts the first tip at the top, since y grows
    // downwards.
    for (int k = 0; k < 10; ++k) {
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double radius = k % 2 == 0 ? 7.0 : 2.94;
        const Point p{radius * std::cos(angle), radius * std::sin(angle)};
        if (k == 0) {
            star.move_to(p);
        } else {
            star.line_to(p);
        }
    }
    star.close();
    // At scale 1.5 the offsets become 15.45, 60.45 and 106.2 device pixels. The first two share
    // the fraction 0.45, so cached coverage can serve both; the third needs its own.
    const double offsets[] = {10.3, 40.3, 70.8};  // two share a phase, one does not
    for (double x : offsets) {
        scene.fill(Affine::identity(), Path::circle({x, 12.7}, 6.0), fill);
        scene.fill(Affine::identity(), Path::rounded_rect(Rect{x - 8, 22.25, x + 14, 34.5}, 4.0), fill);
        scene.stroke(Affine::translate(x, 46.6), star, 1.2, fill);
    }
    // The first pass fills the coverage cache and the second draws with it. The frame read back
    // further down is the second one, so the comparison covers cached shapes.
    ASSERT_TRUE(renderer.render(scene, text, Size{width / scale, height / scale}, scale, black));
    ASSERT_TRUE(renderer.render(scene, text, Size{width / scale, height / scale}, scale, black));  // from the cache

    // The direct drawing repeats the background, scale, colour and order of the scene. A change to
    // a shape above has to be made here too, or the two pictures drift apart.
    cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(direct);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
    for (double x : offsets) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, 12.7, 6.0, 0, 2 * std::numbers::pi);
        cairo_close_path(cr);
        cairo_fill(cr);
        const double r = 4.0, x0 = x - 8, y0 = 22.25, x1 = x + 14, y1 = 34.5;
        cairo_new_sub_path(cr);
        // Four quarter arcs run clockwise from the top right corner. cairo joins the end of one
        // arc to the start of the next with a straight line, which supplies the sides of the
        // rectangle.
        cairo_arc(cr, x1 - r, y0 + r, r, -std::numbers::pi / 2, 0);
        cairo_arc(cr, x1 - r, y1 - r, r, 0, std::numbers::pi / 2);
        cairo_arc(cr, x0 + r, y1 - r, r, std::numbers::pi / 2, std::numbers::pi);
        cairo_arc(cr, x0 + r, y0 + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        // Saving and restoring keeps the translation and the stroke settings inside this round.
        // Otherwise the next offset would be added to this one.
        cairo_save(cr);
        cairo_translate(cr, x, 46.6);
        for (int k = 0; k < 10; ++k) {
            const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
            const double radius = k % 2 == 0 ? 7.0 : 2.94;
            // The fill before this emptied the path, so there is no current point and cairo treats
            // the first line_to as a move_to.
            cairo_line_to(cr, radius * std::cos(angle), radius * std::sin(angle));
        }
        cairo_close_path(cr);
        cairo_set_line_width(cr, 1.2);
        // cairo starts with mitre joins and butt caps, while the renderer's strokes have round
        // ends, so the style has to be set explicitly before comparing.
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // cairo asks for a flush before a surface's memory is read directly, so that pending drawing
    // has reached it.
    cairo_surface_flush(direct);

    const auto frame = renderer.frame();
    // The loop below steps through the frame with the test's own width, so a different frame width
    // has to end the test here.
    ASSERT_EQ(frame.width, width);
    int largest = 0;
    const unsigned char* expected = cairo_image_surface_get_data(direct);
    const int stride = cairo_image_surface_get_stride(direct);
    // The loop compares single bytes, four per pixel including alpha. Each buffer is indexed with
    // its own stride because rows may carry padding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            largest = std::max(largest, std::abs(frame.pixels[static_cast<std::size_t>(y * frame.stride + x)] -
                                                 expected[y * stride + x]));
    cairo_surface_destroy(direct);
    // A difference of 2 leaves room for rounding only. The red channel reaches about 0.9 × 0.8 ×
    // 255 = 184, so coverage that is off by two percent already fails.
    EXPECT_LE(largest, 2);
}

// ---- the reference picture --------------------------------------------------------

constexpr double sheet_width = 720.0;
constexpr double sheet_height = 480.0;

// Builds one scene at fixed coordinates, with the dark theme and fixed strings, so repeated runs
// give the same picture. A visible change to a position, colour or text here, or in a painter it
// calls, calls for a newly written reference picture.
void paint_sheet(Scene& s, const TextRenderer& text) {
    const auto theme = theme::Theme::dark();
    const auto& c = theme.colors;
    const Affine at = Affine::identity();
    const Rect bounds{0, 0, sheet_width, sheet_height};
    s.fill_rect(at, bounds, c.window);

    // The twelve roles as swatches along the top.
    const Color roles[] = {c.window, c.surface, c.text,   c.muted, c.success, c.warning,
                           c.danger, c.info,    c.accent, c.device, c.focus,  c.backdrop};
    // Swatches are 48 wide with gaps of 8. The twelfth starts at 16 + 56 × 11 = 632 and ends at
    // 680, inside the sheet's 720.
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        const double x = 16 + 56.0 * static_cast<double>(i);
        surface::card(s, at, Rect{x, 12, x + 48, 40}, roles[i], 6.0);
        s.stroke(at, surface::edge_outline(Rect{x, 12, x + 48, 40}, 6.0), 1.0, chrome::shell::panel_border(theme));
    }

    // A list row: card, selection edges, dot with halo, name, star, badges.
    const Rect row{16, 56, 460, 128};
    surface::card(s, at, row, c.surface, 12.0);
    s.fill(at, Path::rounded_rect(row, 12.0), surface::edge_on(c.surface));
    s.stroke(at, surface::edge_outline(row, 12.0), 1.0, surface::edge_on_with(c.surface, 92));
    s.fill(at, Path::circle({38, 80}, 5.0), c.success);
    // The halo goes over the dot, not under it. Both have the same colour, so the tint shows
    // mainly in the ring between radius 5 and radius 9.
    s.fill(at, Path::circle({38, 80}, 9.0), c.success.with_alpha(0.25f));
    text.draw_text_weighted(s, at, "build-server", 16.0f, 2, c.text, {60, 69});
    Path star;
    for (int k = 0; k < 10; ++k) {
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double radius = k % 2 == 0 ? 7.0 : 2.94;
        // The star's centre (190, 77) is added to each point here, so the fill below can use the
        // same identity transform as the rest of the sheet.
        const Point p{190 + radius * std::cos(angle), 77 + radius * std::sin(angle)};
        if (k == 0) star.move_to(p); else star.line_to(p);
    }
    star.close();
    s.fill(at, star, c.warning);
    surface::pill(s, at, Rect{60, 96, 96, 114}, c.success.with_alpha(0.18f));
    text.draw_text_weighted(s, at, "SSH", 11.0f, 2, c.success, {68, 98});
    text.draw_text(s, at, "deploy@10.0.0.7:22", 13.0f, c.muted, {108, 97});
    surface::pill(s, at, Rect{340, 74, 444, 106}, c.warning.with_alpha(0.12f), c.warning.with_alpha(0.75f), 8.0);
    text.draw_text_weighted(s, at, "Needs access", 11.5f, 2, c.warning, {354, 82});

    // Buttons: every variant, one hovered.
    using widget::button::Button;
    const std::pair<const char*, std::uint8_t> buttons[] = {
        {"Cancel", 0}, {"Connect", 1}, {"Delete", 2}, {"Disconnect", 4}};
    double x = 16;
    for (const auto& [label, variant] : buttons) {
        Button::paint(s, at, text, theme,
                      Button{.label = label, .rect = {x, 140, x + 104, 172}, .hovered = false, .label_size = 13.0f,
                             .variant = variant, .icon = 0, .label_weight = 2, .opacity = 255});
        // Buttons are 104 wide with gaps of 8. After four of them x is 16 + 4 × 112 = 464, which
        // is where the hovered button starts.
        x += 112;
    }
    Button::paint(s, at, text, theme,
                  Button{.label = "Edit", .rect = {x, 140, x + 76, 172}, .hovered = true, .label_size = 13.0f,
                         .variant = 0, .icon = 0, .label_weight = 2, .opacity = 255});

    // Selecting segment 0 and hovering segment 1 puts a selected, a hovered and a plain segment
    // side by side. Neighbouring rectangles share their edges at 136 and 256.
    widget::toggle_group::ToggleGroup::paint(
        s, at, text, theme,
        widget::toggle_group::ToggleGroup{.hovered = 1,
                                          .rects = {{16, 184, 136, 224}, {136, 184, 256, 224}, {256, 184, 376, 224}},
                                          .labels = {"SSH", "VNC", "Vorn"},
                                          .selected = 0,
                                          .radius = 8.0,
                                          .label_size = 13.0f,
                                          .variant = 0,
                                          .label_weight = 1});

    // A focused text field with a selection and the caret.
    const Rect field{16, 236, 376, 276};
    surface::card(s, at, field, c.window, 8.0);
    s.stroke(at, Path::rounded_rect(field, 8.0), 2.0, c.focus);
    auto input = widget::text_input::TextInput::local().with_placeholder("hostname or IP");
    input.set_text_size(14.0f);
    input.set_center_vertically(true);
    input.set_text("ssh.example.net");
    input.focus();
    // Offset 4 puts the caret right after "ssh.", in the middle of the text, so characters appear
    // on both sides of it.
    input.set_cursor_pos(4);
    // The input gets the field's rectangle less 12 on each side, here 28 to 364. The frame around
    // it is painted by the two calls above.
    input.apply_layout_external(Rect{field.x0 + 12, field.y0, field.x1 - 12, field.y1});
    input.draw(s, at, text, theme, {});
    // This input has no text and is never focused, which adds the placeholder state to the sheet
    // beside the focused one.
    auto empty = widget::text_input::TextInput::local().with_placeholder("Search machines…  ( / )");
    empty.apply_layout_external(Rect{28, 284, 364, 316});
    empty.set_center_vertically(true);
    empty.draw(s, at, text, theme, {});

    // Text at every weight, wrapped text, and the terminal font.
    for (int weight = 0; weight <= 3; ++weight)
        text.draw_text_weighted(s, at, "Weight level " + std::to_string(weight) + " — Ondrel Machines", 15.0f,
                                weight, c.text, {392, 184 + 22.0 * weight});
    // The closing 300 is the width at which this line wraps; the other texts on the sheet are
    // drawn without one.
    text.draw_text(s, at, "RDP has no client backend here. Select SSH, VNC, or Vorn to migrate this profile.", 11.5f,
                   c.muted, {392, 276}, 300.0f);
    const auto palette = tokens::terminal_palette::TerminalPalette::dark();
    const Rect terminal{16, 328, 376, 464};
    s.fill_rect(at, terminal, palette.background);
    s.push_clip_rect(at, terminal);
    // One sign is drawn for each of the sixteen palette colours, 8.4 apart. Entries from 8 on use
    // weight 3, so the two halves differ in weight as well as colour.
    for (int i = 0; i < 16; ++i) {
        text.draw_text_weighted(s, at, "#", 14.0f, i >= 8 ? 3 : 0, palette.colors[static_cast<std::size_t>(i)],
                                {32 + 8.4 * i, 344}, std::nullopt, scene::FontFamily::Mono);
    }
    // The line has 67 characters. At 8.4 each it would run about 563 wide from x = 32, well past
    // the terminal's edge at 376, so the clip has something to cut.
    text.draw_text_weighted(s, at, "user@host:~$ ls -la /etc/ssh/sshd_config.d/and-beyond-the-clip-edge", 14.0f, 0,
                            palette.foreground, {32, 365}, std::nullopt, scene::FontFamily::Mono);
    // This translucent block covers the single cell in column 13, from x = 141.2 to 149.6, just
    // behind the prompt and its space.
    s.fill_rect(at, Rect{32 + 8.4 * 13, 386, 32 + 8.4 * 14, 386 + 16.8}, palette.foreground.with_alpha(0.6f));
    s.pop_clip();

    // Chrome: a hairline, a dialog panel with its scrim, a picture and a tooltip.
    s.fill_rect(at, Rect{384, 314, 704, 315}, chrome::shell::chrome_hairline(theme));
    // The scrim has to be painted before the panel, or it would darken the dialog as well.
    s.fill_rect(at, Rect{384, 322, 704, 464}, c.backdrop.with_alpha(0.62f));
    const Rect panel{400, 332, 560, 452};
    s.fill(at, Path::rounded_rect(panel, 14.0), chrome::shell::panel_ground(theme));
    s.stroke(at, surface::edge_outline(panel, 14.0), 1.0, chrome::shell::panel_border(theme));
    text.draw_text_weighted(s, at, "Delete db?", 18.0f, 3, c.text, {416, 344});
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    // Every second square has alpha 160, so the picture also exercises translucent image pixels,
    // given as straight RGBA.
    for (int y = 0; y < 8; ++y)
        for (int x2 = 0; x2 < 8; ++x2) {
            const bool on = (x2 + y) % 2 == 0;
            pixels->insert(pixels->end(), {static_cast<std::uint8_t>(on ? 220 : 40), 90,
                                           static_cast<std::uint8_t>(on ? 60 : 200), static_cast<std::uint8_t>(on ? 255 : 160)});
        }
    const Rect picture{576, 332, 704, 396};
    // Scaling 8 × 8 image pixels by 16 and 8 gives 128 × 64, the exact size of the picture
    // rectangle. Converted pixels are kept by id, so another picture on this sheet would need an
    // id other than 7.
    s.fill(at, Path::rect(picture),
           scene::ImageBrush{scene::Image{pixels, 7, 8, 8, nullptr},
                             Affine::translate(picture.x0, picture.y0) * Affine::scale(16.0, 8.0), 1.0f});
    widget::tooltip::draw_hover_tooltip(s, at, text, theme, Rect{600, 400, 640, 440}, "Add connection (Ctrl+N)",
                                        bounds);
}

// The number of differing pixels decides the test; the largest difference only appears in its
// failure message.
struct Difference {
    std::size_t differing = 0;  // pixels with a channel off by more than the tolerance
    int largest = 0;
};

// The comparison is strict: a channel that is off by 24 still passes and one that is off by 25
// marks the pixel as differing.
constexpr int channel_tolerance = 24;
// Font rasterisation may differ slightly between library versions.
constexpr double allowed_differing_share = 0.002;

// Both surfaces must have the same size and four bytes per pixel. The size is taken from the first
// one and used to index both, so the caller checks the dimensions beforehand.
Difference compare(cairo_surface_t* a, cairo_surface_t* b) {
    Difference d;
    const int w = cairo_image_surface_get_width(a);
    const int h = cairo_image_surface_get_height(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a);
    const int sb = cairo_image_surface_get_stride(b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Taking the worst of the four channels first means a pixel is counted once, however
            // many of its channels are off.
            int worst = 0;
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(pa[y * sa + x * 4 + ch] - pb[y * sb + x * 4 + ch]));
            d.largest = std::max(d.largest, worst);
            if (worst > channel_tolerance) ++d.differing;
        }
    return d;
}

TEST_F(RenderTest, ASheetOfEveryPainterMatchesTheReferenceImage) {
    paint_sheet(scene, text);
    ASSERT_TRUE(renderer.render(scene, text, Size{sheet_width, sheet_height}, 1.0, black));
    const auto reference = ondrel::testing::source_dir() / "tests/fixtures/drawing/painters.png";

    // Only the exact value 1 rewrites the reference. That run is reported as skipped, not passed,
    // because nothing was compared.
    const char* update = std::getenv("ONDREL_UPDATE_DRAWING_REFERENCE");
    if (update != nullptr && std::string_view(update) == "1") {
        ASSERT_TRUE(renderer.write_png(reference));
        GTEST_SKIP() << "wrote " << reference;
    }

    ondrel::testing::TempDir dir;
    // The frame is written as a PNG and loaded again, so both pictures have gone through the same
    // encoding and decoding before they are compared.
    ASSERT_TRUE(renderer.write_png(dir / "painters.png"));
    // The failing ASSERT macros return from the test at once; the smart pointers destroy the
    // surfaces on those paths too.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> actual(
        cairo_image_surface_create_from_png((dir / "painters.png").c_str()), cairo_surface_destroy);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> expected(
        cairo_image_surface_create_from_png(reference.c_str()), cairo_surface_destroy);
    // cairo reports a failed load through an error surface rather than a null pointer, so the
    // status has to be checked before the surface is used.
    ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS)
        << "missing " << reference << "; set ONDREL_UPDATE_DRAWING_REFERENCE=1 to write it";
    ASSERT_EQ(cairo_surface_status(actual.get()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(actual.get()), cairo_image_surface_get_width(expected.get()));
    ASSERT_EQ(cairo_image_surface_get_height(actual.get()), cairo_image_surface_get_height(expected.get()));
    const Difference d = compare(actual.get(), expected.get());
    const auto total = static_cast<std::size_t>(sheet_width * sheet_height);
    // The sheet has 720 × 480 = 345600 pixels, so up to 691 of them may differ before the test
    // fails.
    EXPECT_LE(static_cast<double>(d.differing) / static_cast<double>(total), allowed_differing_share)
        << d.differing << " pixels differ by more than " << channel_tolerance << " (largest " << d.largest << ")";
}

}  // namespace
