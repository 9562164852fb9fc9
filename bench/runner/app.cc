// The test widget under the runner, telling stderr when its first frame is done.
#include <unistd.h>

#include "test_widget.hpp"

int main() {
    auto descriptor = runner_test::descriptor();
    descriptor.on_first_frame = [] {
        static constexpr char marker[] = "first-frame\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, marker, sizeof marker - 1);
    };
    vorn::ui::launch::run_or_exit(descriptor);
}
