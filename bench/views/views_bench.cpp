// Time to draw the views at 1280 × 800: the list screen with 20, 10,000 and
// 100,000 saved connections (building the scene alone, and building plus
// rendering), and a 1920 × 1080 remote picture fit into the window.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/ondrel_app.hpp"
#include "views/session_view.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"
#include "vt/terminal.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/theme.hpp"

namespace {

using namespace ondrel::app;
namespace ui = vorn::ui;

constexpr double frame_width = 1280.0;
constexpr double frame_height = 800.0;

ConnectionList saved_connections(std::size_t n) {
    ConnectionList list;
    list.reserve(n);
    const ConnectionKind kinds[] = {ConnectionKind::Ssh, ConnectionKind::Vnc, ConnectionKind::Rdp};
    for (std::size_t i = 0; i < n; ++i) {
        ConnectionProfile p;
        p.id = ondrel::uuid::Uuid::generate_v4();
        p.name = "machine-" + std::to_string(i);
        p.kind = kinds[i % 3];
        p.host = "10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        p.port = p.kind.default_port();
        p.user = p.kind == ConnectionKind::Vnc ? "" : "admin";
        p.auth = p.kind.allowed_auth().front();
        p.last_used = i % 5 == 0 ? "just now" : "Never";
        p.presence = static_cast<Presence::Value>(i % 3);
        p.group = i % 2 == 0 ? "lab" : "";
        p.favorite = i % 7 == 0;
        list.push_back(std::move(p));
    }
    return list;
}

OndrelApp list_screen(std::size_t n) {
    OndrelApp app = OndrelApp::from_lists(saved_connections(n), {});
    app.bounds_ = ui::Rect{0, 0, frame_width, frame_height};
    app.nav_flap.narrow = ui::widget::nav_split::NarrowState::Wide;
    app.reduced_motion = true;
    return app;
}

struct Painting {
    ui::text_render::TextRenderer text{1.0};
    ui::theme::Theme theme = ui::theme::Theme::dark();
    ui::scene::Scene scene;
    ui::render::Renderer renderer;

