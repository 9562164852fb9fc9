// The runner test application: the test widget under the real runner.
#include "test_widget.hpp"

int main() {
    const auto descriptor = runner_test::descriptor();
    vorn::ui::launch::run_or_exit(descriptor);
}
