/*
 * Checks what the interface painters record in a scene, and the colours they take from the theme,
 * without rendering a pixel. A test lets a painter append commands to a scene, picks out the
 * fills, strokes and texts by type, and compares their geometry, brush and transform with the
 * values expected. Commands stay in painting order, so an index also tells which shape lies
 * beneath. The widget tests share one scene within a test and must reset it before each paint
 * whose commands they count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/surface.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/tokens/colors.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"
#include "vorn/ui/widget/button.hpp"
#include "vorn/ui/widget/toggle_group.hpp"
#include "vorn/ui/widget/tooltip.hpp"

namespace {

using namespace vorn::ui;
using scene::Fill;
using scene::Path;
using scene::RoundedRect;
using scene::Scene;
using scene::Stroke;
using scene::Text;

// Not the identity, so a painter that drops the transform it is given fails the comparison.
const Affine shifted = Affine::translate(64, 0);

// The pointers refer to the scene's own commands and keep their order; they are of no use once the
// scene is reset or painted into again.
template <typename T>
std::vector<const T*> all_of(const Scene& s) {
    std::vector<const T*> out;
    for (const auto& c : s.commands())
        if (const auto* t = std::get_if<T>(&c)) out.push_back(t);
    return out;
}

// Uses EXPECT because a function that returns a value cannot use ASSERT. An element of another
// type makes std::get throw, which fails the test.
RoundedRect only_rounded_rect(const Path& p) {
    EXPECT_EQ(p.elements().size(), 1u);
    return std::get<RoundedRect>(p.elements().front());
}

TEST(PathTest, RoundedRectanglesAreNormalisedAndTheirRadiusClamped) {
    struct Case {
        Rect rect;
        double radius;
        Rect expected_rect;
        double expected_radius;
    };
    // The radius is limited to half the shorter side: 30 becomes 20 on 100 by 40, and 99 becomes 5
    // on 10 by 30. Corners given in reverse are swapped, and a negative radius or NaN gives square
    // corners.
    const Case cases[] = {
        {{0, 0, 100, 40}, 12.0, {0, 0, 100, 40}, 12.0},
        {{0, 0, 100, 40}, 30.0, {0, 0, 100, 40}, 20.0},
        {{100, 40, 0, 0}, 8.0, {0, 0, 100, 40}, 8.0},
        {{0, 0, 10, 30}, 99.0, {0, 0, 10, 30}, 5.0},
        {{0, 0, 10, 10}, -3.0, {0, 0, 10, 10}, 0.0},
        {{0, 0, 10, 10}, std::nan(""), {0, 0, 10, 10}, 0.0},
    };
    for (const Case& c : cases) {
        const auto rr = only_rounded_rect(Path::rounded_rect(c.rect, c.radius));
        EXPECT_EQ(rr.rect, c.expected_rect);
        EXPECT_EQ(rr.radius, c.expected_radius);
    }
}

TEST(SurfaceTest, CardFillsARoundedRectangleUnderTheTransform) {
    Scene s;
    const Color c = Color::from_hex(0x123456);
    surface::card(s, shifted, Rect{24, 100, 600, 172}, c, 12.0);
    // The count is asserted before the first command is read, and also shows that a card adds no
    // outline.
    ASSERT_EQ(s.size(), 1u);
    const auto& fill = std::get<Fill>(s.commands()[0]);
    EXPECT_EQ(fill.transform, shifted);
    EXPECT_EQ(std::get<Color>(fill.brush), c);
    EXPECT_EQ(only_rounded_rect(fill.path).radius, 12.0);
}

TEST(SurfaceTest, PillIsRoundUnlessGivenACornerAndOutlinesInside) {
    const Color fill = Color::from_hex(0x3DBE7E).with_alpha(0.18f);
    const Color edge = Color::from_hex(0xE5A93B).with_alpha(0.75f);
    Scene plain;
    // Without a corner the radius is half the height, 9 for a pill 18 high.
    surface::pill(plain, shifted, Rect{0, 0, 40, 18}, fill);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(only_rounded_rect(std::get<Fill>(plain.commands()[0]).path).radius, 9.0);

    Scene badge;
    // With an edge colour a stroke follows the fill, so the outline lies on top, and it uses the
    // same corner of 8.
    surface::pill(badge, shifted, Rect{0, 0, 100, 32}, fill, edge, 8.0);
    ASSERT_EQ(badge.size(), 2u);
    EXPECT_EQ(only_rounded_rect(std::get<Fill>(badge.commands()[0]).path).radius, 8.0);
    const auto& stroke = std::get<Stroke>(badge.commands()[1]);
    EXPECT_EQ(stroke.color, edge);
    EXPECT_EQ(stroke.width, 1.0);
    EXPECT_EQ(stroke.path, surface::edge_outline(Rect{0, 0, 100, 32}, 8.0));
}

TEST(SurfaceTest, EdgeOutlineLiesHalfAPixelInside) {
    const auto rr = only_rounded_rect(surface::edge_outline(Rect{10, 20, 110, 60}, 12.0));
    // A stroke one unit wide covers half a unit on each side of its path, so moving the path in by
    // 0.5 keeps it within the rectangle. The radius shrinks equally, 12 to 11.5, which keeps the
    // curves parallel.
    EXPECT_EQ(rr.rect, (Rect{10.5, 20.5, 109.5, 59.5}));
    EXPECT_EQ(rr.radius, 11.5);
    // Moving both sides in would put the left at 0.5 and the right at -0.1. The width must stop at
    // zero, not turn into a reversed rectangle that normalising would make 0.6 wide.
    const auto thin = only_rounded_rect(surface::edge_outline(Rect{0, 0, 0.4, 10}, 1.0));
    EXPECT_EQ(thin.rect.width(), 0.0);
}

TEST(SurfaceTest, EdgeColoursRaiseTheBase) {
    const auto colors = tokens::colors::Colors::dark();
    const Color fill = surface::edge_on(colors.surface);
    // The second argument ends up as the alpha, 92 of 255, and the colour is raised further than
    // in the plain edge, which keeps the alpha of its base.
    const Color outline = surface::edge_on_with(colors.surface, 92);
    EXPECT_GT(fill.r + fill.g + fill.b, colors.surface.r + colors.surface.g + colors.surface.b);
    EXPECT_EQ(fill.a, colors.surface.a);
    EXPECT_GT(outline.r, fill.r);
    EXPECT_FLOAT_EQ(outline.a, 92 / 255.0f);
}

TEST(ColorsTest, TwelveRolesAreDistinctAndReadable) {
    const auto c = tokens::colors::Colors::dark();
    const Color roles[] = {c.window, c.surface, c.text,   c.muted, c.success, c.warning,
                           c.danger, c.info,    c.accent, c.device, c.focus,  c.backdrop};
    // Each pair is compared once, 66 pairs for twelve roles, and the message names the two that
    // clash.
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        EXPECT_EQ(roles[i].a, 1.0f);
        for (std::size_t j = i + 1; j < std::size(roles); ++j) EXPECT_NE(roles[i], roles[j]) << i << " " << j;
    }
    // WCAG 2 relative luminance and contrast ratio.
    auto channel = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto luminance = [&](Color x) { return 0.2126 * channel(x.r) + 0.7152 * channel(x.g) + 0.0722 * channel(x.b); };
    // The lighter colour goes on top whichever argument it is, so the order does not matter and
    // the ratio runs from 1 for equal colours to 21 for black on white.
    auto contrast = [&](Color a, Color b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // Text has to stay readable on the window, on a surface and on the highest lift. The limits of
    // 7 and 4.5 are the enhanced and the minimum contrast of WCAG for text of normal size.
    for (Color ground : {c.window, c.surface, c.lift(1.0f)}) {
        EXPECT_GE(contrast(c.text, ground), 7.0);
        EXPECT_GE(contrast(c.muted, ground), 4.5);
    }
    // Labels of filled buttons are painted in the window colour.
    EXPECT_GE(contrast(c.window, c.accent), 4.5);
    EXPECT_GE(contrast(c.window, c.danger), 4.5);
}

TEST(ColorsTest, LiftRisesWithItsLevelAndIsClamped) {
    const auto c = tokens::colors::Colors::dark();
    EXPECT_EQ(c.lift(0.0f), c.surface);
    EXPECT_EQ(c.lift(-1.0f), c.surface);
    // NaN fails every ordered comparison, so an ordinary clamp could let it through into the
    // colour; it has to count as level 0.
    EXPECT_EQ(c.lift(std::nanf("")), c.surface);
    EXPECT_EQ(c.lift(3.0f), c.lift(1.0f));
    EXPECT_GT(c.lift(0.5f).g, c.surface.g);
    EXPECT_GT(c.lift(1.0f).g, c.lift(0.5f).g);
    EXPECT_EQ(c.lift(0.5f).a, 1.0f);
}

TEST(ColorTest, EightBitViewsRoundAndClamp) {
    const Color c{0.5f, 1.2f, -0.1f, std::nanf("")};
    // 0.5 * 255 is 127.5, which rounds up to 128; cutting off the fraction would give 127. Values
    // outside 0 to 1 stop at the ends, and NaN becomes 0.
    EXPECT_EQ(c.r8(), 128);
    EXPECT_EQ(c.g8(), 255);
    EXPECT_EQ(c.b8(), 0);
    EXPECT_EQ(c.a8(), 0);
    // Going from eight bits to float and back must return the same number.
    EXPECT_EQ(Color::from_rgba8(12, 34, 56, 78).b8(), 56);
}

TEST(TerminalPaletteTest, DarkHasSixteenColoursReadableOnItsBackground) {
    const auto p = tokens::terminal_palette::TerminalPalette::dark();
    EXPECT_NE(p.foreground, p.background);
    // Starts at 1 because the first colour may be as dark as it likes; it only has to differ from
    // the background, which is checked after the loop.
    for (std::size_t i = 1; i < p.colors.size(); ++i) {
        const Color& c = p.colors[i];
        // The weights are applied to the stored channel values directly, so this is a rough
        // brightness and not the luminance used for contrast ratios.
        const float brightness = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
        EXPECT_GT(brightness, 0.3f) << i;
    }
    EXPECT_NE(p.colors[0], p.background);
}

TEST(ChromeTest, ChromeColoursComeFromTheTheme) {
    const auto theme = theme::Theme::dark();
    EXPECT_LT(chrome::shell::chrome_hairline(theme).a, 0.2f);
    EXPECT_EQ(chrome::shell::panel_ground(theme).a, 1.0f);
    EXPECT_NE(chrome::shell::panel_ground(theme), theme.colors.surface);
    auto other = theme;
    // Only the text colour differs between the two themes, so a changed border proves that it is
    // derived from that colour.
    other.colors.text = Color::from_hex(0xFF0000);
    EXPECT_NE(chrome::shell::panel_border(other), chrome::shell::panel_border(theme));
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty scene and the
// unchanged dark theme.
class WidgetPaintTest : public ::testing::Test {
protected:
    text_render::TextRenderer text{1.0};
    theme::Theme theme = theme::Theme::dark();
    Scene scene;
};

TEST_F(WidgetPaintTest, ButtonVariantsPaintTheirFillsAndACentredLabel) {
    using widget::button::Button;
    const auto& c = theme.colors;
    struct Case {
        std::uint8_t variant;
        bool hovered;
        // Empty where the variant paints no background at all, in which case no fill may be
        // recorded.
        std::optional<Color> fill;
        bool outlined;
        Color label;
    };
    // The last row gives a number that stands for no variant and expects the same look as variant
    // 0. The two rows for variant 4 differ in hovering alone, which raises the fill's alpha from
    // 0.12 to 0.22.
    const Case cases[] = {
        {0, false, c.lift(0.55f), true, c.text},
        {1, false, c.accent, false, c.window},
        {2, false, c.danger, false, c.window},
        {4, false, c.danger.with_alpha(0.12f), true, c.danger},
        {4, true, c.danger.with_alpha(0.22f), true, c.danger},
        {3, false, std::nullopt, false, c.muted},
        {77, false, c.lift(0.55f), true, c.text},
    };
    const Rect rect{100, 20, 220, 60};
    for (const Case& k : cases) {
        scene.reset();
        Button b{.label = "Save", .rect = rect, .hovered = k.hovered, .label_size = 13.0f, .variant = k.variant,
                 .icon = 0, .label_weight = 2, .opacity = 255};
        Button::paint(scene, shifted, text, theme, b);
        const auto fills = all_of<Fill>(scene);
        const auto texts = all_of<Text>(scene);
        // Asserted so that the first fill can be read below when one is expected.
        ASSERT_EQ(fills.size(), k.fill ? 1u : 0u) << int(k.variant);
        if (k.fill) {
            EXPECT_EQ(std::get<Color>(fills[0]->brush), *k.fill) << int(k.variant);
        }
        EXPECT_EQ(all_of<Stroke>(scene).size(), k.outlined ? 1u : 0u) << int(k.variant);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->color, k.label) << int(k.variant);
        EXPECT_EQ(texts[0]->weight, 2);
        EXPECT_EQ(texts[0]->transform, shifted);
        // Measured with the same renderer, size and weight as the label, since another weight
        // could change the width. Origin plus half the size must then be the middle of the
        // rectangle, (160, 40), before the transform.
        const auto size = text.measure_weighted("Save", 13.0f, 2);
        EXPECT_NEAR(texts[0]->origin.x + size.width / 2, 160.0, 0.01);
        EXPECT_NEAR(texts[0]->origin.y + size.height / 2, 40.0, 0.01);
    }
    // Hovering changes the look.
    scene.reset();
    Button::paint(scene, shifted, text, theme, Button{.label = "Connect", .rect = rect, .hovered = true,
                                                      .label_size = 13.0f, .variant = 1, .icon = 0,
                                                      .label_weight = 2, .opacity = 255});
    EXPECT_NE(std::get<Color>(all_of<Fill>(scene)[0]->brush), c.accent);
}

TEST_F(WidgetPaintTest, ToggleGroupMarksTheSelectedAndHoveredOptions) {
    using widget::toggle_group::ToggleGroup;
    ToggleGroup group{.hovered = 2,
                      .rects = {{0, 0, 100, 40}, {100, 0, 200, 40}, {200, 0, 300, 40}},
                      .labels = {"SSH", "VNC", "Vorn"},
                      .selected = 0,
                      .radius = 8.0,
                      .label_size = 13.0f,
                      .variant = 0,
                      .label_weight = 1};
    ToggleGroup::paint(scene, shifted, text, theme, group);
    const auto fills = all_of<Fill>(scene);
    const auto texts = all_of<Text>(scene);
    // The fills come in painting order, and the lines below rely on these positions.
    ASSERT_EQ(fills.size(), 3u);  // track, selected option, hovered option
    // The track spans all three options, from 0 to 300; the selected option is drawn inside it, 3
    // units in from each side of its own rectangle.
    EXPECT_EQ(only_rounded_rect(fills[0]->path).rect, (Rect{0, 0, 300, 40}));
    EXPECT_EQ(only_rounded_rect(fills[1]->path).rect, (Rect{3, 3, 97, 37}));
    EXPECT_EQ(std::get<Color>(fills[2]->brush), theme.colors.lift(0.7f));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, "SSH");
    EXPECT_EQ(texts[0]->weight, 2);
    EXPECT_EQ(texts[0]->color, theme.colors.text);
    EXPECT_EQ(texts[1]->weight, 1);
    EXPECT_EQ(texts[1]->color, theme.colors.muted);
    EXPECT_EQ(texts[2]->color, theme.colors.text);

    // None selected: no option is tinted.
    scene.reset();
    // The options are numbered 0 to 2, so 3 selects none. With the hover cleared too, only the
    // track remains.
    group.selected = 3;
    group.hovered.reset();
    ToggleGroup::paint(scene, shifted, text, theme, group);
    EXPECT_EQ(all_of<Fill>(scene).size(), 1u);
    scene.reset();
    // A group without options has no area for a track and must record nothing.
    ToggleGroup::paint(scene, shifted, text, theme, ToggleGroup{});
    EXPECT_TRUE(scene.empty());
}

TEST_F(WidgetPaintTest, TooltipSitsBelowItsAnchorInsideTheBounds) {
    const Rect bounds{0, 0, 800, 600};
    // Returns the box by value, so it stays valid when the next call resets the scene. The box is
    // in coordinates before the shift, the same as the anchor and the bounds.
    auto box_of = [&](Rect anchor) {
        scene.reset();
        widget::tooltip::draw_hover_tooltip(scene, shifted, text, theme, anchor, "Add connection (Ctrl+N)", bounds);
        const auto fills = all_of<Fill>(scene);
        EXPECT_EQ(fills.size(), 1u);
        EXPECT_EQ(all_of<Text>(scene).size(), 1u);
        return only_rounded_rect(fills[0]->path).rect;
    };
    const Rect middle = box_of(Rect{380, 100, 420, 140});
    EXPECT_NEAR(middle.center().x, 400.0, 0.01);
    EXPECT_GT(middle.y0, 140.0);
    // Centred on this anchor the box would have its middle at x = 10 and stick out on the left, so
    // it has to be pushed back inside.
    const Rect left = box_of(Rect{0, 100, 20, 140});
    EXPECT_GE(left.x0, 0.0);
    // The anchor touches the lower bound and leaves no room beneath, so the box must go above it
    // and end before y = 580.
    const Rect bottom = box_of(Rect{380, 580, 420, 600});
    EXPECT_LT(bottom.y1, 580.0);
    EXPECT_GE(bottom.y0, 0.0);
    scene.reset();
    // An empty label must not leave an empty box on the screen.
    widget::tooltip::draw_hover_tooltip(scene, shifted, text, theme, Rect{0, 0, 1, 1}, "", bounds);
    EXPECT_TRUE(scene.empty());
}

}  // namespace
