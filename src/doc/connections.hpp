#pragma once
// The saved connections inside the shared document: root "connections" is a
// map from the connection id (36-character lower-case text) to a map of the
// profile's fields: "name" (text object), "host", "port" (signed integer),
// "user", "kind", "auth", "last_used", "presence", "group" (strings) and
// "favorite" (boolean). Other keys of a profile map are left alone. No
// credential is ever written here.
//
// The document is lent for each call; every write goes into its open
// transaction, and committing, merging and saving are the runtime's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/connection_profile.hpp"
#include "uuid/uuid.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::doc {

using Document = vorn::ui::doc::Document;
using ObjId = vorn::ui::doc::ObjId;
using ScalarValue = vorn::ui::doc::ScalarValue;

// Every entry of the connections map whose key is a UUID and whose value is
// a map, in the document's key order; missing or mistyped fields read as
// their defaults. Nothing is validated and nothing is written.
[[nodiscard]] app::ConnectionList load_connections(const Document& document);

// Writes every field of the profile, creating the connection when missing;
// scalars are written only where they differ from what is stored.
void upsert_connection(Document& document, const app::ConnectionProfile& profile);
// Replaces the name of an existing connection (never creates one).
void rename_connection(Document& document, const uuid::Uuid& id, std::string_view name);
// Sets the favourite flag of an existing connection.
void set_favorite(Document& document, const uuid::Uuid& id, bool favorite);
// Removes the connection's entry; an absent id is no error.
void delete_connection(Document& document, const uuid::Uuid& id);

// The steps the writers are made of.

// The root's "connections" map, created (replacing anything else there) when
// it is not a map.
[[nodiscard]] ObjId connections_map(Document& document);
// The scalar under the key; none when missing, unreadable or an object.
[[nodiscard]] std::optional<ScalarValue> get_value(const Document& document, const ObjId& map, std::string_view key);
[[nodiscard]] std::optional<std::string> get_string(const Document& document, const ObjId& map, std::string_view key);
// Signed, unsigned and timestamp scalars as their 64-bit two's-complement
// value, floats toward zero with saturation (NaN as 0), counters as their
// value; none for any other kind.
[[nodiscard]] std::optional<std::int64_t> get_int(const Document& document, const ObjId& map, std::string_view key);
[[nodiscard]] std::optional<bool> get_bool(const Document& document, const ObjId& map, std::string_view key);
// Puts the scalar unless an equal one (same kind, same value) is stored;
// answers whether it wrote.
bool put_str_if_changed(Document& document, const ObjId& map, std::string_view key, std::string_view value);
bool put_int_if_changed(Document& document, const ObjId& map, std::string_view key, std::int64_t value);
bool put_bool_if_changed(Document& document, const ObjId& map, std::string_view key, bool value);

}  // namespace ondrel::doc
