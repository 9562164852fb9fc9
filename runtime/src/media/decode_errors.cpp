#include "media/decode_errors.hpp"

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vorn::media::detail {
namespace {

// Shared by every decoder of the process, as GStreamer's log is.
std::atomic<std::uint64_t> errors_seen{0};
GstDebugCategory* libav_category = nullptr;
// What the user's GST_DEBUG gave libav before the watch raised it.
GstDebugLevel user_libav_level = GST_LEVEL_NONE;
bool forward_to_default = false;

void on_log(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function, gint line,
            GObject* object, GstDebugMessage* message, gpointer) {
    const bool from_libav = category == libav_category;
    if (from_libav && level == GST_LEVEL_ERROR) errors_seen.fetch_add(1, std::memory_order_relaxed);
    if (!forward_to_default) return;
    // The watch raised libav's level; the user sees only what they asked for.
    if (from_libav && level > user_libav_level) return;
    gst_debug_log_default(category, level, file, function, line, object, message, nullptr);
}

}  // namespace

void watch_decode_errors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // GStreamer's own lookup, under its lock: the plugin may be
        // registering categories on another decoder's thread.
        GST_DEBUG_CATEGORY_GET(libav_category, "libav");
        if (libav_category == nullptr) return;  // a GStreamer built without its debug log
        user_libav_level = gst_debug_category_get_threshold(libav_category);
        // The default writer goes to stderr only; one writing to a file the
        // user named is left as it is, and it then shows libav's errors too.
        if (std::getenv("GST_DEBUG_FILE") == nullptr) {
            forward_to_default = gst_debug_remove_log_function(gst_debug_log_default) > 0;
        }
        gst_debug_add_log_function(&on_log, nullptr, nullptr);
        if (user_libav_level < GST_LEVEL_ERROR) gst_debug_category_set_threshold(libav_category, GST_LEVEL_ERROR);
    });
}

std::uint64_t decode_errors_seen() { return errors_seen.load(std::memory_order_relaxed); }

}  // namespace vorn::media::detail
