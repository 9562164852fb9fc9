/*
 * Turns the text typed for a connection into a saved profile and back, and tells what keeps it
 * from being saved. problems() gathers its messages in one pass, sending the port through
 * read_port and the kind, host and authentication through connection_problem, which saved profiles
 * use too. to_profile() trims the same texts but reports nothing: an unreadable port silently
 * becomes the kind's default.
 */
#include "model/connection_form.hpp"

#include "model/transport_availability.hpp"
#include "text/text.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::app {

// Zero is a valid result here; problems() is what turns it down.
std::optional<std::uint16_t> read_port(std::string_view typed) {
    const std::string trimmed = text::trim(typed);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value enters a step at 65535 at most and the 32-bit sum
        // cannot wrap. "65536" fails on its last digit, while "+00022" gives 22.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::string> connection_problem(ConnectionKind kind, std::string_view host, AuthKind auth) {
    if (!auth.allowed_for(kind)) {
        switch (kind.value()) {
            case ConnectionKind::Ssh: return "SSH profiles support password or public-key authentication.";
            case ConnectionKind::Vnc: return "VNC profiles support password authentication only.";
            case ConnectionKind::Rdp: return "RDP profiles support password authentication only.";
            case ConnectionKind::Vorn: return "Vorn device profiles must use Vorn device identity.";
        }
    }
    if (kind == ConnectionKind::Vorn) {
        const std::string trimmed = text::trim(host);
        // An empty host passes, because problems() already reports it as missing and a second
        // message would say the same thing twice.
        if (!trimmed.empty() && !vorn::keys::PublicKey::parse(trimmed)) {
            return "Vorn device node must be an exact certified endpoint id.";
        }
    }
    return std::nullopt;
}

ConnectionForm ConnectionForm::create() {
    ConnectionForm form;
    form.port = "22";
    form.auth = AuthKind::Password;
    form.kind = ConnectionKind::Ssh;
    return form;
}

ConnectionForm ConnectionForm::from_profile(const ConnectionProfile& profile) {
    return ConnectionForm{
        .name = profile.name,
        .host = profile.host,
        .port = std::to_string(profile.port),
        .user = profile.user,
        .group = profile.group,
        .auth = profile.auth,
        .kind = profile.kind,
    };
}

ConnectionProfile ConnectionForm::to_profile(const uuid::Uuid& id) const {
    ConnectionProfile profile;
    profile.id = id;
    // Device profiles take port 0 whatever was typed. For the other kinds value_or replaces only
    // text that does not read as a port.
    profile.port = kind == ConnectionKind::Vorn ? 0 : read_port(port).value_or(kind.default_port());
    profile.name = text::trim(name);
    profile.host = text::trim(host);
    profile.group = text::trim(group);
    profile.user = (kind == ConnectionKind::Ssh || kind == ConnectionKind::Rdp) ? text::trim(user) : std::string();
    profile.auth = auth;
    profile.kind = kind;
    // These three are not part of the form, so a caller replacing a saved profile has to carry
    // over its old values to keep them.
    profile.last_used = "Never";
    profile.presence = Presence::Unknown;
    profile.favorite = false;
    return profile;
}

std::vector<std::string> ConnectionForm::problems() const {
    std::vector<std::string> messages;
    if (text::trim(name).empty()) {
        messages.emplace_back("Name is required");
    }
    if (text::trim(host).empty()) {
        messages.emplace_back("Host is required");
    }
    if (kind != ConnectionKind::Vorn) {
        const auto value = read_port(port);
        if (!value || *value == 0) {
            messages.emplace_back("Port must be 1–65535");
        }
    }
    if (auto problem = connection_problem(kind, host, auth)) {
        messages.push_back(std::move(*problem));
    }
    return messages;
}

std::optional<std::string> ConnectionProfile::validation_problem() const { return connection_problem(kind, host, auth); }

}  // namespace ondrel::app
