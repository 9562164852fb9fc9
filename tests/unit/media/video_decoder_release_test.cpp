// Dropping a decoder releases every GStreamer object it made, checked with
// GStreamer's own leaks tracer over 1,000 frames. (Memory outside GStreamer's
// objects is checked by LeakSanitizer in the sanitizer build.)

#include "vorn/media/video_decoder.hpp"

#include "h264_streams.hpp"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <map>
#include <string>

namespace vorn::media {
namespace {

// The tracer is chosen when GStreamer starts, so before any test runs.
[[maybe_unused]] const bool leaks_tracer_requested = (setenv("GST_TRACERS", "leaks", 0), true);

GstTracer* leaks_tracer() {
    GstTracer* found = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* item = tracers; item != nullptr; item = item->next) {
        if (found == nullptr && std::string(G_OBJECT_TYPE_NAME(item->data)) == "GstLeaksTracer") {
            found = GST_TRACER(gst_object_ref(item->data));
        }
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

std::map<std::string, std::string> objects_in(const GstStructure* checkpoint, const char* field) {
    std::map<std::string, std::string> objects;  // address → type
    const GValue* list = gst_structure_get_value(checkpoint, field);
    for (guint i = 0; list != nullptr && i < gst_value_list_get_size(list); ++i) {
        const GstStructure* object = gst_value_get_structure(gst_value_list_get_value(list, i));
        const char* type = gst_structure_get_string(object, "type-name");
        const char* address = gst_structure_get_string(object, "address");
        if (address == nullptr) {
            ADD_FAILURE() << "an object without an address in " << field;
            continue;
        }
        objects[address] = type ? type : "?";
    }
    return objects;
}

// The objects made since tracking started that have not gone since, by type.
// (An address used again by a later object would hide it; under
// AddressSanitizer freed memory is held back, so it is not reused here.)
// Each checkpoint of the tracer covers only what happened since the previous
// one, so what was made stays counted until a later checkpoint sees it go.
class LiveObjects {
public:
    explicit LiveObjects(GstTracer* tracer) : tracer_(tracer) {}

    std::map<std::string, int> take() {
        GstStructure* checkpoint = nullptr;
        g_signal_emit_by_name(tracer_, "activity-get-checkpoint", &checkpoint);
        if (checkpoint == nullptr) {
            ADD_FAILURE() << "the leaks tracer gave no checkpoint";
        } else {
            for (auto& [address, type] : objects_in(checkpoint, "objects-created-list")) made_[address] = type;
            for (const auto& [address, type] : objects_in(checkpoint, "objects-removed-list")) made_.erase(address);
            gst_structure_free(checkpoint);
        }
        std::map<std::string, int> alive;
        for (const auto& [address, type] : made_) ++alive[type];
        return alive;
    }

private:
    GstTracer* tracer_;
    std::map<std::string, std::string> made_;  // address → type
};

TEST(VideoDecoderRelease, ThousandFramesLeaveNoGStreamerObjectBehind) {
    const auto frames = ondrel::testing::encode_frames({.width = 160, .height = 120, .key_frame_interval = 30}, 100);
    ASSERT_EQ(frames.size(), 100u);
    // GStreamer keeps what it loads once per process (plugins, caches); a
    // first decoder loads it before the count starts.
    {
        auto warm_up = VideoDecoder::create();
        ASSERT_TRUE(warm_up) << warm_up.error();
        for (const auto& frame : frames) (void)warm_up->decode(frame);
    }
    GstTracer* tracer = leaks_tracer();
    ASSERT_NE(tracer, nullptr) << "GST_TRACERS must include leaks";
    g_signal_emit_by_name(tracer, "activity-start-tracking");
    {
        auto decoder = VideoDecoder::create();
        ASSERT_TRUE(decoder) << decoder.error();
        int pictures = 0;
        for (int i = 0; i < 1000; ++i) {
            if (decoder->decode(frames[i % frames.size()])) ++pictures;
        }
        EXPECT_EQ(pictures, 1000);
    }
    // A streaming thread's task is released by that thread as it ends, which
    // on a loaded machine may come a little after the decoder is gone.
    LiveObjects live(tracer);
    auto alive = live.take();
    for (int wait = 0; !alive.empty() && wait < 500; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alive = live.take();
    }
    EXPECT_EQ(alive, (std::map<std::string, int>{}));
    g_signal_emit_by_name(tracer, "activity-stop-tracking");
    gst_object_unref(tracer);
}

}  // namespace
}  // namespace vorn::media
