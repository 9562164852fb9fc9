// The small painting functions: colours, text buttons, labels, fields,
// toggle groups and rail items.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_harness.hpp"
#include "views/paint.hpp"
#include "vorn/ui/surface.hpp"

namespace ondrel::app {
namespace {

using testing::ViewHarness;
using vorn::ui::Color;

// The opacity is clamped to 0..1, scaled to 255 and cut down, not rounded: 0.18 × 255 = 45.9 gives
// 45. NaN ends up as 0. The base's own alpha of 128 is replaced, not multiplied in, or an opacity
// of 1.0 would give 128 instead of 255.
TEST(PaintColours, WithAlphaReplacesTheAlphaThrough8Bits) {
    struct Case {
        float opacity;
        std::uint8_t alpha;
    };
    const Color base = Color::from_rgba8(200, 100, 50, 128);
    for (const Case c : {Case{0.18f, 45}, Case{1.0f, 255}, Case{2.5f, 255}, Case{-1.0f, 0}, Case{0.0f, 0},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(with_alpha(base, c.opacity), Color::from_rgba8(200, 100, 50, c.alpha)) << c.opacity;
    }
    EXPECT_EQ(edge_colours(base),
              std::make_pair(vorn::ui::surface::edge_on(base), vorn::ui::surface::edge_on_with(base, 92)));
}

class PaintHelpers : public ::testing::Test {
protected:
    OndrelApp app = OndrelApp::from_lists({}, {});
    ViewHarness harness;
    vorn::ui::scene::Scene scene;
    // Members are initialised in the order they are declared, so the scene and the harness must
    // stay above the context that is built from them.
    DrawContext context{scene, vorn::ui::Affine::identity(), harness.text(), harness.theme(), {}, 1.0};

    // The pointers lead into the scene's own list in painting order. Read them before the scene is
    // reset or painted on again.
    template <typename T>
    std::vector<const T*> commands() const {
        std::vector<const T*> found;
        for (const auto& command : scene.commands())
            if (const auto* c = std::get_if<T>(&command)) found.push_back(c);
        return found;
    }
};

TEST_F(PaintHelpers, FitToWidthShortensWithAnEllipsis) {
    auto& text = harness.text();
    const std::string host = "very-long-hostname.subdomain.example.corporation.internal";
    const double full = text.measure(host, 13.0f).width;
    // The limit is inclusive: a text exactly as wide as the space comes back unchanged.
    EXPECT_EQ(fit_to_width(text, host, 13.0f, 0, full), host);
    const std::string shortened = fit_to_width(text, host, 13.0f, 0, full / 2);
    ASSERT_TRUE(shortened.ends_with("…"));
    // size() counts bytes, and the ellipsis takes three in UTF-8, so its byte length is what has
    // to come off before comparing with the host.
    EXPECT_TRUE(host.starts_with(shortened.substr(0, shortened.size() - std::string("…").size())));
    EXPECT_LE(text.measure(shortened, 13.0f).width, full / 2);
    // The lower bound catches a cut that throws away more than it needs: at most 20 px of the
    // space may stay empty.
    EXPECT_GT(text.measure(shortened, 13.0f).width, full / 2 - 20);
    // At 3 px the result is an empty string, not a lone ellipsis.
    EXPECT_EQ(fit_to_width(text, host, 13.0f, 0, 3.0), "");
    // Never cut inside a character.
    EXPECT_TRUE(fit_to_width(text, "ÜÜÜÜÜÜÜÜÜÜ", 13.0f, 2, 40.0).starts_with("Ü"));
}

TEST_F(PaintHelpers, TextButtonIsItsLabelPlus24WideAndCentredOnTheBand) {
    const Rect band{0, 100, 500, 148};
    // The 480 is the right edge, and the button grows leftwards with its label. The band's middle
    // is (100 + 148) / 2 = 124, and 16 px to either side make the button 32 px high, from 108 to
    // 140.
    const Rect r = paint_text_button(app, context, "Scale: Fit", 480, band);
    EXPECT_DOUBLE_EQ(r.x1, 480);
    EXPECT_NEAR(r.width(), text_width(harness.text(), "Scale: Fit", 13.0f) + 24, 1e-9);
    EXPECT_EQ(r.y0, 124 - 16);
    EXPECT_EQ(r.y1, 124 + 16);
    const auto texts = commands<vorn::ui::scene::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->size, 13.0f);
    EXPECT_EQ(texts[0]->weight, 2);
}

TEST_F(PaintHelpers, ButtonIsHoveredOnlyWithThePointerInsideItsHalfOpenRectangle) {
    const Rect r{10, 10, 110, 42};
    const auto fill_of_first_card = [&] {
        return std::get<Color>(commands<vorn::ui::scene::Fill>().front()->brush);
    };
    app.pointer = {10, 10};
    paint_button(app, context, "Retry", r, button_secondary);
    const Color hovered = fill_of_first_card();
    // Without the reset the first fill would still be the one of the first button, and the
    // comparison below would look at the same colour twice.
    scene.reset();
    app.pointer = {110, 20};  // the right edge is outside
    paint_button(app, context, "Retry", r, button_secondary);
    EXPECT_NE(fill_of_first_card(), hovered);
}

TEST_F(PaintHelpers, WeightedLabelReturnsTheTopOfTheNextElement) {
    const double below = draw_weighted_label(context, "Protocol", 20, 72);
    const auto size = harness.text().measure_weighted("Protocol", 12.0f, 2);
    // The next element starts below the measured text height plus a gap of 4 px, so the result
    // follows the font and not a fixed line height.
    EXPECT_DOUBLE_EQ(below, 72 + size.height + 4.0);
    const auto* run = commands<vorn::ui::scene::Text>().front();
    EXPECT_EQ(run->color, harness.theme().colors.muted);
    EXPECT_EQ(run->origin, (vorn::ui::Point{20, 72}));
}

TEST_F(PaintHelpers, TextFieldShowsTheFocusRingOnlyWhenFocused) {
    const Rect field{24, 100, 424, 140};
    app.search_query = "db";
    app.push_texts_to_inputs();
    draw_text_field(app, context, field, FormField::Search);
    // Unfocused: only the faint edge that shows where the field lies on its ground.
    const auto edges = commands<vorn::ui::scene::Stroke>();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges.front()->width, 1.0);
    EXPECT_NE(edges.front()->color, harness.theme().colors.focus);
    EXPECT_NE(edges.front()->color, harness.theme().colors.window);
    // The input's text area is the field less 12 px at the left and right: 24 + 12 = 36 and 424 -
    // 12 = 412. The height is not reduced.
    EXPECT_EQ(app.text_input(FormField::Search).layout_rect(), (Rect{36, 100, 412, 140}));

