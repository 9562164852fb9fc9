#pragma once
// The two typed requests that travel as action payloads: OndrelAction (a
// change to the connections document) under the kind "ondrel.action" and
// OndrelOperation (a request that changes no document) under
// "ondrel.operation". A payload is the record's compact JSON in the
// externally tagged form: a variant without fields is its name as a string,
// a variant with fields an object with one member named after the variant
// whose value holds the fields (as an object, or as an array in order).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/connection_profile.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "ssh/known_hosts_records.hpp"
#include "uuid/uuid.hpp"
#include "vorn/actions/action.hpp"

namespace ondrel::actions {

inline constexpr std::string_view action_kind = "ondrel.action";
inline constexpr std::string_view operation_kind = "ondrel.operation";

class OndrelAction {
public:
    struct UpsertConnection {
        uuid::Uuid id;
        std::string name;
        std::string host;
        std::uint16_t port = 0;
        std::string user;
        app::ConnectionKind kind;
        app::AuthKind auth;
        std::string group;
        friend bool operator==(const UpsertConnection&, const UpsertConnection&) = default;
    };
    struct RenameConnection {
        uuid::Uuid id;
        std::string name;
        friend bool operator==(const RenameConnection&, const RenameConnection&) = default;
    };
    struct SetFavorite {
        uuid::Uuid id;
        bool favorite = false;
        friend bool operator==(const SetFavorite&, const SetFavorite&) = default;
    };
    struct DeleteConnection {
        uuid::Uuid id;
        friend bool operator==(const DeleteConnection&, const DeleteConnection&) = default;
    };
    using Variant = std::variant<UpsertConnection, RenameConnection, SetFavorite, DeleteConnection>;

    OndrelAction(UpsertConnection action) : value_(std::move(action)) {}
    OndrelAction(RenameConnection action) : value_(std::move(action)) {}
    OndrelAction(SetFavorite action) : value_(std::move(action)) {}
    OndrelAction(DeleteConnection action) : value_(std::move(action)) {}

    // Reads a whole payload: the record, then only whitespace.
    [[nodiscard]] static json::Result<OndrelAction> read_json(std::string_view payload);

    [[nodiscard]] const Variant& value() const { return value_; }
    // Appends the compact JSON.
    void write_json(std::string& out) const;
    // The same structure as a value tree: {"Variant": {fields…}}.
    [[nodiscard]] nlohmann::ordered_json to_json_value() const;

    // The action layer's side of the runtime's action interface (defined in
    // action_layer.cpp). Appends "SetFavorite { id: …, favorite: true }":
    // the variant, then every field in declared order, texts quoted and escaped.
    void debug_fmt(std::string& out) const;
    // Applies the action to the connections document; nothing is validated
    // or trimmed, and it never fails.
    [[nodiscard]] std::expected<void, vorn::actions::action::ActionError> apply(
        vorn::ui::doc::Document& document) const;
    // The interface's fixed true answer, the same for every action.
    [[nodiscard]] static bool returns_true();
    // RenameConnection for the id and a copy of the name, encoded under "ondrel.action".
    [[nodiscard]] static vorn::actions::action::EncodedAction rename_connection(const uuid::Uuid& id,
                                                                                std::string_view name);

    friend bool operator==(const OndrelAction&, const OndrelAction&) = default;

private:
    Variant value_;
};

class OndrelOperation {
public:
    struct ShowConnections {
        friend bool operator==(const ShowConnections&, const ShowConnections&) = default;
    };
    struct NewConnectionForm {
        friend bool operator==(const NewConnectionForm&, const NewConnectionForm&) = default;
    };
    struct EditConnection {
        uuid::Uuid connection_id;
        friend bool operator==(const EditConnection&, const EditConnection&) = default;
    };
    struct Connect {
        uuid::Uuid connection_id;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct Disconnect {
        uuid::Uuid connection_id;
        friend bool operator==(const Disconnect&, const Disconnect&) = default;
    };
    struct SendText {
        uuid::Uuid connection_id;
        std::string text;
        friend bool operator==(const SendText&, const SendText&) = default;
    };
    struct TrustSshHostKey {
        uuid::Uuid connection_id;
        ssh::HostKeyIdentity observed;
        friend bool operator==(const TrustSshHostKey&, const TrustSshHostKey&) = default;
    };
    struct ForgetSshHostKey {
        uuid::Uuid connection_id;
        friend bool operator==(const ForgetSshHostKey&, const ForgetSshHostKey&) = default;
    };
    using Variant = std::variant<ShowConnections, NewConnectionForm, EditConnection, Connect, Disconnect, SendText,
                                 TrustSshHostKey, ForgetSshHostKey>;

    OndrelOperation(ShowConnections operation) : value_(operation) {}
    OndrelOperation(NewConnectionForm operation) : value_(operation) {}
    OndrelOperation(EditConnection operation) : value_(operation) {}
    OndrelOperation(Connect operation) : value_(operation) {}
    OndrelOperation(Disconnect operation) : value_(operation) {}
    OndrelOperation(SendText operation) : value_(std::move(operation)) {}
    OndrelOperation(TrustSshHostKey operation) : value_(std::move(operation)) {}
    OndrelOperation(ForgetSshHostKey operation) : value_(operation) {}

    [[nodiscard]] static json::Result<OndrelOperation> read_json(std::string_view payload);

    [[nodiscard]] const Variant& value() const { return value_; }
    void write_json(std::string& out) const;

    friend bool operator==(const OndrelOperation&, const OndrelOperation&) = default;

private:
    Variant value_;
};

using vorn::actions::action::ActionError;
using vorn::actions::action::EncodedAction;

// The action under "ondrel.action"; it cannot fail to encode.
[[nodiscard]] EncodedAction encode_action(const OndrelAction& action);
// The operation under "ondrel.operation" (an empty payload should writing
// ever fail).
[[nodiscard]] EncodedAction encode_operation(const OndrelOperation& operation);
// The decoder registered for "ondrel.action": the action, or the decode
// failure carrying "ondrel.action" and the reader's error text.
[[nodiscard]] std::expected<std::unique_ptr<OndrelAction>, ActionError> decode_action_payload(
    std::span<const std::uint8_t> payload);
// None unless the kind is exactly "ondrel.operation" (the payload is then not
// read); else the operation or the reader's error text with its position.
[[nodiscard]] std::optional<std::expected<OndrelOperation, std::string>> decode_operation(
    std::string_view kind, std::span<const std::uint8_t> payload);

}  // namespace ondrel::actions
