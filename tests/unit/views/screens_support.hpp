#pragma once
// A root object drawn into a scene at a chosen window size, and the ways the
// screen tests read what was drawn back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ondrel_app.hpp"
#include "reference_image.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/widget.hpp"

namespace ondrel::app::testing {

inline ConnectionProfile make_profile(std::string name, ConnectionKind kind, std::string host, std::uint16_t port,
                                      std::string user = {}) {
    ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    p.name = std::move(name);
    p.kind = kind;
    p.host = std::move(host);
    p.port = port;
    p.user = std::move(user);
    p.auth = kind.allowed_auth().front();
    p.last_used = "Never";
    return p;
}

// Sizes the object as a layout would (narrow below 720 px) with the rail
// closed and animations off, so that content starts where the screens expect.
inline void size_window(OndrelApp& app, double width, double height) {
    using vorn::ui::widget::nav_split::NarrowState;
    using vorn::ui::widget::nav_split::OpenState;
    app.bounds_ = {0.0, 0.0, width, height};
    app.narrow = width < 720.0;
    app.nav_flap.narrow = app.narrow ? NarrowState::Narrow : NarrowState::Wide;
    app.nav_flap.open = OpenState::Closed;
    app.reduced_motion = true;
    resolve_flap_target(app.nav_flap);
}

// Sizes the object as a layout would with the flap left at its default:
// the rail open in a wide window, closed behind the toggle in a narrow one.
inline void size_window_as_shown(OndrelApp& app, double width, double height) {
    using vorn::ui::widget::nav_split::NarrowState;
    app.bounds_ = {0.0, 0.0, width, height};
    app.narrow = width < 720.0;
    app.nav_flap.narrow = app.narrow ? NarrowState::Narrow : NarrowState::Wide;
    app.reduced_motion = true;
    resolve_flap_target(app.nav_flap);
}

class ScreenScene {
public:
    ScreenScene() : text_(1.0), theme_(vorn::ui::theme::Theme::dark()) {}

    vorn::ui::widget::DrawContext context() {
        return vorn::ui::widget::DrawContext{scene_, vorn::ui::Affine::identity(), text_, theme_, {}, 1.0};
    }
    void draw(OndrelApp& app) {
        scene_.reset();
        auto c = context();
        app.draw(c);
    }

    const vorn::ui::scene::Scene& scene() const { return scene_; }
    vorn::ui::scene::Scene& scene() { return scene_; }
    const vorn::ui::text_render::TextRenderer& text() const { return text_; }
    const vorn::ui::theme::Theme& theme() const { return theme_; }
    const vorn::ui::tokens::colors::Colors& colors() const { return theme_.colors; }

    template <typename T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const auto& command : scene_.commands())
            if (const auto* t = std::get_if<T>(&command)) out.push_back(t);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto* t : all<vorn::ui::scene::Text>()) out.push_back(t->text);
        return out;
    }
    // The first text run with exactly this text, or null.
    const vorn::ui::scene::Text* text_run(std::string_view text) const {
        for (const auto* t : all<vorn::ui::scene::Text>())
            if (t->text == text) return t;
        return nullptr;
    }
    bool shows(std::string_view text) const { return text_run(text) != nullptr; }

private:
    vorn::ui::scene::Scene scene_;
    vorn::ui::text_render::TextRenderer text_;
    vorn::ui::theme::Theme theme_;
};

inline std::vector<UiMessage> region_messages(const OndrelApp& app) {
    std::vector<UiMessage> out;
    for (const HitRegion& region : app.hit_regions) out.push_back(region.message);
    return out;
}

// Every recorded region is found again by its message, unless a later equal
// region covers it.
inline void expect_regions_found_again(const OndrelApp& app) {
    for (std::size_t i = 0; i < app.hit_regions.size(); ++i) {
        const HitRegion& region = app.hit_regions[i];
        bool later_equal = false;
        for (std::size_t j = i + 1; j < app.hit_regions.size(); ++j)
            later_equal = later_equal || app.hit_regions[j].message == region.message;
        if (later_equal) continue;
        const auto found = app.hit_rect_for(region.message);
        ASSERT_TRUE(found) << "region " << i << " (tag " << int(region.message.tag()) << ") not found";
        EXPECT_EQ(*found, region.rect) << "region " << i;
    }
}

// ---- reference images

// Renders what was drawn into `view` at the window's size and compares it
// with tests/fixtures/views/NAME.png. ONDREL_UPDATE_VIEWS_REFERENCE=1 writes
// the references instead; ONDREL_VIEWS_RENDER_DIR names a directory that
// also gets each render at scale 2, for looking at.
inline void expect_matches_reference(ScreenScene& view, const OndrelApp& app, const std::string& name) {
    namespace render = vorn::ui::render;
    const vorn::ui::Size size{app.bounds_.width(), app.bounds_.height()};
    render::Renderer renderer;
    if (const char* dir = std::getenv("ONDREL_VIEWS_RENDER_DIR")) {
        ASSERT_TRUE(renderer.render(view.scene(), view.text(), size, 2.0, view.colors().window));
        ASSERT_TRUE(renderer.write_png(std::filesystem::path(dir) / (name + "@2x.png")));
    }
    ASSERT_TRUE(renderer.render(view.scene(), view.text(), size, 1.0, view.colors().window));
    ondrel::testing::expect_frame_matches_reference(
        renderer, ondrel::testing::source_dir() / "tests/fixtures/views" / (name + ".png"),
        "ONDREL_UPDATE_VIEWS_REFERENCE");
}

// The two window sizes every screen is looked at in.
struct WindowSize {
    double width;
    double height;
    const char* suffix;
};
inline constexpr WindowSize reference_sizes[] = {{1280, 800, "1280"}, {600, 800, "600"}};

}  // namespace ondrel::app::testing
