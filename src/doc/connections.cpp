/*
 * Translates between connection profiles in memory and nested maps in a document. Loading walks
 * the connections map once and builds a profile from each usable entry, letting defaults stand in
 * for what is missing. The writers first find or create the connections map, then work on the
 * profile's own map, where the name is spliced as text and each scalar is compared before it is
 * put. Nothing is remembered between calls, so object ids are looked up again each time.
 */
#include "doc/connections.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ondrel::doc {

namespace {

using vorn::ui::doc::ObjectRef;
using vorn::ui::doc::ObjType;
using vorn::ui::doc::Value;

constexpr std::string_view connections_key = "connections";

// Ends the process when an object could not be created: the callers need the new ObjId and have
// nothing to go on with.
[[noreturn]] void broken_invariant(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

std::optional<ObjectRef> get_object(const Document& document, const ObjId& map, std::string_view key) {
    auto value = document.get(map, key);
    // There are two layers to peel: the lookup itself can fail, and one that worked can still find
    // nothing.
    if (!value || !*value) return std::nullopt;
    if (const auto* ref = std::get_if<ObjectRef>(&**value)) return *ref;
    return std::nullopt;
}

// An object of another type counts as absent, which is why the callers that create a map on
// nullopt replace whatever was under the key.
std::optional<ObjId> get_map(const Document& document, const ObjId& map, std::string_view key) {
    auto ref = get_object(document, map, key);
    if (ref && ref->type == ObjType::Map) return ref->id;
    return std::nullopt;
}

// Signed 64 bits, toward zero, saturating; NaN gives 0.
std::int64_t saturating_trunc(double value) {
    if (std::isnan(value)) return 0;
    // The bounds are tested before the cast because converting an out-of-range double is
    // undefined. The limit is 2^63 itself, as the largest signed value, 2^63 - 1, has no exact
    // double. So 1e300 gives the maximum and -2.9 gives -2.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> int_of(const ScalarValue& value) {
    if (const auto* v = value.as_signed()) return *v;
    // Values above the signed maximum wrap: an unsigned 2^64 - 1 reads as -1.
    if (const auto* v = value.as_unsigned()) return static_cast<std::int64_t>(*v);
    if (const auto* v = value.as_timestamp()) return v->value;
    if (const auto* v = value.as_float()) return saturating_trunc(*v);
    if (const auto* v = value.as_counter()) return v->value;
    return std::nullopt;
}

// Accepts null, which the walk passes on for an entry that holds no scalar; that and a scalar of
// another kind both give an empty string.
std::string string_of(const ScalarValue* value) {
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    return text != nullptr ? *text : std::string();
}

// One profile from its map, walking its entries once instead of looking up
// every field.
app::ConnectionProfile read_profile(const Document& document, const ObjId& map, const uuid::Uuid& id) {
    app::ConnectionProfile profile;
    profile.id = id;
    std::string kind;
    std::string auth;
    std::string presence;
    [[maybe_unused]] auto walked = document.for_each_entry(
        map, [&](std::string_view key, const ScalarValue* scalar, const ObjectRef* object) {
            if (key == "name") {
                // Only a text object counts as a name; a plain string scalar under this key is
                // passed over and the name keeps its initial value.
                if (object != nullptr && object->type == ObjType::Text) {
                    profile.name = document.text(object->id).value_or(std::string());
                }
            } else if (key == "host") {
                profile.host = string_of(scalar);
            } else if (key == "port") {
                // The low 16 bits, without range checking: 65536 reads as 0, -1 as 65535.
                const std::int64_t port = scalar != nullptr ? int_of(*scalar).value_or(0) : 0;
                // An entry that is not numeric reads as 0, whereas with no entry at all the
                // profile's initial port stays.
                profile.port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(port));
            } else if (key == "user") {
                profile.user = string_of(scalar);
            } else if (key == "kind") {
                kind = string_of(scalar);
            } else if (key == "auth") {
                auth = string_of(scalar);
            } else if (key == "last_used") {
                profile.last_used = string_of(scalar);
            } else if (key == "presence") {
                presence = string_of(scalar);
            } else if (key == "group") {
                profile.group = string_of(scalar);
            } else if (key == "favorite") {
                // A scalar that is not a boolean reads as false.
                profile.favorite = scalar != nullptr && scalar->as_bool() != nullptr && *scalar->as_bool();
            }
        });
    // Converted after the walk, so that from_doc_name also decides what a missing key means, and
    // the order of the entries does not matter.
    profile.kind = app::ConnectionKind::from_doc_name(kind);
    profile.auth = app::AuthKind::from_doc_name(auth);
    profile.presence = app::Presence::from_doc_name(presence);
    return profile;
}

// The profile map's "name" text object, created (replacing anything else) when missing.
ObjId name_text(Document& document, const ObjId& profile_map) {
    if (auto ref = get_object(document, profile_map, "name"); ref && ref->type == ObjType::Text) return ref->id;
    auto created = document.put_object(profile_map, "name", ObjType::Text);
    if (!created) broken_invariant("put_object name never fails");
    return *created;
}

// Equality covers the kind as well as the value, so a port held as unsigned 22 is rewritten as
// signed 22. A missing key or an object has no scalar to compare with and is always put.
bool put_if_changed(Document& document, const ObjId& map, std::string_view key, ScalarValue value) {
    if (const ScalarValue* stored = document.find_scalar(map, key); stored != nullptr && *stored == value) return false;
    // A failed put is not examined: the key is then simply not written.
    [[maybe_unused]] auto ignored = document.put(map, key, std::move(value));
    return true;
}

}  // namespace

