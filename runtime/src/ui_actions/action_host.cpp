/*
 * Runs actions against a document and gathers what ran into a report for later collection.
 * dispatch_encoded picks the context, hands the action to the executor and, on success, tells the
 * document's binding, if there is one, and updates the pending report. take_report hands that
 * report over and clears it. The pending report is heads_before_ together with latest_, and
 * heads_before_ alone decides whether there is one.
 */
#include "vorn/ui/action_host.hpp"

#include <spdlog/spdlog.h>

#include "vorn/actions/executor.hpp"
#include "vorn/ui/bound_dispatch.hpp"

namespace vorn::ui::action_host {

using actions::action::ActionError;
using actions::action::EncodedAction;

// A passed context is the base and the host's only enriches it; the host's stands alone when none
// was passed.
std::optional<actions::context::ActionContext> dispatch_context(
    const std::optional<actions::context::ActionContext>& host_context,
    std::optional<actions::context::ActionContext> passed) {
    if (!host_context) {
        return passed;
    }
    if (passed) {
        return std::move(*passed).enriched_by(*host_context);
    }
    return host_context;
}

std::optional<ActionReport> ActionHost::take_report() {
    if (!heads_before_) {
        return std::nullopt;
    }
    ActionReport report{std::move(*heads_before_), std::move(latest_)};
    // Moving out of an optional leaves it engaged, so without the resets the next call would
    // report again.
    heads_before_.reset();
    latest_.reset();
    return report;
}

std::expected<void, ActionError> ActionHost::dispatch_encoded(
    doc::Document& document, const actions::action::Action& action, std::expected<EncodedAction, ActionError> encoded,
    std::optional<actions::context::ActionContext> context) {
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }

    const std::optional<doc::Heads> bound_before = bound_dispatch::typed_action_before(document);
    doc::Heads before = bound_before ? *bound_before : document.heads();
    const auto& actor = document.actor_id().bytes;

    std::optional<actions::context::ActionContext> chosen = dispatch_context(context_, std::move(context));

    actions::executor::LocalTransport transport;
    auto dispatched = chosen ? actions::executor::dispatch_by_with_context(document, action, *encoded, transport,
                                                                           actor, std::move(*chosen))
                             : actions::executor::dispatch_by(document, action, *encoded, transport, actor);
    if (!dispatched) {
        return std::unexpected(std::move(dispatched.error()));
    }

    if (bound_before) {
        bound_dispatch::report_typed_action(document, *bound_before, document.heads());
    }
    // Only the first dispatch sets the starting heads, while latest_ is replaced each time: after
    // A and then B, the report starts before A and carries B.
    if (!heads_before_) {
        heads_before_ = std::move(before);
    }
    latest_ = std::move(*encoded);
    return {};
}

void ActionHost::log_failure(const ActionError& error, std::string_view kind) {
    // The payload may hold connection names and hosts, so only the error's
    // text and the kind are logged.
    spdlog::warn("action dispatch failed: error=\"{}\" kind=\"{}\"", error.text(), kind);
}

}  // namespace vorn::ui::action_host
