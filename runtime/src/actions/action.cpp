/*
 * Builds errors through one factory per failure kind and renders them as a single line of text. A
 * factory stores the failure kind, the action's kind and a message; text() chooses the wording
 * from the stored kind, so callers pass the bare reason without a prefix of their own.
 */
#include "vorn/actions/action.hpp"

#include <fmt/format.h>

namespace vorn::actions::action {

// Leaves the action kind empty, which is why text() names none for this case.
ActionError ActionError::encode_failed(std::string message) {
    return ActionError(Kind::EncodeFailed, {}, std::move(message));
}

ActionError ActionError::decode_failed(std::string action_kind, std::string message) {
    return ActionError(Kind::DecodeFailed, std::move(action_kind), std::move(message));
}

ActionError ActionError::refused(std::string action_kind, std::string message) {
    return ActionError(Kind::Refused, std::move(action_kind), std::move(message));
}

ActionError ActionError::apply_failed(std::string action_kind, std::string message) {
    return ActionError(Kind::ApplyFailed, std::move(action_kind), std::move(message));
}

std::string ActionError::text() const {
    switch (kind_) {
        case Kind::EncodeFailed: return fmt::format("cannot encode action: {}", message_);
        case Kind::DecodeFailed: return fmt::format("cannot decode {}: {}", action_kind_, message_);
        case Kind::Refused: return fmt::format("{} refused: {}", action_kind_, message_);
        case Kind::ApplyFailed: return fmt::format("{} failed: {}", action_kind_, message_);
    }
    // Reached only when kind_ holds a value outside the cases above, each of which returns.
    return message_;
}

}  // namespace vorn::actions::action
