/*
 * Exposes accessibility nodes to AT-SPI as GObject types derived from AtkObject. Each object
 * points to a NodeData that holds the last published properties and the children, and the ATK
 * callbacks answer from that store. Requests to act, edit or select flow the other way: they meet
 * in perform, which checks that the node takes the action and hands it to the host, so the stored
 * properties change only when update_node brings new ones. update_node swaps the properties in
 * first and then raises signals for the differences, so listeners that read back during a signal
 * see the new values.
 */
#include "atspi/node_object.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace vorn::ui::atspi {
namespace {

using a11y::ActionKind;

// ---- the object types -------------------------------------------------------

struct NodeData {
    // Not owned: the host has to outlive every call that can reach it through the object.
    NodeHost* host = nullptr;
    NodeProps props;
    std::vector<AtkObject*> children;
    bool defunct = false;
};

// GObject allocates this struct by size and runs no C++ constructors, so the C++ members live in a
// separate NodeData behind a plain pointer. The AtkObject has to stay the first member, because
// the casts between the two types rely on a shared address.
struct VornAccessible {
    AtkObject parent;
    NodeData* data;
};

struct VornAccessibleClass {
    AtkObjectClass parent;
};

// Declared ahead because the callbacks below check objects against these types, while the
// registrations further down need the addresses of those callbacks.
GType node_type();
GType text_node_type();
GType list_node_type();

// The parent class, set once when GObject makes the class (its usual idiom).
gpointer parent_class = nullptr;

// Checks nothing: the object must be of node_type or a type derived from it, and make_node_object
// must already have attached its data. Code that walks up to a parent tests the type first, since
// a parent may be some other AtkObject.
NodeData& data_of(gpointer object) { return *reinterpret_cast<VornAccessible*>(object)->data; }

// ---- AtkObject ----------------------------------------------------------------

gint get_n_children(AtkObject* object) { return static_cast<gint>(data_of(object).children.size()); }

// The caller receives a reference of its own and has to release it; the one held by the children
// list stays. An index out of range gives null.
AtkObject* ref_child(AtkObject* object, gint index) {
    auto& children = data_of(object).children;
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

// Searches the parent's children, so the cost grows with the number of siblings. The answer is -1
// for an object with no parent, with a parent that is not one of these nodes, or one that its
// parent no longer lists.
gint get_index_in_parent(AtkObject* object) {
    AtkObject* parent = atk_object_get_parent(object);
    if (parent == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(parent, node_type())) return -1;
    const auto& siblings = data_of(parent).children;
    auto it = std::find(siblings.begin(), siblings.end(), object);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// Builds a new set on each call, and the caller owns it. Changes to the stored properties reach
// listeners only through the notify_state calls in update_node, so a state added here that can
// change needs a matching call there.
AtkStateSet* ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const auto& data = data_of(object);
    // A defunct object reports this single state, since its stored properties describe a node that
    // has left the tree.
    if (data.defunct) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const auto& p = data.props;
    // The tree describes only what the window shows, and holds no disabled
    // controls: everything in it is shown and usable.
    for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING}) {
        atk_state_set_add_state(set, state);
    }
    if (p.role == ATK_ROLE_FRAME) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    if (p.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (p.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (p.selectable) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (p.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    if (p.modal) atk_state_set_add_state(set, ATK_STATE_MODAL);
    if (p.editable) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    }
    // The optional carries two facts: having a value means the node can be checked, and the value
    // says whether it is. No value adds neither state, false adds only CHECKABLE, true adds both.
    // The expanded property below works the same way.
    if (p.checked) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (*p.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    if (p.expanded) {
        atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
        if (*p.expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    }
    return set;
}

// Returns null, the empty GSList, for a node that is not live. Otherwise the caller owns the list
// and frees it with atk_attribute_set_free, which calls g_free on the entry and both strings; that
// is why they come from g_malloc and g_strdup and not from new or literals.
AtkAttributeSet* get_attributes(AtkObject* object) {
    const auto live = data_of(object).props.live;
    if (live == a11y::Live::Off) return nullptr;
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("live");
    attribute->value = g_strdup(live == a11y::Live::Polite ? "polite" : "assertive");
    return g_slist_prepend(nullptr, attribute);
}

// Runs once the last reference is gone. It drops the reference held on each child, which may
// finalize whole subtrees, and then chains up so that AtkObject can release its own fields.
void finalize(GObject* object) {
    auto* data = reinterpret_cast<VornAccessible*>(object)->data;
    for (AtkObject* child : data->children) g_object_unref(child);
    delete data;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Runs for the base node type only; the text and list types register no class init and inherit
// these entries. If a derived type ran it too, parent_class would point at the node class, and
// finalize would chain up into itself and delete the data twice.
void class_init(gpointer klass, gpointer) {
    parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* atk_class = ATK_OBJECT_CLASS(klass);
    atk_class->get_n_children = get_n_children;
    atk_class->ref_child = ref_child;
    atk_class->get_index_in_parent = get_index_in_parent;
    atk_class->ref_state_set = ref_state_set;
    atk_class->get_attributes = get_attributes;
}

// The data stays null until make_node_object attaches it, straight after g_object_new returns.
void instance_init(GTypeInstance* instance, gpointer) { reinterpret_cast<VornAccessible*>(instance)->data = nullptr; }

// ---- AtkComponent -------------------------------------------------------------

// A node without bounds of its own (a heading, a group) lies within the
// nearest ancestor that has them.
std::optional<Rect> bounds_of(AtkObject* object) {
    // The type test ends the walk at the first ancestor that is not one of these nodes, because
    // data_of could not read it.
    for (AtkObject* at = object; at != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(at, node_type());
         at = atk_object_get_parent(at)) {
        if (const auto& bounds = data_of(at).props.bounds) return bounds->normalized();
    }
    return std::nullopt;
}

// Turns the stored window coordinates into whole pixels relative to the window, the screen or the
// parent. With no bounds on the node or its ancestors, all four results are zero.
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coord_type) {
    auto* object = ATK_OBJECT(component);
    const auto bounds = bounds_of(object);
    if (!bounds) {
        *x = *y = *width = *height = 0;
        return;
    }
    Point origin{};
    if (coord_type == ATK_XY_SCREEN) {
        origin = data_of(object).host->screen_origin();
    } else if (coord_type == ATK_XY_PARENT) {
        // Moves the origin to the parent's corner: a node at x 30 in a parent at x 10 gets -10
        // added and reports 20. A node that borrows its parent's bounds reports 0, 0. Without a
        // parent that has bounds, the window coordinates stand.
        if (auto parent = bounds_of(atk_object_get_parent(object))) origin = Point{-parent->x0, -parent->y0};
    }
    // Rounds outward so the pixel box covers the whole node. From 10.4 to 20.2 the left edge
    // becomes 10 and the right edge 21, giving a width of 11; rounding the width of 9.8 by itself
    // would give 10 and cut off the right edge.
    const double x0 = std::floor(bounds->x0 + origin.x);
    const double y0 = std::floor(bounds->y0 + origin.y);
    *x = static_cast<gint>(x0);
    *y = static_cast<gint>(y0);
    *width = static_cast<gint>(std::ceil(bounds->x1 + origin.x) - x0);
    *height = static_cast<gint>(std::ceil(bounds->y1 + origin.y) - y0);
}

bool takes(const NodeProps& props, ActionKind kind) {
    return std::find(props.actions.begin(), props.actions.end(), kind) != props.actions.end();
}

// The one way from ATK requests to the host, used for focus, actions, edits and row selection. It
// refuses a structural node, which has no id to address, and any kind of action the node does not
// list. The result is the host's answer; the stored properties are not touched here.
bool perform(AtkObject* object, const a11y::SemanticAction& action) {
    auto& data = data_of(object);
    if (data.props.id.empty() || !takes(data.props, action.kind)) return false;
    return data.host->perform(data.props.id, action);
}

gboolean grab_focus(AtkComponent* component) {
    return perform(ATK_OBJECT(component), a11y::SemanticAction::focus()) ? TRUE : FALSE;
}

void component_init(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = get_extents;
    component->grab_focus = grab_focus;
}

// ---- AtkAction ------------------------------------------------------------------

// The semantic actions offered as AT-SPI actions, with their names. A new
// text goes through the editable text interface, focus also through the
// component's grab_focus.
struct ActionName {
    ActionKind kind;
    const char* name;
    const char* description;
};
// The order here fixes the order of the action indices that clients see. SetText is left out, so a
// field that takes it offers no action for it.
constexpr std::array<ActionName, 4> action_names{{
    {ActionKind::Activate, "click", "Activates the control"},
    {ActionKind::Toggle, "toggle", "Toggles the control"},
    {ActionKind::Select, "select", "Selects the item"},
    {ActionKind::Focus, "focus", "Moves the keyboard focus here"},
}};

// Walks the table and not the node's own list, so the indices do not depend on the order in which
// the actions were bound. A node bound with Focus and then Activate still offers click as 0 and
// focus as 1. The pointers refer to the static table and stay valid after the vector is gone.
std::vector<const ActionName*> offered_actions(AtkObject* object) {
    std::vector<const ActionName*> out;
    const auto& props = data_of(object).props;
    for (const auto& entry : action_names) {
        if (takes(props, entry.kind)) out.push_back(&entry);
    }
    return out;
}

// An index is good only for the current properties: when a node gains or loses an action, the
// later ones shift. Indices out of range give null, which the callers turn into FALSE or a null
// string.
const ActionName* action_at(AtkAction* action, gint index) {
    const auto offered = offered_actions(ATK_OBJECT(action));
    if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) return nullptr;
    return offered[static_cast<std::size_t>(index)];
}

gboolean do_action(AtkAction* action, gint index) {
    const auto* entry = action_at(action, index);
    return entry != nullptr && perform(ATK_OBJECT(action), a11y::SemanticAction{entry->kind, {}}) ? TRUE : FALSE;
}

gint get_n_actions(AtkAction* action) { return static_cast<gint>(offered_actions(ATK_OBJECT(action)).size()); }

const gchar* get_action_name(AtkAction* action, gint index) {
    const auto* entry = action_at(action, index);
    return entry != nullptr ? entry->name : nullptr;
}

const gchar* get_action_description(AtkAction* action, gint index) {
    const auto* entry = action_at(action, index);
    return entry != nullptr ? entry->description : nullptr;
}

// The names are not translated, so the localized name is the same string. Name and description
// point to string literals, which the caller must not free.
void action_init(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->do_action = do_action;
    action->get_n_actions = get_n_actions;
    action->get_name = get_action_name;
    action->get_localized_name = get_action_name;
    action->get_description = get_action_description;
}

// ---- AtkText and AtkEditableText ------------------------------------------------
// Offsets are in characters, as AT-SPI counts them.

const std::string& text_of(gpointer object) { return data_of(object).props.text; }

// Counts characters, not bytes: "héllo" has 5 characters in 6 bytes. The cast suits ATK, whose
// offsets are gint.
gint character_count(const std::string& text) { return static_cast<gint>(g_utf8_strlen(text.c_str(), -1)); }

// Returns a new string that the caller frees with g_free. An end that is negative or past the text
// means the end of the text, and it is settled first because start is clamped against it. For
// "héllo", 1 to -1 gives "éllo", while 9 to 3 gives an empty string.
gchar* substring(const std::string& text, gint start, gint end) {
    const gint count = character_count(text);
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    return g_utf8_substring(text.c_str(), start, end);
}

gchar* get_text(AtkText* text, gint start, gint end) { return substring(text_of(text), start, end); }

gint get_character_count(AtkText* text) { return character_count(text_of(text)); }

// The properties carry no caret position, so the caret is reported after the last character.
gint get_caret_offset(AtkText* text) { return character_count(text_of(text)); }

// An offset at or past the end gives 0, which is also what an empty text gives for every offset.
gunichar get_character_at_offset(AtkText* text, gint offset) {
    const auto& value = text_of(text);
    if (offset < 0 || offset >= character_count(value)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

// A field holds one line: every granularity but a character is the whole text.
gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const auto& value = text_of(text);
    const gint count = character_count(value);
    // The range is clamped so that start and end are always valid to report back. In "abc", offset
    // 1 gives 1 to 2 and "b"; offset 3 gives 3 to 3 and an empty string.
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = std::clamp(offset, 0, count);
        *end = std::min(*start + 1, count);
    } else {
        *start = 0;
        *end = count;
    }
    return substring(value, *start, *end);
}

// Serves the older boundary call through the granularity one: a character stays a character, and
// every other boundary becomes a line, which is the whole text.
gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return get_string_at_offset(text, offset,
                                boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                                                   : ATK_TEXT_GRANULARITY_LINE,
                                start, end);
}

void text_init(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = get_text;
    text->get_character_count = get_character_count;
    text->get_caret_offset = get_caret_offset;
    text->get_character_at_offset = get_character_at_offset;
    text->get_string_at_offset = get_string_at_offset;
    text->get_text_at_offset = get_text_at_offset;
}

// Edits travel as a complete new value, never as a change to the old one. A text node that does
// not take SetText has the editable interface too, but perform refuses the edit and returns false.
bool set_text(AtkEditableText* text, std::string value) {
    return perform(ATK_OBJECT(text), a11y::SemanticAction::set_text(std::move(value)));
}

void set_text_contents(AtkEditableText* text, const gchar* contents) { set_text(text, contents ? contents : ""); }

// The byte where character `offset` starts, the offset clamped to the text.
std::size_t byte_at(const std::string& text, gint offset) {
    // In "héllo", character 2 starts at byte 3, because é takes two bytes. Cutting the string at
    // the character number instead would split a letter.
    const gint at = std::clamp(offset, 0, character_count(text));
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), at) - text.c_str());
}

