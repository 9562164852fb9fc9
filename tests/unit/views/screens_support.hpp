#pragma once
// What the form, dialog and session tests add to the view harness: a window
// with the rail closed, the recorded regions' messages, and commands of one
// kind out of a scene.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/ondrel_app.hpp"
#include "frame_harness.hpp"
#include "vorn/ui/scene.hpp"

namespace ondrel::app::testing {

using ondrel::testing::ViewHarness;

// Laid out as at this size, with the rail closed, so that in a wide window
// the screens start at the left edge.
inline void lay_out_rail_closed(OndrelApp& app, double width, double height) {
    ViewHarness::lay_out(app, width, height);
    app.nav_flap.open = vorn::ui::widget::nav_split::OpenState::Closed;
    resolve_flap_target(app.nav_flap);
}

// A saved profile with the kind's default port and authentication.
inline ConnectionProfile saved(std::string name, ConnectionKind kind, std::string host, std::string user) {
    ondrel::testing::ProfileSpec spec;
    spec.name = std::move(name);
    spec.kind = kind;
    spec.host = std::move(host);
    spec.user = std::move(user);
    return ondrel::testing::profile(std::move(spec));
}

template <typename T>
std::vector<const T*> commands_of(const vorn::ui::scene::Scene& scene) {
    std::vector<const T*> out;
    for (const auto& command : scene.commands())
        if (const auto* t = std::get_if<T>(&command)) out.push_back(t);
    return out;
}

inline bool shows(const ViewHarness& view, std::string_view text) { return view.find_text(text) != nullptr; }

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

// The two window sizes every screen is looked at in.
struct WindowSize {
    double width;
    double height;
    const char* suffix;
};
inline constexpr WindowSize reference_sizes[] = {{1280, 800, "1280"}, {600, 800, "600"}};

}  // namespace ondrel::app::testing
