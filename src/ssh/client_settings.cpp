#include "ssh/client_settings.hpp"

#include <memory>

namespace ondrel::ssh {

namespace {

struct SessionFree {
    void operator()(ssh_session session) const { ssh_free(session); }
};

// The option of each list; libssh has one per direction where SSH does.
std::vector<ssh_options_e> options_of(AlgorithmKind kind) {
    switch (kind) {
        case AlgorithmKind::KeyExchange: return {SSH_OPTIONS_KEY_EXCHANGE};
        case AlgorithmKind::HostKey: return {SSH_OPTIONS_HOSTKEYS};
        case AlgorithmKind::Cipher: return {SSH_OPTIONS_CIPHERS_C_S, SSH_OPTIONS_CIPHERS_S_C};
        case AlgorithmKind::Mac: return {SSH_OPTIONS_HMAC_C_S, SSH_OPTIONS_HMAC_S_C};
        case AlgorithmKind::Compression: return {SSH_OPTIONS_COMPRESSION_C_S, SSH_OPTIONS_COMPRESSION_S_C};
    }
    return {};
}

std::string error_of(ssh_session session, std::string_view what) {
    return std::string(what) + ": " + ssh_get_error(session);
}

}  // namespace

std::vector<std::string_view> supported_algorithms(AlgorithmKind kind, std::span<const std::string_view> names) {
    // libssh has no query for what it implements, but it refuses a list
    // that holds no name it knows: offer each name alone to a scratch session.
    std::unique_ptr<ssh_session_struct, SessionFree> probe(ssh_new());
    std::vector<std::string_view> supported;
    if (!probe) return supported;
    const ssh_options_e option = options_of(kind).front();
    for (std::string_view name : names) {
        const std::string text(name);
        if (ssh_options_set(probe.get(), option, text.c_str()) == SSH_OK) supported.push_back(name);
    }
    return supported;
}

std::string offered_algorithms(AlgorithmKind kind, std::span<const std::string_view> names) {
    std::string joined;
    for (std::string_view name : supported_algorithms(kind, names)) {
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    return joined;
}

std::expected<void, std::string> apply_client_settings(ssh_session session, const ClientSettings& settings,
                                                       const std::string& user) {
    const int no = 0;
    if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK) {
        return std::unexpected(error_of(session, "settings"));
    }
    const AlgorithmList lists[] = {
        {AlgorithmKind::KeyExchange, key_exchange_algorithms}, {AlgorithmKind::HostKey, host_key_algorithms},
        {AlgorithmKind::Cipher, cipher_algorithms},            {AlgorithmKind::Mac, mac_algorithms},
        {AlgorithmKind::Compression, compression_algorithms},
    };
    for (const auto& list : lists) {
        const std::string offered = offered_algorithms(list.kind, list.names);
        for (ssh_options_e option : options_of(list.kind)) {
            if (ssh_options_set(session, option, offered.c_str()) != SSH_OK) {
                return std::unexpected(error_of(session, "settings"));
            }
        }
    }
    const std::uint64_t rekey_bytes = settings.rekey_bytes;
    const auto rekey_seconds = static_cast<std::uint32_t>(settings.rekey_time.count());
    if (ssh_options_set(session, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) != SSH_OK ||
        ssh_options_set(session, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) != SSH_OK) {
        return std::unexpected(error_of(session, "settings"));
    }
    // libssh refuses an empty name here; authentication names the user in
    // each request anyway, so an empty one still reaches the server.
    if (!user.empty() && ssh_options_set(session, SSH_OPTIONS_USER, user.c_str()) != SSH_OK) {
        return std::unexpected(error_of(session, "settings"));
    }
    return {};
}

}  // namespace ondrel::ssh
