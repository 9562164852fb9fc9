#include "vorn/ui/a11y.hpp"

namespace vorn::ui::a11y {

AccessNode AccessNode::label(std::string_view text) && { return std::move(*this).label_owned(std::string(text)); }
AccessNode AccessNode::label_owned(std::string text) && {
    label_ = std::move(text);
    return std::move(*this);
}
AccessNode AccessNode::hint(std::string_view text) && { return std::move(*this).hint_owned(std::string(text)); }
AccessNode AccessNode::hint_owned(std::string text) && {
    hint_ = std::move(text);
    return std::move(*this);
}
AccessNode AccessNode::value(std::string_view text) && { return std::move(*this).value_owned(std::string(text)); }
AccessNode AccessNode::value_owned(std::string text) && {
    value_ = std::move(text);
    return std::move(*this);
}
AccessNode AccessNode::id(std::string_view text) && { return std::move(*this).id_owned(std::string(text)); }
AccessNode AccessNode::id_owned(std::string text) && {
    node_id_ = node_id_for(text);
    author_id_ = text;
    semantic_id_ = std::move(text);
    return std::move(*this);
}
AccessNode AccessNode::key(std::string_view text) && {
    node_id_ = node_id_for(text);
    return std::move(*this);
}
AccessNode AccessNode::node_id(NodeId id) && {
    node_id_ = id;
    return std::move(*this);
}
AccessNode AccessNode::bounds(Rect rect) && {
    bounds_ = rect;
    return std::move(*this);
}
AccessNode AccessNode::bounds(std::optional<Rect> rect) && {
    bounds_ = rect;
    return std::move(*this);
}
AccessNode AccessNode::focusable(bool on) && {
    focusable_ = on;
    return std::move(*this);
}
AccessNode AccessNode::focused(bool on) && {
    focused_ = on;
    return std::move(*this);
}
AccessNode AccessNode::selected(bool on) && {
    selected_ = on;
    return std::move(*this);
}
AccessNode AccessNode::checked(bool on) && {
    checked_ = on;
    return std::move(*this);
}
AccessNode AccessNode::expanded(bool on) && {
    expanded_ = on;
    return std::move(*this);
}
AccessNode AccessNode::modal(bool on) && {
    modal_ = on;
    return std::move(*this);
}
AccessNode AccessNode::live(Live setting) && {
    live_ = setting;
    return std::move(*this);
}
AccessNode AccessNode::with_children(std::vector<AccessNode> children) && {
    children_ = std::move(children);
    return std::move(*this);
}
AccessNode AccessNode::with_child(AccessNode child) && {
    children_.push_back(std::move(child));
    return std::move(*this);
}

const AccessNode* AccessNode::find(std::string_view id) const {
    if (semantic_id_ == id) return this;
    for (const auto& child : children_)
        if (const AccessNode* found = child.find(id)) return found;
    return nullptr;
}

}  // namespace vorn::ui::a11y