    scene.reset();
    app.focus_field(FormField::Search);
    draw_text_field(app, context, field, FormField::Search);
    const auto strokes = commands<vorn::ui::scene::Stroke>();
    // Only the first stroke is checked here, so the ring has to be painted before any other stroke
    // of the field.
    ASSERT_FALSE(strokes.empty());
    EXPECT_EQ(strokes.front()->color, harness.theme().colors.focus);
    EXPECT_EQ(strokes.front()->width, 2.0);
}

TEST_F(PaintHelpers, ToggleGroupSelectsNothingWhenAskedFor) {
    const std::vector<Rect> rects = {{0, 0, 100, 40}, {100, 0, 200, 40}};
    const std::vector<std::string> labels = {"Password", "Public key"};
    const Color selected_edge = harness.theme().colors.accent.with_alpha(0.8f);
    const auto selected_edges = [&] {
        std::size_t n = 0;
        // The comparison adds 1 for each stroke in the selected colour. The count alone is
        // checked, not which toggle carries the edge.
        for (const auto* stroke : commands<vorn::ui::scene::Stroke>()) n += stroke->color == selected_edge;
        return n;
    };
    paint_toggle_group(app, context, rects, labels, std::nullopt);
    EXPECT_EQ(selected_edges(), 0u);
    scene.reset();
    paint_toggle_group(app, context, rects, labels, 1);
    EXPECT_EQ(selected_edges(), 1u);
}

TEST_F(PaintHelpers, NavItemsStack56ApartAndOnlyTheActiveOneIsLit) {
    const Rect rail{0, 0, 64, 800};
    // Items are 40 px squares centred in the 64 px rail, (64 - 40) / 2 = 12. Their tops lie at 72
    // + 56 × index, so index 1 starts at 128, 16 px below the end of index 0.
    EXPECT_EQ(draw_nav_item(app, context, "≡", rail, 0, true), (Rect{12, 72, 52, 112}));
    EXPECT_EQ(draw_nav_item(app, context, "+", rail, 1, false), (Rect{12, 128, 52, 168}));
    const auto texts = commands<vorn::ui::scene::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->color, harness.theme().colors.text);
    EXPECT_EQ(texts[1]->color, harness.theme().colors.muted);
    EXPECT_EQ(texts[1]->origin.y, 128 + 6);
}

}  // namespace
}  // namespace ondrel::app