// Builds the whole new text and sends it through set_text. The length counts bytes, and a negative
// one means up to the terminating null. Inserting "xy" at 1 in "abc" sends "axybc" and moves the
// position to 3; if the host refuses, the position stays as it was.
void insert_text(AtkEditableText* text, const gchar* inserted, gint length, gint* position) {
    const auto& value = text_of(text);
    const auto byte = byte_at(value, *position);
    const std::string piece = length < 0 ? std::string(inserted) : std::string(inserted, static_cast<std::size_t>(length));
    // Worked out before the new text is sent, because value refers to the stored properties and
    // the host may replace them during the call.
    const gint at = std::clamp(*position, 0, character_count(value));
    if (set_text(text, value.substr(0, byte) + piece + value.substr(byte))) *position = at + character_count(piece);
}

// Removes the characters from start up to but not including end; a negative end means the end of
// the text. Deleting 1 to 3 from "abcd" sends "ad".
void delete_text(AtkEditableText* text, gint start, gint end) {
    const auto& value = text_of(text);
    if (end < 0) end = character_count(value);
    // Taking the smaller offset keeps from at or before to. With start 4 and end 2 both land on 2,
    // so nothing is cut out and no part of the text is doubled.
    const auto from = byte_at(value, std::min(start, end));
    const auto to = byte_at(value, end);
    set_text(text, value.substr(0, from) + value.substr(to));
}

