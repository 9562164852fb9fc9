// The program under test starts GStreamer for device sessions: its
// sanitizer settings, as the tests that decode video have them.
#include "glib_sanitizer_options.hpp"
