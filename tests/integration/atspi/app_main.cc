// The screen-reader test application: the screen widget under the real runner.
#include "screen_widget.hpp"

int main() { vorn::ui::launch::run_or_exit(atspi_test::descriptor()); }
