#pragma once
// Accessibility nodes: the tree a widget describes itself with, built anew
// on every request with by-value builders:
//
//   AccessNode(Role::Button).label("Cancel").id("ondrel.form.cancel").bounds(rect).focusable()
//
// A node's children are held immutably and may be shared between trees: a
// widget that keeps a subtree from its last build (a long list whose rows
// did not change) hands the same children out again, which costs no copy,
// and trees that share them compare equal there without looking inside.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ui/geometry.hpp"

namespace vorn::ui::a11y {

enum class Role : std::uint8_t {
    Window,
    Dialog,
    Group,
    CommandGroup,
    List,
    ListItem,
    Button,
    ToggleButton,
    RadioButton,
    TextField,
    Text,
    Heading,
    Terminal,
    RemoteDesktop,
};

enum class Live : std::uint8_t { Off, Polite, Assertive };

// Node ids are FNV-1a 64 over the id text's UTF-8 bytes followed by 0xFF.
using NodeId = std::uint64_t;
inline constexpr std::uint64_t fnv1a_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a_prime = 0x100000001b3ULL;
// One hash step: folds `byte` into `hash`.
constexpr std::uint64_t fnv1a_step(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * fnv1a_prime; }
constexpr NodeId node_id_for(std::string_view text) {
    std::uint64_t hash = fnv1a_offset_basis;
    for (char c : text) hash = fnv1a_step(hash, static_cast<std::uint8_t>(c));
    return fnv1a_step(hash, 0xFF);
}

class AccessNode {
public:
    explicit AccessNode(Role role) : role_(role) {}

    // ---- builders: each takes the node (as a temporary) and returns it
    AccessNode label(std::string_view text) &&;
    AccessNode label_owned(std::string text) &&;
    AccessNode hint(std::string_view text) &&;
    AccessNode hint_owned(std::string text) &&;
    AccessNode value(std::string_view text) &&;
    AccessNode value_owned(std::string text) &&;
    // Semantic id (held in both identifier properties) and the node id derived from it.
    AccessNode id(std::string_view text) &&;
    AccessNode id_owned(std::string text) &&;
    // Node id only, for structural nodes that take no actions.
    AccessNode key(std::string_view text) &&;
    AccessNode node_id(NodeId id) &&;
    AccessNode bounds(Rect rect) &&;
    AccessNode bounds(std::optional<Rect> rect) &&;
    AccessNode focusable(bool on = true) &&;
    AccessNode focused(bool on = true) &&;
    AccessNode selected(bool on = true) &&;
    AccessNode checked(bool on) &&;
    AccessNode expanded(bool on) &&;
    AccessNode modal(bool on = true) &&;
    AccessNode live(Live setting) &&;
    AccessNode with_children(std::vector<AccessNode> children) &&;
    // Children kept from an earlier build; null for none.
    AccessNode with_shared_children(std::shared_ptr<const std::vector<AccessNode>> children) &&;
    AccessNode with_child(AccessNode child) &&;

    // ---- queries
    Role role() const { return role_; }
    const std::optional<std::string>& label() const { return label_; }
    const std::optional<std::string>& hint() const { return hint_; }
    const std::optional<std::string>& value() const { return value_; }
    const std::optional<std::string>& semantic_id() const { return semantic_id_; }
    // Always the semantic id: both identifier properties hold it.
    const std::optional<std::string>& author_id() const { return semantic_id_; }
    std::optional<NodeId> node_id() const { return node_id_; }
    const std::optional<Rect>& bounds() const { return bounds_; }
    bool is_focusable() const { return focusable_; }
    bool is_focused() const { return focused_; }
    bool is_selected() const { return selected_; }
    std::optional<bool> checked() const { return checked_; }
    std::optional<bool> expanded() const { return expanded_; }
    bool is_modal() const { return modal_; }
    Live live() const { return live_; }
    const std::vector<AccessNode>& children() const;
    // The children as held, to be shared by a later build; null for none.
    const std::shared_ptr<const std::vector<AccessNode>>& shared_children() const { return children_; }

    // Depth-first, this node first: the first node whose semantic id is `id`.
    const AccessNode* find(std::string_view id) const;

    // Field by field, then the children; children held in common are equal at once.
    friend bool operator==(const AccessNode& a, const AccessNode& b);

private:
    bool same_fields(const AccessNode& other) const;

    Role role_;
    std::optional<std::string> label_;
    std::optional<std::string> hint_;
    std::optional<std::string> value_;
    std::optional<std::string> semantic_id_;
    std::optional<NodeId> node_id_;
    std::optional<Rect> bounds_;
    bool focusable_ = false;
    bool focused_ = false;
    bool selected_ = false;
    std::optional<bool> checked_;
    std::optional<bool> expanded_;
    bool modal_ = false;
    Live live_ = Live::Off;
    std::shared_ptr<const std::vector<AccessNode>> children_;  // null for none
};

// ---- semantic actions

enum class ActionKind : std::uint8_t { Activate, Focus, Toggle, SetText, Select };

struct SemanticAction {
    ActionKind kind = ActionKind::Activate;
    std::string text;  // the new text of SetText; empty otherwise

    static SemanticAction activate() { return {ActionKind::Activate, {}}; }
    static SemanticAction focus() { return {ActionKind::Focus, {}}; }
    static SemanticAction toggle() { return {ActionKind::Toggle, {}}; }
    static SemanticAction select() { return {ActionKind::Select, {}}; }
    static SemanticAction set_text(std::string text) { return {ActionKind::SetText, std::move(text)}; }
    friend bool operator==(const SemanticAction&, const SemanticAction&) = default;
};

}  // namespace vorn::ui::a11y
