/*
 * Keeps a flat list of layout nodes and sizes a node from its own style and the space it is
 * offered. A NodeId is a position in that list, and an unknown one gives an error. compute_layout
 * stores its result in the node for layout() to hand back later; no parent or child takes part, so
 * the position stays at zero.
 */
#include "vorn/ui/layout.hpp"

#include <cmath>

namespace vorn::ui::layout {
namespace {

// Percent is taken of `available`: 50 percent of 300 gives 150. Auto, and an amount that is zero,
// negative or not finite, give 0.
float resolve(Dimension d, float available) {
    switch (d.kind) {
        case Dimension::Kind::Points:
            return std::isfinite(d.amount) && d.amount > 0.0f ? d.amount : 0.0f;
        case Dimension::Kind::Percent:
            return std::isfinite(d.amount) && d.amount > 0.0f ? available * d.amount / 100.0f : 0.0f;
        case Dimension::Kind::Auto:
            break;
    }
    return 0.0f;
}

bool usable_space(float v) { return std::isfinite(v) && v >= 0.0f; }

}  // namespace

std::expected<NodeId, LayoutError> LayoutTree::new_leaf(Style style) {
    nodes_.push_back(Node{style, {}});
    return NodeId{nodes_.size() - 1};
}

std::expected<void, LayoutError> LayoutTree::set_style(NodeId node, Style style) {
    if (node.index >= nodes_.size()) return std::unexpected(LayoutError{"no such layout node"});
    // The stored layout is left as it was; compute_layout must run again for the new style to
    // show.
    nodes_[node.index].style = style;
    return {};
}

std::expected<void, LayoutError> LayoutTree::compute_layout(NodeId node, float available_width,
                                                            float available_height) {
    if (node.index >= nodes_.size()) return std::unexpected(LayoutError{"no such layout node"});
    if (!usable_space(available_width) || !usable_space(available_height))
        return std::unexpected(LayoutError{"the available space must be a size of zero or more"});
    Node& n = nodes_[node.index];
    n.layout = {0.0f, 0.0f, resolve(n.style.width, available_width), resolve(n.style.height, available_height)};
    return {};
}

std::expected<Layout, LayoutError> LayoutTree::layout(NodeId node) const {
    if (node.index >= nodes_.size()) return std::unexpected(LayoutError{"no such layout node"});
    return nodes_[node.index].layout;
}

std::expected<Style, LayoutError> LayoutTree::style(NodeId node) const {
    if (node.index >= nodes_.size()) return std::unexpected(LayoutError{"no such layout node"});
    return nodes_[node.index].style;
}

}  // namespace vorn::ui::layout
