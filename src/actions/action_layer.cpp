/*
 * Connects OndrelAction to the action framework in both directions. Going out, an action is
 * encoded as JSON and given a context whose label comes from its variant name. Coming in, the
 * registered decoder turns payload bytes into an OndrelActionObject, whose apply visits the held
 * variant and makes the matching change to the connections document. The debug text is built by a
 * second visitor that quotes and escapes free text. The decoder has to be registered under a kind
 * before payloads of that kind can be decoded through the registry.
 */
#include "actions/action_layer.hpp"

#include <fmt/format.h>

#include "doc/connections.hpp"
#include "vorn/actions/context.hpp"

namespace ondrel::actions {

namespace {

using vorn::actions::action::ActionError;
using vorn::actions::action::EncodedAction;

// Unquoted names for the debug text. A value that matches no case falls past the switch and is
// shown as "Ssh".
std::string_view variant_name(app::ConnectionKind kind) {
    switch (kind.value()) {
        case app::ConnectionKind::Ssh: return "Ssh";
        case app::ConnectionKind::Vnc: return "Vnc";
        case app::ConnectionKind::Rdp: return "Rdp";
        case app::ConnectionKind::Vorn: return "Vorn";
    }
    return "Ssh";
}

// Works as the overload above, with "Password" for a value that matches no case.
std::string_view variant_name(app::AuthKind auth) {
    switch (auth.value()) {
        case app::AuthKind::Password: return "Password";
        case app::AuthKind::PublicKey: return "PublicKey";
        case app::AuthKind::DeviceIdentity: return "DeviceIdentity";
    }
    return "Password";
}

// Quoted, with the quote, the backslash and every control or line-breaking
// character escaped, so a name cannot forge a log line.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    // Goes byte by byte: a multi-byte character that needs no escape is copied one byte at a time
    // by the last line of the loop.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            // These continue statements go on with the for loop, so an escaped character never
            // reaches the plain copy at the end.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", byte);
            continue;
        }
        const std::string_view rest = text.substr(i);
        // C1 controls (U+0080–U+009F) and the line and paragraph separators.
        const auto second = rest.size() >= 2 ? static_cast<unsigned char>(rest[1]) : 0;
        if (byte == 0xc2 && second >= 0x80 && second <= 0x9f) {
            out += fmt::format("\\u{{{:x}}}", second);
            i += 1;
            continue;
        }
        // Both separators take three bytes, e2 80 a8 and e2 80 a9, so the third tells them apart.
        // Adding 2 here and 1 in the loop header passes the whole character.
        if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
            out += rest[2] == '\xa8' ? "\\u{2028}" : "\\u{2029}";
            i += 2;
            continue;
        }
        out += c;
    }
    out += '"';
}

// Writes one "Variant { a: 1, b: 2 }" text, opened by the constructor and closed by the
// destructor. The object must therefore go out of scope before anything else is appended to the
// string, and the string must outlive it.
class Fields {
public:
    Fields(std::string& out, std::string_view variant) : out_(out) {
        out_ += variant;
        out_ += " {";
    }
    ~Fields() { out_ += " }"; }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    void name(std::string_view field) {
        // The first field follows the brace with a space and later ones are set off by a comma, so
        // no trailing comma has to be removed.
        out_ += first_ ? " " : ", ";
        first_ = false;
        out_ += field;
        out_ += ": ";
    }
    void text(std::string_view field, std::string_view value) {
        name(field);
        append_quoted(out_, value);
    }
    // Adds the value unescaped, so it suits only text with a fixed form, such as numbers, UUIDs
    // and variant names; free text goes through text().
    void raw(std::string_view field, std::string_view value) {
        name(field);
        out_ += value;
    }

private:
    std::string& out_;
    bool first_ = true;
};

// One overload for each action variant. In each, the Fields object lives until the end of the
// body, which is what writes the closing brace.
struct DebugWriter {
    std::string& out;

    void operator()(const OndrelAction::UpsertConnection& a) const {
        Fields f(out, "UpsertConnection");
        f.raw("id", a.id.to_string());
        f.text("name", a.name);
        f.text("host", a.host);
        f.raw("port", std::to_string(a.port));
        f.text("user", a.user);
        f.raw("kind", variant_name(a.kind));
        f.raw("auth", variant_name(a.auth));
        f.text("group", a.group);
    }
    void operator()(const OndrelAction::RenameConnection& a) const {
        Fields f(out, "RenameConnection");
        f.raw("id", a.id.to_string());
        f.text("name", a.name);
    }
    void operator()(const OndrelAction::SetFavorite& a) const {
        Fields f(out, "SetFavorite");
        f.raw("id", a.id.to_string());
        f.raw("favorite", a.favorite ? "true" : "false");
    }
    void operator()(const OndrelAction::DeleteConnection& a) const {
        Fields f(out, "DeleteConnection");
        f.raw("id", a.id.to_string());
    }
};

// The record's compact JSON under `kind`; the writer has no failure for
// these records.
template <class Record>
EncodedAction typed_encoding(std::string_view kind, const Record& record) {
    std::string json;
    record.write_json(json);
    return EncodedAction{std::string(kind), std::vector<std::uint8_t>(json.begin(), json.end())};
}

