/*
 * Checks the algorithm lists offered to an SSH server and that the settings can be applied to a
 * real libssh session. No connection is made.
 */
#include <gtest/gtest.h>

#include "ssh/client_settings.hpp"

namespace ondrel::ssh {
namespace {

// The lists are comma-separated in order of preference. SSH settles on the client's first choice
// that the server also supports, so a changed order changes what is negotiated.
TEST(ClientSettings, OfferedListsKeepTheirOrderAndDropWhatLibsshLacks) {
    // libssh 0.10 knows neither ML-KEM nor the groups 15 and 17, and puts the
    // client markers in by itself.
    EXPECT_EQ(offered_algorithms(AlgorithmKind::KeyExchange, key_exchange_algorithms),
              "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
              "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256");
    EXPECT_EQ(offered_algorithms(AlgorithmKind::HostKey, host_key_algorithms),
              "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,"
              "ssh-rsa");
    EXPECT_EQ(offered_algorithms(AlgorithmKind::Cipher, cipher_algorithms),
              "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr");
    EXPECT_EQ(offered_algorithms(AlgorithmKind::Mac, mac_algorithms),
              "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256");
    // With none first, compression is used only if the server does not accept going without it.
    EXPECT_EQ(offered_algorithms(AlgorithmKind::Compression, compression_algorithms), "none,zlib,zlib@openssh.com");
}

TEST(ClientSettings, ApplyAcceptsEveryListAndTheUser) {
    ssh_session session = ssh_new();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(apply_client_settings(session, ClientSettings{}, "alice"));
    char* user = nullptr;
    // libssh allocates the returned string, so the caller frees it, separately from the session.
    ASSERT_EQ(ssh_options_get(session, SSH_OPTIONS_USER, &user), SSH_OK);
    EXPECT_STREQ(user, "alice");
    ssh_string_free_char(user);
    ssh_free(session);
}

}  // namespace
}  // namespace ondrel::ssh
