// Every SSH worker a test started must have ended by itself before the
// process exits.

#include <gtest/gtest.h>

#include "sshd_worker_threads.hpp"

namespace {

class SshWorkersEnd : public ::testing::Environment {
public:
    void TearDown() override {
        EXPECT_TRUE(ondrel::testing::wait_for_ssh_workers(std::chrono::seconds(10)))
            << ondrel::testing::ssh_worker_threads() << " SSH worker threads still running";
    }
};

[[maybe_unused]] ::testing::Environment* const workers_end = ::testing::AddGlobalTestEnvironment(new SshWorkersEnd);

}  // namespace
