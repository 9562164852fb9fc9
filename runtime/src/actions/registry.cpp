/*
 * Keeps one decoder per action kind and uses it to turn an encoded action back into a live one.
 */
#include "vorn/actions/registry.hpp"

namespace vorn::actions::registry {

bool ActionRegistry::contains(std::string_view kind) const { return decoders_.find(kind) != decoders_.end(); }

std::vector<std::string> ActionRegistry::kinds() const {
    std::vector<std::string> out;
    out.reserve(decoders_.size());
    for (const auto& entry : decoders_) {
        out.push_back(entry.first);
    }
    return out;
}

// An unknown kind is refused, while an error from the decoder itself is passed on unchanged.
DecodeResult ActionRegistry::decode(const action::EncodedAction& encoded) const {
    const auto found = decoders_.find(encoded.kind);
    if (found == decoders_.end()) {
        return std::unexpected(action::ActionError::refused(encoded.kind, "no decoder is registered for this kind"));
    }
    DecodeResult decoded = found->second(encoded.payload);
    // A decoder may report success yet hold null; turning that into an error here means a
    // successful result is never null.
    if (decoded && *decoded == nullptr) {
        return std::unexpected(action::ActionError::decode_failed(encoded.kind, "the decoder produced no action"));
    }
    return decoded;
}

// Hands back the decoder it displaced, so the caller can notice a duplicate kind or put the old
// one back.
std::optional<Decoder> ActionRegistry::insert(std::string kind, Decoder decoder) {
    auto found = decoders_.find(kind);
    if (found == decoders_.end()) {
        decoders_.emplace(std::move(kind), std::move(decoder));
        return std::nullopt;
    }
    // The old decoder has to be moved out before the next line overwrites its slot.
    std::optional<Decoder> previous(std::move(found->second));
    found->second = std::move(decoder);
    return previous;
}

}  // namespace vorn::actions::registry
