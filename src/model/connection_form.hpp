#pragma once
// The editable form of a connection, its conversions and its validation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/connection_profile.hpp"

namespace ondrel::app {

struct ConnectionForm {
    std::string name;
    std::string host;
    std::string port;  // as typed
    std::string user;
    std::string group;
    AuthKind auth;
    ConnectionKind kind;

    // The form of a new connection: empty texts, port "22", Password, SSH.
    [[nodiscard]] static ConnectionForm create();
    [[nodiscard]] static ConnectionForm from_profile(const ConnectionProfile& profile);

    // The profile that saving the form produces; callers check problems() first.
    [[nodiscard]] ConnectionProfile to_profile(const uuid::Uuid& id) const;
    // The validation messages in their fixed order; empty means it may be saved.
    [[nodiscard]] std::vector<std::string> problems() const;

    friend bool operator==(const ConnectionForm&, const ConnectionForm&) = default;
};

// The trimmed text as a port: an optional "+" and ASCII digits up to 65535.
[[nodiscard]] std::optional<std::uint16_t> read_port(std::string_view text);

// The kind-and-target check shared by forms and saved profiles.
[[nodiscard]] std::optional<std::string> connection_problem(ConnectionKind kind, std::string_view host, AuthKind auth);

}  // namespace ondrel::app
