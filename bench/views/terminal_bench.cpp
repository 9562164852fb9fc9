// Time to build the scene of a connected SSH screen at 1280 × 800 whose
// 80 × 24 grid is full of coloured text: words in changing colours, some
// bold, every cell printed.
//
// The frame around the terminal (header, toolbar, rail) is drawn by the
// object's own draw over a connected session; the terminal is then painted
// into the same scene, as the session screen paints it. A real SSH session
// needs a server, so the session here only reports Connected and the draw
// also paints the picture placeholder, one fill and one text more than the
// real screen.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/ondrel_app.hpp"
#include "views/session_view.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"
#include "vt/terminal.hpp"

namespace {

using namespace ondrel::app;
namespace ui = vorn::ui;

constexpr double frame_width = 1280.0;
constexpr double frame_height = 800.0;
constexpr double header_height = 48.0;

// 24 full rows of words, each in another of 16 colours, every third bold.
std::string coloured_screen() {
    static constexpr const char* words[] = {
        "build", "src", "README.md", "core.tar.gz", "warning:", "ok", "[ 75%]", "session_view.cpp.o", "-la", "done"};
    std::string out;
    int word = 0;
    for (int row = 0; row < 24; ++row) {
        std::size_t width = 0;
        while (true) {
            const std::string text = words[word % 10];
            if (width + text.size() + 1 > 80) break;
            out += "\x1b[" + std::string(word % 3 == 0 ? "1;" : "22;") +
                   std::to_string(word % 2 ? 30 + word % 8 : 90 + word % 8) + "m" + text + " ";
            width += text.size() + 1;
            ++word;
        }
        out += "\x1b[0m" + std::string(80 - width, '.');
        if (row < 23) out += "\r\n";
    }
    return out;
}

// The worst case for runs: every cell in another colour than the one before.
std::string every_cell_coloured() {
    std::string out;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 80; ++col) out += "\x1b[" + std::to_string(31 + (row + col) % 7) + "m#";
        if (row < 23) out += "\r\n";
    }
    return out;
}

double last_scene_ms = 0.0;

void BM_TerminalScene(benchmark::State& state) {
    ConnectionProfile profile;
    profile.id = ondrel::uuid::Uuid::generate_v4();
    profile.name = "Build Box";
    profile.host = "build.lan";
    profile.port = 22;
    profile.user = "ada";
    OndrelApp app = OndrelApp::from_lists({profile}, {});
    app.bounds_ = ui::Rect{0, 0, frame_width, frame_height};
    app.nav_flap.narrow = ui::widget::nav_split::NarrowState::Wide;
    app.reduced_motion = true;
    app.session = LiveSession(LiveSession::Sample{SessionStatus::Connected{}});
    app.session_target = profile.id;
    app.screen.value = Screen::Session{profile.id};

    ondrel::vt::Terminal terminal(80, 24);
    const bool worst = state.range(0) == 1;
    terminal.feed(worst ? every_cell_coloured() : coloured_screen());
    const auto palette = ui::tokens::terminal_palette::TerminalPalette::dark();

    ui::text_render::TextRenderer text(1.0);
    const auto theme = ui::theme::Theme::dark();
    ui::scene::Scene scene;
    const ui::Rect surface{64, header_height, frame_width, frame_height};

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.reset();
        ui::widget::DrawContext context{scene, ui::Affine::identity(), text, theme, {}, 1.0};
        app.draw(context);
        paint_terminal(scene, ui::Affine::identity(), text, palette, TerminalPicture::of(terminal), surface);
        benchmark::DoNotOptimize(scene.size());
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (state.iterations() > 0 && !worst) last_scene_ms = spent.count() / static_cast<double>(state.iterations());
    std::size_t texts = 0;
    for (const auto& command : scene.commands()) texts += std::holds_alternative<ui::scene::Text>(command);
    state.counters["texts"] = static_cast<double>(texts);
}
// 0: coloured words; 1: every cell its own run.
BENCHMARK(BM_TerminalScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The benchmark executable's main prints the figures it knows of; this one
// is printed when the process ends, from the last (the measured) run.
struct TerminalFigure {
    ~TerminalFigure() {
        if (last_scene_ms > 0.0) std::printf("figure: terminal_frame_ms %.3f ms\n", last_scene_ms);
    }
} terminal_figure;

}  // namespace
