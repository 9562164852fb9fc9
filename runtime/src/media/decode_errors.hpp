#pragma once
// Counts the errors libav meets while decoding. avdec_h264 conceals a slice
// whose data ends early or does not parse and hands out the concealed
// picture as if it were whole; the only trace is an error line libav writes
// to GStreamer's debug log. A decoder compares the count before and after a
// frame to learn that the frame was damaged.
//
// The log carries no sign of which decoder wrote a line, so the count is the
// process's: with several decoders at work at once, one's damaged frame also
// counts for a frame another decoded at the same moment, which then waits for
// its next key frame too. A picture shown is never a damaged one.

#include <cstdint>

namespace vorn::media::detail {

// Starts watching once GStreamer and its libav plugin are loaded (call after
// the first avdec element was made); later calls do nothing. Lines the user
// asked for with GST_DEBUG are still written as before.
void watch_decode_errors();

// Errors libav has reported so far.
[[nodiscard]] std::uint64_t decode_errors_seen();

}  // namespace vorn::media::detail
