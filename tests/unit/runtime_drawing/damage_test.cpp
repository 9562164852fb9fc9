// A render that draws only what changed must leave the same pixels as a
// render of the whole frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/ui/render.hpp"
#include "vorn/ui/text_render.hpp"

namespace {

using namespace vorn::ui;
using render::Renderer;
using scene::Path;
using scene::Scene;
using text_render::TextRenderer;

const Color background{0.1, 0.12, 0.14, 1};
const Color white{1, 1, 1, 1};
// Translucent on purpose of the blend: painting it a second time over pixels that were not
// restored first would give another colour.
const Color amber{0.9, 0.6, 0.1, 0.8};

// The origin is in the run's own coordinates and the transform applies on top, so the rotated
// cases leave the origin at zero and place the text through the transform.
scene::Text mono(Point at, std::string text, Affine transform = Affine::identity()) {
    scene::Text run;
    run.transform = transform;
    run.origin = at;
    run.text = std::move(text);
    run.family = scene::FontFamily::Mono;
    run.size = 14.0f;
    run.pixel_size = 14.0f;
    run.color = white;
    return run;
}

// A terminal of rows of text with a block cursor at (row, column); the
// row `coloured`, if any, has its first three characters in a run of
// their own, in another colour.
void terminal(Scene& s, const std::vector<std::string>& rows, int cursor_row, int cursor_column,
              std::size_t coloured = SIZE_MAX) {
    // Opaque and as large as the default frame, so it hides the background there.
    s.fill_rect(Affine::identity(), Rect{0, 0, 400, 300}, Color{0, 0, 0, 1});
    s.push_clip_rect(Affine::identity(), Rect{4, 4, 396, 296});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows are 21 apart from y = 6, so row 5, where most cases put the cursor, starts at y =
        // 111.
        const double y = 6.0 + 21.0 * i;
        // The default SIZE_MAX matches no index, so every row is then a single run.
        if (i != coloured) {
            s.text(mono({6.0, y}, rows[i]));
            continue;
        }
        // The row must hold at least three characters, since substr(3) throws on a shorter one.
        auto head = mono({6.0, y}, rows[i].substr(0, 3));
        head.color = amber;
        s.text(head);
        // The rest starts three cells of 8.4 further on, at x = 31.2, so that cutting a row in two
        // leaves its characters in place. The cursor uses the same cell width.
        s.text(mono({6.0 + 3 * 8.4, y}, rows[i].substr(3)));
    }
    // The cursor comes after the text and is translucent, so moving it means drawing the text
    // under both its old and its new cell again.
    s.fill_rect(Affine::identity(),
                Rect::from_origin_size({6.0 + 8.4 * cursor_column, 6.0 + 21.0 * cursor_row}, {8.4, 21.0}), amber);
    s.pop_clip();
}

// The given text becomes row 5, below five fixed rows that most cases leave untouched.
std::vector<std::string> lines(std::string last) {
    std::vector<std::string> out{"$ ls -l", "total 0", "drwxr-xr-x 2 me me 40 Dec 19 a", "$ echo hi", "hi"};
    out.push_back(std::move(last));
    return out;
}

std::shared_ptr<std::vector<std::uint8_t>> gradient(std::uint32_t w, std::uint32_t h, std::uint8_t blue) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    // Red and green vary with x and y, so a shifted or wrongly scaled piece shows. Red wraps in
    // eight bits, as 63 * 7 = 441 becomes 185; green reaches 235 in a picture 48 high.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            pixels->insert(pixels->end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), blue,
                                           255});
    return pixels;
}

scene::Image picture(std::shared_ptr<std::vector<std::uint8_t>> pixels, std::uint64_t id, std::uint32_t w,
                     std::uint32_t h, std::shared_ptr<const scene::ImageChange> change = nullptr) {
    return scene::Image{scene::PixelBytes(std::move(pixels)), id, w, h, std::move(change)};
}

