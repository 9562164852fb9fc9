#pragma once
// The saved connection, its three enumerations with their per-kind tables, and
// the operations every other module uses on profiles and on the in-memory list
// of profiles. Everything here is a pure operation on the values it is given.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uuid/uuid.hpp"

// The payload forms below are defined with the payloads (src/actions), so
// this header needs only the names of the JSON reader and writer.
namespace ondrel::json {
class Reader;
class Writer;
struct Error;
}  // namespace ondrel::json

namespace ondrel::actions {
class OndrelAction;
}  // namespace ondrel::actions

namespace ondrel::app {

class AuthKind;
class TransportAvailability;

class ConnectionKind {
public:
    enum Value : std::uint8_t { Ssh = 0, Vnc = 1, Rdp = 2, Vorn = 3 };

    constexpr ConnectionKind(Value value = Ssh) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // Exact and case-sensitive; every unknown text reads as Ssh.
    [[nodiscard]] static ConnectionKind from_doc_name(std::string_view name);

    [[nodiscard]] std::string_view doc_name() const;
    [[nodiscard]] std::string_view label() const;
    [[nodiscard]] std::uint16_t default_port() const;
    // The allowed authentications in order; the first is the kind's default.
    [[nodiscard]] std::span<const AuthKind> allowed_auth() const;
    // Whether this build can open the kind at all (reads ONDREL_LIVE_SESSIONS).
    [[nodiscard]] TransportAvailability transport_availability() const;

    // The payload form: the variant name ("Ssh", "Vnc", "Rdp", "Vorn"), read
    // from the string or from the object form with null.
    void write_json(json::Writer& writer) const;
    [[nodiscard]] static std::expected<ConnectionKind, json::Error> read_json(json::Reader& reader);

private:
    Value value_;
};

class AuthKind {
public:
    enum Value : std::uint8_t { Password = 0, PublicKey = 1, DeviceIdentity = 2 };

    constexpr AuthKind(Value value = Password) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // Exact and case-sensitive; every unknown text reads as Password.
    [[nodiscard]] static AuthKind from_doc_name(std::string_view name);

    [[nodiscard]] std::string_view doc_name() const;
    [[nodiscard]] bool allowed_for(ConnectionKind kind) const;

    // The payload form: "Password", "PublicKey", "DeviceIdentity", read like
    // ConnectionKind's.
    void write_json(json::Writer& writer) const;
    [[nodiscard]] static std::expected<AuthKind, json::Error> read_json(json::Reader& reader);

private:
    Value value_;
};

class Presence {
public:
    enum Value : std::uint8_t { Online = 0, Offline = 1, Unknown = 2 };

    constexpr Presence(Value value = Unknown) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // Exact and case-sensitive; every unknown text reads as Unknown.
    [[nodiscard]] static Presence from_doc_name(std::string_view name);

    [[nodiscard]] std::string_view doc_name() const;

private:
    Value value_;
};

// One saved connection. Never holds a password, key or other credential.
struct ConnectionProfile {
    uuid::Uuid id;
    std::string name;
    std::string host;  // for a Vorn device, the text form of its endpoint key
    std::uint16_t port = 0;
    std::string user;
    ConnectionKind kind;
    AuthKind auth;
    std::string last_used;
    Presence presence;
    std::string group;
    bool favorite = false;

    // "user@host:port", "host", or "Vorn device {ellipsized host}".
    [[nodiscard]] std::string target_text() const;
    [[nodiscard]] std::optional<std::string> validation_problem() const;
    [[nodiscard]] TransportAvailability transport_availability() const;
    // The UpsertConnection of the eight fields it carries (not last_used,
    // presence or favorite).
    [[nodiscard]] actions::OndrelAction upsert_action() const;

    friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

using ConnectionList = std::vector<ConnectionProfile>;

// A host of at most 12 scalar values whole, else its first 12 and "…".
[[nodiscard]] std::string ellipsize(std::string_view host);

// List operations; ids are compared as 16-byte values.
[[nodiscard]] const ConnectionProfile* find_connection(const ConnectionList& list, const uuid::Uuid& id);
[[nodiscard]] ConnectionProfile* find_connection(ConnectionList& list, const uuid::Uuid& id);
// The same, trying the index in `hint` first and leaving the found profile's
// index there: for a profile looked up every frame in a list of thousands.
// Ids are unique in a list read from the document, so the profile found at
// the hint is the first with its id.
[[nodiscard]] const ConnectionProfile* find_connection(const ConnectionList& list, const uuid::Uuid& id,
                                                       std::size_t& hint);
// Flips the first match's favourite flag and returns the new value; false when absent.
bool toggle_favorite(ConnectionList& list, const uuid::Uuid& id);
// Replaces the first profile with the same id in place, else appends.
uuid::Uuid put_connection(ConnectionList& list, ConnectionProfile profile);
// Removes every profile with the id; whether the list became shorter.
bool remove_connection(ConnectionList& list, const uuid::Uuid& id);
[[nodiscard]] std::optional<ConnectionProfile> take_connection(ConnectionList list, const uuid::Uuid& id);
[[nodiscard]] std::size_t count_online(const ConnectionList& list);

// Favourites first, then lower-cased names byte by byte; stable sorts only.
[[nodiscard]] bool connection_order(const ConnectionProfile& a, const ConnectionProfile& b);

// Whether the profile matches an already trimmed and lower-cased query.
[[nodiscard]] bool matches_query(std::string_view lowered_query, const ConnectionProfile& profile);
// The next profile at or after `position` that matches; advances `position` past it.
[[nodiscard]] const ConnectionProfile* next_match(const ConnectionList& list, std::size_t& position,
                                                  std::string_view lowered_query);
// The matching profiles in list order, sorted stably by connection_order.
[[nodiscard]] std::vector<std::reference_wrapper<const ConnectionProfile>> search_connections(
    const ConnectionList& list, std::string_view query);
// The profile search_connections lists first, found without ordering the
// others; null when nothing matches.
[[nodiscard]] const ConnectionProfile* first_match(const ConnectionList& list, std::string_view query);

}  // namespace ondrel::app
