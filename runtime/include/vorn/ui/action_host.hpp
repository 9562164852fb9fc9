#pragma once
// The action host a widget embeds to dispatch its own typed actions: it
// encodes the action, applies it to the document through the executor,
// reports it to a bound caller and keeps the pending report (the heads before
// the first unreported dispatch and the latest encoded action) until the
// widget hands it over.

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "vorn/actions/action.hpp"
#include "vorn/actions/context.hpp"
#include "vorn/actions/typed.hpp"
#include "vorn/ui/doc.hpp"

namespace vorn::ui::action_host {

// What the host has dispatched since the report was last taken.
struct ActionReport {
    doc::Heads heads_before;  // before the first dispatch of the batch
    std::optional<actions::action::EncodedAction> latest_action;

    friend bool operator==(const ActionReport&, const ActionReport&) = default;
};

// The context a dispatch runs with: the passed one enriched by the host's
// when both exist, otherwise whichever exists.
[[nodiscard]] std::optional<actions::context::ActionContext> dispatch_context(
    const std::optional<actions::context::ActionContext>& host_context,
    std::optional<actions::context::ActionContext> passed);

class ActionHost {
public:
    ActionHost() = default;
    // A host whose own context enriches every dispatched one.
    explicit ActionHost(actions::context::ActionContext context) : context_(std::move(context)) {}

    [[nodiscard]] const std::optional<actions::context::ActionContext>& context() const { return context_; }
    [[nodiscard]] const std::optional<doc::Heads>& heads_before() const { return heads_before_; }
    [[nodiscard]] const std::optional<actions::action::EncodedAction>& latest_action() const { return latest_; }

    void set_context(std::optional<actions::context::ActionContext> context) { context_ = std::move(context); }
    // The pending report, leaving none; nothing when nothing was dispatched.
    [[nodiscard]] std::optional<ActionReport> take_report();

    // Dispatches under `kind`; a failure is logged as "action dispatch failed"
    // with the error's text and the kind (never the payload) and dropped.
    template <actions::typed::Dispatchable T>
    void dispatch_with_context(doc::Document& document, std::string_view kind, const T& action,
                               std::optional<actions::context::ActionContext> context);

    template <actions::typed::Dispatchable T>
    [[nodiscard]] std::expected<void, actions::action::ActionError> dispatch_typed(
        doc::Document& document, std::string_view kind, const T& action,
        std::optional<actions::context::ActionContext> context);

private:
    [[nodiscard]] std::expected<void, actions::action::ActionError> dispatch_encoded(
        doc::Document& document, const actions::action::Action& action,
        std::expected<actions::action::EncodedAction, actions::action::ActionError> encoded,
        std::optional<actions::context::ActionContext> context);
    static void log_failure(const actions::action::ActionError& error, std::string_view kind);

    std::optional<doc::Heads> heads_before_;
    std::optional<actions::action::EncodedAction> latest_;
    std::optional<actions::context::ActionContext> context_;
};

template <actions::typed::Dispatchable T>
std::expected<void, actions::action::ActionError> ActionHost::dispatch_typed(
    doc::Document& document, std::string_view kind, const T& action,
    std::optional<actions::context::ActionContext> context) {
    const typename actions::typed::Traits<T>::Object object(action);
    return dispatch_encoded(document, object, actions::typed::encode(kind, action), std::move(context));
}

template <actions::typed::Dispatchable T>
void ActionHost::dispatch_with_context(doc::Document& document, std::string_view kind, const T& action,
                                       std::optional<actions::context::ActionContext> context) {
    if (auto dispatched = dispatch_typed(document, kind, action, std::move(context)); !dispatched) {
        log_failure(dispatched.error(), kind);
    }
}

}  // namespace vorn::ui::action_host
