/*
 * Converts actions, operations and the two connection enumerations to and from JSON, and wraps the
 * results as encoded payloads. Reading goes from the variant's name to its position in a name
 * table, then to a field reader chosen by that position, and lastly to the end of the enclosing
 * object. Writing visits the held variant and emits the same names. The constant tables are shared
 * by both directions, so their order is part of the code's logic: moving an entry changes which
 * type or field a position selects.
 */
#include "actions/payloads.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "json/record.hpp"

namespace ondrel::actions {

namespace {

using json::Reader;
using json::Result;
using json::Writer;
using json::keep;

// The position is the number read_action_fields switches on: "SetFavorite" is at 2 and so is read
// by case 2.
constexpr std::array<std::string_view, 4> action_variants{"UpsertConnection", "RenameConnection", "SetFavorite",
                                                          "DeleteConnection"};
// The order serves three places: read_operation_fields switches on the position, read_json takes
// positions 0 and 1 as the variants without fields, and write_json looks names up by the index of
// OndrelOperation::Variant. All three must change together with it.
constexpr std::array<std::string_view, 8> operation_variants{
    "ShowConnections", "NewConnectionForm", "EditConnection", "Connect",
    "Disconnect",      "SendText",          "TrustSshHostKey", "ForgetSshHostKey"};
// Indexed by ConnectionKind::value() when writing and cast back to ConnectionKind::Value when
// reading, so the order has to match the numbers of that enumeration. The same holds for
// auth_variants and AuthKind.
constexpr std::array<std::string_view, 4> kind_variants{"Ssh", "Vnc", "Rdp", "Vorn"};
constexpr std::array<std::string_view, 3> auth_variants{"Password", "PublicKey", "DeviceIdentity"};

// A field's position is the number handed to the reading callback: "port" is at 3, and case 3
// reads a 16-bit number. The other field lists work the same way.
constexpr std::array<std::string_view, 8> upsert_fields{"id", "name", "host", "port", "user", "kind", "auth", "group"};
constexpr std::array<std::string_view, 2> rename_fields{"id", "name"};
constexpr std::array<std::string_view, 2> favorite_fields{"id", "favorite"};
constexpr std::array<std::string_view, 1> id_fields{"id"};
constexpr std::array<std::string_view, 1> connection_id_fields{"connection_id"};
constexpr std::array<std::string_view, 2> send_text_fields{"connection_id", "text"};
constexpr std::array<std::string_view, 2> trust_fields{"connection_id", "observed"};

// The number of elements is spelled out in the text. A new field therefore needs a change here as
// well as in the field list, the reading callback, write_json and to_json_value.
constexpr json::StructShape upsert_shape{"struct variant OndrelAction::UpsertConnection",
                                         "struct variant OndrelAction::UpsertConnection with 8 elements",
                                         upsert_fields};
constexpr json::StructShape rename_shape{"struct variant OndrelAction::RenameConnection",
                                         "struct variant OndrelAction::RenameConnection with 2 elements",
                                         rename_fields};
constexpr json::StructShape favorite_shape{"struct variant OndrelAction::SetFavorite",
                                           "struct variant OndrelAction::SetFavorite with 2 elements",
                                           favorite_fields};
constexpr json::StructShape delete_shape{"struct variant OndrelAction::DeleteConnection",
                                         "struct variant OndrelAction::DeleteConnection with 1 element", id_fields};

// The operations that carry nothing but a connection id share one field list; the caller supplies
// the two texts that name the variant.
json::StructShape connection_id_shape(std::string_view description, std::string_view length) {
    return {description, length, connection_id_fields};
}

// Looks at the kind of value before reading it, so that a number or null is answered with an error
// saying a UUID string was expected. A string that does not parse gives a different error, with
// the parser's own reason in it.
Result<uuid::Uuid> read_uuid(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != json::ValueKind::String) return std::unexpected(reader.invalid_type("a formatted UUID string"));
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    auto id = uuid::Uuid::parse(*text);
    if (!id) return std::unexpected(reader.error(fmt::format("UUID parsing failed: {}", id.error())));
    return *id;
}

// An enumeration whose variants carry nothing: "Name" or {"Name":null}.
Result<std::size_t> read_unit_enum(Reader& reader, const json::EnumShape& shape) {
    auto head = json::read_enum_head(reader, shape);
    if (!head) return std::unexpected(head.error());
    // In the object form the null and the closing brace still have to be consumed, or the caller
    // would go on reading from inside this value. The plain name has nothing left to read.
    if (head->form == json::EnumForm::Object) {
        if (auto unit = json::read_unit_variant_value(reader); !unit) return std::unexpected(unit.error());
        if (auto end = json::finish_enum_object(reader); !end) return std::unexpected(end.error());
    }
    return head->index;
}

void write_uuid(Writer& writer, const uuid::Uuid& id) { writer.string(id.to_string()); }

// Reads the fields of the variant at this position in action_variants. The caller has already read
// the variant name and closes the enclosing object afterwards. The default case stands for
// position 3, the last in the table.
Result<OndrelAction> read_action_fields(Reader& reader, std::size_t variant) {
    switch (variant) {
        case 0: {
            OndrelAction::UpsertConnection a;
            // The callback gets a field's position in the shape's list and stores the value in the
            // local action. If a read fails, that partly filled action is dropped and only the
            // error is returned.
            auto read = json::read_struct(reader, upsert_shape, [&](std::size_t field) -> Result<void> {
                switch (field) {
                    case 0: return keep(read_uuid(reader), a.id);
                    case 1: return keep(json::read_text(reader), a.name);
                    case 2: return keep(json::read_text(reader), a.host);
                    case 3: return keep(json::read_u16(reader), a.port);
                    case 4: return keep(json::read_text(reader), a.user);
                    case 5: return keep(app::ConnectionKind::read_json(reader), a.kind);
                    case 6: return keep(app::AuthKind::read_json(reader), a.auth);
                    // Position 7, "group"; the cases above cover 0 to 6.
                    default: return keep(json::read_text(reader), a.group);
                }
            });
            if (!read) return std::unexpected(read.error());
            return OndrelAction(std::move(a));
        }
        case 1: {
            OndrelAction::RenameConnection a;
            auto read = json::read_struct(reader, rename_shape, [&](std::size_t field) -> Result<void> {
                // The shape has two fields, so a position other than 0 means "name".
                return field == 0 ? keep(read_uuid(reader), a.id) : keep(json::read_text(reader), a.name);
            });
            if (!read) return std::unexpected(read.error());
            return OndrelAction(std::move(a));
        }
        case 2: {
            OndrelAction::SetFavorite a;
            auto read = json::read_struct(reader, favorite_shape, [&](std::size_t field) -> Result<void> {
                return field == 0 ? keep(read_uuid(reader), a.id) : keep(json::read_boolean(reader), a.favorite);
            });
            if (!read) return std::unexpected(read.error());
            return OndrelAction(a);
        }
        default: {
            OndrelAction::DeleteConnection a;
            // The position is ignored because the shape has a single field.
            auto read = json::read_struct(reader, delete_shape,
                                          [&](std::size_t) -> Result<void> { return keep(read_uuid(reader), a.id); });
            if (!read) return std::unexpected(read.error());
            return OndrelAction(a);
        }
    }
}

// Reads an operation whose only field is connection_id. Operation must be default-constructible,
// have that member and convert to OndrelOperation.
template <typename Operation>
Result<OndrelOperation> read_connection_id_operation(Reader& reader, std::string_view description,
                                                     std::string_view length) {
    Operation operation;
    auto read = json::read_struct(reader, connection_id_shape(description, length), [&](std::size_t) -> Result<void> {
        return keep(read_uuid(reader), operation.connection_id);
    });
    if (!read) return std::unexpected(read.error());
    return OndrelOperation(operation);
}

// Starts at 2 because positions 0 and 1 have no fields and are dealt with in
// OndrelOperation::read_json. They must not be passed in: the default case, meant for position 7,
// would read them as ForgetSshHostKey.
Result<OndrelOperation> read_operation_fields(Reader& reader, std::size_t variant) {
    using Op = OndrelOperation;
    switch (variant) {
        case 2:
            return read_connection_id_operation<Op::EditConnection>(
                reader, "struct variant OndrelOperation::EditConnection",
                "struct variant OndrelOperation::EditConnection with 1 element");
        case 3:
            return read_connection_id_operation<Op::Connect>(reader, "struct variant OndrelOperation::Connect",
                                                             "struct variant OndrelOperation::Connect with 1 element");
        case 4:
            return read_connection_id_operation<Op::Disconnect>(
                reader, "struct variant OndrelOperation::Disconnect",
                "struct variant OndrelOperation::Disconnect with 1 element");
        case 5: {
            Op::SendText operation;
            const json::StructShape shape{"struct variant OndrelOperation::SendText",
                                          "struct variant OndrelOperation::SendText with 2 elements", send_text_fields};
            // Field 0 is the connection id and field 1 the text, which is kept as read, even when
            // empty.
            auto read = json::read_struct(reader, shape, [&](std::size_t field) -> Result<void> {
                return field == 0 ? keep(read_uuid(reader), operation.connection_id)
                                  : keep(json::read_text(reader), operation.text);
            });
            if (!read) return std::unexpected(read.error());
            return OndrelOperation(std::move(operation));
        }
        case 6: {
            Op::TrustSshHostKey operation;
            const json::StructShape shape{"struct variant OndrelOperation::TrustSshHostKey",
                                          "struct variant OndrelOperation::TrustSshHostKey with 2 elements",
                                          trust_fields};
            // The observed key is a nested record, so its own reader takes over for field 1 and
            // its errors come back through keep.
            auto read = json::read_struct(reader, shape, [&](std::size_t field) -> Result<void> {
                return field == 0 ? keep(read_uuid(reader), operation.connection_id)
                                  : keep(ssh::HostKeyIdentity::read_json(reader), operation.observed);
            });
            if (!read) return std::unexpected(read.error());
            return OndrelOperation(std::move(operation));
        }
        default:
            return read_connection_id_operation<Op::ForgetSshHostKey>(
                reader, "struct variant OndrelOperation::ForgetSshHostKey",
                "struct variant OndrelOperation::ForgetSshHostKey with 1 element");
    }
}

std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A view of the caller's bytes, not a copy, so it must not be used after they are gone.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

}  // namespace ondrel::actions

