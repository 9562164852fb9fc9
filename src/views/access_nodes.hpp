#pragma once
// Builders of the accessibility nodes that stand for the views' controls.

#include <cstddef>
#include <optional>
#include <string_view>

#include "model/connection_profile.hpp"
#include "vorn/ui/a11y.hpp"
#include "vorn/ui/geometry.hpp"

namespace ondrel::app {

class OndrelApp;

// A focusable button with its label, its semantic id and, when the last frame
// drew it, its bounds; nothing else set.
[[nodiscard]] vorn::ui::a11y::AccessNode button_node(std::string_view label, std::string_view semantic_id,
                                                     std::optional<vorn::ui::Rect> bounds);
// The form's protocol option for the kind: "ondrel.kind:{doc name}",
// checked when it is the form's kind.
[[nodiscard]] vorn::ui::a11y::AccessNode kind_option_node(const OndrelApp& app, ConnectionKind kind);
// The form's authentication option: "ondrel.auth:{password|public-key|device-identity}",
// checked when it is the form's authentication.
[[nodiscard]] vorn::ui::a11y::AccessNode auth_option_node(const OndrelApp& app, AuthKind auth);
// The discovered device at the index: "ondrel.device:{index}", selected when
// the form's host is its endpoint id.
[[nodiscard]] vorn::ui::a11y::AccessNode device_option_node(const OndrelApp& app, std::size_t index);

}  // namespace ondrel::app
