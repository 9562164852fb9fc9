#pragma once
// The layout tree: nodes with a style, computed into a location and a size.
// Widgets fill it; this engine knows leaf nodes sized in points or as a
// percentage of the space they are given, which is what a root widget filling
// its window needs.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace vorn::ui::layout {

struct Dimension {
    enum class Kind : unsigned char { Auto, Points, Percent };
    Kind kind = Kind::Auto;
    float amount = 0.0f;

    static constexpr Dimension auto_size() { return {}; }
    static constexpr Dimension points(float p) { return {Kind::Points, p}; }
    static constexpr Dimension percent(float p) { return {Kind::Percent, p}; }  // 100 = all of it
    friend bool operator==(const Dimension&, const Dimension&) = default;
};

// Auto sizes a leaf to its content, which leaves have none of: zero.
struct Style {
    Dimension width;
    Dimension height;

    // Width and height 100 % of the available space.
    static constexpr Style full_size() { return {Dimension::percent(100.0f), Dimension::percent(100.0f)}; }
    friend bool operator==(const Style&, const Style&) = default;
};

struct NodeId {
    std::size_t index = 0;
    friend bool operator==(const NodeId&, const NodeId&) = default;
};

// Location relative to the parent and size, as computed.
struct Layout {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Layout&, const Layout&) = default;
};

struct LayoutError {
    std::string message;
};

class LayoutTree {
public:
    [[nodiscard]] std::expected<NodeId, LayoutError> new_leaf(Style style);
    [[nodiscard]] std::expected<void, LayoutError> set_style(NodeId node, Style style);
    // Lays the node out in the available space (which must not be negative).
    [[nodiscard]] std::expected<void, LayoutError> compute_layout(NodeId node, float available_width,
                                                                  float available_height);
    [[nodiscard]] std::expected<Layout, LayoutError> layout(NodeId node) const;
    [[nodiscard]] std::expected<Style, LayoutError> style(NodeId node) const;
    std::size_t size() const { return nodes_.size(); }

private:
    struct Node {
        Style style;
        Layout layout;
    };
    std::vector<Node> nodes_;
};

}  // namespace vorn::ui::layout
