#pragma once
// The framework's wire form of an action and its error value.

#include <cstdint>
#include <string>
#include <vector>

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
    };

    // `message` is the writer's or reader's own text.
    [[nodiscard]] static ActionError encode_failed(std::string message);
    [[nodiscard]] static ActionError decode_failed(std::string action_kind, std::string message);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The action kind involved; empty for an encode failure.
    [[nodiscard]] const std::string& action_kind() const { return action_kind_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    // One line for logs: "cannot encode action: {}" or "cannot decode {kind}: {}".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ActionError&, const ActionError&) = default;

private:
    ActionError(Kind kind, std::string action_kind, std::string message)
        : kind_(kind), action_kind_(std::move(action_kind)), message_(std::move(message)) {}

    Kind kind_;
    std::string action_kind_;
    std::string message_;
};

}  // namespace vorn::actions::action