// Carries out one action on the document, with one overload for each variant. Upsert first reads
// the stored record, because the action holds only some of a profile's fields.
struct Applier {
    vorn::ui::doc::Document& document;

    void operator()(const OndrelAction::UpsertConnection& a) const {
        // Must be read before the upsert below replaces the record. It is empty when the document
        // has no connection with this id, and the defaults further down then apply.
        const std::optional<app::ConnectionProfile> stored =
            app::take_connection(doc::load_connections(document), a.id);
        app::ConnectionProfile profile;
        profile.id = a.id;
        profile.name = a.name;
        profile.host = a.host;
        profile.port = a.port;
        profile.user = a.user;
        profile.kind = a.kind;
        profile.auth = a.auth;
        profile.group = a.group;
        // What the views hold in memory never overrides what the document
        // knows of the connection's use.
        profile.favorite = stored ? stored->favorite : false;
        profile.presence = stored ? stored->presence : app::Presence(app::Presence::Unknown);
        profile.last_used = stored ? stored->last_used : std::string("Never");
        doc::upsert_connection(document, profile);
    }
    void operator()(const OndrelAction::RenameConnection& a) const { doc::rename_connection(document, a.id, a.name); }
    void operator()(const OndrelAction::SetFavorite& a) const { doc::set_favorite(document, a.id, a.favorite); }
    void operator()(const OndrelAction::DeleteConnection& a) const { doc::delete_connection(document, a.id); }
};

}  // namespace

void OndrelAction::debug_fmt(std::string& out) const { std::visit(DebugWriter{out}, value()); }

// Has no error path of its own: once the visitor returns, the result is success.
std::expected<void, ActionError> OndrelAction::apply(vorn::ui::doc::Document& document) const {
    std::visit(Applier{document}, value());
    return {};
}

bool OndrelAction::returns_true() { return true; }

// Copies the name into the action, so the view only has to last for the call.
EncodedAction OndrelAction::rename_connection(const uuid::Uuid& id, std::string_view name) {
    return encode_action(RenameConnection{id, std::string(name)});
}

void OndrelActionObject::debug_fmt(std::string& out) const { action_.debug_fmt(out); }

std::expected<void, ActionError> OndrelActionObject::apply(vorn::ui::doc::Document& document) const {
    return action_.apply(document);
}

void register_decoders(vorn::actions::registry::ActionRegistry& registry) { register_decoder(registry, action_kind); }

// The decoder keeps its own copy of the kind, made before owned_kind is moved into the registry,
// so the caller's view may end after this call.
void register_decoder(vorn::actions::registry::ActionRegistry& registry, std::string_view kind) {
    std::string owned_kind(kind);
    auto decoder = [kind = owned_kind](std::span<const std::uint8_t> payload)
        -> vorn::actions::registry::DecodeResult {
        auto decoded = decode_action_payload(payload);
        if (!decoded) {
            // Named after the kind it was registered under.
            return std::unexpected(ActionError::decode_failed(kind, decoded.error().message()));
        }
        // The first star opens the expected and the second the unique_ptr; the action is then
        // moved into the object the runtime holds.
        return std::make_unique<OndrelActionObject>(std::move(**decoded));
    };
    // A decoder registered before under the kind comes back and is released here.
    registry.insert(std::move(owned_kind), std::move(decoder));
}

// to_json_value gives an object whose single key is the variant name, so {"SetFavorite":{...}}
// leads to "Set favorite".
std::string action_label(const OndrelAction& action) {
    const nlohmann::ordered_json value = action.to_json_value();
    if (value.is_string()) {
        return vorn::actions::context::humanize_identifier(value.get<std::string>());
    }
    if (value.is_object() && value.size() == 1) {
        return vorn::actions::context::humanize_identifier(value.begin().key());
    }
    return "Update";
}

vorn::actions::context::ActionContext action_context(std::string_view app_id, std::string_view app_name,
                                                     const OndrelAction& action) {
    vorn::actions::context::ActionContext context;
    // The label is set first because with_app is called on the moved context and its result is
    // what the caller gets.
    context.label = action_label(action);
    return std::move(context).with_app(app_id, app_name);
}

}  // namespace ondrel::actions

// Encodes under the kind the framework passes in, unlike encode_action, which uses action_kind. It
// returns no error.
std::expected<vorn::actions::action::EncodedAction, vorn::actions::action::ActionError>
vorn::actions::typed::Traits<ondrel::actions::OndrelAction>::encode(std::string_view kind,
                                                                    const ondrel::actions::OndrelAction& action) {
    return ondrel::actions::typed_encoding(kind, action);
}

std::expected<vorn::actions::action::EncodedAction, vorn::actions::action::ActionError>
vorn::actions::typed::Traits<ondrel::actions::OndrelOperation>::encode(
    std::string_view kind, const ondrel::actions::OndrelOperation& operation) {
    return ondrel::actions::typed_encoding(kind, operation);
}
