#pragma once
// The executor: runs one decoded action against a document and hands its
// encoding to a transport for replication.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vorn/actions/action.hpp"
#include "vorn/actions/context.hpp"

namespace vorn::actions::executor {

// Where an applied action goes so other replicas learn of it.
class ActionTransport {
public:
    virtual ~ActionTransport() = default;

    // Hands on an action the local document has applied; `actor` is the
    // local writer's id in the replicated document.
    [[nodiscard]] virtual std::expected<void, action::ActionError> replicate(
        const action::EncodedAction& encoded, std::span<const std::uint8_t> actor) = 0;
    // Whether replication stays in this process (the document's own
    // persistence and merge carry the change further).
    [[nodiscard]] virtual bool is_local() const = 0;
};

// The transport of a process without peers of its own: it keeps what it is
// handed for inspection and never fails.
class LocalTransport final : public ActionTransport {
public:
    LocalTransport() = default;

    [[nodiscard]] std::expected<void, action::ActionError> replicate(const action::EncodedAction& encoded,
                                                                    std::span<const std::uint8_t> actor) override;
    [[nodiscard]] bool is_local() const override { return true; }

    [[nodiscard]] const std::vector<action::EncodedAction>& replicated() const { return replicated_; }

private:
    std::vector<action::EncodedAction> replicated_;
};

// What a successful dispatch did.
struct DispatchReceipt {
    std::optional<context::ActionContext> context;
    bool replicated = false;
};

// Applies `action` to the document through its apply, then hands `encoded`
// to the transport unless the action is transient. An action without a kind
// is refused; a failed apply or replication is the dispatch's failure.
[[nodiscard]] std::expected<DispatchReceipt, action::ActionError> dispatch_by(
    ui::doc::Document& document, const action::Action& action, action::EncodedAction encoded,
    ActionTransport& transport, std::span<const std::uint8_t> actor);
[[nodiscard]] std::expected<DispatchReceipt, action::ActionError> dispatch_by_with_context(
    ui::doc::Document& document, const action::Action& action, action::EncodedAction encoded,
    ActionTransport& transport, std::span<const std::uint8_t> actor, context::ActionContext context);

}  // namespace vorn::actions::executor
