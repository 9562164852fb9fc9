/*
 * Maps the connection enumerations to and from their document texts, holds the rules that depend
 * on the kind, and finds, changes, orders and searches profiles in a plain vector. Ids are looked
 * up by linear scan, with an optional index hint. Both search functions lower the query once, walk
 * the list through next_match and compare with ordered_before; they agree on the first result only
 * while they share those steps. The pointers and references handed out point into the caller's
 * list, so they do not outlive a change that moves its elements.
 */
#include "model/connection_profile.hpp"

#include <algorithm>
#include <array>

#include "model/transport_availability.hpp"
#include "text/text.hpp"

namespace ondrel::app {

namespace {

constexpr std::size_t ellipsis_after = 12;  // scalar values of a device host shown whole

// allowed_auth() returns spans over these tables, so they need static storage; a local array would
// leave the span dangling.
constexpr std::array<AuthKind, 2> ssh_auth{AuthKind::Password, AuthKind::PublicKey};
constexpr std::array<AuthKind, 1> password_auth{AuthKind::Password};
constexpr std::array<AuthKind, 1> device_auth{AuthKind::DeviceIdentity};

}  // namespace

ConnectionKind ConnectionKind::from_doc_name(std::string_view name) {
    if (name == "VNC") return Vnc;
    if (name == "RDP") return Rdp;
    if (name == "Vorn") return Vorn;
    return Ssh;
}

// These texts have to stay equal to the ones from_doc_name() compares with, otherwise a saved kind
// would read back as Ssh.
std::string_view ConnectionKind::doc_name() const {
    switch (value_) {
        case Ssh: return "SSH";
        case Vnc: return "VNC";
        case Rdp: return "RDP";
        case Vorn: return "Vorn";
    }
    return "SSH";
}

std::string_view ConnectionKind::label() const {
    return value_ == Vorn ? std::string_view("Vorn device") : doc_name();
}

std::uint16_t ConnectionKind::default_port() const {
    switch (value_) {
        case Ssh: return 22;
        case Vnc: return 5900;
        case Rdp: return 3389;
        case Vorn: return 0;
    }
    return 0;
}

std::span<const AuthKind> ConnectionKind::allowed_auth() const {
    switch (value_) {
        case Ssh: return ssh_auth;
        case Vnc:
        case Rdp: return password_auth;
        case Vorn: return device_auth;
    }
    return password_auth;
}

AuthKind AuthKind::from_doc_name(std::string_view name) {
    if (name == "Public key") return PublicKey;
    if (name == "Device identity") return DeviceIdentity;
    return Password;
}

std::string_view AuthKind::doc_name() const {
    switch (value_) {
        case Password: return "Password";
        case PublicKey: return "Public key";
        case DeviceIdentity: return "Device identity";
    }
    return "Password";
}

bool AuthKind::allowed_for(ConnectionKind kind) const {
    const auto allowed = kind.allowed_auth();
    return std::find(allowed.begin(), allowed.end(), *this) != allowed.end();
}

Presence Presence::from_doc_name(std::string_view name) {
    if (name == "online") return Online;
    if (name == "offline") return Offline;
    return Unknown;
}

std::string_view Presence::doc_name() const {
    switch (value_) {
        case Online: return "online";
        case Offline: return "offline";
        case Unknown: return "unknown";
    }
    return "unknown";
}

std::string ellipsize(std::string_view host) {
    if (text::scalar_count(host) <= ellipsis_after) {
        return std::string(host);
    }
    // prefix_bytes gives the byte length of the first 12 scalar values, so the cut does not land
    // inside a multi-byte character. A host of 13 scalar values becomes 12 and the ellipsis.
    return std::string(host.substr(0, text::prefix_bytes(host, ellipsis_after))) + "…";
}

std::string ConnectionProfile::target_text() const {
    if (kind == ConnectionKind::Vorn) {
        return "Vorn device " + ellipsize(host);
    }
    // Port 0 means there is no port to show. Host "db" with port 22 and user "root" gives
    // "root@db:22" for SSH, but the same fields give "db:22" for VNC, where the user is ignored.
    std::string target = port == 0 ? host : host + ":" + std::to_string(port);
    if (kind == ConnectionKind::Ssh && !user.empty()) {
        target = user + "@" + target;
    }
    return target;
}

const ConnectionProfile* find_connection(const ConnectionList& list, const uuid::Uuid& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
    return it == list.end() ? nullptr : &*it;
}

ConnectionProfile* find_connection(ConnectionList& list, const uuid::Uuid& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
    return it == list.end() ? nullptr : &*it;
}

const ConnectionProfile* find_connection(const ConnectionList& list, const uuid::Uuid& id, std::size_t& hint) {
    // The hint is only a guess: the bounds and id checks let it start at any value, including one
    // left stale by a removal. On a miss the full scan runs, and an absent id leaves the hint as
    // it was.
    if (hint < list.size() && list[hint].id == id) return &list[hint];
    const ConnectionProfile* found = find_connection(list, id);
    if (found != nullptr) hint = static_cast<std::size_t>(found - list.data());
    return found;
}

bool toggle_favorite(ConnectionList& list, const uuid::Uuid& id) {
    ConnectionProfile* profile = find_connection(list, id);
    if (profile == nullptr) {
        // An absent id and a favourite just switched off both give false, so the result cannot
        // tell them apart.
        return false;
    }
    profile->favorite = !profile->favorite;
    return profile->favorite;
}

uuid::Uuid put_connection(ConnectionList& list, ConnectionProfile profile) {
    // Copied first because profile is moved from in either branch.
    const uuid::Uuid id = profile.id;
    if (ConnectionProfile* existing = find_connection(list, id)) {
        *existing = std::move(profile);
    } else {
        list.push_back(std::move(profile));
    }
    return id;
}

bool remove_connection(ConnectionList& list, const uuid::Uuid& id) {
    return std::erase_if(list, [&](const auto& p) { return p.id == id; }) > 0;
}

// The list is taken by value, so moving the profile out leaves a list passed as an lvalue
// untouched.
std::optional<ConnectionProfile> take_connection(ConnectionList list, const uuid::Uuid& id) {
    ConnectionProfile* profile = find_connection(list, id);
    if (profile == nullptr) {
        return std::nullopt;
    }
    return std::move(*profile);
}

std::size_t count_online(const ConnectionList& list) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& p) { return p.presence == Presence::Online; }));
}