void editable_text_init(gpointer iface, gpointer) {
    auto* editable = static_cast<AtkEditableTextIface*>(iface);
    editable->set_text_contents = set_text_contents;
    editable->insert_text = insert_text;
    editable->delete_text = delete_text;
}

// ---- AtkSelection (lists) --------------------------------------------------------------
// Rows are selected through their own select action, so a list's selection
// follows the same rules; a list holds at most what its rows say.

std::vector<AtkObject*> selected_children(AtkSelection* selection) {
    std::vector<AtkObject*> out;
    for (AtkObject* child : data_of(selection).children) {
        if (data_of(child).props.selected) out.push_back(child);
    }
    return out;
}

// Borrowed: the list keeps the reference, and callers that hand the child out must add one.
AtkObject* child_at(AtkSelection* selection, gint index) {
    const auto& children = data_of(selection).children;
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return children[static_cast<std::size_t>(index)];
}

// Sends the select action to the row, not to the list, so the row needs an id and must take
// Select. TRUE means the host accepted it; the row reports itself selected once its new properties
// arrive.
gboolean add_selection(AtkSelection* selection, gint index) {
    AtkObject* child = child_at(selection, index);
    return child != nullptr && perform(child, a11y::SemanticAction::select()) ? TRUE : FALSE;
}

