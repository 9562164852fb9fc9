// The program's sanitizer settings where GStreamer may run.
#include "glib_sanitizer_options.hpp"
