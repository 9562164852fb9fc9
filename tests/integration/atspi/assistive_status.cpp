/*
 * Makes one blocking D-Bus call over its own connection; connecting, registering and calling all
 * report into the same DBusError, whose text is the result.
 */
#include "assistive_status.hpp"

#include <dbus/dbus.h>

namespace atspi_test {

std::string set_assistive_enabled(const std::string& address, bool on) {
    constexpr int reply_timeout_ms = 10'000;
    DBusError error;
    dbus_error_init(&error);
    std::string problem;
    // A private connection is not shared within the process, so it has to be closed explicitly
    // before its reference is dropped.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection != nullptr && dbus_bus_register(connection, &error)) {
        DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.freedesktop.DBus.Properties", "Set");
        const char* interface = "org.a11y.Status";
        const char* property = "IsEnabled";
        dbus_bool_t value = on ? TRUE : FALSE;
        DBusMessageIter args;
        DBusMessageIter variant;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
        // Set takes the value as a variant, so the boolean goes into a container that must be
        // closed before the message is sent.
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
        dbus_message_iter_close_container(&args, &variant);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, reply_timeout_ms, &error);
        if (reply != nullptr) dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    // The message belongs to the error, so it is copied before dbus_error_free releases it.
    if (dbus_error_is_set(&error)) problem = error.message;
    if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return problem;
}

}  // namespace atspi_test
