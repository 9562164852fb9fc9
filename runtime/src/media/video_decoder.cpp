#include "vorn/media/video_decoder.hpp"

#include "media/decode_errors.hpp"
#include "media/gst_support.hpp"
#include "media/h264_continuity.hpp"

#include <fmt/format.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorn::media {

namespace {

using detail::GstPtr;
using detail::SamplePtr;

// H.264 tops out at 8192 pixels a side (level 6.2). The sink's caps refuse a
// stream that claims more, so no room is made to convert or copy it; the
// pipeline fails and starts over at the next frame.
constexpr std::uint32_t max_picture_side = 8192;

// How long one frame may take through the pipeline before the decoder counts
// it as stuck and starts over. Far above any real decode time.
constexpr auto stuck_pipeline_timeout = std::chrono::seconds(5);

constexpr const char* marker_name = "vorn-decode-marker";

// avdec_h264's "thread-type" flag for slice threads. Frame threads would hold
// pictures back by one frame per thread, and a still screen would never show
// its last frame.
constexpr guint avdec_slice_threads = 2;

}  // namespace

// The pipeline runs in appsrc's streaming thread. After each frame the decoder
// queues a marker event behind it; because nothing in the pipeline queues
// data, the marker reaches appsrc's pad only once everything the frame caused
// has reached the appsink. That is how a frame that yields nothing is told
// apart from a slow one.
struct detail::DecoderPipeline {
    GstPtr<GstElement> pipeline;
    GstElement* source = nullptr;  // owned by `pipeline`
    GstElement* sink = nullptr;    // owned by `pipeline`
    GstPtr<GstPad> source_pad;
    gulong probe_id = 0;
    detail::StreamContinuity continuity;  // what the decoder inside has been given
    std::uint64_t frames_pushed = 0;
    std::size_t last_picture_bytes = 0;  // of the last picture handed out
    // Turns the decoder's pictures into RGBA; made again when their format
    // or size changes.
    GstVideoConverter* converter = nullptr;
    GstVideoInfo converter_input{};

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t frames_done = 0;  // guarded by mutex
    std::string failure;            // guarded by mutex

    DecoderPipeline() = default;
    DecoderPipeline(const DecoderPipeline&) = delete;
    DecoderPipeline& operator=(const DecoderPipeline&) = delete;

    ~DecoderPipeline() {
        if (converter != nullptr) gst_video_converter_free(converter);
        if (!pipeline) return;
        // Stops the streaming thread before the callbacks' target goes away.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (source_pad && probe_id != 0) gst_pad_remove_probe(source_pad.get(), probe_id);
        GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }

    static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = gst_pad_probe_info_get_event(info);
        if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM ||
            !gst_event_has_name(event, marker_name)) {
            return GST_PAD_PROBE_OK;
        }
        auto* self = static_cast<DecoderPipeline*>(data);
        {
            std::lock_guard lock(self->mutex);
            ++self->frames_done;
        }
        self->changed.notify_all();
        return GST_PAD_PROBE_DROP;
    }

    static GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            auto* self = static_cast<DecoderPipeline*>(data);
            {
                std::lock_guard lock(self->mutex);
                if (self->failure.empty()) self->failure = error ? error->message : "unknown GStreamer error";
            }
            if (error) g_error_free(error);
            self->changed.notify_all();
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // The frame's marker came through, or the pipeline failed; false when it
    // failed or hung.
    bool wait_for_frame() {
        std::unique_lock lock(mutex);
        const bool settled = changed.wait_for(lock, stuck_pipeline_timeout,
                                              [&] { return frames_done >= frames_pushed || !failure.empty(); });
        if (!settled) {
            spdlog::warn("video decoder: a frame did not come through the pipeline; starting over");
            return false;
        }
        if (!failure.empty()) {
            spdlog::warn("video decoder: {}; starting over", failure);
            return false;
        }
        return true;
    }
};

