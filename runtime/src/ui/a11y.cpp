/*
 * Builds accessibility nodes through chained setters, then compares and searches the trees they
 * form. Each setter works on an rvalue and hands the node on by move, so a chain starts from a
 * temporary or an explicit std::move. Children sit in a shared, constant vector, with null
 * standing for none; this lets trees share subtrees and lets equality skip the ones they share.
 */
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
    // Hashed before the move below empties `text`. A later key() or node_id() in the chain
    // replaces only the node id and leaves the semantic id, while a later id() sets both.
    node_id_ = node_id_for(text);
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
    if (children.empty()) {
        children_.reset();
    } else {
        children_ = std::make_shared<const std::vector<AccessNode>>(std::move(children));
    }
    return std::move(*this);
}
AccessNode AccessNode::with_shared_children(std::shared_ptr<const std::vector<AccessNode>> children) && {
    // An empty vector becomes null here too, so both ways of setting children store "none" alike.
    children_ = children && !children->empty() ? std::move(children) : nullptr;
    return std::move(*this);
}
// Each call copies the siblings gathered so far: adding four children one by one copies 0 + 1 + 2
// + 3 = 6 nodes. For many children, fill a vector and pass it to with_children().
AccessNode AccessNode::with_child(AccessNode child) && {
    // Children may be shared with another tree: they are never changed in place.
    std::vector<AccessNode> children = children_ ? *children_ : std::vector<AccessNode>();
    children.push_back(std::move(child));
    return std::move(*this).with_children(std::move(children));
}

const std::vector<AccessNode>& AccessNode::children() const {
    // Static, so the reference returned for a childless node stays valid.
    static const std::vector<AccessNode> none;
    return children_ ? *children_ : none;
}

// Covers everything but the children. A field added to the node must be added here as well, or
// operator== will miss changes to it.
bool AccessNode::same_fields(const AccessNode& other) const {
    // The node id first: it tells most different nodes apart at once.
    return node_id_ == other.node_id_ && role_ == other.role_ && bounds_ == other.bounds_ &&
           focusable_ == other.focusable_ && focused_ == other.focused_ && selected_ == other.selected_ &&
           checked_ == other.checked_ && expanded_ == other.expanded_ && modal_ == other.modal_ &&
           live_ == other.live_ && label_ == other.label_ && hint_ == other.hint_ && value_ == other.value_ &&
           semantic_id_ == other.semantic_id_;
}

bool operator==(const AccessNode& a, const AccessNode& b) {
    if (!a.same_fields(b)) return false;
    // The same vector, or null on both sides, settles it without walking the subtree; otherwise
    // the comparison recurses child by child.
    if (a.children_ == b.children_) return true;
    return a.children() == b.children();
}

// Depth first, parent before children, so the first match in that order wins when an id occurs
// twice. The pointer leads into this tree and must not outlive it.
const AccessNode* AccessNode::find(std::string_view id) const {
    if (semantic_id_ == id) return this;
    for (const auto& child : children())
        if (const AccessNode* found = child.find(id)) return found;
    return nullptr;
}

}  // namespace vorn::ui::a11y
