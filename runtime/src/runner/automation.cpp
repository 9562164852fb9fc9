/*
 * Runs commands that arrive as lines of JSON on one file descriptor and answers with one line of
 * JSON on another, driving a Runner as input devices and a device host would.
 * AutomationBridge::read_available cuts the input into lines, handle_line parses a line and shapes
 * the answer, and a short-lived Commands object does the work on the runner's widget, document and
 * renderer. Helpers that dislike an argument call refuse, whose CommandError unwinds to
 * handle_line and becomes an "ok": false answer. Background operations that outlast their command
 * stay in abandoned_, so poll_abandoned must keep being called to see them settle.
 */
#include "runner/automation.hpp"

#include <poll.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "runner/runner.hpp"
#include "runner/sdl_keys.hpp"
#include "ui/doc/utf8.hpp"
#include "vorn/fs/files.hpp"

namespace vorn::ui::runner {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace op = actions::operation;

// Bounds on what one command may ask for.
constexpr std::int64_t max_frames_per_command = 10'000;
// Caps both the "ms" of wait and the "timeout_ms" of invoke: 600,000 ms is ten minutes. A command
// holds up the bridge while it runs, so this is also the longest time asked for in one go.
constexpr std::int64_t max_wait_ms = 600'000;
constexpr std::int64_t default_operation_timeout_ms = 10'000;
// Limits the recursion of node_json, resource_json and the document printers. A tree deeper than
// this is cut off rather than refused, so an empty "children" list at depth 256 may stand for
// children that were left out.
constexpr std::size_t max_tree_depth = 256;

// A refusal of a command, turned into {"ok":false,"error":…} by the caller.
struct CommandError {
    // Becomes the "error" text of the answer. The struct does not derive from std::exception, so
    // handle_line needs a catch clause of its own for it.
    std::string message;
};

// Refusals quote what they were given; a huge argument is not sent back whole.
constexpr std::size_t max_error_bytes = 1024;

[[noreturn]] void refuse(std::string message) {
    // The limit counts bytes, not characters. A message of 1,025 bytes is cut to 1,024 and then
    // gains the three bytes of the ellipsis, so an answer can carry slightly more than the limit.
    if (message.size() > max_error_bytes) {
        message.resize(max_error_bytes);
        message += "…";  // a character cut in half is printed as U+FFFD
    }
    throw CommandError{std::move(message)};
}

// ---- reading arguments ----------------------------------------------------------

const json* member(const json& command, std::string_view name) {
    // An explicit null counts as missing here, and the readers below inherit that. Where null has
    // to mean something else, as with "code" and "text" of a key command, the caller asks
    // command.contains first. The pointer refers into `command` and is good only as long as that
    // value lives.
    auto it = command.find(name);
    return it == command.end() || it->is_null() ? nullptr : &*it;
}

std::string text_arg(const json& command, std::string_view name) {
    const json* value = member(command, name);
    if (value == nullptr) refuse(fmt::format("\"{}\" is missing", name));
    if (!value->is_string()) refuse(fmt::format("\"{}\" must be a string", name));
    return value->get<std::string>();
}

std::optional<std::string> optional_text(const json& command, std::string_view name) {
    // Absent and null give nullopt, but a value of a wrong type is still refused by text_arg
    // instead of being taken as absent.
    if (member(command, name) == nullptr) return std::nullopt;
    return text_arg(command, name);
}

double number_arg(const json& command, std::string_view name) {
    const json* value = member(command, name);
    if (value == nullptr) refuse(fmt::format("\"{}\" is missing", name));
    if (!value->is_number()) refuse(fmt::format("\"{}\" must be a number", name));
    const double number = value->get<double>();
    if (!std::isfinite(number)) refuse(fmt::format("\"{}\" must be finite", name));
    return number;
}

// The fallback is returned without a range check. That lets host_event pass -1 with a range
// starting at 0 and read -1 as "not given". A caller whose fallback is itself a legal value has to
// test for the member separately, as wait does.
std::int64_t integer_arg(const json& command, std::string_view name, std::int64_t fallback, std::int64_t low,
                         std::int64_t high) {
    const json* value = member(command, name);
    if (value == nullptr) return fallback;
    if (!value->is_number_integer()) refuse(fmt::format("\"{}\" must be an integer", name));
    // This test must come before the signed read. 18446744073709551615 is stored unsigned and
    // would turn into -1 as an int64, which a range with a negative low end could accept. The cast
    // of `high` relies on callers passing a bound that is not negative.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        refuse(fmt::format("\"{}\" must be from {} to {}", name, low, high));
    }
    const auto number = value->get<std::int64_t>();
    if (number < low || number > high) refuse(fmt::format("\"{}\" must be from {} to {}", name, low, high));
    return number;
}

std::uint64_t unsigned_arg(const json& command, std::string_view name) {
    const json* value = member(command, name);
    if (value == nullptr) refuse(fmt::format("\"{}\" is missing", name));
    // The parser stores integers without a minus sign as unsigned, so the second half matters for
    // values that were built in code with a signed type. Reals such as 1.0 are refused, even when
    // they are whole numbers.
    if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
        refuse(fmt::format("\"{}\" must be an unsigned integer", name));
    }
    return value->get<std::uint64_t>();
}

event::Modifiers modifiers_arg(const json& command) {
    event::Modifiers modifiers;
    const json* list = member(command, "modifiers");
    // No list, a null and an empty list mean the same: no modifier held. Naming a modifier twice
    // does no harm, since it only sets the same flag again.
    if (list == nullptr) return modifiers;
    if (!list->is_array()) refuse("\"modifiers\" must be a list of names");
    for (const auto& item : *list) {
        if (!item.is_string()) refuse("\"modifiers\" must be a list of names");
        const auto name = item.get<std::string>();
        if (name == "shift") {
            modifiers.shift = true;
        } else if (name == "control") {
            modifiers.control = true;
        } else if (name == "alt") {
            modifiers.alt = true;
        } else if (name == "super") {
            modifiers.super = true;
        } else {
            refuse(fmt::format("unknown modifier \"{}\" (shift, control, alt, super)", name));
        }
    }
    return modifiers;
}

enum class Press : unsigned char { Press, Release, Both };

// `both_name` is the command's own word for a press followed by a release: "tap" for key and
// "click" for button. Leaving "state" out means the same as that word, so the word of the other
// command is refused.
Press press_arg(const json& command, std::string_view both_name) {
    auto state = optional_text(command, "state");
    if (!state || *state == both_name) return Press::Both;
    if (*state == "press") return Press::Press;
    if (*state == "release") return Press::Release;
    refuse(fmt::format("\"state\" must be \"press\", \"release\" or \"{}\"", both_name));
}

// ---- keys -----------------------------------------------------------------------