namespace {

std::expected<void, std::string> assemble(detail::DecoderPipeline& p) {
    if (auto ready = detail::ensure_gstreamer(); !ready) return std::unexpected(ready.error());

    p.pipeline.reset(gst_pipeline_new("vorn-video-decoder"));
    if (!p.pipeline) return std::unexpected("GStreamer could not make a pipeline");
    // Ours from here on; the bin owns the elements added below.
    gst_object_ref_sink(p.pipeline.get());

    const char* factories[] = {"appsrc", "h264parse", "avdec_h264", "appsink"};
    GstElement* elements[std::size(factories)] = {};
    for (std::size_t i = 0; i < std::size(factories); ++i) {
        auto element = detail::make_element(factories[i], nullptr);
        if (!element) return std::unexpected(element.error());
        elements[i] = *element;
        gst_bin_add(GST_BIN(p.pipeline.get()), elements[i]);
    }
    // libav's plugin is loaded now, and with it the log its errors go to.
    detail::watch_decode_errors();
    GstElement* source = elements[0];
    GstElement* decoder = elements[2];
    GstElement* sink = elements[3];

    // Every frame the runtime hands over is one whole access unit.
    detail::CapsPtr source_caps(
        gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au"));
    g_object_set(source, "caps", source_caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 "emit-signals", FALSE, nullptr);
    g_object_set(decoder, "thread-type", avdec_slice_threads, "max-errors", -1, "output-corrupt", FALSE, nullptr);
    // The decoder's own format: the sample is converted to RGBA straight
    // into the picture (see convert_picture), which spares a converting element
    // the RGBA buffer that would then be copied once more.
    detail::CapsPtr raw(gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1,
                                            static_cast<int>(max_picture_side), "height", GST_TYPE_INT_RANGE, 1,
                                            static_cast<int>(max_picture_side), nullptr));
    // Only the newest picture matters; older ones are dropped in the sink.
    g_object_set(sink, "caps", raw.get(), "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, "wait-on-eos", FALSE, nullptr);

    for (std::size_t i = 0; i + 1 < std::size(elements); ++i) {
        if (!gst_element_link(elements[i], elements[i + 1])) {
            return std::unexpected(fmt::format("GStreamer could not link {} to {}", factories[i], factories[i + 1]));
        }
    }
    p.source = source;
    p.sink = sink;

    GstPtr<GstBus> bus(gst_element_get_bus(p.pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &detail::DecoderPipeline::on_message, &p, nullptr);
    p.source_pad.reset(gst_element_get_static_pad(source, "src"));
    p.probe_id = gst_pad_add_probe(p.source_pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                                   &detail::DecoderPipeline::on_event, &p, nullptr);

    if (gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard lock(p.mutex);
        return std::unexpected(p.failure.empty() ? std::string("GStreamer could not start the decoding pipeline")
                                                 : p.failure);
    }
    return {};
}

std::expected<std::unique_ptr<detail::DecoderPipeline>, std::string> build_pipeline() {
    auto p = std::make_unique<detail::DecoderPipeline>();
    if (auto built = assemble(*p); !built) return std::unexpected(built.error());
    return p;
}

// The sample's picture as tightly packed RGBA, written into `room` when it
// has the picture's size.
std::optional<DecodedVideoFrame> convert_picture(detail::DecoderPipeline& p, GstSample* sample,
                                              std::vector<std::uint8_t> room) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    const auto width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
    const auto height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
    if (width == 0 || height == 0 || width > max_picture_side || height > max_picture_side) return std::nullopt;

    GstVideoInfo rgba;
    gst_video_info_set_format(&rgba, GST_VIDEO_FORMAT_RGBA, width, height);  // rows of exactly width * 4 bytes
    if (p.converter == nullptr || !gst_video_info_is_equal(&p.converter_input, &info)) {
        if (p.converter != nullptr) gst_video_converter_free(p.converter);
        // As many threads as the machine has cores, as videoconvert would.
        p.converter = gst_video_converter_new(
            &info, &rgba,
            gst_structure_new("vorn-rgba", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, guint{0}, nullptr));
        p.converter_input = info;
        if (p.converter == nullptr) return std::nullopt;
    }

    const std::size_t bytes = GST_VIDEO_INFO_SIZE(&rgba);
    if (room.size() != bytes) room = std::vector<std::uint8_t>(bytes);
    // The picture's own bytes, lent to GStreamer for the one conversion.
    GstBuffer* wrapped = gst_buffer_new_wrapped_full(GstMemoryFlags{}, room.data(), bytes, 0, bytes, nullptr, nullptr);
    GstVideoFrame in;
    GstVideoFrame out;
    bool converted = false;
    if (gst_video_frame_map(&in, &info, buffer, GST_MAP_READ)) {
        if (gst_video_frame_map(&out, &rgba, wrapped, GST_MAP_WRITE)) {
            gst_video_converter_frame(p.converter, &in, &out);
            gst_video_frame_unmap(&out);
            converted = true;
        }
        gst_video_frame_unmap(&in);
    }
    gst_buffer_unref(wrapped);
    if (!converted) return std::nullopt;
    return DecodedVideoFrame{std::move(room), width, height};
}

}  // namespace

std::expected<VideoDecoder, std::string> VideoDecoder::create() {
    auto pipeline = build_pipeline();
    if (!pipeline) return std::unexpected(pipeline.error());
    return VideoDecoder(std::move(*pipeline));
}

VideoDecoder::VideoDecoder(std::unique_ptr<detail::DecoderPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

bool is_key_frame(std::span<const std::uint8_t> frame) {
    // Any start code followed by a NAL unit of type 5 (an IDR slice).
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1f) == 5) return true;
    }
    return false;
}