namespace {

// Favourites first, then lowered names: std::string compares bytes as
// unsigned char, shorter first on a common prefix.
bool ordered_before(bool favorite_a, std::string_view lowered_a, bool favorite_b, std::string_view lowered_b) {
    if (favorite_a != favorite_b) {
        return favorite_a;
    }
    return lowered_a < lowered_b;
}

}  // namespace

// A favourite "zeta" comes before a plain "Alpha"; among plain ones "db" comes before "DB2".
bool connection_order(const ConnectionProfile& a, const ConnectionProfile& b) {
    return ordered_before(a.favorite, text::to_lower(a.name), b.favorite, text::to_lower(b.name));
}

bool matches_query(std::string_view lowered_query, const ConnectionProfile& profile) {
    if (lowered_query.empty()) {
        return true;
    }
    // Each field is searched on its own, so a query cannot match across two of them. The kind is
    // matched by its document text: "vnc" finds the VNC profiles, while "device" does not find a
    // Vorn profile by its kind alone.
    const auto contains = [&](std::string_view field) {
        return !field.empty() && text::to_lower(field).find(lowered_query) != std::string::npos;
    };
    return contains(profile.name) || contains(profile.host) || contains(profile.user) || contains(profile.group) ||
           contains(profile.kind.doc_name());
}

const ConnectionProfile* next_match(const ConnectionList& list, std::size_t& position, std::string_view lowered_query) {
    while (position < list.size()) {
        // position moves on before the test, so the next call resumes after a match instead of
        // returning it again. Start it at 0 and pass the same variable until null comes back.
        const ConnectionProfile& profile = list[position++];
        if (matches_query(lowered_query, profile)) {
            return &profile;
        }
    }
    return nullptr;
}

std::vector<std::reference_wrapper<const ConnectionProfile>> search_connections(const ConnectionList& list,
                                                                                std::string_view query) {
    const std::string lowered = text::to_lower(text::trim(query));
    // The same order as connection_order, with each name lowered once rather
    // than at every comparison: the list is searched at every draw.
    struct Match {
        // Points into list, so sorting moves only pointers and lowered names, not whole profiles.
        const ConnectionProfile* profile;
        std::string lowered_name;
    };
    std::vector<Match> found;
    std::size_t position = 0;
    while (const ConnectionProfile* profile = next_match(list, position, lowered)) {
        found.push_back({profile, text::to_lower(profile->name)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        return ordered_before(a.profile->favorite, a.lowered_name, b.profile->favorite, b.lowered_name);
    });
    std::vector<std::reference_wrapper<const ConnectionProfile>> matches;
    matches.reserve(found.size());
    for (const Match& match : found) {
        matches.emplace_back(*match.profile);
    }
    return matches;
}

const ConnectionProfile* first_match(const ConnectionList& list, std::string_view query) {
    const std::string lowered = text::to_lower(text::trim(query));
    const ConnectionProfile* first = nullptr;
    std::string first_name;
    std::size_t position = 0;
    while (const ConnectionProfile* profile = next_match(list, position, lowered)) {
        // Only one ordered strictly before replaces it: the stable sort keeps
        // the earliest of equals first.
        std::string name = text::to_lower(profile->name);
        // Keeps the best profile so far in one pass, with its lowered name stored so that it is
        // not lowered again for each comparison.
        if (first == nullptr || ordered_before(profile->favorite, name, first->favorite, first_name)) {
            first = profile;
            first_name = std::move(name);
        }
    }
    return first;
}

}  // namespace ondrel::app
