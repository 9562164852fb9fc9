#pragma once
// Semantic action bindings: which actions automation and assistive
// technology may address to which node, derived from an accessibility tree.

#include <optional>
#include <string>
#include <vector>

#include "vorn/ui/a11y.hpp"
#include "vorn/ui/geometry.hpp"

namespace vorn::ui::widget {

struct SemanticBinding {
    std::string semantic_id;
    a11y::NodeId node_id = 0;
    a11y::Role role = a11y::Role::Group;
    std::optional<std::string> label;
    std::optional<Rect> bounds;
    std::vector<a11y::ActionKind> actions;  // empty: the node takes no action
    friend bool operator==(const SemanticBinding&, const SemanticBinding&) = default;
};

// One binding per node with a semantic id, depth-first in tree order. The
// actions follow the role: buttons activate; toggle and radio buttons
// activate and toggle; list items activate and select; text fields activate
// and set text; focusable nodes can also be focused.
std::vector<SemanticBinding> semantic_action_bindings(const a11y::AccessNode& root);

// True when any binding offers an action.
bool has_actions(const std::vector<SemanticBinding>& bindings);

}  // namespace vorn::ui::widget