// One Unicode scalar in well-formed UTF-8.
bool is_one_character(std::string_view text) {
    return doc::utf8::is_valid(text) && doc::utf8::length(text) == 1;
}

bool is_named_key(std::string_view name) {
    // named_key goes from keycode to name, so the reverse question is answered by trying keycodes.
    // These six come first because SDL gives them character values such as '\r' for their
    // keycodes. SDL_SCANCODE_TO_KEYCODE in the loop below yields masked scancodes and would not
    // produce them.
    for (SDL_Keycode keycode : {SDLK_RETURN, SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_TAB, SDLK_SPACE, SDLK_DELETE}) {
        if (named_key(keycode) == name) return true;
    }
    for (int scancode = SDL_SCANCODE_A; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (named_key(SDL_SCANCODE_TO_KEYCODE(scancode)) == name) return true;
    }
    return false;
}

// The code value a US keyboard gives a named key or a character.
std::optional<std::string> default_code(const event::LogicalKey& key) {
    if (const auto* named = std::get_if<event::NamedKey>(&key)) {
        // Keys that exist on both sides of the keyboard have no code equal to their name, so one
        // side is picked: the left for four of them, the right for AltGraph. Other named keys use
        // their own name when scancode_for_code knows it as a code, and otherwise have no physical
        // key.
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> sided{{
            {"Shift", "ShiftLeft"}, {"Control", "ControlLeft"}, {"Alt", "AltLeft"}, {"Meta", "MetaLeft"},
            {"AltGraph", "AltRight"}}};
        for (const auto& [name, code] : sided) {
            if (named->name == name) return std::string(code);
        }
        if (scancode_for_code(named->name)) return named->name;
        return std::nullopt;
    }
    const auto* character = std::get_if<event::CharacterKey>(&key);
    // The size is in bytes, so a character outside ASCII such as "é", two bytes long, has no
    // default code and leaves the key event without a physical key.
    if (character == nullptr || character->text.size() != 1) return std::nullopt;
    char c = character->text[0];
    if (c >= 'a' && c <= 'z') return fmt::format("Key{}", static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z') return fmt::format("Key{}", c);
    if (c >= '0' && c <= '9') return fmt::format("Digit{}", c);
    // The two strings and `codes` run in parallel: position n in either string is the key
    // codes[n]. '{' is at position 2 of `shifted`, giving BracketLeft, the same as '[' in
    // `unshifted`. Changing one of the three means changing the others at the same position.
    static constexpr std::string_view unshifted = "-=[]\\;',./`";
    static constexpr std::string_view shifted = "_+{}|:\"<>?~";
    static constexpr std::array<std::string_view, 11> codes{"Minus",     "Equal", "BracketLeft", "BracketRight",
                                                            "Backslash", "Semicolon", "Quote", "Comma",
                                                            "Period",    "Slash", "Backquote"};
    if (auto at = unshifted.find(c); at != std::string_view::npos) return std::string(codes[at]);
    if (auto at = shifted.find(c); at != std::string_view::npos) return std::string(codes[at]);
    // The position is the digit: '%' is at 5 and gives Digit5, and ')' stands first because it
    // shares the key with 0.
    static constexpr std::string_view digit_shifted = ")!@#$%^&*(";
    if (auto at = digit_shifted.find(c); at != std::string_view::npos) return fmt::format("Digit{}", at);
    return std::nullopt;
}

// ---- JSON forms of runtime records ------------------------------------------------

std::string_view role_name(a11y::Role role) {
    // There is no default case, so that a compiler can warn when a role is added without a name
    // here. The return after the switch covers a value outside the enumeration.
    switch (role) {
        case a11y::Role::Window: return "window";
        case a11y::Role::Dialog: return "dialog";
        case a11y::Role::Group: return "group";
        case a11y::Role::CommandGroup: return "command_group";
        case a11y::Role::List: return "list";
        case a11y::Role::ListItem: return "list_item";
        case a11y::Role::Button: return "button";
        case a11y::Role::ToggleButton: return "toggle_button";
        case a11y::Role::RadioButton: return "radio_button";
        case a11y::Role::TextField: return "text_field";
        case a11y::Role::Text: return "text";
        case a11y::Role::Heading: return "heading";
        case a11y::Role::Terminal: return "terminal";
        case a11y::Role::RemoteDesktop: return "remote_desktop";
    }
    return "unknown";
}

// One table serves both directions: action_name turns a kind into its word for messages, and
// semantic looks a word up to find the kind. A kind missing here would be printed as "unknown" and
// could not be asked for.
constexpr std::array<std::pair<a11y::ActionKind, std::string_view>, 5> action_names{{
    {a11y::ActionKind::Activate, "activate"},
    {a11y::ActionKind::Focus, "focus"},
    {a11y::ActionKind::Toggle, "toggle"},
    {a11y::ActionKind::SetText, "set_text"},
    {a11y::ActionKind::Select, "select"},
}};

std::string_view action_name(a11y::ActionKind kind) {
    for (const auto& [k, name] : action_names) {
        if (k == kind) return name;
    }
    return "unknown";
}

ordered rect_json(const Rect& rect) { return ordered::array({rect.x0, rect.y0, rect.x1, rect.y1}); }

// Properties the node does not have are left out of the object, whereas the plain flags under
// "states" are written even when false. A reader must therefore treat a missing "checked" or
// "expanded" as "does not apply", not as false.
ordered node_json(const a11y::AccessNode& node, std::size_t depth) {
    ordered out;
    out["role"] = role_name(node.role());
    if (node.label()) out["label"] = *node.label();
    if (node.hint()) out["hint"] = *node.hint();
    if (node.value()) out["value"] = *node.value();
    if (node.semantic_id()) out["id"] = *node.semantic_id();
    if (node.node_id()) out["node_id"] = *node.node_id();
    if (node.bounds()) out["bounds"] = rect_json(*node.bounds());
    ordered states;
    states["focusable"] = node.is_focusable();
    states["focused"] = node.is_focused();
    states["selected"] = node.is_selected();
    if (node.checked()) states["checked"] = *node.checked();
    if (node.expanded()) states["expanded"] = *node.expanded();
    states["modal"] = node.is_modal();
    states["live"] = node.live() == a11y::Live::Off ? "off" : node.live() == a11y::Live::Polite ? "polite" : "assertive";
    out["states"] = std::move(states);
    ordered children = ordered::array();
    if (depth < max_tree_depth) {
        for (const auto& child : node.children()) children.push_back(node_json(child, depth + 1));
    }
    out["children"] = std::move(children);
    return out;
}

// Unlike node_json, this writes absent optional values as null, so the keys are the same for an
// action of whatever kind. A "default" of null means that there is no default, which differs from
// a default that is an empty string.
ordered spec_json(const actions::resource::ActionSpec& spec) {
    ordered out;
    out["id"] = spec.id;
    out["title"] = spec.title;
    out["class"] = actions::action_class_name(spec.action_class);
    out["description"] = spec.description ? ordered(*spec.description) : ordered(nullptr);
    ordered params = ordered::array();
    for (const auto& param : spec.params) {
        ordered p;
        p["name"] = param.name;
        p["label"] = param.label;
        p["choices"] = param.choices;
        p["default"] = param.default_value ? ordered(*param.default_value) : ordered(nullptr);
        p["example"] = param.example ? ordered(*param.example) : ordered(nullptr);
        params.push_back(std::move(p));
    }
    out["params"] = std::move(params);
    out["tags"] = spec.contract.tags;
    if (spec.contract.unavailable) {
        // A code and a message here mean that invoke would refuse the action. It is still listed,
        // so a client can see both that it exists and why it cannot run now.
        out["unavailable"] = {{"code", spec.contract.unavailable->code}, {"message", spec.contract.unavailable->message}};
    } else {
        out["unavailable"] = nullptr;
    }
    out["destructive"] = spec.is_destructive;
    out["operation_type"] = spec.operation_type ? ordered(*spec.operation_type) : ordered(nullptr);
    return out;
}

ordered resource_json(const actions::resource::Resource& resource, std::size_t depth) {
    ordered out;
    out["id"] = resource.id;
    out["type"] = resource.resource_type;
    out["title"] = resource.title;
    ordered specs = ordered::array();
    for (const auto& spec : resource.actions) specs.push_back(spec_json(spec));
    out["actions"] = std::move(specs);
    ordered children = ordered::array();
    if (depth < max_tree_depth) {
        for (const auto& child : resource.children) children.push_back(resource_json(child, depth + 1));
    }
    out["children"] = std::move(children);
    return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Declared ahead because document_map and document_value call each other: a map prints its values,
// and a value may again be a map.
ordered document_value(const doc::Document& document, const doc::Value& value, std::size_t depth);

ordered document_map(const doc::Document& document, const doc::ObjId& map, std::size_t depth,
                     const std::vector<std::string>& only) {
    // An unreadable map gives an empty object, and a key whose value cannot be read is skipped, so
    // one bad entry does not cost the rest of the answer.
    ordered out = ordered::object();
    auto keys = document.keys(map);
    if (!keys) return out;
    for (const auto& key : *keys) {
        // An empty `only` means no filter. The filter holds for this one map, because
        // document_value passes an empty list when it goes down into nested maps.
        if (!only.empty() && std::find(only.begin(), only.end(), key) == only.end()) continue;
        auto value = document.get(map, key);
        if (value && *value) out[key] = document_value(document, **value, depth + 1);
    }
    return out;
}

ordered document_value(const doc::Document& document, const doc::Value& value, std::size_t depth) {
    if (const auto* object = std::get_if<doc::ObjectRef>(&value)) {
        // The depth is tested here rather than in document_map, and grows by one per map. With the
        // root at 0, its values are at 1, a map at depth 256 is still printed, and an object found
        // at 257 becomes null.
        if (depth > max_tree_depth) return nullptr;
        switch (object->type) {
            case doc::ObjType::Map: return document_map(document, object->id, depth, {});
            case doc::ObjType::Text: {
                auto text = document.text(object->id);
                return text ? ordered(*text) : ordered(nullptr);
            }
            case doc::ObjType::List: return ordered::array();  // the document offers no list reads
        }
        return nullptr;
    }
    const auto& scalar = std::get<doc::ScalarValue>(value);
    return std::visit(
        [](const auto& v) -> ordered {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                // Bytes are wrapped in an object so that they cannot be taken for a text value:
                // the bytes 0x0a 0xff print as {"bytes":"0aff"}.
                return ordered{{"bytes", hex(v)}};
            } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t> || std::is_same_v<T, bool>) {
                return ordered(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no notation for infinity or NaN, so these are given as null and look
                // the same as a null value in the document.
                return std::isfinite(v) ? ordered(v) : ordered(nullptr);
            } else if constexpr (std::is_same_v<T, doc::Counter> || std::is_same_v<T, doc::Timestamp>) {
                // Counters and timestamps lose their type here and appear as plain numbers, so a
                // client cannot tell them from ordinary integers.
                return ordered(v.value);
            } else {
                return ordered(nullptr);  // null and scalars of unknown kinds
            }
        },
        scalar.data());
}

ordered input_json(const host::DeviceInputEvent& input) {
    return std::visit(
        [](const auto& v) -> ordered {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, host::DeviceInputEvent::Motion>) {
                return {{"type", "motion"}, {"x", v.x}, {"y", v.y}};
            } else if constexpr (std::is_same_v<T, host::DeviceInputEvent::Button>) {
                return {{"type", "button"}, {"pressed", v.pressed}, {"code", v.code}};
            } else if constexpr (std::is_same_v<T, host::DeviceInputEvent::Key>) {
                return {{"type", "key"}, {"pressed", v.pressed}, {"code", v.code}};
            } else {
                // Whatever is not one of the three kinds above lands here. A new kind of input
                // would silently be printed as "press_start" unless it gets a branch of its own.
                // The last branch of effect_json works the same way.
                return {{"type", "press_start"}};
            }
        },
        input.value());
}

