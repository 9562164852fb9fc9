#pragma once
// The ATK object that stands for one accessibility node: its properties as
// last published, its children, and the ATK interfaces the bridge reads
// (component, action, for nodes with a text also text and editable text,
// for lists selection). Objects live as long as their node keeps its place in the tree, so
// a screen reader's reference stays valid across frames.

#include <atk/atk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/ui/a11y.hpp"
#include "vorn/ui/geometry.hpp"

namespace vorn::ui::atspi {

// What the objects ask of the export that made them.
class NodeHost {
public:
    virtual ~NodeHost() = default;
    virtual bool perform(std::string_view id, const a11y::SemanticAction& action) = 0;
    virtual Point screen_origin() = 0;
};

// One node's properties as ATK sees them; children are not part of it.
struct NodeProps {
    AtkRole role = ATK_ROLE_UNKNOWN;
    std::string name;
    std::string description;
    std::string text;  // the value; the contents of a text field
    std::string id;    // the semantic id, empty for structural nodes
    std::optional<Rect> bounds;
    bool focusable = false;
    bool focused = false;
    bool selectable = false;
    bool selected = false;
    bool modal = false;
    bool editable = false;
    std::optional<bool> checked;
    std::optional<bool> expanded;
    a11y::Live live = a11y::Live::Off;
    std::vector<a11y::ActionKind> actions;  // the semantic actions the node takes
    friend bool operator==(const NodeProps&, const NodeProps&) = default;
};

AtkRole atk_role_for(a11y::Role role);
// The properties of `node`; `actions` come from the node's semantic binding.
NodeProps props_for(const a11y::AccessNode& node, std::vector<a11y::ActionKind> actions);

// The interfaces an object offers beyond component and action: the text
// ones for fields and nodes with a value, selection for lists. An object
// cannot change its kind once made.
enum class NodeKind : std::uint8_t { Plain, Text, List };

inline NodeKind kind_for(AtkRole role, bool has_text) {
    if (role == ATK_ROLE_LIST_BOX) return NodeKind::List;
    if (role == ATK_ROLE_ENTRY || has_text) return NodeKind::Text;
    return NodeKind::Plain;
}

inline NodeKind kind_for(const NodeProps& props) { return kind_for(props.role, !props.text.empty()); }

// A new object (one reference, owned by the caller).
AtkObject* make_node_object(NodeHost& host, const NodeProps& props, NodeKind kind);
bool node_has_text(AtkObject* object);
const NodeProps& node_props(AtkObject* object);
// The children, in order; the object holds one reference to each.
std::vector<AtkObject*>& node_children(AtkObject* object);

// Replaces the properties and raises the ATK signals for what changed
// (name, description, role, states, text).
void update_node(AtkObject* object, NodeProps props);
// Speaks the name of a live region (a notice, a status text) through an
// announcement; other nodes stay quiet. Called when one appears or its name changes.
void announce_if_live(AtkObject* object);
// Marks an object that left the tree as defunct.
void retire_node(AtkObject* object);

}  // namespace vorn::ui::atspi
