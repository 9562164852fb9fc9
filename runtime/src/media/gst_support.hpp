#pragma once
// Small RAII helpers around GStreamer's reference counting, shared by the
// decoder and the test-picture encoder.

#include <gst/gst.h>

#include <expected>
#include <memory>
#include <string>

namespace vorn::media::detail {

// GStreamer is initialised once per process and never torn down: other
// decoders may still be alive on other threads.
[[nodiscard]] std::expected<void, std::string> ensure_gstreamer();

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct SampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

template <typename T>
using GstPtr = std::unique_ptr<T, ObjectUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

// Makes one element of a factory, with a text that names a missing plugin.
[[nodiscard]] std::expected<GstElement*, std::string> make_element(const char* factory, const char* name);

// The text of the first error message waiting on the bus, if any.
[[nodiscard]] std::string pop_bus_error(GstElement* pipeline);

}  // namespace vorn::media::detail