// Clearing, selecting all and removing have no matching semantic action, so these answer FALSE and
// leave the rows alone.
gboolean no_change(AtkSelection*) { return FALSE; }
gboolean no_removal(AtkSelection*, gint) { return FALSE; }

// The index counts selected rows only, unlike the other calls here, which count all children. If
// only row 3 is selected, index 0 returns that row, while is_child_selected needs 3. The caller
// owns the returned reference.
AtkObject* ref_selection(AtkSelection* selection, gint index) {
    const auto selected = selected_children(selection);
    if (index < 0 || static_cast<std::size_t>(index) >= selected.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(selected[static_cast<std::size_t>(index)]));
}

gint get_selection_count(AtkSelection* selection) { return static_cast<gint>(selected_children(selection).size()); }

gboolean is_child_selected(AtkSelection* selection, gint index) {
    AtkObject* child = child_at(selection, index);
    return child != nullptr && data_of(child).props.selected ? TRUE : FALSE;
}

void selection_init(gpointer iface, gpointer) {
    auto* selection = static_cast<AtkSelectionIface*>(iface);
    selection->add_selection = add_selection;
    selection->clear_selection = no_change;
    selection->ref_selection = ref_selection;
    selection->get_selection_count = get_selection_count;
    selection->is_child_selected = is_child_selected;
    selection->remove_selection = no_removal;
    selection->select_all_selection = no_change;
}

