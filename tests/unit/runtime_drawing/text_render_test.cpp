/*
 * Measures strings, records draw commands and asks for caret positions, then compares the results
 * with fixed numbers, with each other or with what Pango reports. Every test builds its own
 * renderer, so a text scale set in one cannot reach another. The caret tests for mixed scripts use
 * pango_cursor_xs as a reference: it lays out the same text in a separate Pango context with
 * hinting and rounding off. One test also changes VORN_TEXT_SCALE, which a renderer built without
 * arguments reads.
 */
#include "vorn/ui/text_render.hpp"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "paths.hpp"

namespace {

using vorn::ui::Affine;
using vorn::ui::Color;
using vorn::ui::Point;
using vorn::ui::scene::FontFamily;
using vorn::ui::scene::Scene;
using vorn::ui::scene::Text;
using vorn::ui::text_render::TextRenderer;

// These three belong together: 8.4 is 0.6 of 14 and 21 is 1.5 times 14. Changing the size alone
// would make the checks below fail.
constexpr float terminal_size = 14.0f;
constexpr float terminal_advance = 8.4f;
constexpr float terminal_row = 21.0f;

TEST(TextRendererTest, MonoAt14PxAdvances8Point4AndFitsA21PxRow) {
    TextRenderer text(1.0);
    const std::string ten(10, 'M');
    const std::string hundred(100, 'W');
    const auto one = text.measure_weighted("x", terminal_size, 0, std::nullopt, FontFamily::Mono);
    const auto run = text.measure_weighted(ten, terminal_size, 0, std::nullopt, FontFamily::Mono);
    const auto bold = text.measure_weighted(hundred, terminal_size, 3, std::nullopt, FontFamily::Mono);
    // One cell may be off by 0.05 px and ten cells by 0.5 px, which is the same error per cell.
    // The bold run is held tighter: 2.8 px over 100 cells is 0.028 px each.
    EXPECT_NEAR(one.width, terminal_advance, 0.05);
    EXPECT_NEAR(run.width, 10 * terminal_advance, 0.5);
    // Bold keeps the grid: 100 cells stay within a third of a cell of 840 px.
    EXPECT_NEAR(bold.width, 100 * terminal_advance, terminal_advance / 3);
    // A line includes ascent and descent, so it is taller than the font size, but it must not
    // outgrow the row or neighbouring terminal rows would overlap.
    EXPECT_GT(one.height, terminal_size);
    EXPECT_LE(one.height, terminal_row);
}

TEST(TextRendererTest, WeightsWidenTextAndLevelsAreClamped) {
    TextRenderer text(1.0);
    const auto normal = text.measure_weighted("Connections", 16.0f, 0);
    const auto bold = text.measure_weighted("Connections", 16.0f, 3);
    EXPECT_GT(bold.width, normal.width);
    EXPECT_EQ(text.measure("Connections", 16.0f), normal);
    // Weights run from 0 to 3. Level 9 must measure exactly as 3, and -2 exactly as 0.
    EXPECT_EQ(text.measure_weighted("Connections", 16.0f, 9), bold);
    EXPECT_EQ(text.measure_weighted("Connections", 16.0f, -2), normal);
}

TEST(TextRendererTest, WrapBreaksAtWordsWithinTheWidth) {
    TextRenderer text(1.0);
    const std::string sentence = "RDP has no client backend here. Select SSH, VNC, or Vorn to migrate this profile.";
    const auto line = text.measure(sentence, 12.0f);
    const auto wrapped = text.measure(sentence, 12.0f, 200.0f);
    // The unwrapped line has to be wider than 200 px, or the wrap check below would prove nothing.
    EXPECT_GT(line.width, 200.0f);
    EXPECT_LE(wrapped.width, 200.0f);
    // Two lines would be about 2.0 times the single height, so 2.5 demands at least three lines.
    EXPECT_GE(wrapped.height, 2.5f * line.height);
    // A word longer than the width is broken rather than left sticking out.
    const auto long_word = text.measure(std::string(80, 'a'), 12.0f, 50.0f);
    EXPECT_LE(long_word.width, 50.0f);
}

TEST(TextRendererTest, TextScaleMultipliesSizesAndComesFromTheEnvironment) {
    TextRenderer unscaled(1.0);
    TextRenderer scaled(1.5);
    // 20 px at scale 1.5 and 30 px at scale 1.0 both come to 30 px, so the heights must agree.
    EXPECT_NEAR(scaled.measure("Hg", 20.0f).height, unscaled.measure("Hg", 30.0f).height, 0.01);

    scaled.set_text_scale(0.0);  // out of range: ignored
    EXPECT_EQ(scaled.text_scale(), 1.5);

    struct Case {
        const char* value;
        double expected;
    };
    // Only 1.25 is taken over. 9 is refused although it is a number, and "1.5x" must not be half
    // parsed as 1.5; a refused value gives 1.0.
    for (const Case& c : {Case{"1.25", 1.25}, Case{"abc", 1.0}, Case{"9", 1.0}, Case{"1.5x", 1.0}, Case{"", 1.0}}) {
        // The variable has to be set before the renderer is built, because the default constructor
        // is what reads it.
        ondrel::testing::ScopedEnv env("VORN_TEXT_SCALE", c.value);
        EXPECT_EQ(TextRenderer().text_scale(), c.expected) << c.value;
    }
    ondrel::testing::ScopedEnv unset("VORN_TEXT_SCALE", std::nullopt);
    EXPECT_EQ(TextRenderer().text_scale(), 1.0);
}

TEST(TextRendererTest, DrawAppendsATextRunWithScaledSize) {
    TextRenderer text(2.0);
    Scene scene;
    const Affine shift = Affine::translate(5, 6);
    const Color red{1, 0, 0, 1};
    text.draw_text(scene, shift, "plain", 12.0f, red, Point{1, 2});
    text.draw_text_weighted(scene, shift, "bold", 13.0f, 3, red, Point{3, 4}, 90.0f, FontFamily::Mono);
    // Each draw call appends one command, in call order, so index 0 is the plain run and index 1
    // the bold one.
    ASSERT_EQ(scene.size(), 2u);
    const auto& plain = std::get<Text>(scene.commands()[0]);
    EXPECT_EQ(plain.text, "plain");
    EXPECT_EQ(plain.weight, 0);
    // The run keeps the requested 12 and carries the scaled size apart from it: 12 * 2.0 = 24.
    // Origin, transform and wrap width stay as passed in, so the scale must not be applied to them
    // as well.
    EXPECT_EQ(plain.size, 12.0f);
    EXPECT_EQ(plain.pixel_size, 24.0f);
    EXPECT_EQ(plain.transform, shift);
    EXPECT_EQ(plain.origin, (Point{1, 2}));
    EXPECT_FALSE(plain.wrap_width);
    const auto& bold = std::get<Text>(scene.commands()[1]);
    EXPECT_EQ(bold.weight, 3);
    EXPECT_EQ(bold.family, FontFamily::Mono);
    EXPECT_EQ(bold.wrap_width, 90.0f);
}

TEST(TextRendererTest, BoundariesStepByCharacterInBytes) {
    TextRenderer text(1.0);
    const std::string s = "aé€😀";  // 1, 2, 3 and 4 bytes
    const auto b = text.boundaries(s, 14.0f, 0);
    // Four characters have five boundaries: the start of each one and the end of the text.
    ASSERT_EQ(b.size(), 5u);
    // Running sums of the byte lengths: 1, 1 + 2 = 3, 3 + 3 = 6, 6 + 4 = 10.
    const std::size_t offsets[] = {0, 1, 3, 6, 10};
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i].offset, offsets[i]);
    EXPECT_EQ(b[0].x, 0.0f);
    for (std::size_t i = 1; i < b.size(); ++i) EXPECT_GT(b[i].x, b[i - 1].x);
    EXPECT_NEAR(b.back().x, text.measure(s, 14.0f).width, 0.01);

    const auto empty = text.boundaries("", 14.0f, 0);
    // Empty text still has its start boundary, so a caret can be placed in an empty field.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].offset, 0u);
}