    void draw(OndrelApp& app) {
        scene.reset();
        ui::widget::DrawContext context{scene, ui::Affine::identity(), text, theme, {}, 1.0};
        app.draw(context);
    }
    // The whole frame, as after a resize: an unchanged scene would cost
    // next to nothing, and a changed one only its damage.
    void render(benchmark::State& state) {
        renderer.invalidate();
        render_damage(state);
    }
    void render_damage(benchmark::State& state) {
        auto rendered = renderer.render(scene, text, ui::Size{frame_width, frame_height}, 1.0, theme.colors.window);
        if (!rendered) state.SkipWithError(rendered.error().message.c_str());
        benchmark::DoNotOptimize(renderer.frame().pixels.data());
    }
};

void BM_ListScene(benchmark::State& state) {
    Painting painting;
    OndrelApp app = list_screen(static_cast<std::size_t>(state.range(0)));
    app.list_scroll.offset = 1e9;  // clamped to the end: the last screenful
    for (auto _ : state) {
        painting.draw(app);
        benchmark::DoNotOptimize(painting.scene.size());
    }
}
// Some 20 µs a frame, so the median of several runs: one run on a busy
// machine can be off by half.
BENCHMARK(BM_ListScene)
    ->Arg(20)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_ListFrame(benchmark::State& state) {
    Painting painting;
    OndrelApp app = list_screen(static_cast<std::size_t>(state.range(0)));
    app.list_scroll.offset = 1e9;
    for (auto _ : state) {
        painting.draw(app);
        painting.render(state);
    }
}
BENCHMARK(BM_ListFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

ui::scene::Image remote_picture(std::uint64_t id) {
    // Text-like detail: thin lines and small blocks.
    std::vector<std::uint8_t> bytes(std::size_t{1920} * 1080 * 4);
    for (std::size_t y = 0; y < 1080; ++y)
        for (std::size_t x = 0; x < 1920; ++x) {
            std::uint8_t* p = bytes.data() + (y * 1920 + x) * 4;
            const bool ink = (x % 7 == 0) || (y % 11 == 0);
            p[0] = ink ? 230 : 20;
            p[1] = ink ? 230 : static_cast<std::uint8_t>(x / 8);
            p[2] = ink ? 230 : static_cast<std::uint8_t>(y / 5);
            p[3] = 255;
        }
    // Opaque, as a session shows a remote screen.
    return ui::scene::Image{ui::scene::PixelBytes(std::move(bytes)), id, 1920, 1080, nullptr, true};
}

// The picture fit into the window below a 48 px header, centred, as the
// session view places it.
void draw_picture(ui::scene::Scene& scene, const ui::scene::Image& image) {
    const ui::Rect surface{0, 48, frame_width, frame_height};
    const double s = std::min(surface.width() / image.width, surface.height() / image.height);
    const double w = image.width * s, h = image.height * s;
    const double x0 = surface.x0 + (surface.width() - w) / 2, y0 = surface.y0 + (surface.height() - h) / 2;
    scene.fill_rect(ui::Affine::identity(), surface, ui::Color{0, 0, 0, 1});
    scene.fill(ui::Affine::identity(), ui::scene::Path::rect({x0, y0, x0 + w, y0 + h}),
               ui::scene::ImageBrush{image, ui::Affine::translate(x0, y0) * ui::Affine::scale(s), 1.0f});
}

void BM_PictureFrame(benchmark::State& state) {
    Painting painting;
    const auto image = remote_picture(ui::scene::next_image_id());
    for (auto _ : state) {
        painting.scene.reset();
        draw_picture(painting.scene, image);
        painting.render(state);
    }
}
BENCHMARK(BM_PictureFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Every frame a newer picture (a new id): its scaled copy is made each time.
void BM_NewPictureFrame(benchmark::State& state) {
    Painting painting;
    auto image = remote_picture(ui::scene::next_image_id());
    for (auto _ : state) {
        image.id = ui::scene::next_image_id();
        painting.scene.reset();
        draw_picture(painting.scene, image);
        painting.render(state);
    }
}
BENCHMARK(BM_NewPictureFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A 1280 × 752 terminal holding a directory listing.
ondrel::vt::Terminal listing_terminal() {
    ondrel::vt::Terminal terminal(150, 35);
    for (int i = 0; i < 30; ++i) terminal.feed("drwxr-xr-x 2 ondrel ondrel 4096 Dec 19 20:30 some-directory\r\n");
    return terminal;
}

void paint_listing(Painting& painting, const ondrel::vt::Terminal& terminal) {
    static const auto palette = ui::tokens::terminal_palette::TerminalPalette::dark();
    painting.scene.reset();
    paint_terminal(painting.scene, ui::Affine::identity(), painting.text, palette, TerminalPicture::of(terminal),
                   {0, 48, frame_width, frame_height});
}

// A key echoed in the terminal: each frame one row gains a character and
// the cursor moves, so only they are drawn again.
void BM_TerminalKeyFrame(benchmark::State& state) {
    Painting painting;
    auto terminal = listing_terminal();
    terminal.feed("$ ");
    std::size_t typed = 0;
    for (auto _ : state) {
        // A line of 100 keys, then a fresh prompt line.
        terminal.feed(++typed % 100 == 0 ? std::string_view("\r\n$ ") : std::string_view("x"));
        paint_listing(painting, terminal);
        painting.render_damage(state);
    }
}
BENCHMARK(BM_TerminalKeyFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TerminalWholeFrame(benchmark::State& state) {
    Painting painting;
    const auto terminal = listing_terminal();
    for (auto _ : state) {
        paint_listing(painting, terminal);
        painting.render(state);
    }
}
BENCHMARK(BM_TerminalWholeFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Every frame a newer picture that names a 640 × 360 area as changed since
// the one before, as a VNC session's scrolling window does: the kept scaled
// copy is redone there only.
void BM_ChangedPictureFrame(benchmark::State& state) {
    Painting painting;
    auto image = remote_picture(ui::scene::next_image_id());
    for (auto _ : state) {
        const std::uint64_t since = image.id;
        image.id = ui::scene::next_image_id();
        image.change = std::make_shared<const ui::scene::ImageChange>(
            ui::scene::ImageChange{since, {ui::scene::PixelRect{100, 100, 640, 360}}});
        painting.scene.reset();
        draw_picture(painting.scene, image);
        painting.render(state);
    }
}
BENCHMARK(BM_ChangedPictureFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

std::map<std::string, double> milliseconds;

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // No colours, so the figure lines below start clean.
    FigureReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) milliseconds[run.benchmark_name()] = ms;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                milliseconds[run.run_name.str()] = ms;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Ready SSH and VNC rows show their Connect buttons.
    setenv("ONDREL_LIVE_SESSIONS", "1", 1);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto figure = [](const char* name, const char* run) {
        if (auto found = milliseconds.find(run); found != milliseconds.end())
            std::printf("figure: %s %.3f ms\n", name, found->second);
    };
    figure("list_scene_10k_ms", "BM_ListScene/10000/min_time:0.500/repeats:7");
    figure("list_scene_ms", "BM_ListScene/100000/min_time:0.500/repeats:7");
    figure("list_frame_10k_ms", "BM_ListFrame/10000/min_time:1.000");
    figure("list_frame_ms", "BM_ListFrame/100000/min_time:1.000");
    const auto few = milliseconds.find("BM_ListScene/20/min_time:0.500/repeats:7");
    const auto most = milliseconds.find("BM_ListScene/100000/min_time:0.500/repeats:7");
    if (few != milliseconds.end() && most != milliseconds.end() && few->second > 0)
        std::printf("figure: list_scene_ratio_100k_vs_20 %.3f\n", most->second / few->second);
    figure("picture_frame_ms", "BM_PictureFrame/min_time:1.000");
    figure("terminal_key_frame_ms", "BM_TerminalKeyFrame/min_time:1.000");
    figure("terminal_whole_frame_ms", "BM_TerminalWholeFrame/min_time:1.000");

    figure("changed_picture_frame_ms", "BM_ChangedPictureFrame/min_time:1.000");
    return 0;
}