// ---- type registration ----------------------------------------------------------------

// One object type: `interfaces` are each interface's type and init function.
GType register_type(GType parent, const char* name, GClassInitFunc class_init, GInstanceInitFunc instance_init,
                    std::initializer_list<std::pair<GType, GInterfaceInitFunc>> interfaces) {
    // The fields are positional: class size, the class callbacks and their data, instance size,
    // preallocation, instance init, value table. Every type uses the same two structs, so the
    // derived types add interfaces but no fields.
    const GTypeInfo info{
        sizeof(VornAccessibleClass), nullptr, nullptr, class_init, nullptr, nullptr, sizeof(VornAccessible), 0,
        instance_init,               nullptr,
    };
    const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
    for (const auto& [interface, init] : interfaces) {
        const GInterfaceInfo interface_info{init, nullptr, nullptr};
        g_type_add_interface_static(type, interface, &interface_info);
    }
    return type;
}

// GObject accepts a type name only once, so the static makes the first call register the type and
// later calls return it. The derived types call this for their parent, which registers the base
// first.
GType node_type() {
    static const GType type = register_type(ATK_TYPE_OBJECT, "VornAccessible", class_init, instance_init,
                                            {{ATK_TYPE_COMPONENT, component_init}, {ATK_TYPE_ACTION, action_init}});
    return type;
}

GType text_node_type() {
    static const GType type = register_type(node_type(), "VornAccessibleText", nullptr, nullptr,
                                            {{ATK_TYPE_TEXT, text_init}, {ATK_TYPE_EDITABLE_TEXT, editable_text_init}});
    return type;
}

// With no init functions of its own, the list type inherits the node callbacks and the null data
// pointer from its parent, and adds only the selection interface.
GType list_node_type() {
    static const GType type =
        register_type(node_type(), "VornAccessibleList", nullptr, nullptr, {{ATK_TYPE_SELECTION, selection_init}});
    return type;
}

