/*
 * Fills ATK's util class with functions that answer from one process-wide record. After
 * install_toolkit has put them in, ATK's queries for root, name and version and its global
 * listener calls land here. A listener becomes a GObject emission hook, and the id handed back
 * leads to the signal and hook needed to remove it. The root is read at each query, so it may be
 * set before or after the install.
 */
#include "atspi/toolkit.hpp"

#include <map>
#include <string>
#include <utility>

namespace vorn::ui::atspi {
namespace {

struct Toolkit {
    // Held without taking a reference here, so whoever sets it must keep the object alive or set
    // nullptr first.
    AtkObject* root = nullptr;
    // Listener ids handed out, with the signal and emission hook behind each.
    std::map<guint, std::pair<guint, gulong>> listeners;
    guint next_listener = 1;
    bool installed = false;
};

Toolkit& toolkit() {
    static Toolkit instance;
    return instance;
}

AtkObject* get_root() { return toolkit().root; }

const gchar* get_toolkit_name() { return "Vorn"; }

const gchar* get_toolkit_version() { return "1.0"; }

// `event_type` reads "toolkit:Type:signal", e.g. "Gtk:AtkObject:state-change".
guint add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
    const std::string text(event_type);
    // For "Gtk:AtkObject:state-change" the colons are at 3 and 13, which gives the type
    // "AtkObject" and the signal "state-change"; the first part is not used.
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    // 0 means that nothing was hooked; ids start at 1, which keeps the two apart.
    if (second == std::string::npos) return 0;
    const GType type = g_type_from_name(text.substr(first + 1, second - first - 1).c_str());
    if (type == 0) return 0;
    const guint signal = g_signal_lookup(text.substr(second + 1).c_str(), type);
    if (signal == 0) return 0;
    const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
    const guint id = toolkit().next_listener++;
    toolkit().listeners.emplace(id, std::pair{signal, hook});
    return id;
}

void remove_global_event_listener(guint id) {
    auto& listeners = toolkit().listeners;
    auto it = listeners.find(id);
    if (it == listeners.end()) return;
    g_signal_remove_emission_hook(it->second.first, it->second.second);
    listeners.erase(it);
}

}  // namespace

void toolkit_set_root(AtkObject* root) { toolkit().root = root; }

AtkObject* toolkit_root() { return toolkit().root; }

void install_toolkit() {
    if (std::exchange(toolkit().installed, true)) return;
    // The interface types must exist before the bridge names them in its listeners.
    g_type_ensure(ATK_TYPE_OBJECT);
    g_type_ensure(ATK_TYPE_COMPONENT);
    g_type_ensure(ATK_TYPE_TEXT);
    g_type_ensure(ATK_TYPE_SELECTION);
    g_type_ensure(ATK_TYPE_DOCUMENT);
    g_type_ensure(ATK_TYPE_HYPERTEXT);
    g_type_ensure(ATK_TYPE_TABLE);
    // This class reference is not given back, so the class and the pointers written into it stay
    // in place.
    auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
    util->add_global_event_listener = add_global_event_listener;
    util->remove_global_event_listener = remove_global_event_listener;
}

}  // namespace vorn::ui::atspi
