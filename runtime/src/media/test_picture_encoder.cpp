/*
 * Draws a test pattern, encodes it as H.264 in a GStreamer pipeline and hands out the result one
 * frame per call. create checks the options, then builds, links and starts the pipeline;
 * next_frame takes finished frames from the appsink at its end. The pipeline works on its own
 * threads between calls, so an error there comes to light only when next_frame finds no frame and
 * reads the bus.
 */
#include "vorn/media/test_picture_encoder.hpp"

#include "media/gst_support.hpp"

#include <fmt/format.h>
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <iterator>

namespace vorn::media {

namespace {

using detail::GstPtr;
using detail::SamplePtr;

// How long the encoder may take for one frame before the caller is told so.
constexpr GstClockTime frame_timeout = 10 * GST_SECOND;

// videotestsrc's pattern numbers.
constexpr int pattern_smpte = 0;
constexpr int pattern_solid_colour = 17;
constexpr int pattern_ball = 18;
constexpr int bars_scroll_pixels_per_frame = 8;

// About a tenth of a bit per pixel and frame: a clear picture of test patterns.
std::uint32_t bitrate_for(const TestPictureOptions& options) {
    // Widened to 64 bits before multiplying: 8192 × 8192 at 64 frames a second is already 2^32.
    // 1920 × 1080 at 30 gives 6,220,800 bits a second.
    const std::uint64_t bits = std::uint64_t{options.width} * options.height * options.frames_per_second / 10;
    // Small pictures are raised to the floor: 320 × 240 at 10 frames a second works out at 76,800
    // and gets 256,000.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bits, 256'000, 50'000'000));
}

}  // namespace

struct detail::EncoderPipeline {
    GstPtr<GstElement> pipeline;
    GstElement* sink = nullptr;  // owned by `pipeline`

    EncoderPipeline() = default;
    EncoderPipeline(const EncoderPipeline&) = delete;
    EncoderPipeline& operator=(const EncoderPipeline&) = delete;
    // GStreamer wants a pipeline in the NULL state before its last reference goes. This body runs
    // before the member's unref, and the state change stops the streaming threads first. The
    // pointer is null if making the pipeline failed.
    ~EncoderPipeline() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

std::expected<TestPictureEncoder, std::string> TestPictureEncoder::create(const TestPictureOptions& options) {
    // I420 stores one colour sample for each 2 × 2 block of pixels, so an odd side would leave
    // half a block.
    if (options.width == 0 || options.height == 0 || options.width % 2 != 0 || options.height % 2 != 0) {
        return std::unexpected(
            fmt::format("a test picture of {} × {} cannot be encoded (sides must be even)", options.width, options.height));
    }
    if (options.frames_per_second == 0 || options.key_frame_interval == 0) {
        return std::unexpected(std::string("a test picture needs a frame rate and a key-frame interval"));
    }
    if (options.slices_per_frame == 0) {
        return std::unexpected(std::string("a test picture needs at least one slice per frame"));
    }
    // Must come before the first GStreamer call below. The option checks above need no library and
    // so report bad options even where GStreamer cannot start.
    if (auto ready = detail::ensure_gstreamer(); !ready) return std::unexpected(ready.error());

    auto p = std::make_unique<detail::EncoderPipeline>();
    p->pipeline.reset(gst_pipeline_new("vorn-test-picture"));
    if (!p->pipeline) return std::unexpected(std::string("GStreamer could not make a pipeline"));
    gst_object_ref_sink(p->pipeline.get());

    // Listed in link order. The elements[] indices below and the linking loop both rely on it, so
    // a factory put in between shifts them.
    const char* factories[] = {"videotestsrc", "capsfilter", "openh264enc", "capsfilter", "appsink"};
    GstElement* elements[std::size(factories)] = {};
    for (std::size_t i = 0; i < std::size(factories); ++i) {
        auto element = detail::make_element(factories[i], nullptr);
        if (!element) return std::unexpected(element.error());
        elements[i] = *element;
        // The bin takes over the element's reference, so an early return from here on releases the
        // elements already added along with the pipeline.
        gst_bin_add(GST_BIN(p->pipeline.get()), elements[i]);
    }
    GstElement* source = elements[0];
    GstElement* raw_filter = elements[1];
    GstElement* encoder = elements[2];
    GstElement* h264_filter = elements[3];
    GstElement* sink = elements[4];

    switch (options.pattern) {
        case TestPattern::MovingBall:
            g_object_set(source, "pattern", pattern_ball, nullptr);
            break;
        case TestPattern::ScrollingBars:
            g_object_set(source, "pattern", pattern_smpte, "horizontal-speed", bars_scroll_pixels_per_frame, nullptr);
            break;
        case TestPattern::SolidColour:
            g_object_set(source, "pattern", pattern_solid_colour, "foreground-color", guint{options.colour}, nullptr);
            break;
    }
    // Frames are made as fast as the sink takes them, not at the pace of the frame rate.
    g_object_set(source, "is-live", FALSE, nullptr);
    // These arguments are variadic and not converted, so each must have exactly the type its field
    // names; hence the casts to int here and the guint{} below.
    detail::CapsPtr raw(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                            static_cast<int>(options.width), "height", G_TYPE_INT,
                                            static_cast<int>(options.height), "framerate", GST_TYPE_FRACTION,
                                            static_cast<int>(options.frames_per_second), 1, nullptr));
    g_object_set(raw_filter, "caps", raw.get(), nullptr);
    // With a key_frame_interval of 30, frames 0, 30 and 60 are key frames.
    g_object_set(encoder, "gop-size", guint{options.key_frame_interval}, "bitrate", guint{bitrate_for(options)},
                 "num-slices", guint{options.slices_per_frame}, nullptr);
    // num-slices takes effect only in this mode. The enum value is set by its name, which spares a
    // constant for its number.
    gst_util_set_object_arg(G_OBJECT(encoder), "slice-mode", "n-slices");
    // Start codes between units and one whole picture per buffer: next_frame relies on the latter
    // to return one frame per sample, and VideoDecoder's source declares the same caps.
    detail::CapsPtr h264(gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au"));
    g_object_set(h264_filter, "caps", h264.get(), nullptr);
    // A short queue holds the source back until frames are asked for.
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", FALSE, "emit-signals", FALSE, "enable-last-sample",
                 FALSE, nullptr);