// ---- change signals -------------------------------------------------------------------

void notify_state(AtkObject* object, AtkStateType state, bool before, bool after) {
    if (before != after) atk_object_notify_state_change(object, state, after ? TRUE : FALSE);
}

void notify_optional_state(AtkObject* object, AtkStateType presence, AtkStateType state, const std::optional<bool>& before,
                           const std::optional<bool>& after) {
    // Presence and value are compared separately. Going from no value to true signals both states;
    // going from false to no value signals only that the presence ended, since a missing value
    // counts as false.
    notify_state(object, presence, before.has_value(), after.has_value());
    notify_state(object, state, before.value_or(false), after.value_or(false));
}

}  // namespace

void announce_if_live(AtkObject* object) {
    const auto& props = data_of(object).props;
    if (props.live == a11y::Live::Off || props.name.empty()) return;
    // ATK has no call for it, but the bridge carries the signal to AT-SPI.
    static const bool supported = g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0;
    if (supported) g_signal_emit_by_name(object, "announcement", props.name.c_str());
}

namespace {

// Reports a change as the whole old text removed and the whole new one inserted, with no search
// for the part that differs. From "ab" to "abc" it sends a removal of 2 characters at 0 and then
// an insertion of 3 at 0. An empty side sends nothing.
void text_changed(AtkObject* object, const std::string& before, const std::string& after) {
    if (!node_has_text(object) || before == after) return;
    if (!before.empty()) g_signal_emit_by_name(object, "text-remove", 0, character_count(before), before.c_str());
    if (!after.empty()) g_signal_emit_by_name(object, "text-insert", 0, character_count(after), after.c_str());
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a role is added. The result also steers kind_for, which picks the list and text types by ATK
// role.
AtkRole atk_role_for(a11y::Role role) {
    using a11y::Role;
    switch (role) {
        case Role::Window: return ATK_ROLE_FRAME;
        case Role::Dialog: return ATK_ROLE_DIALOG;
        case Role::Group: return ATK_ROLE_GROUPING;
        case Role::CommandGroup: return ATK_ROLE_TOOL_BAR;
        case Role::List: return ATK_ROLE_LIST_BOX;
        case Role::ListItem: return ATK_ROLE_LIST_ITEM;
        case Role::Button: return ATK_ROLE_PUSH_BUTTON;
        case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
        case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
        case Role::TextField: return ATK_ROLE_ENTRY;
        case Role::Text: return ATK_ROLE_STATIC;
        case Role::Heading: return ATK_ROLE_HEADING;
        case Role::Terminal: return ATK_ROLE_TERMINAL;
        case Role::RemoteDesktop: return ATK_ROLE_CANVAS;
    }
    return ATK_ROLE_UNKNOWN;
}

// Flattens missing labels, hints, values and ids to empty strings, so the rest of the code tests
// for empty and cannot tell a missing value from an empty one.
NodeProps props_for(const a11y::AccessNode& node, std::vector<a11y::ActionKind> actions) {
    NodeProps p;
    p.role = atk_role_for(node.role());
    p.name = node.label().value_or("");
    p.description = node.hint().value_or("");
    p.text = node.value().value_or("");
    p.id = node.semantic_id().value_or("");
    p.bounds = node.bounds();
    p.focusable = node.is_focusable();
    p.focused = node.is_focused();
    p.selectable = node.role() == a11y::Role::ListItem;
    p.selected = node.is_selected();
    p.modal = node.is_modal();
    p.checked = node.checked();
    p.expanded = node.expanded();
    p.live = node.live();
    p.actions = std::move(actions);
    // Editable follows from the bound actions, not from the role. It searches p.actions because
    // the parameter was moved from on the line above.
    p.editable = std::find(p.actions.begin(), p.actions.end(), ActionKind::SetText) != p.actions.end();
    return p;
}

// The kind picks the GObject type and with it the interfaces, which is why it cannot change later.
// Children start empty, and the caller adds them through node_children.
AtkObject* make_node_object(NodeHost& host, const NodeProps& props, NodeKind kind) {
    const GType type = kind == NodeKind::Text ? text_node_type() : kind == NodeKind::List ? list_node_type() : node_type();
    auto* object = ATK_OBJECT(g_object_new(type, nullptr));
    // Attached before the setters below, because they can raise signals, and a listener that reads
    // the object back needs the data in place.
    reinterpret_cast<VornAccessible*>(object)->data = new NodeData{&host, props, {}};
    atk_object_set_role(object, props.role);
    atk_object_set_name(object, props.name.c_str());
    atk_object_set_description(object, props.description.c_str());
    if (!props.id.empty()) atk_object_set_accessible_id(object, props.id.c_str());
    return object;
}

// Tells whether the object has the text interfaces, not whether its text is filled: an empty field
// still answers true.
bool node_has_text(AtkObject* object) { return G_TYPE_CHECK_INSTANCE_TYPE(object, text_node_type()); }

const NodeProps& node_props(AtkObject* object) { return data_of(object).props; }

// The list can be changed directly and counts no references itself. A pointer put in must bring a
// reference, which finalize later drops; code that takes one out has to release it.
std::vector<AtkObject*>& node_children(AtkObject* object) { return data_of(object).children; }

void update_node(AtkObject* object, NodeProps props) {
    auto& data = data_of(object);
    // Unchanged nodes stop here, so publishing the same properties again raises no signals.
    if (data.props == props) return;
    // The new properties go in before the first signal, and the old ones are kept only for
    // comparison. Listeners run during the emit and read through the callbacks above, so a later
    // swap would show them old values.
    const NodeProps before = std::exchange(data.props, std::move(props));
    const NodeProps& after = data.props;
    if (before.role != after.role) atk_object_set_role(object, after.role);
    if (before.name != after.name) {
        atk_object_set_name(object, after.name.c_str());
        announce_if_live(object);
    }
    if (before.description != after.description) atk_object_set_description(object, after.description.c_str());
    if (before.id != after.id) atk_object_set_accessible_id(object, after.id.c_str());
    text_changed(object, before.text, after.text);
    notify_state(object, ATK_STATE_FOCUSABLE, before.focusable, after.focusable);
    notify_state(object, ATK_STATE_SELECTED, before.selected, after.selected);
    // The signal belongs to the list, not the row. When the selection moves from one row to
    // another, each row's update raises it, and between the two the list counts either no selected
    // row or two.
    if (before.selected != after.selected) {
        if (AtkObject* parent = atk_object_get_parent(object); parent != nullptr && ATK_IS_SELECTION(parent)) {
            g_signal_emit_by_name(parent, "selection-changed");
        }
    }
    notify_state(object, ATK_STATE_MODAL, before.modal, after.modal);
    notify_state(object, ATK_STATE_EDITABLE, before.editable, after.editable);
    notify_optional_state(object, ATK_STATE_CHECKABLE, ATK_STATE_CHECKED, before.checked, after.checked);
    notify_optional_state(object, ATK_STATE_EXPANDABLE, ATK_STATE_EXPANDED, before.expanded, after.expanded);
    // Sent only when the node has bounds of its own; a node that loses them or borrows an
    // ancestor's sends nothing. Window coordinates need no origin from the host.
    if (before.bounds != after.bounds && after.bounds) {
        AtkRectangle rect{};
        get_extents(ATK_COMPONENT(object), &rect.x, &rect.y, &rect.width, &rect.height, ATK_XY_WINDOW);
        g_signal_emit_by_name(object, "bounds-changed", &rect);
    }
    // Focus last, so a reader that follows it reads the node's new state.
    notify_state(object, ATK_STATE_FOCUSED, before.focused, after.focused);
}

// The flag is set before the signal, so a listener that asks for the states at once gets DEFUNCT
// alone. The object itself lives on until its last reference is dropped.
void retire_node(AtkObject* object) {
    data_of(object).defunct = true;
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
}

}  // namespace vorn::ui::atspi
