#pragma once
// Searches in the accessibility tree as the automation bridge's `tree`
// command gives it (JSON nodes with "role", "label", "id" and "children").

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ondrel::testing {

// The first node, depth first, of which `matches` is true; null when none is.
inline const nlohmann::json* find_node(const nlohmann::json& node,
                                       const std::function<bool(const nlohmann::json&)>& matches) {
    if (matches(node)) return &node;
    if (!node.contains("children")) return nullptr;
    for (const auto& child : node.at("children")) {
        if (const nlohmann::json* found = find_node(child, matches)) return found;
    }
    return nullptr;
}

inline const nlohmann::json* with_label(const nlohmann::json& tree, std::string_view label) {
    return find_node(tree, [&](const nlohmann::json& n) { return n.value("label", "") == label; });
}

// The list row of the saved connection named `name`.
inline const nlohmann::json* row_named(const nlohmann::json& tree, std::string_view name) {
    return find_node(tree, [&](const nlohmann::json& n) {
        return n.value("role", "") == "list_item" && n.value("label", "").starts_with(std::string(name) + ", ");
    });
}

}  // namespace ondrel::testing