// Caret positions as Pango itself reports them, one query per character,
// for a layout set up as the renderer sets up its own.
std::vector<float> pango_cursor_xs(const std::string& text, float size) {
    // Each pointer owns one GObject reference. They are released in reverse order: layout, then
    // context, then font map.
    std::unique_ptr<PangoFontMap, decltype(&g_object_unref)> map(pango_cairo_font_map_new(), g_object_unref);
    std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(pango_font_map_create_context(map.get()),
                                                                      g_object_unref);
    // Hinted metrics would snap advances to the pixel grid, and the comparison to 0.01 px would
    // fail for reasons unrelated to caret logic.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context.get(), options);
    // Pango has taken its own copy of the options, so they can be freed here.
    cairo_font_options_destroy(options);
    // Pango rounds glyph positions to whole units by default, which would hide the fractional
    // advances.
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_layout_new(context.get()), g_object_unref);
    PangoFontDescription* font = pango_font_description_from_string(vorn::ui::text_render::sans_font_family);
    // Pango takes the size in units of 1/PANGO_SCALE, and that scale is 1024, so 14 px is passed
    // as 14336.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    std::vector<float> xs;
    // The terminator is queried before the loop ends, because the position after the last
    // character is a caret position too. Stepping by g_utf8_next_char needs valid UTF-8.
    for (const char* p = text.c_str();; p = g_utf8_next_char(p)) {
        PangoRectangle strong{};
        // Pango wants a byte index, not a character count. Only the strong cursor is compared, so
        // the weak one is not requested.
        pango_layout_get_cursor_pos(layout.get(), static_cast<int>(p - text.c_str()), &strong, nullptr);
        xs.push_back(static_cast<float>(strong.x) / PANGO_SCALE);
        if (*p == '\0') break;
    }
    return xs;
}

