// The cost of the screen-reader export per frame: a list screen drawn and
// rendered as the runner does it, with the export off and on. A frame whose
// tree did not change costs the export one tree build and one comparison,
// no AT-SPI work; the figure is the ratio of the two frame times (median of
// back-to-back pairs, so both sides meet the same machine drift). A second
// case changes the selection every frame, to show what a changed tree costs.
//
// The list screens: Ondrel's own with 40 and with 10,000 saved connections,
// and the screen-reader tests' list widget of 40 cards. The large list shows
// what the export would cost every frame if it were not idle while no
// assistive technology is on.
//
// Needs a desktop session bus; bench/atspi/run gives it one, and the
// benchmark turns assistive technology on there as a screen reader does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/ondrel_app.hpp"
#include "assistive_status.hpp"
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
constexpr int large_list_rows = 10'000;
constexpr int frames_per_side = 10;
constexpr int pairs = 30;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Frames of one widget, drawn and rendered as the runner does.
class Frames {
public:
    // `change` alters the widget's state so that its next tree differs.
    Frames(ui::atspi::Export& exporter, ui::widget::Widget& widget, std::function<void()> change)
        : exporter_(exporter), widget_(widget), change_(std::move(change)) {}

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
        // As the runner does: the tree is built only while the export wants it.
        if (export_on && exporter_.enabled()) exporter_.publish(widget_.accessibility_tree());
        if (!renderer_.render(scene_, text_, ui::Size{width, height}, 1.0, theme_.colors.window)) {
            std::fprintf(stderr, "render failed\n");
        }
        // The runner dispatches once per loop turn, one turn per frame here.
        if (export_on) exporter_.dispatch();
    }

    // Microseconds per frame over a run of frames.
    double time_frames(bool export_on, bool changing) {
        const auto start = Clock::now();
        for (int i = 0; i < frames_per_side; ++i) {
            if (changing) change_();
            frame(export_on);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames_per_side;
    }

    bool has_tree() { return widget_.accessibility_tree().has_value(); }

private:
    ui::atspi::Export& exporter_;
    ui::widget::Widget& widget_;
    std::function<void()> change_;
    ui::scene::Scene scene_;
    ui::text_render::TextRenderer text_{1.0};
    ui::render::Renderer renderer_;
    ui::theme::Theme theme_ = ui::theme::Theme::dark();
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

// ---- the workloads

std::vector<std::string> row_names(int rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) out.push_back("machine-" + std::to_string(i));
    return out;
}

ondrel::app::OndrelApp ondrel_list(int rows) {
    using namespace ondrel::app;
    ConnectionList list;
    for (const auto& name : row_names(rows)) {
        ConnectionProfile p;
        p.id = ondrel::uuid::Uuid::generate_v4();
        p.name = name;
        p.host = "host-" + name.substr(name.find('-') + 1) + ".example.org";
        p.port = p.kind.default_port();
        p.user = "admin";
        list.push_back(std::move(p));
    }
    OndrelApp app = OndrelApp::from_lists(std::move(list), {});
    app.bounds_ = ui::Rect{0, 0, width, height};
    app.nav_flap.narrow = ui::widget::nav_split::NarrowState::Wide;
    app.reduced_motion = true;
    return app;
}

void lay_out(ui::widget::Widget& widget) {
    ui::layout::LayoutTree tree;
    ui::widget::NodeWidgetMap map;
    const auto node = widget.create_layout_node(tree, map);
    if (tree.compute_layout(node, static_cast<float>(width), static_cast<float>(height))) {
        widget.apply_layout(tree, node, 0.0, 0.0);
    }
}

struct Workload {
    const char* name;
    Frames* frames;
    Pairs unchanged;
    Pairs changing;
};

// Ondrel's list screen whose change moves the selection one row on.
struct OndrelList {
    explicit OndrelList(ui::atspi::Export& exporter, int rows)
        : app(ondrel_list(rows)), frames(exporter, app, [this] {
              next = (next + 1) % app.connections.size();
              app.selection = app.connections[next].id;
              app.repaint = true;
          }) {}
    ondrel::app::OndrelApp app;
    std::size_t next = 0;
    Frames frames;
};

}  // namespace

int main(int argc, char** argv) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) {
        std::fprintf(stderr, "the export needs a desktop session bus: run bench/atspi/run\n");
        return 1;
    }
    if (const auto problem = atspi_test::set_assistive_enabled(address, true); !problem.empty()) {
        std::fprintf(stderr, "cannot turn assistive technology on: %s\n", problem.c_str());
        return 1;
    }
    auto exporter = ui::atspi::Export::start("Export benchmark", {});
    if (!exporter || !exporter->enabled()) {
        std::fprintf(stderr, "the export did not start with assistive technology on\n");
        return 1;
    }

    OndrelList ondrel(*exporter, list_rows);
    OndrelList large(*exporter, large_list_rows);

    atspi_test::ScreenWidget cards(row_names(list_rows));
    lay_out(cards);
    int next_row = 0;
    Frames card_frames(*exporter, cards, [&] {
        next_row = (next_row + 1) % list_rows;
        ui::doc::Document document;
        // Every row's select is handled; the answer says nothing new here.
        (void)cards.perform_semantic_action("test.row:machine-" + std::to_string(next_row),
                                            ui::a11y::SemanticAction::select(), document);
    });

    std::vector<Workload> workloads{{"ondrel_list", &ondrel.frames, {}, {}},
                                    {"ondrel_list_10000", &large.frames, {}, {}},
                                    {"card_list", &card_frames, {}, {}}};
    for (auto& w : workloads) {
        if (!w.frames->has_tree()) {
            std::printf("atspi: %s describes no tree yet; not measured\n", w.name);
            continue;
        }
        for (const bool changing : {false, true}) {
            const std::string name = std::string(w.name) + (changing ? "/changed_tree" : "/unchanged_tree");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&w, changing](benchmark::State& s) {
                                             run_pairs(s, *w.frames, changing, changing ? w.changing : w.unchanged);
                                         })
                ->Iterations(pairs)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& w : workloads) {
        if (w.unchanged.ratios.empty()) continue;
        std::printf("atspi %s: frame %.0f us off, %.0f us on with an unchanged tree; %.0f us off, %.0f us on with "
                    "a changed one\n",
                    w.name, median(w.unchanged.off), median(w.unchanged.on), median(w.changing.off),
                    median(w.changing.on));
    }
    for (const auto& w : workloads) {
        if (w.unchanged.ratios.empty()) continue;
        std::printf("figure: atspi_%s_ratio_unchanged %.3f x\n", w.name, median(w.unchanged.ratios));
        std::printf("figure: atspi_%s_ratio_changed %.3f x\n", w.name, median(w.changing.ratios));
    }
    return 0;
}
