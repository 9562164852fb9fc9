// The cost of the screen-reader export per frame: a list screen drawn and
// rendered as the runner does it, with the export off and on. A frame whose
// tree did not change costs the export one tree build and one comparison,
// no AT-SPI work; the figure is the ratio of the two frame times (median of
// back-to-back pairs, so both sides meet the same machine drift). A second
// case changes the selection every frame, to show what a changed tree costs.
//
// Needs a desktop session bus; bench/atspi/run gives it one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "screen_widget.hpp"
#include "vorn/ui/atspi.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace {

namespace ui = vorn::ui;
using Clock = std::chrono::steady_clock;

constexpr double width = 1280.0;
constexpr double height = 800.0;
constexpr int list_rows = 40;
constexpr int frames_per_side = 10;
constexpr int pairs = 30;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

class Frames {
public:
    explicit Frames(ui::atspi::Export* exporter) : exporter_(exporter), widget_(rows()) {
        ui::widget::NodeWidgetMap map;
        auto node = widget_.create_layout_node(tree_, map);
        if (tree_.compute_layout(node, static_cast<float>(width), static_cast<float>(height))) {
            widget_.apply_layout(tree_, node, 0.0, 0.0);
        }
    }

    // One frame as the runner draws it; `export_on` adds the export's step.
    void frame(bool export_on) {
        scene_.reset();
        ui::widget::DrawContext context{
            .scene = scene_,
            .transform = ui::Affine::identity(),
            .text = text_,
            .theme = theme_,
            .frame = ui::frame::FrameContext{Clock::now()},
            .scale_factor = 1.0,
        };
        widget_.draw_frame(context);
        widget_.clear_repaint();
        if (export_on) exporter_->publish(widget_.accessibility_tree());
        if (!renderer_.render(scene_, text_, ui::Size{width, height}, 1.0, theme_.colors.window)) {
            std::fprintf(stderr, "render failed\n");
        }
        // The runner dispatches once per loop turn, one turn per frame here.
        if (export_on) exporter_->dispatch();
    }

    // Moves the selection to the next row, so the next tree differs.
    void change() {
        next_ = (next_ + 1) % list_rows;
        ui::doc::Document document;
        // Every row's select is handled; the answer says nothing new here.
        (void)widget_.perform_semantic_action("test.row:machine-" + std::to_string(next_),
                                              ui::a11y::SemanticAction::select(), document);
    }

    double time_frames(bool export_on, bool changing) {
        const auto start = Clock::now();
        for (int i = 0; i < frames_per_side; ++i) {
            if (changing) change();
            frame(export_on);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames_per_side;
    }

private:
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 0; i < list_rows; ++i) out.push_back("machine-" + std::to_string(i));
        return out;
    }

    ui::atspi::Export* exporter_;
    atspi_test::ScreenWidget widget_;
    ui::layout::LayoutTree tree_;
    ui::scene::Scene scene_;
    ui::text_render::TextRenderer text_;
    ui::render::Renderer renderer_;
    ui::theme::Theme theme_ = ui::theme::Theme::dark();
    int next_ = 0;
};

struct Pairs {
    std::vector<double> off;
    std::vector<double> on;
    std::vector<double> ratios;
};

void run_pairs(benchmark::State& state, Frames& frames, bool changing, Pairs& out) {
    for (auto _ : state) {
        const double off = frames.time_frames(false, changing);
        const double on = frames.time_frames(true, changing);
        state.SetIterationTime((off + on) * frames_per_side / 1e6);
        out.off.push_back(off);
        out.on.push_back(on);
        out.ratios.push_back(on / off);
    }
    state.counters["off_us"] = median(out.off);
    state.counters["on_us"] = median(out.on);
    state.counters["ratio"] = median(out.ratios);
}

}  // namespace

int main(int argc, char** argv) {
    auto exporter = ui::atspi::Export::start("Export benchmark", {});
    if (!exporter) {
        std::fprintf(stderr, "the export needs a desktop session bus: run bench/atspi/run\n");
        return 1;
    }
    Frames frames(exporter.get());
    Pairs unchanged;
    Pairs changing;
    benchmark::RegisterBenchmark("frame/unchanged_tree", [&](benchmark::State& s) { run_pairs(s, frames, false, unchanged); })
        ->Iterations(pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/changed_tree", [&](benchmark::State& s) { run_pairs(s, frames, true, changing); })
        ->Iterations(pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!unchanged.ratios.empty()) {
        std::printf("atspi: list frame %.0f us off, %.0f us on (unchanged tree); %.0f us on with a changed tree\n",
                    median(unchanged.off), median(unchanged.on), median(changing.on));
        std::printf("figure: atspi_frame_ratio_unchanged %.3f x\n", median(unchanged.ratios));
    }
    if (!changing.ratios.empty()) std::printf("figure: atspi_frame_ratio_changed %.3f x\n", median(changing.ratios));
    return 0;
}