std::optional<DecodedVideoFrame> VideoDecoder::decode(std::span<const std::uint8_t> frame, Picture wanted) {
    if (frame.empty()) return std::nullopt;
    if (!pipeline_) {
        auto rebuilt = build_pipeline();
        if (!rebuilt) {
            spdlog::warn("video decoder: {}", rebuilt.error());
            return std::nullopt;
        }
        pipeline_ = std::move(*rebuilt);
    }
    detail::DecoderPipeline& p = *pipeline_;
    // A frame after a gap is not decoded at all: its picture would be damaged.
    if (p.continuity.admit(frame) == detail::FrameVerdict::Wait) return std::nullopt;

    const std::uint64_t errors_before = detail::decode_errors_seen();
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
    if (const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(p.source), buffer); flow != GST_FLOW_OK) {
        spdlog::warn("video decoder: the pipeline took no frame ({}); starting over", gst_flow_get_name(flow));
        pipeline_.reset();
        return std::nullopt;
    }
    ++p.frames_pushed;
    gst_element_send_event(p.source,
                           gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty(marker_name)));
    // While the pipeline decodes, room for the picture is made (a vector is
    // zero-filled on creation, megabytes of writes that would otherwise come
    // after the decode). A stream mostly keeps its size, so the last one is
    // the guess.
    std::vector<std::uint8_t> room(wanted == Picture::Wanted ? p.last_picture_bytes : 0);
    const bool came_through = p.wait_for_frame();

    SamplePtr newest;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(p.sink), 0)) {
        newest.reset(sample);
    }
    if (!came_through) {
        pipeline_.reset();
        return std::nullopt;
    }
    if (detail::decode_errors_seen() != errors_before) {
        // Concealed, not decoded: this picture and every one built on it
        // would be damaged.
        spdlog::warn("video decoder: a frame could not be decoded whole; waiting for the next key frame");
        p.continuity.lose_sync();
        return std::nullopt;
    }
    if (!newest || wanted == Picture::Superseded) return std::nullopt;
    auto picture = convert_picture(p, newest.get(), std::move(room));
    if (picture) p.last_picture_bytes = picture->pixels.size();
    return picture;
}

}  // namespace vorn::media