namespace ondrel::app {

// The value is used as an index without a check, so it must lie within the four names of the
// table.
void ConnectionKind::write_json(json::Writer& writer) const { writer.string(actions::kind_variants[value()]); }

void AuthKind::write_json(json::Writer& writer) const { writer.string(actions::auth_variants[value()]); }

json::Result<ConnectionKind> ConnectionKind::read_json(json::Reader& reader) {
    auto index = actions::read_unit_enum(reader, json::EnumShape{actions::kind_variants});
    if (!index) return std::unexpected(index.error());
    // The index is a position in kind_variants, so the cast is right only while table and
    // enumeration agree: "Rdp" gives 2, which must be the value of ConnectionKind::Rdp.
    return ConnectionKind(static_cast<ConnectionKind::Value>(*index));
}

json::Result<AuthKind> AuthKind::read_json(json::Reader& reader) {
    auto index = actions::read_unit_enum(reader, json::EnumShape{actions::auth_variants});
    if (!index) return std::unexpected(index.error());
    return AuthKind(static_cast<AuthKind::Value>(*index));
}

// Takes over only what an upsert carries. favorite, presence and last_used are left out, and
// applying the action fills them from the stored record or with defaults. The initialisers are
// positional, so they must follow the order in which UpsertConnection declares its fields.
actions::OndrelAction ConnectionProfile::upsert_action() const {
    return actions::OndrelAction::UpsertConnection{id, name, host, port, user, kind, auth, group};
}

}  // namespace ondrel::app

