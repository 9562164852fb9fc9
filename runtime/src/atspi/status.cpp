/*
 * Follows the accessibility bus launcher's status over D-Bus and reports when assistive technology
 * is turned on or off. The constructor subscribes to property changes and then reads the current
 * values with a blocking call; both paths end in take, which stores the two flags it knows. Only
 * the signal path runs the callback, and only when enabled() gives a different answer than before.
 */
#include "atspi/status.hpp"

#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace vorn::ui::atspi {
namespace {

constexpr const char* launcher_name = "org.a11y.Bus";
constexpr const char* launcher_path = "/org/a11y/bus";
constexpr const char* status_interface = "org.a11y.Status";
constexpr int read_timeout_ms = 10'000;  // the launcher may be started on demand

}  // namespace

// Takes its own reference on the bus, released in the destructor. The read blocks the calling
// thread until the reply or the timeout. If it fails, the subscription stays, so a later signal
// can still turn the status on.
AssistiveStatus::AssistiveStatus(GDBusConnection* bus, std::function<void(bool)> changed)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), changed_(std::move(changed)) {
    // Subscribed before the first read, so no turn between the two is missed.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, launcher_name, "org.freedesktop.DBus.Properties",
                                                       "PropertiesChanged", launcher_path, status_interface,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, this, nullptr);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, launcher_name, launcher_path, "org.freedesktop.DBus.Properties",
                                                  "GetAll", g_variant_new("(s)", status_interface),
                                                  G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, read_timeout_ms,
                                                  nullptr, &error);
    if (reply == nullptr) {
        // An older launcher without the status: stay off until it says otherwise.
        spdlog::warn("cannot read whether assistive technology is on: {}", error->message);
        g_error_free(error);
        return;
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    // The first answer is the starting state, not a turn.
    take(properties);
    g_variant_unref(properties);
    g_variant_unref(reply);
}

// The subscription holds a bare pointer to this object, so it ends first, while the connection is
// still held.
AssistiveStatus::~AssistiveStatus() {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
}

void AssistiveStatus::on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                            GVariant* parameters, gpointer self) {
    // The signal carries the interface name, the changed properties and the invalidated names;
    // child 1 is the dictionary that take reads.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    auto* status = static_cast<AssistiveStatus*>(self);
    const bool before = status->enabled();
    status->take(changed);
    g_variant_unref(changed);
    if (status->enabled() != before && status->changed_) status->changed_(status->enabled());
}

// Properties that are absent or not boolean leave their flag as it was, so a signal naming just
// one of them does not reset the other.
void AssistiveStatus::take(GVariant* properties) {
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The & borrows the key from the dictionary, while each value arrives with a reference that
    // the loop must drop.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            const std::string_view name(key);
            if (name == "IsEnabled") is_enabled_ = g_variant_get_boolean(value);
            if (name == "ScreenReaderEnabled") screen_reader_ = g_variant_get_boolean(value);
        }
        g_variant_unref(value);
    }
}

}  // namespace vorn::ui::atspi