ordered device_input_json(const host::HostEffect::DeviceInput& input) {
    return {{"session_id", input.session_id}, {"input", input_json(input.input)}};
}

ordered effect_json(const host::HostEffect& effect) {
    return std::visit(
        [](const auto& v) -> ordered {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, host::HostEffect::OpenDeviceSession>) {
                return {{"type", "open_device_session"}, {"endpoint", v.endpoint.to_text()}, {"request_id", v.request_id}};
            } else if constexpr (std::is_same_v<T, host::HostEffect::DeviceInput>) {
                ordered out{{"type", "device_input"}};
                // Merges "session_id" and "input" into the object beside "type", so the effects
                // command shows an input in the form that device_inputs uses, with one key more.
                out.update(device_input_json(v));
                return out;
            } else {
                return {{"type", "close_device_session"}, {"session_id", v.session_id}};
            }
        },
        effect.value());
}

// Turns four characters into one group of 24 bits and writes up to three bytes of it. "TWE=" gives
// 19, 22, 4 and a padding 0, so the group is 0x4D6100 and the bytes 0x4D 0x61 come out. Text
// without its padding, or with spaces or line breaks in it, is refused, and an empty text decodes
// to no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. Elsewhere '=' falls
            // through to sextet, which returns -1 for it, and so the text is refused.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            // Once a '=' has been seen, the group may hold nothing but further padding, which
            // turns down a text such as "TQ=A".
            if (padding > 0) return std::nullopt;
            values[k] = sextet(c);
            if (values[k] < 0) return std::nullopt;
        }
        const std::uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        // Two '=' leave one byte in the group and one '=' leaves two. Leftover low bits of the
        // last real character are dropped unchecked, so "TWF=" decodes to the same two bytes as
        // "TWE=".
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace

