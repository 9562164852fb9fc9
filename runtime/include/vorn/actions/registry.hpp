#pragma once
// The registry of decoders by action kind: how the runtime turns an encoded
// action from outside back into an action it can apply.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/actions/action.hpp"

namespace vorn::actions::registry {

using DecodeResult = std::expected<std::unique_ptr<action::Action>, action::ActionError>;
// Maps a payload of the kind it is registered under to an owned action.
using Decoder = std::function<DecodeResult(std::span<const std::uint8_t> payload)>;

class ActionRegistry {
public:
    ActionRegistry() = default;

    [[nodiscard]] bool contains(std::string_view kind) const;
    [[nodiscard]] std::size_t size() const { return decoders_.size(); }
    // The registered kinds in byte order.
    [[nodiscard]] std::vector<std::string> kinds() const;
    // Decodes with the decoder of the action's kind; refused when none is registered.
    [[nodiscard]] DecodeResult decode(const action::EncodedAction& encoded) const;

    // Puts the decoder under the kind and gives back the one it replaces.
    std::optional<Decoder> insert(std::string kind, Decoder decoder);

private:
    std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace vorn::actions::registry
