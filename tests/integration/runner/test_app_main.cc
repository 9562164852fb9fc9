// The runner test application: the test widget under the real runner.
#include "test_widget.hpp"

// fontconfig keeps its caches for the life of the process on purpose, and
// SDL 2.26 cannot be told to shut its D-Bus connection down at exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:_dl_init\n"; }

extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main() {
    const auto descriptor = runner_test::descriptor();
    vorn::ui::launch::run_or_exit(descriptor);
}