// Makes one pass with a counter and no recursion, so it is itself unaffected by the depth it
// measures. Brackets inside strings do not count: [{"a":"[["}] has depth 2. A depth equal to
// `limit` passes. Whether brackets match is left to the parser that runs afterwards.
bool nesting_exceeds(std::string_view line, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : line) {
        if (in_string) {
            // A character after a backslash is skipped whatever it is, so the quote in "\"" does
            // not end the string. Without this, the rest of the line would be read with inside and
            // outside swapped and the count would be wrong.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Returning at once keeps the work small for a line that is mostly opening brackets.
            // The test for a depth above 0 on closing brackets keeps a stray ']' from wrapping the
            // unsigned counter round to a huge value.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace {

// Writes the last frame as PNG at `path` by replacing the file whole: a
// failed write leaves what was there, and a link at `path` is replaced
// rather than written through.
[[nodiscard]] std::expected<void, std::string> write_png_replacing(const render::Renderer& renderer, const std::string& path) {
    std::error_code error;
    const auto temp_dir = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(error.message());
    std::string temp = (temp_dir / "vorn-render-XXXXXX").string();
    // mkstemp writes the chosen name over the X characters, which is why it gets the string's own
    // buffer. It also creates the file, so the name is taken. The descriptor is not needed,
    // because the renderer opens the file by name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    ::close(fd);
    auto encoded = renderer.write_png(temp);
    // The bytes are read before the temporary file is unlinked, and the unlink comes before the
    // error returns, so the file is gone on failure too. When encoding failed, `bytes` is a mere
    // filler, and the order of the two checks below keeps it from being used.
    auto bytes = encoded ? fs::read_file(temp) : std::expected<std::string, std::error_code>{};
    ::unlink(temp.c_str());
    if (!encoded) return std::unexpected(encoded.error().message);
    if (!bytes) return std::unexpected(bytes.error().message());
    if (auto replaced = fs::replace_file(path, *bytes, 0644); !replaced) return std::unexpected(replaced.error().message());
    return {};
}

// Fills the id with random bytes, one draw per byte of which the low eight bits are kept. No list
// of used ids is consulted: being distinct rests on chance alone.
op::OperationId new_operation_id() {
    static std::random_device device;
    op::OperationId id;
    for (auto& b : id.bytes) b = static_cast<std::uint8_t>(device());
    return id;
}

// ---- answers --------------------------------------------------------------------

ordered ok() { return ordered{{"ok", true}}; }

// "ok" says that the command was carried out, and "outcome" says how the action went. An action
// that failed therefore still answers "ok": true with the outcome "failed", while "ok": false is
// kept for refusals and errors.
ordered outcome(std::string_view code, std::string message = {}) {
    ordered out = ok();
    out["outcome"] = code;
    out["message"] = std::move(message);
    return out;
}

ordered outcome_answer(const op::OperationOutcome& settled) {
    if (settled.get_if<op::OperationOutcome::Succeeded>()) return outcome("succeeded");
    if (const auto* failed = settled.get_if<op::OperationOutcome::Failed>()) {
        ordered out = outcome("failed", failed->message);
        out["code"] = failed->code;
        return out;
    }
    // An outcome that is neither Succeeded nor Failed is taken to be Cancelled and dereferenced
    // without a check. Another kind of outcome would need its branch above this line.
    return outcome("cancelled", settled.get_if<op::OperationOutcome::Cancelled>()->message);
}

// ---- commands -------------------------------------------------------------------

class Commands {
public:
    // Both references must outlive the object. `abandoned` belongs to the bridge, since the
    // operations put there have to survive the command that started them.
    Commands(Runner& runner, std::vector<op::OperationId>& abandoned) : runner_(runner), abandoned_(abandoned) {}

    // The methods called here either return a full answer or leave by throwing from refuse. As
    // refuse does not return, the function needs no return statement after the last name.
    ordered run(const json& command) {
        const std::string name = text_arg(command, "cmd");
        if (name == "resources") return resources();
        if (name == "invoke") return invoke(command);
        if (name == "tree") return tree();
        if (name == "semantic") return semantic(command);
        if (name == "key") return key(command);
        if (name == "pointer") return pointer(command);
        if (name == "button") return button(command);
        if (name == "scroll") return scroll(command);
        if (name == "frame") return frame(command);
        if (name == "wait") return wait(command);
        if (name == "render") return render(command);
        if (name == "document") return document();
        if (name == "effects") return effects();
        if (name == "host_event") return host_event(command);
        if (name == "device_inputs") return device_inputs();
        refuse(fmt::format("unknown command \"{}\"", name));
    }

private:
    // Meant to run after the command has acted, so that the report it takes covers what the
    // command set off. Without a report, or with one that has no latest action, "dispatched" is
    // left out of the answer.
    void add_report(ordered& out) {
        if (auto report = runner_.widget().take_action_report(); report && report->latest_action) {
            out["dispatched"] = report->latest_action->kind;
        }
    }

    ordered resources() {
        ordered list = ordered::array();
        for (const auto& resource : runner_.widget().context_resources(runner_.document())) {
            list.push_back(resource_json(resource, 0));
        }
        ordered out = ok();
        out["resources"] = std::move(list);
        return out;
    }

    static actions::params::ActionArgs args_from(const json& command) {
        actions::params::ActionArgs args;
        const json* object = member(command, "args");
        if (object == nullptr) return args;
        if (!object->is_object()) refuse("\"args\" must be an object");
        for (const auto& [name, value] : object->items()) {
            if (value.is_string()) {
                args.set(name, value.get<std::string>());
            } else if (value.is_boolean()) {
                // The type of the JSON value decides the type of the argument, with no conversion:
                // "5" stays text and 5 becomes an integer. A null, a list or an object inside
                // "args" is refused, although a null for "args" as a whole means no arguments.
                args.set(name, value.get<bool>());
            } else if (value.is_number_integer() && !(value.is_number_unsigned() &&
                                                     value.get<std::uint64_t>() > INT64_MAX)) {
                args.set(name, value.get<std::int64_t>());
            } else if (value.is_number()) {
                args.set(name, value.get<double>());
            } else {
                refuse(fmt::format("argument \"{}\" must be a string, a boolean or a number", name));
            }
        }
        return args;
    }

    ordered invoke(const json& command) {
        const auto resource_id = text_arg(command, "resource");
        const auto action_id = text_arg(command, "action");
        const auto timeout = std::chrono::milliseconds(
            integer_arg(command, "timeout_ms", default_operation_timeout_ms, 0, max_wait_ms));
        const auto args = args_from(command);

        // `resource` and `spec` point into this list and are used until the end of the method, so
        // it has to stay a local variable. Calling context_resources inside the loop header and
        // dropping the result later would leave them dangling.
        const auto resources = runner_.widget().context_resources(runner_.document());
        const actions::resource::Resource* resource = nullptr;
        for (const auto& top : resources) {
            // `find` is asked of one top-level resource after another and the first hit wins, so
            // with a repeated id the earlier resource is used. If none has it, the last result
            // leaves `resource` null for the check below.
            if ((resource = top.find(resource_id)) != nullptr) break;
        }
        if (resource == nullptr) refuse(fmt::format("no resource \"{}\"", resource_id));
        const auto* spec = resource->find_action(action_id);
        if (spec == nullptr) refuse(fmt::format("resource \"{}\" has no action \"{}\"", resource_id, action_id));
        if (spec->contract.unavailable) {
            refuse(fmt::format("action \"{}\" is unavailable ({}): {}", action_id, spec->contract.unavailable->code,
                               spec->contract.unavailable->message));
        }
        auto encoded = spec->invoke_with(args);
        if (!encoded) refuse(encoded.error().text());

        ordered out;
        // The class decides which way the encoded action takes: through the application's action
        // registry onto the document, or through the widget as a view or background operation.
        // `timeout` matters for background operations alone and is ignored by the others.
        switch (spec->action_class) {
            case actions::ActionClass::Document: out = apply_document_action(*encoded); break;
            case actions::ActionClass::View: out = run_view_operation(*encoded); break;
            case actions::ActionClass::Background: out = run_background_operation(*encoded, timeout); break;
        }
        out["kind"] = encoded->kind;
        add_report(out);
        return out;
    }

    // A kind counts if the runner's configuration lists it or the widget's registry has it. The
    // configured list covers kinds that the registry does not contain.
    bool is_operation_kind(std::string_view kind) {
        const auto& extra = runner_.config().operation_kinds;
        if (std::find(extra.begin(), extra.end(), kind) != extra.end()) return true;
        return runner_.widget().operation_registry().contains(std::string(kind));
    }

    ordered apply_document_action(const actions::action::EncodedAction& encoded) {
        auto decoded = runner_.app().action_registry().decode(encoded);
        if (!decoded) refuse(decoded.error().text());
        auto applied = (*decoded)->apply(runner_.document());
        // Runs before the result is looked at, so that whatever a failed action had already
        // changed in the document is followed up as well. A failure to decode is a refusal, since
        // nothing was applied by then. A failure to apply is an answer with the outcome "failed".
        runner_.after_document_change();
        if (!applied) return outcome("failed", applied.error().text());
        return outcome("applied");
    }

    ordered run_answer(const op::RunResult& result) {
        if (result.get_if<op::RunResult::Completed>()) return outcome("completed");
        if (result.get_if<op::RunResult::NotHandled>()) return outcome("not_handled");
        // Reached for a result that is neither Completed nor NotHandled, which is then read as
        // Failed without a check, so a new kind of result needs its own line before this one.
        return outcome("failed", result.get_if<op::RunResult::Failed>()->message);
    }

    ordered run_view_operation(const actions::action::EncodedAction& encoded) {
        if (!is_operation_kind(encoded.kind)) {
            refuse(fmt::format("\"{}\" is not an operation kind of this application", encoded.kind));
        }
        auto result = runner_.widget().run_operation_checked(actions::ActionClass::View, encoded);
        runner_.step(true);
        return run_answer(result);
    }

    ordered run_background_operation(const actions::action::EncodedAction& encoded,
                                     std::chrono::milliseconds timeout) {
        // Checked before an id is made and the widget is called, so an unknown kind is a clear
        // refusal and cannot be confused with the outcome "not_handled".
        if (!is_operation_kind(encoded.kind)) {
            refuse(fmt::format("\"{}\" is not an operation kind of this application", encoded.kind));
        }
        const auto id = new_operation_id();
        auto begun = runner_.widget().begin_operation(id, actions::ActionClass::Background, encoded);
        runner_.step(true);
        if (begun.get_if<op::BeginResult::Completed>()) return outcome("completed");
        if (begun.get_if<op::BeginResult::NotHandled>()) return outcome("not_handled");
        if (const auto* failed = begun.get_if<op::BeginResult::Failed>()) return outcome("failed", failed->message);

        // Pending: poll once per frame until it settles, the time is up or
        // the runner stops.
        const auto end = Clock::now() + timeout;
        bool timed_out = false;
        while (!runner_.stop_requested()) {
            // Polling comes before the look at the clock, so a timeout of 0 still gives the
            // operation one poll, and one that has settled by then is reported normally.
            if (auto settled = runner_.widget().poll_operation(id, false)) {
                runner_.step(false);  // what settling queued goes out before the answer
                return outcome_answer(*settled);
            }
            if (Clock::now() >= end) {
                timed_out = true;
                break;
            }
            // Integer division makes this 16 + 1 = 17 ms, a little more than one frame at 60 Hz.
            // The wait goes through the runner instead of a sleep, so the application keeps
            // running and can make the progress being waited for.
            runner_.run_for(std::chrono::milliseconds(1000 / 60 + 1));
        }
        // Passing true asks for cancellation along with the poll. If an outcome comes back it is
        // the answer, and it need not be "cancelled". If none does, the answer is "pending" and
        // the id is handed to the bridge.
        auto cancelled = runner_.widget().poll_operation(id, true);
        // The application still holds it; the bridge keeps polling it.
        if (!cancelled) abandoned_.push_back(id);
        runner_.step(true);
        ordered out = cancelled ? outcome_answer(*cancelled) : outcome("pending");
        // The loop ends without returning in two ways, and the answer tells them apart: the time
        // ran out, or the runner was asked to stop. Either mark can stand beside an outcome that
        // the last poll still brought in.
        if (timed_out) {
            out["timed_out"] = true;
        } else {
            out["interrupted"] = runner_.stop_reason();
        }
        return out;
    }

    ordered tree() {
        ordered out = ok();
        auto root = runner_.widget().accessibility_tree();
        out["tree"] = root ? node_json(*root, 0) : ordered(nullptr);
        return out;
    }

    ordered semantic(const json& command) {
        const auto id = text_arg(command, "id");
        const auto name = text_arg(command, "action");
        std::optional<a11y::ActionKind> kind;
        // Finds the kind by going through the shared table. `kind` staying empty is how an unknown
        // word is noticed. The names in the refusal are typed out by hand and have to follow the
        // table when it changes.
        for (const auto& [k, n] : action_names) {
            if (n == name) kind = k;
        }
        if (!kind) refuse(fmt::format("unknown semantic action \"{}\" (activate, focus, toggle, set_text, select)", name));
        a11y::SemanticAction action{*kind, {}};
        if (*kind == a11y::ActionKind::SetText) {
            // set_text needs "text", though an empty string will do. With the other actions "text"
            // is refused rather than ignored, so that a mistaken command shows up.
            action.text = text_arg(command, "text");
        } else if (member(command, "text") != nullptr) {
            refuse("\"text\" goes only with set_text");
        }
        const auto bindings = runner_.widget().semantic_action_bindings();
        auto binding = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const widget::SemanticBinding& b) { return b.semantic_id == id; });
        // Two refusals come before the action is performed: the id must have a binding, and that
        // binding must list the kind. A "handled" of false in the answer thus means that the
        // widget got the action and did not take it.
        if (binding == bindings.end()) refuse(fmt::format("no node has the semantic id \"{}\"", id));
        if (std::find(binding->actions.begin(), binding->actions.end(), *kind) == binding->actions.end()) {
            refuse(fmt::format("node \"{}\" does not take the action \"{}\"", id, action_name(*kind)));
        }
        // Comparing the heads shows whether the action touched the document, which the return
        // value does not say. after_document_change is called just when they differ, so moving the
        // focus, for example, does not count as an edit by itself.
        const auto before = runner_.document().heads();
        const bool handled = runner_.widget().perform_semantic_action(id, action, runner_.document());
        if (runner_.document().heads() != before) runner_.after_document_change();
        runner_.step(false);
        ordered out = ok();
        out["handled"] = handled;
        add_report(out);
        return out;
    }

    // The common way for commands that deliver a single event. key and button do without it
    // because they may deliver two events and must choose which of the results to report.
    ordered deliver(const event::Event& event, const event::Modifiers& modifiers) {
        const bool handled = runner_.deliver_input(event, modifiers);
        runner_.step(false);
        ordered out = ok();
        out["handled"] = handled;
        add_report(out);
        return out;
    }

    ordered key(const json& command) {
        const auto name = text_arg(command, "key");
        const auto modifiers = modifiers_arg(command);
        event::KeyEvent key;
        // The order of the tests settles what the name means. "Unidentified" and the named keys
        // are longer than one character, and what is neither of them nor a single character is
        // refused rather than typed as text.
        if (name == "Unidentified") {
            key.logical = event::UnidentifiedKey{};
        } else if (is_named_key(name)) {
            key.logical = event::NamedKey{name};
        } else if (is_one_character(name)) {
            key.logical = event::CharacterKey{name};
        } else {
            refuse(fmt::format("the key is neither a named key nor one character: \"{}\"", name));
        }
        // contains is used on purpose instead of member: an explicit null for "code" means a key
        // with no physical code, while leaving it out asks for the US default. "text" below
        // follows the same pattern, so null yields a key press that types nothing.
        if (command.contains("code")) {
            key.physical = optional_text(command, "code");
            if (key.physical && !scancode_for_code(*key.physical)) {
                refuse(fmt::format("unknown physical key code \"{}\"", *key.physical));
            }
        } else {
            key.physical = default_code(key.logical);
        }
        if (command.contains("text")) {
            key.text = optional_text(command, "text");
        } else if (!modifiers.control && !modifiers.super) {
            if (const auto* c = std::get_if<event::CharacterKey>(&key.logical)) key.text = c->text;
            if (const auto* n = std::get_if<event::NamedKey>(&key.logical); n && n->name == "Space") key.text = std::string(1, ' ');
        }
        if (const json* repeat = member(command, "repeat")) {
            if (!repeat->is_boolean()) refuse("\"repeat\" must be true or false");
            key.repeat = repeat->get<bool>();
        }
        // Read before anything is delivered, so a bad "state" refuses the command with no key
        // event sent.
        const Press press = press_arg(command, "tap");
        ordered out = ok();
        bool handled = false;
        if (press != Press::Release) {
            key.state = event::KeyState::Pressed;
            handled = runner_.deliver_input(key, modifiers);
        }
        if (press != Press::Press) {
            key.state = event::KeyState::Released;
            // Text belongs to the press. Leaving it on the release event would offer the same
            // character a second time.
            key.text.reset();
            const bool released = runner_.deliver_input(key, modifiers);
            // For a tap the answer speaks of the press, and the result of the release is dropped.
            // button reports a click in the same way.
            if (press == Press::Release) handled = released;
        }
        runner_.step(false);
        out["handled"] = handled;
        add_report(out);
        return out;
    }

    ordered pointer(const json& command) {
        return deliver(event::PointerMove{number_arg(command, "x"), number_arg(command, "y")}, modifiers_arg(command));
    }

    ordered button(const json& command) {
        const auto modifiers = modifiers_arg(command);
        // Giving either coordinate demands both, because number_arg refuses the one that is
        // missing. The move goes out first so that the button event happens at the new place, and
        // its own result is not reported. With neither given, the pointer stays where it was.
        if (member(command, "x") != nullptr || member(command, "y") != nullptr) {
            runner_.deliver_input(event::PointerMove{number_arg(command, "x"), number_arg(command, "y")}, modifiers);
        }
        event::PointerButtonEvent button;
        const json* which = member(command, "button");
        if (which == nullptr || (which->is_string() && which->get<std::string>() == "primary")) {
            button.button = event::PointerButton::Primary;
        } else if (which->is_string() && which->get<std::string>() == "secondary") {
            button.button = event::PointerButton::Secondary;
        } else if (which->is_string() && which->get<std::string>() == "middle") {
            button.button = event::PointerButton::Middle;
        } else if (which->is_number_unsigned() && which->get<std::uint64_t>() <= 0xFFFF) {
            button.button = event::PointerButton::Other;
            button.other_number = static_cast<std::uint16_t>(which->get<std::uint64_t>());
        } else {
            refuse("\"button\" must be \"primary\", \"secondary\", \"middle\" or a button number");
        }
        const Press press = press_arg(command, "click");
        bool handled = false;
        if (press != Press::Release) {
            button.state = event::KeyState::Pressed;
            handled = runner_.deliver_input(button, modifiers);
        }
        if (press != Press::Press) {
            button.state = event::KeyState::Released;
            const bool released = runner_.deliver_input(button, modifiers);
            if (press == Press::Release) handled = released;
        }
        runner_.step(false);
        ordered out = ok();
        out["handled"] = handled;
        add_report(out);
        return out;
    }

    ordered scroll(const json& command) {
        // An axis that is not given counts as 0, so {"cmd":"scroll","y":-3} scrolls on one axis by
        // three lines. The default unit is "line".
        const double x = member(command, "x") ? number_arg(command, "x") : 0.0;
        const double y = member(command, "y") ? number_arg(command, "y") : 0.0;
        const auto unit = optional_text(command, "unit").value_or("line");
        event::ScrollEvent scroll;
        if (unit == "line") {
            // Line deltas are floats; a larger double does not convert.
            constexpr double float_max = std::numeric_limits<float>::max();
            if (std::abs(x) > float_max || std::abs(y) > float_max) refuse("line deltas must fit a float");
            scroll.delta = event::LineDelta{static_cast<float>(x), static_cast<float>(y)};
        } else if (unit == "pixel") {
            scroll.delta = event::PixelDelta{x, y};
        } else {
            refuse("\"unit\" must be \"line\" or \"pixel\"");
        }
        return deliver(scroll, modifiers_arg(command));
    }

    // A command that the runner's stop cut short says so and why.
    void add_interruption(ordered& out) {
        if (runner_.stop_requested()) out["interrupted"] = runner_.stop_reason();
    }

    ordered frame(const json& command) {
        const auto count = integer_arg(command, "count", 1, 1, max_frames_per_command);
        std::int64_t drawn = 0;
        // The stop is checked before a frame is drawn, so `drawn` counts finished steps, and a
        // stop already requested gives "frames": 0. The answer carries "interrupted" only if fewer
        // frames than asked for were drawn.
        for (; drawn < count && !runner_.stop_requested(); ++drawn) runner_.step(true);
        ordered out = ok();
        out["frames"] = drawn;
        if (drawn < count) add_interruption(out);
        return out;
    }

    ordered wait(const json& command) {
        const auto ms = integer_arg(command, "ms", 0, 0, max_wait_ms);
        // integer_arg lets a missing "ms" through as its fallback 0, which is also a legal value,
        // so absence has to be caught here. Otherwise a command with a misspelt name would return
        // at once and look like a success.
        if (member(command, "ms") == nullptr) refuse("\"ms\" is missing");
        const auto start = Clock::now();
        const auto shown_before = runner_.presented_frames();
        runner_.run_for(std::chrono::milliseconds(ms));
        ordered out = ok();
        // A difference of two readings of the counter, hence the frames presented during this wait
        // and not since the start.
        out["shown"] = runner_.presented_frames() - shown_before;
        if (runner_.stop_requested()) {
            add_interruption(out);
            out["waited_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        }
        return out;
    }

    ordered render(const json& command) {
        const auto path = text_arg(command, "path");
        if (path.empty()) refuse("\"path\" is empty");
        std::error_code status_error;
        // symlink_status looks at the link itself and not at its target. A path that does not
        // exist yet passes, as do regular files and links. Directories, pipes and devices are
        // refused here, since a file put in their place would not be what was asked for.
        const auto status = std::filesystem::symlink_status(path, status_error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
            !std::filesystem::is_symlink(status)) {
            refuse(fmt::format("cannot write \"{}\": it is not a regular file", path));
        }
        // Draws first, so that the picture shows the present state. write_png_replacing then
        // stores the frame the renderer holds, and the size in the answer is read from the same
        // frame.
        if (auto drawn = runner_.draw_now(); !drawn) refuse(fmt::format("cannot draw: {}", drawn.error()));
        if (auto written = write_png_replacing(runner_.renderer(), path); !written) {
            refuse(fmt::format("cannot write \"{}\": {}", path, written.error()));
        }
        const auto frame = runner_.renderer().frame();
        ordered out = ok();
        out["path"] = path;
        out["width"] = frame.width;
        out["height"] = frame.height;
        return out;
    }

    ordered document() {
        ordered out = ok();
        // The configured list limits which top-level keys are shown. If it is empty, the whole
        // document is printed.
        out["document"] = document_map(runner_.document(), doc::ObjId::root(), 0, runner_.config().document_roots);
        if (auto reason = runner_.store().read_only()) out["read_only"] = *reason;
        return out;
    }

    // effects and host_event let the client play the device host itself, which makes sense only
    // when effects go to the bridge. device_inputs has the opposite condition, so which of these
    // commands work depends on how the runner was set up.
    void require_bridge_host(std::string_view name) {
        if (!runner_.effects_to_bridge()) {
            refuse(fmt::format("\"{}\" is not available while the loopback device host runs", name));
        }
    }

    ordered effects() {
        require_bridge_host("effects");
        ordered list = ordered::array();
        for (const auto& effect : runner_.take_bridge_effects()) list.push_back(effect_json(effect));
        ordered out = ok();
        out["effects"] = std::move(list);
        return out;
    }

    ordered device_inputs() {
        if (runner_.effects_to_bridge()) {
            refuse("\"device_inputs\" is only available while the loopback device host runs");
        }
        auto taken = runner_.take_device_inputs();
        ordered list = ordered::array();
        for (const auto& input : taken.inputs) list.push_back(device_input_json(input));
        ordered out = ok();
        out["inputs"] = std::move(list);
        out["dropped"] = taken.dropped;
        return out;
    }

    ordered host_event(const json& command) {
        require_bridge_host("host_event");
        const auto session_id = unsigned_arg(command, "session_id");
        const auto kind = text_arg(command, "event");
        std::optional<host::DeviceSessionEvent> event;
        if (kind == "pending") {
            event = host::DeviceSessionEvent::Pending{};
        } else if (kind == "started") {
            // The fallback -1 lies below the permitted range from 0 to UINT32_MAX, so after this
            // call a negative number can only mean "not given". The upper bound makes the later
            // cast to 32 bits lossless.
            const auto width = integer_arg(command, "width", -1, 0, UINT32_MAX);
            const auto height = integer_arg(command, "height", -1, 0, UINT32_MAX);
            if (width < 0 || height < 0) refuse("\"started\" needs \"width\" and \"height\"");
            event = host::DeviceSessionEvent::Started{static_cast<std::uint32_t>(width),
                                                      static_cast<std::uint32_t>(height)};
        } else if (kind == "frame") {
            // The data must be complete base64 in one string. An empty string passes and yields a
            // frame event with no bytes.
            auto data = decode_base64(text_arg(command, "data"));
            if (!data) refuse("\"data\" must be base64");
            event = host::DeviceSessionEvent::Frame{std::move(*data)};
        } else if (kind == "ended") {
            event = host::DeviceSessionEvent::Ended{end_reason(command)};
        } else {
            refuse(fmt::format("unknown device-session event \"{}\" (pending, started, frame, ended)", kind));
        }
        runner_.deliver_host_event(host::HostEvent::DeviceSession{session_id, std::move(*event)});
        runner_.step(false);
        return ok();
    }

    static host::DeviceEndReason end_reason(const json& command) {
        // A "text" wins: if it is there, "reason" is not looked at, not even to check it. Without
        // it, "reason" is required and must be one of the four words.
        if (auto text = optional_text(command, "text")) return host::DeviceEndReason::RuntimeText{*text};
        const auto reason = text_arg(command, "reason");
        if (reason == "target_revoked") return host::DeviceEndReason::TargetRevoked{};
        if (reason == "target_disconnected") return host::DeviceEndReason::TargetDisconnected{};
        if (reason == "relay_disconnected") return host::DeviceEndReason::RelayDisconnected{};
        if (reason == "control_closed") return host::DeviceEndReason::ControlClosed{};
        refuse(fmt::format(
            "unknown end reason \"{}\" (target_revoked, target_disconnected, relay_disconnected, control_closed)",
            reason));
    }

    Runner& runner_;
    std::vector<op::OperationId>& abandoned_;
};

}  // namespace

AutomationBridge::AutomationBridge(Runner& runner, int input_fd, int output_fd)
    : runner_(runner), input_fd_(input_fd), output_fd_(output_fd) {}

// Takes in what is waiting and returns without blocking. A command may arrive in several pieces:
// buffer_ and skipping_long_line_ carry the unfinished line from one call to the next.
void AutomationBridge::read_available() {
    if (closed_) return;
    char chunk[65536];
    for (;;) {
        pollfd fd{input_fd_, POLLIN, 0};
        // The timeout of 0 makes this a mere question, and it is asked before every read, so the
        // read does not hang on a blocking descriptor. When the other end has closed, poll still
        // reports the descriptor and the read below returns 0.
        if (::poll(&fd, 1, 0) <= 0) return;
        const ssize_t got = ::read(input_fd_, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            closed_ = true;
            // The input has ended, or failed for good. A last command without a newline is still
            // run, unless it is the tail of a line already refused for its length.
            if (!buffer_.empty() && !skipping_long_line_) answer(handle_line(buffer_));
            buffer_.clear();
            return;
        }
        std::string_view data(chunk, static_cast<std::size_t>(got));
        while (!data.empty()) {
            const auto newline = data.find('\n');
            // Without a newline `newline` is npos and substr gives the whole remainder, which is
            // put into buffer_ to wait for the next read.
            const auto piece = data.substr(0, newline);
            if (!skipping_long_line_) buffer_.append(piece);
            if (buffer_.size() > max_command_bytes) {
                buffer_.clear();
                // A line that is too long is answered once, when it crosses the limit. From then
                // on its pieces are thrown away, so buffer_ does not grow with the length of the
                // line.
                if (!skipping_long_line_) {
                    answer(nlohmann::ordered_json{{"ok", false},
                                                  {"error", fmt::format("command longer than {} bytes", max_command_bytes)}}
                               .dump());
                }
                skipping_long_line_ = true;
            }
            if (newline == std::string_view::npos) break;
            data.remove_prefix(newline + 1);
            if (!skipping_long_line_) {
                std::string line = std::move(buffer_);
                buffer_.clear();
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Blank lines get no answer. A client that pairs answers with lines by counting
                // must leave them out of its count.
                if (line.find_first_not_of(" \t") != std::string::npos) answer(handle_line(line));
            }
            // The newline ends the line that was too long, and the command after it is handled
            // normally.
            skipping_long_line_ = false;
            // A command or a failed write may have asked the runner to stop. Commands behind it in
            // this chunk are then not run and get no answer.
            if (runner_.stop_requested()) return;
        }
    }
}

// Returns the answer as one line of text without the final newline, which answer adds. Errors in a
// command end up in the text, so one bad command does not end the session.
std::string AutomationBridge::handle_line(std::string_view line) {
    json command;
    // Any JSON value, null included, is echoed.
    std::optional<nlohmann::ordered_json> id;
    // Copying and printing JSON values recurse, so a deeply nested "seq" or
    // argument would overflow the stack; such lines are refused unparsed.
    if (nesting_exceeds(line, max_command_nesting)) {
        return fmt::format(R"({{"ok":false,"error":"malformed JSON: nested deeper than {} levels"}})",
                           max_command_nesting);
    }
    try {
        command = json::parse(line);
    } catch (const json::exception& error) {
        // Not only parse errors: a number too large for a double is an
        // out_of_range error of the parser.
        return nlohmann::ordered_json{{"ok", false}, {"error", fmt::format("malformed JSON: {}", error.what())}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    }
    if (!command.is_object()) return R"({"ok":false,"error":"a command is a JSON object"})";
    // Copied before the command runs, so that refusals carry it too. Answers returned above this
    // point, for malformed JSON or a value that is not an object, have no "seq" to give back.
    if (auto it = command.find("seq"); it != command.end()) id = *it;
    nlohmann::ordered_json out;
    try {
        out = execute(command);
    } catch (const CommandError& error) {
        out = {{"ok", false}, {"error", error.message}};
    } catch (const json::exception& error) {
        out = {{"ok", false}, {"error", fmt::format("bad command: {}", error.what())}};
    } catch (const std::exception& error) {
        spdlog::error("automation command failed: {}", error.what());
        out = {{"ok", false}, {"error", fmt::format("internal error: {}", error.what())}};
    }
    if (id) {
        // Starting from "seq" and merging the answer into it puts "seq" first, as ordered_json
        // keeps the order of insertion.
        nlohmann::ordered_json with_id{{"seq", *id}};
        with_id.update(out);
        out = std::move(with_id);
    }
    // An indent of -1 prints without line breaks, and those inside strings are escaped, which
    // keeps the answer to one line. The replace handler turns invalid UTF-8 into U+FFFD, where the
    // default would throw, for instance on a message that refuse cut inside a character.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

nlohmann::ordered_json AutomationBridge::execute(const nlohmann::json& command) {
    Commands commands(runner_, abandoned_);
    return commands.run(command);
}

// Asks after the operations that run_background_operation gave up on, without requesting
// cancellation again, and forgets those that have settled. Their command was answered "pending"
// long before, so the outcome goes to the log and not to the client.
void AutomationBridge::poll_abandoned() {
    std::erase_if(abandoned_, [this](const op::OperationId& id) {
        auto settled = runner_.widget().poll_operation(id, false);
        if (settled) spdlog::debug("abandoned operation settled: {}", outcome_answer(*settled).dump());
        return settled.has_value();
    });
}

void AutomationBridge::answer(const std::string& text) {
    std::string line = text + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        // write may take just part of the line, as a pipe that is nearly full does, so the loop
        // goes on with the rest until it is empty. An interrupted call is simply repeated.
        const ssize_t written = ::write(output_fd_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            spdlog::error("cannot write an automation answer; stopping");
            // With no way to answer, reading more commands is pointless: closed_ makes
            // read_available return at once, and the runner is asked to stop. The client may have
            // received the beginning of this line.
            closed_ = true;
            runner_.request_stop();
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace vorn::ui::runner