// The image with a block of it changed, naming the block.
scene::Image changed(const scene::Image& from, scene::PixelRect block) {
    // The pixels are copied first because the source image is still drawn by the scenes made
    // before the change.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(from.pixels.bytes().begin(), from.pixels.bytes().end());
    // The block is not clipped and must lie inside the image. Only green is set, to 250, a value
    // that the 48 rows of the gradient do not reach, so each pixel of the block really changes.
    for (std::uint32_t y = block.y; y < block.y + block.height; ++y)
        for (std::uint32_t x = block.x; x < block.x + block.width; ++x)
            (*pixels)[(std::size_t{y} * from.width + x) * 4 + 1] = 250;
    // The change must carry the id of the image that was copied, since its block is the difference
    // from that image and no other.
    auto change = std::make_shared<scene::ImageChange>(scene::ImageChange{from.id, {block}});
    return picture(pixels, scene::next_image_id(), from.width, from.height, change);
}

void image_fill(Scene& s, const scene::Image& image, Rect at) {
    // The scale applies before the shift. An image of 64 by 48 in {10, 10, 138, 106} is doubled,
    // so the block {10, 8, 6, 5} lands on x 30 to 42 and y 26 to 36.
    const Affine brush = Affine::translate(at.x0, at.y0) *
                         Affine::scale(at.width() / image.width, at.height() / image.height);
    s.fill(Affine::identity(), Path::rect(at), scene::ImageBrush{image, brush, 1.0f});
}

// What the damage of the second render holds.
enum class Expect { Part, Nothing, Whole };

// A circle and a text inside a rounded clip, a square outside it.
void clipped_shapes(Scene& s, Rect clip) {
    s.push_clip(Affine::identity(), Path::rounded_rect(clip, 10));
    s.fill(Affine::identity(), Path::circle({60, 50}, 45), white);
    s.text(mono({20, 30}, "clipped text"));
    // The clip ends before the square is drawn, or the square at (300, 200) would be cut away and
    // the scene would have nothing outside the clip.
    s.pop_clip();
    s.fill_rect(Affine::identity(), {300, 200, 320, 220}, amber);
}

// The cases below use designated initialisers, which must follow the order of these fields; those
// left out keep the defaults given here.
struct Case {
    std::string name;
    std::function<void(Scene&)> before;
    std::function<void(Scene&)> after;
    Size size_before{400, 300};
    Size size_after{400, 300};
    double scale = 1.0;
    Expect damage = Expect::Part;
    double max_share = 0.5;  // of the frame, for a damage of Expect::Part
};

// Overlapping boxes count twice, so the sum equals the frame's area for a whole render when the
// boxes cover it without overlap.
long long damage_area(const render::FrameView& f) {
    long long area = 0;
    for (const auto& box : f.damage) area += static_cast<long long>(box.width) * box.height;
    return area;
}

bool same_pixels(const render::FrameView& a, const render::FrameView& b) {
    // Sizes are compared first, which keeps the row reads below inside both buffers.
    if (a.width != b.width || a.height != b.height) return false;
    // Rows are compared one at a time over width * 4 bytes, because the two strides may differ and
    // bytes past the width are not part of the picture.
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.pixels.data() + static_cast<std::size_t>(y) * a.stride,
                        b.pixels.data() + static_cast<std::size_t>(y) * b.stride, static_cast<std::size_t>(a.width) * 4) != 0)
            return false;
    return true;
}

