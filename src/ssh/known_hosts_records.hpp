#pragma once
// The records of the SSH host-key pin store and their JSON forms: the pretty
// form the pin file holds (two-space indentation, no line feed at the end),
// the compact form of an identity inside an operation payload, and readers
// that take either the object or the array form of each record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

struct ssh_key_struct;

namespace ondrel::ssh {

class HostKeyProblem;

// The descriptions of the records in invalid-type refusals.
struct HostKeyIdentityVisitor {
    [[nodiscard]] static constexpr std::string_view expecting() { return "struct HostKeyIdentity"; }
};
struct KnownHostEntryVisitor {
    [[nodiscard]] static constexpr std::string_view expecting() { return "struct KnownHostEntry"; }
};
struct KnownHostsVisitor {
    [[nodiscard]] static constexpr std::string_view expecting() { return "struct KnownHosts"; }
};

// One server key as the user sees it.
struct HostKeyIdentity {
    std::string algorithm;    // the SSH public-key algorithm name
    std::string fingerprint;  // "SHA256:" and the unpadded base64 digest

    static constexpr std::string_view description = HostKeyIdentityVisitor::expecting();

    // The identity of a key a server presented (pin store).
    [[nodiscard]] static HostKeyIdentity of_key(ssh_key_struct* key);

    // The object or the array form at the reader's next value.
    [[nodiscard]] static json::Result<HostKeyIdentity> read_json(json::Reader& reader);
    // The members or elements of a record in the given form.
    [[nodiscard]] static json::Result<HostKeyIdentity> read_fields(json::Reader& reader, json::StructForm form);
    // The record at the writer's current level; compact or pretty by the writer.
    void write_json(json::Writer& writer) const;
    void write_pretty_json(json::Writer& writer) const { write_json(writer); }

    friend bool operator==(const HostKeyIdentity&, const HostKeyIdentity&) = default;
};

// One pin: the key trusted for a host and port.
struct KnownHostEntry {
    std::string host;  // as the session connected to it, byte for byte
    std::uint16_t port = 0;
    HostKeyIdentity identity;

    static constexpr std::string_view description = KnownHostEntryVisitor::expecting();

    [[nodiscard]] static json::Result<KnownHostEntry> read_json(json::Reader& reader);
    [[nodiscard]] static json::Result<KnownHostEntry> read_fields(json::Reader& reader, json::StructForm form);
    void write_pretty_json(json::Writer& writer) const;

    friend bool operator==(const KnownHostEntry&, const KnownHostEntry&) = default;
};

// The whole pin file.
struct KnownHosts {
    std::vector<KnownHostEntry> entries;  // in the order they were trusted

    static constexpr std::string_view description = KnownHostsVisitor::expecting();

    [[nodiscard]] static json::Result<KnownHosts> read_json(json::Reader& reader);
    [[nodiscard]] static json::Result<KnownHosts> read_fields(json::Reader& reader, json::StructForm form);
    // The whole content of a pin file: one record, then only whitespace.
    [[nodiscard]] static json::Result<KnownHosts> parse(std::string_view bytes);
    void write_pretty_json(json::Writer& writer) const;
    // The exact bytes of the pin file.
    [[nodiscard]] std::string to_pretty_json() const;

    // The pin store (known_hosts_store.cpp). Errors are texts.
    [[nodiscard]] static std::expected<std::filesystem::path, std::string> store_path();
    [[nodiscard]] static std::expected<void, std::string> check_parent(const std::filesystem::path& dir);
    [[nodiscard]] static std::expected<void, std::string> check_path(const std::filesystem::path& path);
    [[nodiscard]] static std::expected<void, std::string> permission_error(const struct ::stat& status,
                                                                           std::string_view label);
    [[nodiscard]] static std::expected<KnownHosts, std::string> load(const std::filesystem::path& path);
    [[nodiscard]] static std::expected<void, std::string> save(const std::filesystem::path& path,
                                                               const KnownHosts& pins);
    [[nodiscard]] static std::optional<HostKeyProblem> check(const KnownHosts& pins, std::string_view host,
                                                             std::uint16_t port, HostKeyIdentity observed);
    [[nodiscard]] static std::expected<void, std::string> trust(const std::filesystem::path& path,
                                                                std::string_view host, std::uint16_t port,
                                                                const HostKeyIdentity& identity);
    [[nodiscard]] static std::expected<bool, std::string> forget(const std::filesystem::path& path,
                                                                 std::string_view host, std::uint16_t port);

    friend bool operator==(const KnownHosts&, const KnownHosts&) = default;
};

}  // namespace ondrel::ssh
