/*
 * Checks how a server's host key becomes an algorithm name and fingerprint, and how that identity
 * is judged against the stored pins. Keys come from the ssh-keygen program, which must be
 * installed, and are loaded through libssh, so the fingerprints are compared with those of a
 * separate tool. In the fixture, check_host_key() returns whether to go on, while the reason for a
 * refusal travels through the shared slot, which the test reads with slot.copy().
 */
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "paths.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/worker.hpp"

namespace ondrel::ssh {
namespace {

using testing::TempDir;

// Lets a unique_ptr release a libssh key with ssh_key_free; unique_ptr doesn't call it for a null
// key.
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// Collects the command's standard output until fread returns 0. The exit status is known only at
// pclose; a failure marks the test as failed but still returns the output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// A fresh key pair from ssh-keygen, and its fingerprint as ssh-keygen prints it.
struct GeneratedKey {
    Key key;
    std::string fingerprint;
};

GeneratedKey generate(const TempDir& dir, const std::string& type, const std::string& bits) {
    // The name joins type and size, such as "ecdsa256" and "ecdsa384", so several keys fit in one
    // directory without ssh-keygen finding an existing file.
    const auto path = dir / (type + bits);
    run("ssh-keygen -q -t " + type + (bits.empty() ? "" : " -b " + bits) + " -N '' -f " + path.string());
    ssh_key key = nullptr;
    EXPECT_EQ(ssh_pki_import_pubkey_file((path.string() + ".pub").c_str(), &key), SSH_OK);
    std::istringstream listed(run("ssh-keygen -l -E sha256 -f " + path.string() + ".pub"));
    std::string size, fingerprint;
    // The listing starts with the key size and then the fingerprint; the size is read just to get
    // past it.
    listed >> size >> fingerprint;
    // Key takes ownership here. If the import failed, the pointer is still null.
    return {Key(key), fingerprint};
}

TEST(HostKeyIdentity, AlgorithmByKeyTypeAndFingerprintAsSshKeygenPrintsIt) {
    TempDir dir;
    struct Case {
        std::string type, bits, algorithm;
    };
    // For ECDSA the curve is part of the algorithm name, so 256, 384 and 521 bits give three
    // names.
    const Case cases[] = {
        {"ed25519", "", "ssh-ed25519"},
        {"ecdsa", "256", "ecdsa-sha2-nistp256"},
        {"ecdsa", "384", "ecdsa-sha2-nistp384"},
        {"ecdsa", "521", "ecdsa-sha2-nistp521"},
        {"rsa", "2048", "ssh-rsa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        auto generated = generate(dir, c.type, c.bits);
        ASSERT_TRUE(generated.key);
        EXPECT_EQ(HostKeyIdentity::of_key(generated.key.get()), (HostKeyIdentity{c.algorithm, generated.fingerprint}));
        EXPECT_TRUE(generated.fingerprint.starts_with("SHA256:"));
    }
}

class HostKeyCheck : public ::testing::Test {
protected:
    void SetUp() override {
        generated = generate(dir, "ed25519", "");
        identity = HostKeyIdentity::of_key(generated.key.get());
    }
    // The handler gets a share of the fixture's slot, so a problem reported by a temporary handler
    // can be read after that handler is gone.
    SshHandler handler(std::uint16_t port = 2222) {
        return SshHandler{"server.example", pins, slot.share(), port};
    }

    TempDir dir;
    std::filesystem::path pins = dir / "known-hosts.json";
    HostKeyProblemSlot slot{std::nullopt};
    GeneratedKey generated;
    HostKeyIdentity identity;
};

TEST_F(HostKeyCheck, UnpinnedKeyIsRefusedWithNeedsTrust) {
    EXPECT_FALSE(handler().check_host_key(generated.key.get()));
    EXPECT_EQ(slot.copy(), HostKeyProblem(HostKeyProblem::NeedsTrust{identity}));
}

TEST_F(HostKeyCheck, PinnedKeyIsAcceptedAndLeavesTheSlotAlone) {
    // The pin uses 2222, the default port of handler(), so the lookup by host and port finds it.
    ASSERT_TRUE(KnownHosts::trust(pins, "server.example", 2222, identity));
    EXPECT_TRUE(handler().check_host_key(generated.key.get()));
    EXPECT_EQ(slot.copy(), std::nullopt);
    // The same key on another port is another pin.
    EXPECT_FALSE(handler(22).check_host_key(generated.key.get()));
}

TEST_F(HostKeyCheck, ChangedKeyIsRefused) {
    const HostKeyIdentity old{"ssh-ed25519", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"};
    ASSERT_TRUE(KnownHosts::trust(pins, "server.example", 2222, old));
    EXPECT_FALSE(handler().check_host_key(generated.key.get()));
    // Changed holds the pinned identity first and the offered one second.
    EXPECT_EQ(slot.copy(), HostKeyProblem(HostKeyProblem::Changed{old, identity}));
}

TEST_F(HostKeyCheck, UnreadableStoreIsRefusedWithStoreUnavailable) {
    std::FILE* file = std::fopen(pins.c_str(), "w");
    std::fputs("{}", file);
    std::fclose(file);
    // The expected text is taken from load() itself, so the test holds whichever check refuses
    // this file.
    auto expected = KnownHosts::load(pins);
    ASSERT_FALSE(expected);
    EXPECT_FALSE(handler().check_host_key(generated.key.get()));
    EXPECT_EQ(slot.copy(), HostKeyProblem(HostKeyProblem::StoreUnavailable{expected.error()}));
}

}  // namespace
}  // namespace ondrel::ssh