namespace ondrel::actions {

// Expects an object with one key, such as {"DeleteConnection":{"id":"..."}}. The steps must run in
// this order, as each leaves the reader where the next one starts: variant name, fields, end of
// the object. The first failure ends the read and its error is returned.
Result<OndrelAction> OndrelAction::read_json(std::string_view payload) {
    return json::read_whole(payload, [](Reader& reader) -> Result<OndrelAction> {
        auto head = json::read_enum_head(reader, json::EnumShape{action_variants});
        if (!head) return std::unexpected(head.error());
        // Every action carries fields, so none may be given by name alone.
        if (head->form == json::EnumForm::Name) return std::unexpected(json::unit_variant_for_struct(reader));
        auto action = read_action_fields(reader, head->index);
        if (!action) return action;
        // read_action_fields stops after the inner object, so the outer one is closed here.
        if (auto end = json::finish_enum_object(reader); !end) return std::unexpected(end.error());
        return action;
    });
}

// Writes an outer object whose single key names the variant and an inner one with the fields, in
// the form read_json accepts: {"SetFavorite":{"id":"...","favorite":true}}. The names are spelled
// out here, so they must be kept equal to those in the tables above.
void OndrelAction::write_json(std::string& out) const {
    Writer writer(out);
    writer.begin_object();
    std::visit(
        [&](const auto& action) {
            using T = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<T, UpsertConnection>) {
                writer.key("UpsertConnection");
                writer.begin_object();
                writer.key("id");
                write_uuid(writer, action.id);
                writer.key("name");
                writer.string(action.name);
                writer.key("host");
                writer.string(action.host);
                writer.key("port");
                writer.unsigned_integer(action.port);
                writer.key("user");
                writer.string(action.user);
                writer.key("kind");
                action.kind.write_json(writer);
                writer.key("auth");
                action.auth.write_json(writer);
                writer.key("group");
                writer.string(action.group);
            } else if constexpr (std::is_same_v<T, RenameConnection>) {
                writer.key("RenameConnection");
                writer.begin_object();
                writer.key("id");
                write_uuid(writer, action.id);
                writer.key("name");
                writer.string(action.name);
            } else if constexpr (std::is_same_v<T, SetFavorite>) {
                writer.key("SetFavorite");
                writer.begin_object();
                writer.key("id");
                write_uuid(writer, action.id);
                writer.key("favorite");
                writer.boolean(action.favorite);
            } else {
                writer.key("DeleteConnection");
                writer.begin_object();
                writer.key("id");
                write_uuid(writer, action.id);
            }
            // Closes the inner object for whichever branch opened it; the outer one is closed
            // after the visit.
            writer.end_object();
        },
        value_);
    writer.end_object();
}

