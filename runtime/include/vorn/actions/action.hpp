#pragma once
// The framework's wire form of an action and its error value.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vorn::ui::doc {
class Document;
}

namespace vorn::actions::action {

// An action outside the process: a kind, compared byte for byte, and the
// payload bytes whose meaning the kind's decoder knows.
struct EncodedAction {
    std::string kind;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

// Why encoding, decoding or running an action failed.
class ActionError {
public:
    enum class Kind : std::uint8_t {
        EncodeFailed,  // a record could not be written as a payload
        DecodeFailed,  // a payload of a known kind could not be read
        Refused,       // the framework would not run it (no decoder, wrong kind)
        ApplyFailed,   // applying it or handing it on failed
    };

    // `message` is the writer's or reader's own text.
    [[nodiscard]] static ActionError encode_failed(std::string message);
    [[nodiscard]] static ActionError decode_failed(std::string action_kind, std::string message);
    [[nodiscard]] static ActionError refused(std::string action_kind, std::string message);
    [[nodiscard]] static ActionError apply_failed(std::string action_kind, std::string message);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The action kind involved; empty for an encode failure.
    [[nodiscard]] const std::string& action_kind() const { return action_kind_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    // One line for logs: "cannot encode action: {}", "cannot decode {kind}: {}",
    // "{kind} refused: {}" or "{kind} failed: {}".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ActionError&, const ActionError&) = default;

private:
    ActionError(Kind kind, std::string action_kind, std::string message)
        : kind_(kind), action_kind_(std::move(action_kind)), message_(std::move(message)) {}

    Kind kind_;
    std::string action_kind_;
    std::string message_;
};

// A decoded action as the runtime holds it. Whoever asked for the decoding
// owns the object; applying it does not consume it.
class Action {
public:
    virtual ~Action() = default;

    // Appends a one-line description for logs and debugging.
    virtual void debug_fmt(std::string& out) const = 0;
    // Applies the action to the document it is lent.
    [[nodiscard]] virtual std::expected<void, ActionError> apply(ui::doc::Document& document) const = 0;
    // A transient action changes only local state: the executor applies it
    // but never hands it to a transport.
    [[nodiscard]] virtual bool is_transient() const = 0;
    // Applying an idempotent action twice leaves the document as applying it
    // once, so a dispatch may be repeated after a lost answer.
    [[nodiscard]] virtual bool is_idempotent() const = 0;
};

}  // namespace vorn::actions::action
