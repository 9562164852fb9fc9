// Time to build and render one 1280 × 800 frame holding 40 list-row cards
// with their texts, badges and buttons, as the connection list draws them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "vorn/ui/render.hpp"
#include "vorn/ui/surface.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/widget/button.hpp"

namespace {

using namespace vorn::ui;

constexpr double frame_width = 1280.0;
constexpr double frame_height = 800.0;
constexpr int columns = 4;
constexpr int rows = 10;
constexpr double margin = 8.0;
constexpr double card_height = 72.0;
// Card height plus one margin. Ten rows of 80 fill the 800 of the frame exactly, the last card
// reaching from 728 to 800.
constexpr double pitch = 80.0;

void paint_row(scene::Scene& s, const text_render::TextRenderer& text, const theme::Theme& theme, Rect row,
               int index) {
    const auto& c = theme.colors;
    const Affine at = Affine::identity();
    const double cy = row.center().y;
    surface::card(s, at, row, c.surface, 12.0);
    // One row of the 40 also pays for a second fill and an outline.
    if (index == 3) {
        s.fill(at, scene::Path::rounded_rect(row, 12.0), surface::edge_on(c.surface));
        s.stroke(at, surface::edge_outline(row, 12.0), 1.0, surface::edge_on_with(c.surface, 92));
    }
    s.fill(at, scene::Path::circle({row.x0 + 18, cy}, 5.0), c.success);
    s.fill(at, scene::Path::circle({row.x0 + 18, cy}, 9.0), c.success.with_alpha(0.25f));
    const std::string name = "machine-" + std::to_string(index);
    text.draw_text_weighted(s, at, name, 16.0f, 2, c.text, {row.x0 + 36, row.y0 + 13});
    // The star follows the measured width of the name, so each row costs a text measurement
    // besides the drawing.
    const double star_x = row.x0 + 36 + text.measure_weighted(name, 16.0f, 2).width + 16;
    scene::Path star;
    for (int k = 0; k < 10; ++k) {
        // Ten corners 36 degrees apart, alternating between the outer and the inner radius, make
        // five points. The quarter turn taken off puts the first corner straight up, as y grows
        // downwards: for k = 0 it is 7 above the centre.
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = k % 2 == 0 ? 7.0 : 2.94;
        const Point p{star_x + r * std::cos(angle), row.y0 + 21 + r * std::sin(angle)};
        if (k == 0) {
            star.move_to(p);
        } else {
            star.line_to(p);
        }
    }
    star.close();
    s.stroke(at, star, 1.2, c.muted);
    const double y2 = row.y0 + 40;
    const auto badge = text.measure_weighted("SSH", 11.0f, 2);
    // The pill is 16 wider and 4 higher than its text, which starts 8 in and 2 down and so sits in
    // the middle.
    surface::pill(s, at, Rect{row.x0 + 36, y2, row.x0 + 52 + badge.width, y2 + badge.height + 4},
                  c.success.with_alpha(0.18f));
    text.draw_text_weighted(s, at, "SSH", 11.0f, 2, c.success, {row.x0 + 44, y2 + 2});
    text.draw_text(s, at, "admin@10.0." + std::to_string(index) + ".1", 13.0f, c.muted,
                   {row.x0 + 60 + badge.width, y2});
    widget::button::Button::paint(s, at, text, theme,
                                  {.label = "Connect", .rect = {row.x1 - 88, cy - 16, row.x1 - 12, cy + 16},
                                   .hovered = false, .label_size = 13.0f, .variant = 1, .icon = 0,
                                   .label_weight = 2, .opacity = 255});
}

void build_frame(scene::Scene& s, const text_render::TextRenderer& text, const theme::Theme& theme) {
    s.reset();
    s.fill_rect(Affine::identity(), Rect{0, 0, frame_width, frame_height}, theme.colors.window);
    const double column_width = frame_width / columns;
    for (int i = 0; i < columns * rows; ++i) {
        // The remainder picks the column and the whole-number division the row. Card 5 is in
        // column 1 of row 1: x from 328 to 632, y from 88 to 160.
        const double x0 = (i % columns) * column_width + margin;
        const double y0 = (i / columns) * pitch + margin;
        paint_row(s, text, theme, Rect{x0, y0, x0 + column_width - 2 * margin, y0 + card_height}, i);
    }
}

// Carries the result from the reporter to main. It stays 0 if no run was reported.
double last_frame_ms = 0.0;

void BM_Frame(benchmark::State& state) {
    // The text and frame renderers live across iterations, so their construction is not timed and
    // what they keep between frames is reused.
    text_render::TextRenderer text(1.0);
    render::Renderer renderer;
    const auto theme = theme::Theme::dark();
    scene::Scene s;
    for (auto _ : state) {
        build_frame(s, text, theme);
        renderer.invalidate();  // the whole frame, not only what changed since the last
        auto rendered = renderer.render(s, text, Size{frame_width, frame_height}, 1.0, theme.colors.window);
        if (!rendered) state.SkipWithError(rendered.error().message.c_str());
        benchmark::DoNotOptimize(renderer.frame().pixels.data());
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // No colours, so the figure line below starts clean.
    FigureReporter() : ConsoleReporter(OO_None) {}
    // The base class still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates and runs without iterations are passed over, and the last remaining run wins.
        // The reported time is in the run's own unit: dividing by the multiplier gives seconds, so
        // 2.5 ms becomes 0.0025 and then 2.5 again.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                last_frame_ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed after the run, since the reporter sets the value while the benchmarks run.
    std::printf("figure: frame_ms %.3f ms\n", last_frame_ms);
    return 0;
}