// Builds the same structure as write_json, but as a JSON value that can be inspected; action_label
// takes the variant name from its only key. The two are written separately, so a change to the
// fields has to be made in both. The ordered type keeps the fields in the order they are added.
nlohmann::ordered_json OndrelAction::to_json_value() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    std::visit(
        [&](const auto& action) {
            using T = std::decay_t<decltype(action)>;
            nlohmann::ordered_json fields = nlohmann::ordered_json::object();
            // Set before the branches because every action has an id.
            fields["id"] = action.id.to_string();
            if constexpr (std::is_same_v<T, UpsertConnection>) {
                fields["name"] = action.name;
                fields["host"] = action.host;
                fields["port"] = action.port;
                fields["user"] = action.user;
                fields["kind"] = kind_variants[action.kind.value()];
                fields["auth"] = auth_variants[action.auth.value()];
                fields["group"] = action.group;
                value["UpsertConnection"] = std::move(fields);
            } else if constexpr (std::is_same_v<T, RenameConnection>) {
                fields["name"] = action.name;
                value["RenameConnection"] = std::move(fields);
            } else if constexpr (std::is_same_v<T, SetFavorite>) {
                fields["favorite"] = action.favorite;
                value["SetFavorite"] = std::move(fields);
            } else {
                value["DeleteConnection"] = std::move(fields);
            }
        },
        value_);
    return value;
}