// May write, so load_connections, which holds a const document, looks the map up with get_map
// instead.
ObjId connections_map(Document& document) {
    if (auto map = get_map(document, ObjId::root(), connections_key)) return *map;
    auto created = document.put_object(ObjId::root(), connections_key, ObjType::Map);
    if (!created) broken_invariant("put_object connections on root never fails");
    return *created;
}

std::optional<ScalarValue> get_value(const Document& document, const ObjId& map, std::string_view key) {
    // Hands out a copy, so the result does not depend on the stored scalar staying in place
    // through later writes.
    if (const ScalarValue* scalar = document.find_scalar(map, key)) return *scalar;
    return std::nullopt;
}

// Unlike string_of, this keeps a stored empty string apart from a missing or mistyped entry.
std::optional<std::string> get_string(const Document& document, const ObjId& map, std::string_view key) {
    const ScalarValue* value = document.find_scalar(map, key);
    if (value == nullptr || !value->as_string()) return std::nullopt;
    return *value->as_string();
}

// A stored float of 22.9 gives 22, while the string "22" gives nullopt, since text is not parsed.
std::optional<std::int64_t> get_int(const Document& document, const ObjId& map, std::string_view key) {
    const ScalarValue* value = document.find_scalar(map, key);
    if (value == nullptr) return std::nullopt;
    return int_of(*value);
}

// Keeps a stored false apart from no boolean at all, so test the optional before its value.
std::optional<bool> get_bool(const Document& document, const ObjId& map, std::string_view key) {
    const ScalarValue* value = document.find_scalar(map, key);
    if (value == nullptr || !value->as_bool()) return std::nullopt;
    return *value->as_bool();
}

bool put_str_if_changed(Document& document, const ObjId& map, std::string_view key, std::string_view value) {
    return put_if_changed(document, map, key, ScalarValue::string(std::string(value)));
}

bool put_int_if_changed(Document& document, const ObjId& map, std::string_view key, std::int64_t value) {
    return put_if_changed(document, map, key, ScalarValue::signed_integer(value));
}

bool put_bool_if_changed(Document& document, const ObjId& map, std::string_view key, bool value) {
    return put_if_changed(document, map, key, ScalarValue::boolean(value));
}

app::ConnectionList load_connections(const Document& document) {
    app::ConnectionList profiles;
    auto connections = get_map(document, ObjId::root(), connections_key);
    if (!connections) return profiles;
    // Only a size hint: skipped entries leave spare room, and a failed count reserves nothing.
    profiles.reserve(document.entries_kept(*connections).value_or(0));
    [[maybe_unused]] auto walked = document.for_each_entry(
        *connections, [&](std::string_view key, const ScalarValue*, const ObjectRef* object) {
            // Each return in this callback skips one entry, not the rest of the walk, so a single
            // odd key or value does not hide the other connections.
            if (object == nullptr || object->type != ObjType::Map) return;
            auto id = uuid::Uuid::parse(key);
            if (!id) return;
            profiles.push_back(read_profile(document, object->id, *id));
        });
    return profiles;
}

void upsert_connection(Document& document, const app::ConnectionProfile& profile) {
    const ObjId connections = connections_map(document);
    const std::string key = profile.id.to_string();
    ObjId map;
    // An entry under this id that is not a map is replaced by a fresh one, which the lines below
    // then fill completely.
    if (auto existing = get_map(document, connections, key)) {
        map = *existing;
    } else {
        auto created = document.put_object(connections, key, ObjType::Map);
        if (!created) broken_invariant("put_object connection map never fails");
        map = *created;
    }
    // The name goes through its text object rather than a scalar put, so an existing object is
    // edited in place and keeps its id. The outcome is not examined, and the scalar fields are
    // written either way.
    [[maybe_unused]] auto spliced = vorn::ui::doc::splice_text_diffed(document, name_text(document, map), profile.name);
    put_str_if_changed(document, map, "host", profile.host);
    put_int_if_changed(document, map, "port", profile.port);
    put_str_if_changed(document, map, "user", profile.user);
    put_str_if_changed(document, map, "kind", profile.kind.doc_name());
    put_str_if_changed(document, map, "auth", profile.auth.doc_name());
    put_str_if_changed(document, map, "last_used", profile.last_used);
    put_str_if_changed(document, map, "presence", profile.presence.doc_name());
    put_str_if_changed(document, map, "group", profile.group);
    put_bool_if_changed(document, map, "favorite", profile.favorite);
}

void rename_connection(Document& document, const uuid::Uuid& id, std::string_view name) {
    const ObjId connections = connections_map(document);
    auto map = get_map(document, connections, id.to_string());
    // An unknown id stops here, before name_text could create anything. The root map may already
    // have been created by the line above.
    if (!map) return;
    [[maybe_unused]] auto spliced = vorn::ui::doc::splice_text_diffed(document, name_text(document, *map), name);
}

void set_favorite(Document& document, const uuid::Uuid& id, bool favorite) {
    const ObjId connections = connections_map(document);
    if (auto map = get_map(document, connections, id.to_string())) {
        put_bool_if_changed(document, *map, "favorite", favorite);
    }
}

// Deletes by the same text form of the id that upsert_connection writes under. The entry's type is
// not checked, so a value that is not a map goes too.
void delete_connection(Document& document, const uuid::Uuid& id) {
    const ObjId connections = connections_map(document);
    [[maybe_unused]] auto deleted = document.delete_key(connections, id.to_string());
}

}  // namespace ondrel::doc
