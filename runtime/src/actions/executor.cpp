/*
 * Applies an action to a document and then hands its encoded form to a transport. Both dispatch
 * functions go through run, which stops at the first error; the context variant only adds the
 * context to a successful receipt. LocalTransport is a transport that keeps what it is given in a
 * list.
 */
#include "vorn/actions/executor.hpp"

namespace vorn::actions::executor {

std::expected<void, action::ActionError> LocalTransport::replicate(const action::EncodedAction& encoded,
                                                                   std::span<const std::uint8_t> /*actor*/) {
    replicated_.push_back(encoded);
    return {};
}

namespace {

// Applying comes first, so an action that fails to apply is not handed to the transport. A
// transport error arrives after apply has succeeded, so an error result does not by itself mean
// the document is unchanged.
std::expected<DispatchReceipt, action::ActionError> run(ui::doc::Document& document, const action::Action& action,
                                                        const action::EncodedAction& encoded,
                                                        ActionTransport& transport,
                                                        std::span<const std::uint8_t> actor) {
    // Tested before apply, so an action without a kind is refused while the document is still
    // untouched.
    if (encoded.kind.empty()) {
        return std::unexpected(action::ActionError::refused("", "an action to dispatch needs a kind"));
    }
    if (auto applied = action.apply(document); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    DispatchReceipt receipt;
    // A transient action stays local: it is applied, skips the transport, and leaves
    // receipt.replicated at its default.
    if (!action.is_transient()) {
        if (auto handed = transport.replicate(encoded, actor); !handed) {
            return std::unexpected(std::move(handed.error()));
        }
        receipt.replicated = true;
    }
    return receipt;
}

}  // namespace

std::expected<DispatchReceipt, action::ActionError> dispatch_by(ui::doc::Document& document,
                                                                const action::Action& action,
                                                                action::EncodedAction encoded,
                                                                ActionTransport& transport,
                                                                std::span<const std::uint8_t> actor) {
    return run(document, action, encoded, transport, actor);
}

std::expected<DispatchReceipt, action::ActionError> dispatch_by_with_context(
    ui::doc::Document& document, const action::Action& action, action::EncodedAction encoded,
    ActionTransport& transport, std::span<const std::uint8_t> actor, context::ActionContext context) {
    auto receipt = run(document, action, encoded, transport, actor);
    // On failure there is no receipt to hold the context, so the error is returned as it came.
    if (receipt) {
        receipt->context = std::move(context);
    }
    return receipt;
}

}  // namespace vorn::actions::executor
