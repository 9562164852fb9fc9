// fontconfig keeps its configuration and font caches for the life of the
// process on purpose; LeakSanitizer would report them at exit in every test
// that shapes text. GLib drops the first block of its quark table on purpose
// once the table grows (readers may still hold it); that block comes from a
// library constructor, which only full stacks show (glib_sanitizer_options.hpp
// asks for them where GStreamer runs).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           // SDL 2.26 cannot be told to close its D-Bus connection at exit.
           "leak:libdbus-1.so\n"
           // libX11 keeps the buffer it converts a non-ASCII window title in
           // (one per window; only its own frames show with fast unwinding).
           "leak:libX11.so\n"
           "leak:_dl_init\n";
}

extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
