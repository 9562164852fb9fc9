/*
 * Runs the SSH worker against a real sshd, from a host key nobody has trusted yet to a shell that
 * exits. The fixture starts the server and keeps the pin file in a temporary directory. The test's
 * first run must fail and report the key; after that key is pinned, a second run on the same
 * server and pin file must connect.
 */
#include <gtest/gtest.h>

#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"
#include "worker_harness.hpp"

namespace ondrel::testing {
namespace {

using app::SessionStatus;

class SshWorker : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before a server is started, so the optional stays empty.
        if (auto reason = SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server.emplace();
        pins = home / "pins" / "known-hosts.json";
        std::filesystem::create_directory(home / "pins");
        std::filesystem::permissions(home / "pins", std::filesystem::perms(0700));
    }

    ssh::SshSessionConfig config(ssh::SshCredentials credentials) {
        return ssh::SshSessionConfig{"127.0.0.1", SshTestAccount::user, pins, std::move(credentials),
                                     static_cast<std::uint16_t>(server->port()), 80, 24};
    }
    ssh::SshCredentials password(const std::string& text = SshTestAccount::password) {
        return ssh::SshCredentials::Password{ssh::Secret(text)};
    }
    void pin(const std::string& type) {
        // Turns the short type into the algorithm name the worker reports, "ed25519" into
        // "ssh-ed25519"; another type is passed on unchanged.
        ssh::HostKeyIdentity identity{type == "ed25519" ? "ssh-ed25519" : type,
                                      SshdServer::fingerprint_of(server->host_public_key(type))};
        ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", static_cast<std::uint16_t>(server->port()), identity));
    }

    TempDir home;
    std::optional<SshdServer> server;
    std::filesystem::path pins;
};

TEST_F(SshWorker, UnpinnedKeyNeedsTrustThenPasswordShellRuns) {
    {
        WorkerRun run(config(password()));
        auto status = run.wait_past(false);
        auto problem = run.host_key_problem.copy();
        ASSERT_TRUE(problem.has_value());
        ASSERT_NE(problem->get_if<ssh::HostKeyProblem::NeedsTrust>(), nullptr);
        const auto& observed = problem->get_if<ssh::HostKeyProblem::NeedsTrust>()->observed;
        EXPECT_EQ(observed.algorithm, "ssh-ed25519");
        EXPECT_EQ(observed.fingerprint, SshdServer::fingerprint_of(server->host_public_key("ed25519")));
        EXPECT_EQ(status, SessionStatus(SessionStatus::Failed{problem->describe("127.0.0.1", server->port())}));
    }
    pin("ed25519");
    WorkerRun run(config(password()));
    ASSERT_EQ(run.wait_past(false), SessionStatus(SessionStatus::Connected{}));
    // The terminal may echo the typed line, but that holds neither "hello" in one piece nor the
    // sum. Finding "hello-42" therefore proves the shell ran it.
    ASSERT_TRUE(run.send("echo hel''lo-$((6*7))\n"));
    EXPECT_NE(run.read_until("hello-42").find("hello-42"), std::string::npos) << run.received;
    ASSERT_TRUE(run.send("exit\n"));
    // Connected is the state being left here, so it has to be waited out too.
    EXPECT_EQ(run.wait_past(true), SessionStatus(SessionStatus::Ended{}));
    std::cerr << server->log();
}

}  // namespace
}  // namespace ondrel::testing
