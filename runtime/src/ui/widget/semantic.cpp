/*
 * Flattens an accessibility tree into a list of bindings, one for each node with a semantic id,
 * pairing its identity, label and bounds with the actions its role and focusability allow. The
 * walk shares one output vector across the recursion.
 */
#include "vorn/ui/widget/semantic.hpp"

#include <algorithm>

namespace vorn::ui::widget {
namespace {

using a11y::ActionKind;
using a11y::Role;

std::vector<ActionKind> actions_for(const a11y::AccessNode& node) {
    std::vector<ActionKind> actions;
    switch (node.role()) {
        case Role::Button:
            actions = {ActionKind::Activate};
            break;
        case Role::ToggleButton:
        case Role::RadioButton:
            actions = {ActionKind::Activate, ActionKind::Toggle};
            break;
        case Role::ListItem:
            actions = {ActionKind::Activate, ActionKind::Select};
            break;
        case Role::TextField:
            actions = {ActionKind::Activate, ActionKind::SetText};
            break;
        default:
            break;
    }
    // Independent of the role, so a focusable node whose role offers no action of its own still
    // gets one.
    if (node.is_focusable()) actions.push_back(ActionKind::Focus);
    return actions;
}

void collect(const a11y::AccessNode& node, std::vector<SemanticBinding>& out) {
    if (node.semantic_id()) {
        out.push_back(SemanticBinding{
            .semantic_id = *node.semantic_id(),
            .node_id = node.node_id().value_or(a11y::node_id_for(*node.semantic_id())),
            .role = node.role(),
            .label = node.label(),
            .bounds = node.bounds(),
            .actions = actions_for(node),
        });
    }
    // Children are visited even when the node itself has no semantic id, so an unnamed container
    // does not hide them. Parents precede their children in the result.
    for (const auto& child : node.children()) collect(child, out);
}

}  // namespace

std::vector<SemanticBinding> semantic_action_bindings(const a11y::AccessNode& root) {
    std::vector<SemanticBinding> bindings;
    collect(root, bindings);
    return bindings;
}

bool has_actions(const std::vector<SemanticBinding>& bindings) {
    return std::ranges::any_of(bindings, [](const SemanticBinding& b) { return !b.actions.empty(); });
}

}  // namespace vorn::ui::widget
