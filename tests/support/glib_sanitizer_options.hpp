#pragma once
// For test executables that start GStreamer: include in exactly one source
// file of the executable.
//
// GLib leaks the first block of its quark table on purpose once it grows
// (readers may still hold it), from a library constructor. Full stacks are
// needed to tell that one allocation apart, because GLib is built without
// frame pointers; every other leak is still reported.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}