    for (std::size_t i = 0; i + 1 < std::size(elements); ++i) {
        if (!gst_element_link(elements[i], elements[i + 1])) {
            return std::unexpected(fmt::format("GStreamer could not link {} to {}", factories[i], factories[i + 1]));
        }
    }
    p->sink = sink;
    // Starting may go on in the background, so only an immediate failure shows here; a later one
    // is reported by next_frame.
    if (gst_element_set_state(p->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::string error = detail::pop_bus_error(p->pipeline.get());
        return std::unexpected(error.empty() ? std::string("GStreamer could not start the test-picture encoder")
                                             : error);
    }
    return TestPictureEncoder(std::move(p));
}

// The members from here to the destructor are defined where EncoderPipeline is complete, as
// unique_ptr needs that to delete it. A moved-from encoder holds no pipeline, so next_frame must
// not be called on it.
TestPictureEncoder::TestPictureEncoder(std::unique_ptr<detail::EncoderPipeline> pipeline)
    : pipeline_(std::move(pipeline)) {}
TestPictureEncoder::TestPictureEncoder(TestPictureEncoder&&) noexcept = default;
TestPictureEncoder& TestPictureEncoder::operator=(TestPictureEncoder&&) noexcept = default;
TestPictureEncoder::~TestPictureEncoder() = default;

std::expected<std::vector<std::uint8_t>, std::string> TestPictureEncoder::next_frame() {
    // Null means the timeout passed or the stream ended, perhaps because of an error. The bus
    // tells which: no text there gives the general message. A frame that arrives after a timeout
    // stays queued for the next call.
    SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline_->sink), frame_timeout));
    if (!sample) {
        std::string error = detail::pop_bus_error(pipeline_->pipeline.get());
        return std::unexpected(error.empty() ? std::string("the test-picture encoder produced no frame") : error);
    }
    // Borrowed from the sample, so it is not released here and must not outlive it.
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return std::unexpected(std::string("the test-picture encoder produced an unreadable frame"));
    }
    // Copied out because map.data is valid only until the unmap.
    std::vector<std::uint8_t> bytes(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

}  // namespace vorn::media
