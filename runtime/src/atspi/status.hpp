#pragma once
// Whether assistive technology is on, as the accessibility bus's launcher
// tells it on the session bus (org.a11y.Status on org.a11y.Bus: IsEnabled,
// set by screen readers and other tools as they start, or
// ScreenReaderEnabled), followed as it changes. Desktop toolkits build their
// accessible objects only while it is on; so does the export.
//
// Change notices arrive through the default GLib main context.

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace vorn::ui::atspi {

class AssistiveStatus {
public:
    // Reads the status now and follows it on `bus`; `changed` runs with the
    // new answer each time it turns.
    AssistiveStatus(GDBusConnection* bus, std::function<void(bool)> changed);
    ~AssistiveStatus();
    AssistiveStatus(const AssistiveStatus&) = delete;
    AssistiveStatus& operator=(const AssistiveStatus&) = delete;

    [[nodiscard]] bool enabled() const { return is_enabled_ || screen_reader_; }

private:
    static void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self);
    // Takes the status properties given in an a{sv}.
    void take(GVariant* properties);

    GDBusConnection* bus_;
    std::function<void(bool)> changed_;
    guint subscription_ = 0;
    bool is_enabled_ = false;
    bool screen_reader_ = false;
};

}  // namespace vorn::ui::atspi
