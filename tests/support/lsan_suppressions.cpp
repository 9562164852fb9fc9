// fontconfig keeps its configuration and font caches for the life of the
// process on purpose; LeakSanitizer would report them at exit in every test
// that shapes text.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
