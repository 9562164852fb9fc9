#pragma once
// Sanitizer settings for test executables that start GStreamer: include in
// exactly one source file of the executable.

// GLib leaks the first block of its quark table on purpose once it grows
// (readers may still hold it), from a library constructor. Full stacks are
// needed to tell that one allocation apart (lsan_suppressions.cpp), because
// GLib is built without frame pointers; every other leak is still reported.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// GLib's mutexes are futexes that ThreadSanitizer cannot see, so the memory
// GLib, GStreamer and the codecs allocate and free under them looks raced.
// Reports with one of these libraries in a stack are left out, and so is the
// one place that reads memory handed over under such a lock alone; a race
// between accesses of our own code is still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgstreamer-1.0.so\n"
           "race:libgstbase-1.0.so\n"
           "race:libgstapp-1.0.so\n"
           "race:libgstvideo-1.0.so\n"
           "race:libgstcodecparsers-1.0.so\n"
           "race:libgstcodecs-1.0.so\n"
           "race:libgstpbutils-1.0.so\n"
           "race:libgstlibav.so\n"
           "race:libgstvideoparsersbad.so\n"
           "race:libgstvideoconvertscale.so\n"
           "race:libgstvideotestsrc.so\n"
           "race:libgstopenh264.so\n"
           "race:libgstcoreelements.so\n"
           "race:libgstcoretracers.so\n"
           "race:libgstapp.so\n"
           "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libopenh264.so\n"
           "race:liborc-0.4.so\n"
           // The encoder's frames are handed over under appsink's GLib lock.
           "race:vorn::media::TestPictureEncoder::next_frame\n";
}