// Unlike an action, an operation may have no fields. Such a one is accepted as "ShowConnections"
// or as {"ShowConnections":null}, while the others must come as an object with their fields.
Result<OndrelOperation> OndrelOperation::read_json(std::string_view payload) {
    return json::read_whole(payload, [](Reader& reader) -> Result<OndrelOperation> {
        auto head = json::read_enum_head(reader, json::EnumShape{operation_variants});
        if (!head) return std::unexpected(head.error());
        // True for ShowConnections and NewConnectionForm, which rests on their being the first two
        // names in operation_variants.
        const bool unit = head->index <= 1;
        auto unit_operation = [&]() -> OndrelOperation {
            if (head->index == 0) return ShowConnections{};
            return NewConnectionForm{};
        };
        if (head->form == json::EnumForm::Name) {
            // A bare name is complete in itself, so nothing more is read; for a variant with
            // fields it is an error.
            if (!unit) return std::unexpected(json::unit_variant_for_struct(reader));
            return unit_operation();
        }
        // For a variant with fields this is just a starting value, replaced by the result of
        // read_operation_fields before anything is returned.
        Result<OndrelOperation> operation = unit_operation();
        if (unit) {
            if (auto null = json::read_unit_variant_value(reader); !null) return std::unexpected(null.error());
        } else {
            operation = read_operation_fields(reader, head->index);
            if (!operation) return operation;
        }
        if (auto end = json::finish_enum_object(reader); !end) return std::unexpected(end.error());
        return operation;
    });
}

// Variants without fields become a plain string, the others an object keyed by the variant name.
// Since each of those has a connection_id, it is written for all of them before the fields that
// only some have.
void OndrelOperation::write_json(std::string& out) const {
    Writer writer(out);
    std::visit(
        [&](const auto& operation) {
            using T = std::decay_t<decltype(operation)>;
            if constexpr (std::is_same_v<T, ShowConnections>) {
                writer.string("ShowConnections");
                return;
            } else if constexpr (std::is_same_v<T, NewConnectionForm>) {
                writer.string("NewConnectionForm");
                return;
            } else {
                writer.begin_object();
                // Wraps the operation in a Variant only to learn its index, so the alternatives
                // must be declared in the order of operation_variants: Disconnect has to have
                // index 4 to be written under its own name.
                writer.key(operation_variants[OndrelOperation::Variant(operation).index()]);
                writer.begin_object();
                writer.key("connection_id");
                write_uuid(writer, operation.connection_id);
                // Only SendText and TrustSshHostKey have a second field; the remaining operations
                // end after the id.
                if constexpr (std::is_same_v<T, SendText>) {
                    writer.key("text");
                    writer.string(operation.text);
                } else if constexpr (std::is_same_v<T, TrustSshHostKey>) {
                    writer.key("observed");
                    operation.observed.write_json(writer);
                }
                writer.end_object();
                writer.end_object();
            }
        },
        value_);
}

// Encodes under action_kind. An empty payload ends the process rather than being passed on, since
// it could not be decoded as an action again.
EncodedAction encode_action(const OndrelAction& action) {
    std::string payload;
    action.write_json(payload);
    // The writer has no failure for these records; should that ever change,
    // OndrelAction must stay serialisable.
    if (payload.empty()) {
        std::fprintf(stderr, "OndrelAction is always serializable\n");
        std::abort();
    }
    return EncodedAction{std::string(action_kind), to_bytes(payload)};
}

// Like encode_action, but under operation_kind, the only kind decode_operation accepts.
EncodedAction encode_operation(const OndrelOperation& operation) {
    std::string payload;
    operation.write_json(payload);
    return EncodedAction{std::string(operation_kind), to_bytes(payload)};
}

// The error names action_kind. register_decoder keeps just its message and builds a new error
// under the kind it was registered with.
std::expected<std::unique_ptr<OndrelAction>, ActionError> decode_action_payload(std::span<const std::uint8_t> payload) {
    auto action = OndrelAction::read_json(as_text(payload));
    if (!action) return std::unexpected(ActionError::decode_failed(std::string(action_kind), action.error().display()));
    return std::make_unique<OndrelAction>(std::move(*action));
}

// The result has two levels. No value means the payload is of another kind and was not looked at;
// an inner error means the kind matched but the JSON could not be read, with the reason as text.
std::optional<std::expected<OndrelOperation, std::string>> decode_operation(std::string_view kind,
                                                                            std::span<const std::uint8_t> payload) {
    if (kind != operation_kind) return std::nullopt;
    auto operation = OndrelOperation::read_json(as_text(payload));
    // The expected type is spelled out so that the failure becomes the inner error inside a filled
    // optional, distinct from the empty one returned above.
    if (!operation) return std::expected<OndrelOperation, std::string>(std::unexpected(operation.error().display()));
    return std::expected<OndrelOperation, std::string>(std::move(*operation));
}

}  // namespace ondrel::actions
