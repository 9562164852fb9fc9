#pragma once
// Included by one source file of each SSH test executable: every SSH worker a
// test started must have ended by itself before the process exits.

#include <gtest/gtest.h>

#include <chrono>

#include "sshd_worker_threads.hpp"

namespace ondrel::testing {

class SshWorkersEnd : public ::testing::Environment {
public:
    void TearDown() override {
        EXPECT_TRUE(wait_for_ssh_workers(std::chrono::seconds(10)))
            << ssh_worker_threads() << " SSH worker threads still running";
    }
};

[[maybe_unused]] inline ::testing::Environment* const ssh_workers_end =
    ::testing::AddGlobalTestEnvironment(new SshWorkersEnd);

}  // namespace ondrel::testing
