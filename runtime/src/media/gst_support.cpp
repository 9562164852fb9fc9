/*
 * Starts GStreamer, makes pipeline elements and fetches pipeline errors, giving each failure back
 * as text. ensure_gstreamer has to succeed before make_element is called.
 */
#include "media/gst_support.hpp"

#include <fmt/format.h>

#include <mutex>

namespace vorn::media::detail {

std::expected<void, std::string> ensure_gstreamer() {
    static std::once_flag once;
    // Written only inside call_once, so a failed start is not tried again: later callers get the
    // same text.
    static std::string failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = fmt::format("GStreamer could not start: {}", error ? error->message : "unknown error");
            if (error) g_error_free(error);
        }
    });
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

std::expected<GstElement*, std::string> make_element(const char* factory, const char* name) {
    // The new element carries a floating reference, which gst_bin_add takes over; a caller that
    // adds it to no bin must release it.
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr) {
        return std::unexpected(fmt::format("GStreamer element {} is not installed", factory));
    }
    return element;
}

std::string pop_bus_error(GstElement* pipeline) {
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline));
    // Does not wait, and discards messages of other kinds queued ahead of the error.
    GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR);
    if (message == nullptr) return {};
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error ? error->message : "unknown GStreamer error";
    if (error) g_error_free(error);
    gst_message_unref(message);
    return text;
}

}  // namespace vorn::media::detail
