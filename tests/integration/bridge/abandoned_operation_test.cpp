// A background operation that an invoke gave up on, and that cancel does not
// settle, is still polled by the bridge until it settles, so the
// application's one pending slot frees itself.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "child.hpp"
#include "paths.hpp"

namespace {

using nlohmann::json;
using runner_test::Child;
using namespace std::chrono_literals;

json invoke(Child& app, const char* resource, const char* action, json extra = json::object()) {
    json command{{"cmd", "invoke"}, {"resource", resource}, {"action", action}};
    command.update(extra);
    return app.command(command);
}

TEST(AbandonedOperation, IsPolledOnUntilItSettlesAndTheNextOperationRuns) {
    ondrel::testing::TempDir dir;
    Child app(RUNNER_TEST_APP, {"--headless", "--automation"},
              {{"XDG_DATA_HOME", (dir / "data").string()}, {"DISPLAY", std::nullopt}});

    const json held = invoke(app, "test.held", "hold", {{"timeout_ms", 50}});
    EXPECT_EQ(held["outcome"], "pending") << held;
    EXPECT_EQ(held["timed_out"], true) << held;

    // The application still runs it, and says so to a new operation.
    const json refused = invoke(app, "test.items", "slow");
    EXPECT_EQ(refused["outcome"], "failed") << refused;
    EXPECT_EQ(refused["message"], "another test operation is still running") << refused;

    // Once it may settle, the bridge's polling settles it between commands
    // and drops its outcome: no stray answer comes before the next ones.
    ASSERT_EQ(app.command({{"cmd", "semantic"}, {"id", "test.release"}, {"action", "activate"}})["handled"], true);
    json next = invoke(app, "test.items", "slow");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (next["outcome"] == "failed" && std::chrono::steady_clock::now() < end) {
        app.command({{"cmd", "wait"}, {"ms", 20}});
        next = invoke(app, "test.items", "slow");
    }
    EXPECT_EQ(next["outcome"], "succeeded") << next;

    app.close_stdin();
    EXPECT_EQ(app.wait_exit(10s), 0) << app.stderr_text();
}

}  // namespace
