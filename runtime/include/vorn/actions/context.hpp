#pragma once
// The context a dispatch carries: a human label and the identity of the
// application that made the change.

#include <optional>
#include <string>
#include <string_view>

namespace vorn::actions::context {

struct AppIdentity {
    std::string id;    // reverse-domain application id
    std::string name;  // display name

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

struct ActionContext {
    std::string label;  // empty: none given
    std::optional<AppIdentity> app;

    // Stores copies of the two texts as the application identity, replacing
    // an earlier one.
    [[nodiscard]] ActionContext with_app(std::string_view id, std::string_view name) &&;
    [[nodiscard]] ActionContext with_app(std::string_view id, std::string_view name) const&;

    // This context with every field it leaves empty taken from `host`.
    [[nodiscard]] ActionContext enriched_by(const ActionContext& host) &&;
    [[nodiscard]] ActionContext enriched_by(const ActionContext& host) const&;

    friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

// Words from an identifier: upper-camel-case humps and runs separated by
// underscores, dots, hyphens or blanks become words; the first word starts
// with a capital, later words are lower-cased unless they are acronyms.
// "SetFavorite" gives "Set favorite", "ondrel.open-session" "Ondrel open
// session", "SSHHostKey" "SSH host key".
[[nodiscard]] std::string humanize_identifier(std::string_view identifier);

}  // namespace vorn::actions::context
