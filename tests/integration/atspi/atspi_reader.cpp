/*
 * Copies an application's accessibility tree into Node values and records its events. A caller
 * finds the application by pid, reads its tree and searches the copy, whose values do not follow
 * later changes, so a fresh state needs another read_tree. Events reach an EventLog through the
 * main context, which wait_until runs before each test of its condition.
 */
#include "atspi_reader.hpp"

#include <thread>

namespace atspi_test {
namespace {

// Takes ownership of a string from libatspi and frees it; null becomes an empty string, so a
// failed read looks the same as an empty name.
std::string take_text(gchar* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

}  // namespace

Object adopt(AtspiAccessible* object) {
    return Object(object, [](AtspiAccessible* o) {
        // A shared_ptr calls its deleter even for a null pointer, and g_object_unref must not get
        // one.
        if (o != nullptr) g_object_unref(o);
    });
}

Object find_application(pid_t pid) {
    Object desktop = adopt(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Object app = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid)) return app;
    }
    return nullptr;
}

Node read_tree(const Object& object) {
    AtspiAccessible* o = object.get();
    Node node;
    node.object = object;
    node.role = atspi_accessible_get_role(o, nullptr);
    node.name = take_text(atspi_accessible_get_name(o, nullptr));
    node.description = take_text(atspi_accessible_get_description(o, nullptr));
    node.id = take_text(atspi_accessible_get_accessible_id(o, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(o)) {
        if (GArray* list = atspi_state_set_get_states(states)) {
            for (guint i = 0; i < list->len; ++i) node.states.insert(g_array_index(list, AtspiStateType, i));
            g_array_free(list, TRUE);
        }
        g_object_unref(states);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(o)) {
        const gint count = atspi_action_get_n_actions(action, nullptr);
        for (gint i = 0; i < count; ++i) node.actions.push_back(take_text(atspi_action_get_action_name(action, i, nullptr)));
        g_object_unref(action);
    }
    // Without a text interface node.text stays unset, which differs from an empty text; the end
    // offset -1 reads to the last character.
    if (AtspiText* text = atspi_accessible_get_text_iface(o)) {
        node.text = take_text(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
    }
    const gint count = atspi_accessible_get_child_count(o, nullptr);
    for (gint i = 0; i < count; ++i) {
        // A child that cannot be fetched is left out, so children may hold fewer entries than
        // count.
        if (Object child = adopt(atspi_accessible_get_child_at_index(o, i, nullptr))) {
            node.children.push_back(read_tree(child));
        }
    }
    return node;
}

// The result points into root and is valid only as long as that tree is; with duplicate ids the
// first in depth-first order wins.
const Node* find_by_id(const Node& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const auto& child : root.children) {
        if (const Node* found = find_by_id(child, id)) return found;
    }
    return nullptr;
}

const Node* find_by_name(const Node& root, AtspiRole role, std::string_view name) {
    if (root.role == role && root.name == name) return &root;
    for (const auto& child : root.children) {
        if (const Node* found = find_by_name(child, role, name)) return found;
    }
    return nullptr;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Events are dispatched first, then the condition is tested, then the clock, so even a zero
    // limit gives one test.
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

EventLog::EventLog(const char* type) : type_(type) {
    // The listener keeps a bare pointer to this object, so the log must stay at one address until
    // the destructor deregisters it.
    listener_ = atspi_event_listener_new(&EventLog::on_event, this, nullptr);
    atspi_event_listener_register(listener_, type_.c_str(), nullptr);
}

EventLog::~EventLog() {
    atspi_event_listener_deregister(listener_, type_.c_str(), nullptr);
    g_object_unref(listener_);
}

bool EventLog::has(std::string_view id, int detail1) const {
    for (const auto& entry : entries_) {
        if (entry.id == id && entry.detail1 == detail1) return true;
    }
    return false;
}

bool EventLog::has_text(std::string_view text) const {
    for (const auto& entry : entries_) {
        if (entry.text == text) return true;
    }
    return false;
}

void EventLog::on_event(AtspiEvent* event, void* self) {
    auto* log = static_cast<EventLog*>(self);
    std::string id = event->source != nullptr ? take_text(atspi_accessible_get_accessible_id(event->source, nullptr)) : "";
    std::string name = event->source != nullptr ? take_text(atspi_accessible_get_name(event->source, nullptr)) : "";
    // This string still belongs to the event, so it is copied, not passed to take_text, and the
    // event is freed last.
    std::string text = G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : "";
    log->entries_.push_back(
        Entry{event->type != nullptr ? event->type : "", std::move(id), std::move(name), event->detail1, std::move(text)});
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace atspi_test
