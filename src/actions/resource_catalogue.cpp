/*
 * Turns saved connections and the live session into resources whose actions an outside caller can
 * list and invoke. Each action is built as a spec, then given a contract, a description or an
 * unavailable reason by chained calls that pass the spec along by value. Document changes go
 * through document_action_spec, requests that change no document through operation_spec, and both
 * encode their payload while the catalogue is built. Actions that need text from the caller,
 * rename and send-text, get an invocation object instead, because their payload isn't known yet.
 * The functions share no mutable state, so a result reflects only the arguments passed in.
 */
#include "actions/resource_catalogue.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "actions/action_layer.hpp"
#include "actions/invoke.hpp"
#include "model/transport_availability.hpp"
#include "doc/connections.hpp"
#include "text/text.hpp"

namespace ondrel::actions {

namespace {

using vorn::actions::ActionClass;
using vorn::actions::resource::ActionContract;
using vorn::actions::resource::ActionParam;
using vorn::actions::resource::ActionSpec;
using vorn::actions::resource::ContractValue;
using vorn::actions::resource::Resource;

// Ends the process through abort, so no destructors run and no caller can recover. The message
// goes to stderr first because nothing after the abort could print it.
[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Enumerated values of the contracts the catalogue sets.
constexpr ContractValue value(std::uint8_t variant) { return ContractValue{variant, std::nullopt}; }
// A field of 0 is not the same as no field: value(6, 0) holds a field containing 0, while value(5)
// leaves it as nullopt.
constexpr ContractValue value(std::uint8_t variant, std::uint8_t field) { return ContractValue{variant, field}; }
constexpr std::array<ContractValue, 3> local_values{value(0), value(5), value(5)};
constexpr std::array<ContractValue, 3> remote_values{value(1), value(6, 0), value(8)};

// Values and bytes are positional, so swapping two entries still compiles but changes the
// contract. The array sizes are fixed at three and five, and only the tags vary in number.
ActionContract contract(std::vector<std::string> tags, std::array<ContractValue, 3> values,
                        std::array<std::uint8_t, 5> bytes) {
    ActionContract made;
    made.tags = std::move(tags);
    made.values = values;
    made.bytes = bytes;
    return made;
}

// Connect and send-text share their values and differ in the first tag and the last byte, 1 here
// against 3 there.
ActionContract connect_contract() { return contract({"network", "session"}, remote_values, {0, 2, 0, 3, 1}); }
ActionContract disconnect_contract() { return contract({"network", "session"}, local_values, {0, 0, 0, 1, 3}); }
ActionContract send_text_contract() { return contract({"remote-input", "session"}, remote_values, {0, 2, 0, 3, 3}); }
ActionContract trust_contract() {
    return contract({"ssh", "host-key", "device-private"}, remote_values, {0, 2, 0, 3, 3});
}
// Differs from the trust contract only in the fourth byte, 2 instead of 3; tags and values are the
// same.
ActionContract forget_contract() {
    return contract({"ssh", "host-key", "device-private"}, remote_values, {0, 2, 0, 2, 3});
}

// Document changes made from outside are marked as such in the first byte.
ActionSpec mark_document_change(ActionSpec spec) {
    // Overwrites one byte and keeps the rest of the contract the spec already carries. A contract
    // set after this call would lose the mark, so marking has to come last.
    spec.contract.bytes[0] = 1;
    return spec;
}

// The connect action is listed even when it can't be used, so the caller learns why. The
// description and contract are attached before availability is decided and therefore appear in
// each outcome.
ActionSpec connect_spec(const app::ConnectionProfile& profile) {
    const app::TransportAvailability availability = profile.transport_availability();
    const std::string availability_text(availability.describe(profile.kind));
    ActionSpec spec = operation_spec("connect", "Connect", ActionClass::Background,
                                     OndrelOperation::Connect{profile.id})
                          .with_description(fmt::format("Open a live session to this saved connection. {}",
                                                        availability_text))
                          .with_contract(connect_contract());
    switch (availability.value()) {
        case app::TransportAvailability::Ready: return spec;
        case app::TransportAvailability::CapabilityRequired:
            return std::move(spec).unavailable("live_session_capability_required", availability_text);
        case app::TransportAvailability::BackendUnavailable:
            return std::move(spec).unavailable("transport_backend_unavailable", availability_text);
        case app::TransportAvailability::InvalidProfile:
            // Prefers the profile's own validation message, and falls back to the general
            // availability text when validation reports no problem.
            return std::move(spec).unavailable("invalid_connection_profile",
                                               profile.validation_problem().value_or(availability_text));
    }
    return spec;
}

// A name that trims to nothing gives the host as title. Trimming serves only the test: a name with
// outer spaces is returned with them.
std::string connection_title(const app::ConnectionProfile& profile) {
    return text::trim(profile.name).empty() ? profile.host : profile.name;
}

// Encodes the disconnect now if it can. Otherwise the spec takes no parameters and holds an
// invocation with its own copy of the kind and the id. The contract is left to the caller.
ActionSpec disconnect_spec(const uuid::Uuid& id) {
    auto fixed = ActionSpec::for_operation("disconnect", "Disconnect session", ActionClass::Background,
                                           operation_kind, OndrelOperation{OndrelOperation::Disconnect{id}});
    if (fixed) {
        return std::move(*fixed);
    }
    return ActionSpec::operation_with_input("disconnect", "Disconnect session", "", ActionClass::Background,
                                            operation_kind, {},
                                            invoke_checked_disconnect(std::string(operation_kind), id));
}

}  // namespace

// The id and title can be moved into the attempt because no fallback needs them: a failed encoding
// ends the program.
ActionSpec document_action_spec(std::string id, std::string title, const OndrelAction& action) {
    auto spec = ActionSpec::for_action(std::move(id), std::move(title), action_kind, action);
    if (!spec) {
        fatal("encode ondrel action");
    }
    return std::move(*spec);
}

ActionSpec operation_spec(std::string id, std::string title, ActionClass action_class,
                          const OndrelOperation& operation) {
    // The id and title are passed without a move here, since the fallback below still needs them
    // if encoding fails.
    auto fixed = ActionSpec::for_operation(id, title, action_class, operation_kind, operation);
    if (fixed) {
        return std::move(*fixed);
    }
    // The operation is encoded again when invoked; this failure is not reported.
    return ActionSpec::operation_with_input(std::move(id), std::move(title), "", action_class, operation_kind, {},
                                            invoke_checked_operation(std::string(operation_kind), operation));
}

// The favourite action stores the target value, not a toggle. For a profile that is already a
// favourite, the title offers removal and the payload holds favorite false, so invoking the same
// spec twice asks for the same state. Open and connect are operations and stay unmarked; the three
// document changes are marked.
Resource connection_resources(const app::ConnectionProfile& profile) {
    const uuid::Uuid& id = profile.id;
    return Resource::make("ondrel.connection:" + id.to_string(), "ondrel.connection", connection_title(profile))
        .with_action(operation_spec("open", "Open connection settings", ActionClass::View,
                                    OndrelOperation::EditConnection{id}))
        .with_action(connect_spec(profile))
        .with_action(mark_document_change(ActionSpec::text_input("rename", "Rename connection", "New name",
                                                                 "connection name", false, rename_invocation(id))))
        .with_action(mark_document_change(
            document_action_spec("favorite", profile.favorite ? "Remove from favourites" : "Add to favourites",
                                 OndrelAction::SetFavorite{id, !profile.favorite})))
        .with_action(mark_document_change(
            document_action_spec("delete", "Delete connection", OndrelAction::DeleteConnection{id}).destructive()));
}

// Appends in the order of the profiles and keeps whatever out already holds.
void extend_connection_resources(std::vector<Resource>& out, const app::ConnectionList& profiles) {
    for (const app::ConnectionProfile& profile : profiles) {
        out.push_back(connection_resources(profile));
    }
}

// Returns exactly one resource. With no saved connections it has no children, but still offers
// "open" and "new".
std::vector<Resource> connection_list_resources(const vorn::ui::doc::Document& document) {
    std::vector<Resource> children;
    extend_connection_resources(children, doc::load_connections(document));
    std::vector<Resource> list;
    list.push_back(Resource::make("ondrel.connections", "ondrel.connection-list", "Ondrel connections")
                       .with_action(operation_spec("open", "Show connections", ActionClass::View,
                                                   OndrelOperation::ShowConnections{}))
                       .with_action(operation_spec("new", "New connection", ActionClass::View,
                                                   OndrelOperation::NewConnectionForm{}))
                       .with_children(std::move(children)));
    return list;
}

// Disconnect and send-text are present in each result; at most one host-key action follows them,
// depending on the problem.
Resource session_resource(const app::ConnectionProfile& profile, bool terminal_connected,
                          const std::optional<ssh::HostKeyProblem>& problem) {
    const uuid::Uuid& id = profile.id;
    ActionSpec send_text =
        ActionSpec::operation_with_input(
            "send-text", "Send text to session", "command or text", ActionClass::Background, operation_kind,
            {ActionParam::text("text", "Text to deliver to the connected SSH terminal")},
            invoke_checked_send_text(std::string(operation_kind), id))
            .with_contract(send_text_contract());
    // The action stays in the list and is marked unavailable, so the set of actions doesn't shift
    // with the terminal's state.
    if (!terminal_connected) {
        send_text = std::move(send_text).unavailable("terminal_not_connected",
                                                     "Text input requires a connected SSH terminal");
    }

    Resource session = Resource::make("ondrel.session:" + id.to_string(), "ondrel.session",
                                      fmt::format("{} session", profile.name))
                           .with_action(disconnect_spec(id).with_contract(disconnect_contract()))
                           .with_action(std::move(send_text));
    if (!problem) {
        return session;
    }
    // The operation carries the observed key itself, and the description shows that same key's
    // algorithm and fingerprint. The caller's decision is thus tied to the key it was shown, not
    // to whichever key a later connection presents.
    if (const auto* needs_trust = problem->get_if<ssh::HostKeyProblem::NeedsTrust>()) {
        const ssh::HostKeyIdentity& observed = needs_trust->observed;
        return std::move(session).with_action(
            operation_spec("trust-host-key", "Trust SSH host key", ActionClass::Background,
                           OndrelOperation::TrustSshHostKey{id, observed})
                .with_contract(trust_contract())
                .with_description(
                    fmt::format("Explicitly trust {} {} for this device only after out-of-band verification.",
                                observed.algorithm, observed.fingerprint)));
    }
    if (problem->get_if<ssh::HostKeyProblem::Changed>() != nullptr) {
        return std::move(session).with_action(
            operation_spec("forget-host-key", "Forget SSH host key", ActionClass::Background,
                           OndrelOperation::ForgetSshHostKey{id})
                .with_contract(forget_contract())
                .with_description(
                    "Remove this device's stale SSH host-key pin; reconnect to inspect a replacement key."));
    }
    // Reached for a problem that is neither NeedsTrust nor Changed; the session then has no
    // host-key action.
    return session;
}

}  // namespace ondrel::actions
