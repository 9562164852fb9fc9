// How a server's public key becomes the identity the user pins.

#include <libssh/libssh.h>

#include <memory>

#include "ssh/known_hosts_records.hpp"

namespace ondrel::ssh {

namespace {

struct HashFree {
    void operator()(unsigned char* hash) const { ssh_clean_pubkey_hash(&hash); }
};
struct TextFree {
    void operator()(char* text) const { ssh_string_free_char(text); }
};

// The SSH name of the key's algorithm. A key as a server presents it
// carries no RSA signature hash, so every RSA key is "ssh-rsa".
std::string algorithm_of(ssh_key key) {
    const ssh_keytypes_e type = ssh_key_type(key);
    switch (type) {
        case SSH_KEYTYPE_DSS: return "ssh-dss";
        case SSH_KEYTYPE_ECDSA_P256: return "ecdsa-sha2-nistp256";
        case SSH_KEYTYPE_ECDSA_P384: return "ecdsa-sha2-nistp384";
        case SSH_KEYTYPE_ECDSA_P521: return "ecdsa-sha2-nistp521";
        case SSH_KEYTYPE_ED25519: return "ssh-ed25519";
        case SSH_KEYTYPE_RSA: return "ssh-rsa";
        case SSH_KEYTYPE_SK_ECDSA: return "sk-ecdsa-sha2-nistp256@openssh.com";
        case SSH_KEYTYPE_SK_ED25519: return "sk-ssh-ed25519@openssh.com";
        default: break;
    }
    if (const char* name = ssh_key_type_to_char(type)) return name;
    return "unknown";
}

std::string fingerprint_of(ssh_key key) {
    unsigned char* raw = nullptr;
    std::size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &raw, &length) != SSH_OK) return {};
    std::unique_ptr<unsigned char, HashFree> hash(raw);
    std::unique_ptr<char, TextFree> text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash.get(), length));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

HostKeyIdentity HostKeyIdentity::of_key(ssh_key_struct* key) { return HostKeyIdentity{algorithm_of(key), fingerprint_of(key)}; }

}  // namespace ondrel::ssh