TEST(TextRendererTest, BoundariesMatchPangosCaretsInMixedScriptsAndClusters) {
    TextRenderer text(1.0);
    const std::string samples[] = {
        "host-01.example.net",
        "\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD",  // Hebrew around Latin
        "abc \u0645\u0631\u062D\u0628\u0627 def",                    // Arabic inside Latin
        "e\u0301x \u0915\u094D\u0937 ffi",  // combining accent, a Devanagari conjunct, a ligature
        "a\U0001F600b",  // a fallback font in the middle
    };
    for (const std::string& s : samples) {
        const auto ours = text.boundaries(s, 14.0f, 0);
        const auto expected = pango_cursor_xs(s, 14.0f);
        ASSERT_EQ(ours.size(), expected.size()) << s;
        // In right-to-left runs x can fall while the offset grows, so a check for rising values
        // would not do here. Each caret is compared with Pango's instead.
        for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i].x, expected[i], 0.01) << s << " @" << i;
    }
}

TEST(TextRendererTest, BoundariesOfALongTextAreEvenlySpaced) {
    // A pasted text of tens of thousands of characters must stay quick to
    // lay out for the caret.
    TextRenderer text(1.0);
    const std::string long_text(40000, 'a');
    const auto b = text.boundaries(long_text, 13.0f, 0);
    ASSERT_EQ(b.size(), long_text.size() + 1);
    const float advance = text.measure("a", 13.0f).width;
    // The first step, one in the middle and the last two. Half a pixel is allowed in total, not
    // per step, so an error in the advance must not add up over 40000 characters.
    for (std::size_t i : {std::size_t{1}, std::size_t{777}, std::size_t{39999}, std::size_t{40000}}) {
        EXPECT_EQ(b[i].offset, i);
        EXPECT_NEAR(b[i].x, static_cast<float>(i) * advance, 0.5f) << i;
    }
}

TEST(TextRendererTest, OutlandishSizesAndWrapWidthsAreHeldToWhatPangoCanTake) {
    TextRenderer text(1.0);
    const auto largest = text.measure("x", 4096.0f);
    EXPECT_GT(largest.height, 4096.0f);
    // Growth stops at 4096 px: any larger size must give exactly the same result.
    for (float size : {1.0e6f, 1.0e9f, std::numeric_limits<float>::max()}) {
        const auto m = text.measure("x", size);
        EXPECT_EQ(m, largest) << size;
    }
    const auto unwrapped = text.measure("hello world", 12.0f);
    // Pango takes the width as an int in 1/1024 px, so 1.0e9 px would overflow it. Such widths
    // must behave as no wrapping at all.
    for (float wrap : {1.0e6f, 1.0e9f, 1.0e30f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(text.measure("hello world", 12.0f, wrap), unwrapped) << wrap;
    // NaN compares false with every limit, so an ordinary range check could let it through. It has
    // to end as an empty size.
    EXPECT_EQ(text.measure("x", std::nanf("")), (vorn::ui::text_render::TextSize{}));
}

TEST(TextRendererTest, InvalidUtf8IsMeasuredWithoutFailing) {
    TextRenderer text(1.0);
    // The bytes 0xFF and 0xFE never occur in UTF-8. They must still add width, so the text may not
    // simply be cut off after "ab".
    const std::string bad = "ab\xff\xfe";
    EXPECT_GT(text.measure(bad, 12.0f).width, text.measure("ab", 12.0f).width);
}

}  // namespace