TEST(Damage, ALimitedRenderLeavesThePixelsOfAWholeRender) {
    const auto base = picture(gradient(64, 48, 30), scene::next_image_id(), 64, 48);
    // This block lies inside the 64 by 48 image; the next one ends at 64 and 48 exactly, so it
    // holds the corner pixel that scaling and padding read at the border.
    const auto edited = changed(base, {10, 8, 6, 5});
    const auto edge = changed(base, {58, 40, 6, 8});
    // Another blue and no change attached, so nothing tells the renderer which part differs and
    // the whole image area has to be redrawn.
    const auto unnamed = picture(gradient(64, 48, 90), scene::next_image_id(), 64, 48);
    // 0.8 and 0.6 are the cosine and sine of a turn of about 37 degrees, so the text's bounds on
    // the frame are not its own upright box.
    const auto rotated = Affine::translate(200, 150) * Affine{0.8, 0.6, -0.6, 0.8, 0, 0};

    std::vector<Case> cases{
        {.name = "a typed character in a terminal row and the cursor moving",
         .before = [](Scene& s) { terminal(s, lines("$ ech"), 5, 5); },
         .after = [](Scene& s) { terminal(s, lines("$ echo"), 5, 6); }},
        {.name = "an earlier row rewritten, the rows down to the cursor kept",
         .before = [](Scene& s) { auto l = lines("$ "); l[1] = "total 8"; terminal(s, l, 5, 2); },
         .after = [](Scene& s) { terminal(s, lines("$ x"), 5, 3); },
         .max_share = 0.2},
        {.name = "a row cut into one run more while the cursor moves on",
         .before = [](Scene& s) { terminal(s, lines("$ "), 5, 2); },
         .after = [](Scene& s) { terminal(s, lines("$ x"), 5, 3, 1); },
         .max_share = 0.2},
        {.name = "a row's runs joined into one while the cursor moves on",
         .before = [](Scene& s) { terminal(s, lines("$ "), 5, 2, 2); },
         .after = [](Scene& s) { terminal(s, lines("$ x"), 5, 3); },
         .max_share = 0.2},
        {.name = "a line appended to the terminal",
         .before = [](Scene& s) { terminal(s, lines("$ "), 5, 2); },
         .after = [](Scene& s) { auto l = lines("$ "); l.push_back("more"); terminal(s, l, 6, 0); }},
        {.name = "a rounded rectangle moved by a fraction of a pixel",
         .before = [](Scene& s) { s.fill(Affine::identity(), Path::rounded_rect({20, 20, 80, 60}, 6), white); },
         .after = [](Scene& s) { s.fill(Affine::identity(), Path::rounded_rect({20.4, 23.3, 80.4, 63.3}, 6), white); }},
        {.name = "a wide stroke removed from between two shapes",
         .before = [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 200, 200}, amber);
             // A width of 9 reaches 4.5 to each side of the line. Once the stroke is gone, that
             // area needs the square beneath and the circle above drawn again, in that order.
             s.stroke(Affine::identity(), Path().move_to({30, 30}).line_to({150, 90}), 9.0, white);
             s.fill(Affine::identity(), Path::circle({100, 100}, 30), Color{0.2, 0.4, 0.9, 0.7});
         },
         .after = [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 200, 200}, amber);
             s.fill(Affine::identity(), Path::circle({100, 100}, 30), Color{0.2, 0.4, 0.9, 0.7});
         }},
        {.name = "a clip moved with what it clips unchanged",
         .before = [](Scene& s) { clipped_shapes(s, {10, 10, 120, 90}); },
         .after = [](Scene& s) { clipped_shapes(s, {30, 15, 140, 95}); }},
        {.name = "a clip put around commands that stay the same",
         .before = [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 100}, amber);
             s.fill(Affine::identity(), Path::circle({150, 150}, 60), white);
             s.text(mono({100, 200}, "after"));
         },
         .after = [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 100}, amber);
             // The circle command is the same in both scenes, yet it spans 90 to 210 and now shows
             // only between 120 and 170. Comparing commands without the clip around them would
             // miss this.
             s.push_clip_rect(Affine::identity(), {120, 120, 170, 170});
             s.fill(Affine::identity(), Path::circle({150, 150}, 60), white);
             s.pop_clip();
             s.text(mono({100, 200}, "after"));
         }},
        {.name = "a pop that no push opened, taken away",
         .before = [](Scene& s) {
             // With no clip open there is nothing to remove, so the pop affects no pixel and the
             // damage must be empty although the command lists differ.
             s.pop_clip();
             s.fill_rect(Affine::identity(), {10, 10, 50, 50}, white);
         },
         .after = [](Scene& s) { s.fill_rect(Affine::identity(), {10, 10, 50, 50}, white); },
         .damage = Expect::Nothing},
        {.name = "rotated text changed",
         .before = [rotated](Scene& s) { s.text(mono({0, 0}, "turning", rotated)); },
         .after = [rotated](Scene& s) { s.text(mono({0, 0}, "turned!", rotated)); }},
        {.name = "an image enlarged, a block of it named as changed",
         .before = [base](Scene& s) { image_fill(s, base, {10, 10, 138, 106}); },
         .after = [edited](Scene& s) { image_fill(s, edited, {10, 10, 138, 106}); }},
        {.name = "an image made smaller, a block at its edge named as changed",
         .before = [base](Scene& s) { image_fill(s, base, {200, 20, 240, 50}); },
         .after = [edge](Scene& s) { image_fill(s, edge, {200, 20, 240, 50}); }},
        {.name = "an image padded beyond its edges, the edge block changed",
         .before = [base](Scene& s) {
             s.fill(Affine::identity(), Path::rect({0, 0, 300, 200}),
                    scene::ImageBrush{base, Affine::translate(20, 20), 0.7f});
         },
         .after = [edge](Scene& s) {
             // The edge block covers frame pixels 78 to 84 by 60 to 68, but the rectangle goes on
             // to 300 by 200 and repeats the border outwards, so the damage has to reach beyond
             // the block itself.
             s.fill(Affine::identity(), Path::rect({0, 0, 300, 200}),
                    scene::ImageBrush{edge, Affine::translate(20, 20), 0.7f});
         }},
        {.name = "an image replaced by one that names nothing",
         .before = [base](Scene& s) { image_fill(s, base, {10, 10, 74, 58}); },
         .after = [unnamed](Scene& s) { image_fill(s, unnamed, {10, 10, 74, 58}); }},
        {.name = "a command cairo cannot draw added",
         .before = [](Scene& s) { s.fill_rect(Affine::identity(), {10, 10, 50, 50}, white); },
         .after = [](Scene& s) {
             s.fill_rect(Affine::identity(), {10, 10, 50, 50}, white);
             // A zero scale cannot be inverted, and cairo puts a context into an error state when
             // given such a matrix. The command must neither add damage nor spoil the drawing of
             // the others.
             s.fill_rect(Affine::scale(0.0), {0, 0, 400, 300}, amber);
         },
         .damage = Expect::Nothing},
        {.name = "a terminal row changed at a fractional scale",
         .before = [](Scene& s) { terminal(s, lines("$ ech"), 5, 5); },
         .after = [](Scene& s) { terminal(s, lines("$ echo"), 5, 6); },
         .scale = 1.5},
        {.name = "the window resized",
         .before = [](Scene& s) { terminal(s, lines("$ "), 5, 2); },
         .after = [](Scene& s) { terminal(s, lines("$ "), 5, 2); },
         .size_after = {420, 310},
         .damage = Expect::Whole},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so no text state carries over from one case to the next.
        TextRenderer text{1.0};
        Renderer limited;
        Scene before;
        c.before(before);
        ASSERT_TRUE(limited.render(before, text, c.size_before, c.scale, background));
        Scene after;
        c.after(after);
        ASSERT_TRUE(limited.render(after, text, c.size_after, c.scale, background));
        // This renderer has no earlier frame to build on, so it draws the second scene completely
        // and serves as the reference.
        Renderer whole;
        ASSERT_TRUE(whole.render(after, text, c.size_after, c.scale, background));

        const auto f = limited.frame();
        EXPECT_TRUE(same_pixels(f, whole.frame()));
        // Taken from the frame and not from the case's size, so the share is right at a scale of
        // 1.5 too.
        const long long frame_area = static_cast<long long>(f.width) * f.height;
        switch (c.damage) {
            case Expect::Part:
                EXPECT_GT(damage_area(f), 0);
                // A frame of 400 by 300 has 120000 pixels, so the default share allows fewer than
                // 60000 and a share of 0.2 fewer than 24000.
                EXPECT_LT(static_cast<double>(damage_area(f)), c.max_share * static_cast<double>(frame_area));
                break;
            case Expect::Nothing: EXPECT_TRUE(f.damage.empty()); break;
            case Expect::Whole: EXPECT_EQ(damage_area(f), frame_area); break;
        }
        // The boxes are positions in the pixel buffer, so one that reached outside the frame would
        // lead its user past the rows.
        for (const auto& box : f.damage) {
            EXPECT_GE(box.x, 0);
            EXPECT_GE(box.y, 0);
            EXPECT_LE(box.x + box.width, f.width);
            EXPECT_LE(box.y + box.height, f.height);
        }
    }
}

