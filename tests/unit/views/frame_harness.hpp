#pragma once
// Drawing OndrelApp in tests: a window of a given size laid out as the
// runtime lays it out, one draw into a scene, the texts and regions it
// produced, and renders compared with reference images.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ondrel_app.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace ondrel::testing {

struct ProfileSpec {
    std::string name;
    app::ConnectionKind kind = app::ConnectionKind::Ssh;
    std::string host = "10.0.0.1";
    std::string user = "admin";
    app::Presence presence = app::Presence::Unknown;
    bool favorite = false;
    std::string group;
    std::string last_used = "Never";
};

// A saved profile with a fresh id and the kind's default port and
// authentication.
[[nodiscard]] app::ConnectionProfile profile(ProfileSpec spec);
// The text form of a valid device endpoint key made from `seed`.
[[nodiscard]] std::string endpoint_text(std::uint8_t seed);

class ViewHarness {
public:
    explicit ViewHarness(double text_scale = 1.0);

    // Sets the bounds and the narrow state as a layout of this size would,
    // with the flap resting on its target.
    static void lay_out(app::OndrelApp& app, double width, double height);

    // One draw into a fresh scene.
    void draw(app::OndrelApp& app);

    const vorn::ui::scene::Scene& scene() const { return scene_; }
    vorn::ui::text_render::TextRenderer& text() { return text_; }
    const vorn::ui::theme::Theme& theme() const { return theme_; }

    // Text runs of the last draw, in order.
    [[nodiscard]] std::vector<const vorn::ui::scene::Text*> texts() const;
    [[nodiscard]] const vorn::ui::scene::Text* find_text(std::string_view text) const;
    // Position of the first command of the last draw matching `text` (or none).
    [[nodiscard]] std::optional<std::size_t> command_index_of_text(std::string_view text) const;

    // Renders the last draw and compares it with tests/fixtures/views/NAME.png
    // (ONDREL_UPDATE_VIEWS_REFERENCE=1 rewrites the reference instead).
    // Answers a failure text, or nothing when it matched.
    [[nodiscard]] std::optional<std::string> compare_with_reference(const app::OndrelApp& app, std::string_view name);

private:
    vorn::ui::text_render::TextRenderer text_;
    vorn::ui::theme::Theme theme_ = vorn::ui::theme::Theme::dark();
    vorn::ui::scene::Scene scene_;
    vorn::ui::render::Renderer renderer_;
};

// Messages of the regions recorded in the last draw, in order.
[[nodiscard]] std::vector<std::uint8_t> region_tags(const app::OndrelApp& app);
[[nodiscard]] std::size_t count_regions(const app::OndrelApp& app, std::uint8_t tag);

}  // namespace ondrel::testing