TEST(Damage, AnUnchangedSceneDrawsNothingAndInvalidateDrawsAll) {
    TextRenderer text{1.0};
    Renderer renderer;
    Scene s;
    terminal(s, lines("$ "), 5, 2);
    ASSERT_TRUE(renderer.render(s, text, {400, 300}, 1.0, background));
    // Asserted, not expected, because the next line reads the first box.
    ASSERT_EQ(renderer.frame().damage.size(), 1u);
    EXPECT_EQ(renderer.frame().damage[0], (render::PixelBox{0, 0, 400, 300}));

    // Same scene, size, scale and background as before, so there is nothing to draw.
    ASSERT_TRUE(renderer.render(s, text, {400, 300}, 1.0, background));
    EXPECT_TRUE(renderer.frame().damage.empty());

    // A new background colours every pixel.
    ASSERT_TRUE(renderer.render(s, text, {400, 300}, 1.0, white));
    EXPECT_EQ(renderer.frame().damage.size(), 1u);

    // Nothing else differs from the render before, so the full box below can come from this call
    // alone.
    renderer.invalidate();
    ASSERT_TRUE(renderer.render(s, text, {400, 300}, 1.0, white));
    ASSERT_EQ(renderer.frame().damage.size(), 1u);
    EXPECT_EQ(renderer.frame().damage[0], (render::PixelBox{0, 0, 400, 300}));
}

TEST(Damage, AnImageKeptOutsideTheDamageStaysConverted) {
    TextRenderer text{1.0};
    Renderer renderer;
    const auto image = picture(gradient(32, 32, 10), scene::next_image_id(), 32, 32);
    // The image is captured by reference and keeps its id, so the three scenes differ in the label
    // alone and the damage stays near (200, 200), away from both pictures.
    const auto frame_with = [&](std::string label) {
        Scene s;
        image_fill(s, image, {0, 0, 32, 32});
        image_fill(s, image, {100, 100, 116, 116});  // drawn smaller: a scaled copy
        s.text(mono({200, 200}, std::move(label)));
        return s;
    };
    ASSERT_TRUE(renderer.render(frame_with("one"), text, {400, 300}, 1.0, background));
    ASSERT_TRUE(renderer.render(frame_with("two"), text, {400, 300}, 1.0, background));
    ASSERT_TRUE(renderer.render(frame_with("three"), text, {400, 300}, 1.0, background));
    // The counters run over all three renders: one conversion and one scaled copy, both from the
    // first frame.
    EXPECT_EQ(renderer.image_conversions(), 1u);
    EXPECT_EQ(renderer.scaled_copies_made(), 1u);
    // The copy is still held after two frames that had no need to draw it, so a cache must not
    // drop an image just because it lies outside the damage.
    EXPECT_EQ(renderer.cached_images(), 1u);
}

}  // namespace
