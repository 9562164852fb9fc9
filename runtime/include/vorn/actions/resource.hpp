#pragma once
// What an application offers to outside callers: resources, each with an
// ordered list of action specifications (title, class, contract, parameters,
// input form and the invoke function that produces the encoded action).

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/actions/action.hpp"
#include "vorn/actions/action_class.hpp"
#include "vorn/actions/params.hpp"
#include "vorn/actions/typed.hpp"

namespace vorn::actions::resource {

using action::ActionError;
using action::EncodedAction;

enum class RiskLevel : std::uint8_t { Low = 0, Elevated = 1, High = 2 };

struct UnavailableReason {
    std::string code;     // a stable reason code, e.g. "terminal_not_connected"
    std::string message;  // the sentence shown to the caller

    friend bool operator==(const UnavailableReason&, const UnavailableReason&) = default;
};

// One of the contract's enumerated values: its variant number and, for the
// variants that carry one, a one-byte field.
struct ContractValue {
    std::uint8_t variant = 0;
    std::optional<std::uint8_t> field;

    friend bool operator==(const ContractValue&, const ContractValue&) = default;
};

// What a caller may expect of an action before invoking it.
struct ActionContract {
    std::vector<std::string> tags;
    std::optional<UnavailableReason> unavailable;
    std::array<ContractValue, 3> values{{{0, std::nullopt}, {5, std::nullopt}, {5, std::nullopt}}};
    std::array<std::uint8_t, 5> bytes{0, 2, 0, 1, 3};

    [[nodiscard]] bool available() const { return !unavailable.has_value(); }

    friend bool operator==(const ActionContract&, const ActionContract&) = default;
};

// One named argument an action reads.
struct ActionParam {
    std::string_view name;  // static text
    std::string label;
    std::vector<std::string> choices;
    std::optional<std::string> default_value;
    std::optional<std::string> example;
    std::uint16_t max_count = 1;
    std::uint8_t value_kind = 0;  // 0: text

    [[nodiscard]] static ActionParam text(std::string_view name, std::string label);

    friend bool operator==(const ActionParam&, const ActionParam&) = default;
};

using InvokeResult = std::expected<EncodedAction, ActionError>;
// Shared and immutable, so the framework may call them from any thread.
using InvokeFn = std::shared_ptr<const std::function<InvokeResult(const params::ActionArgs&)>>;
using TextFn = std::shared_ptr<const std::function<EncodedAction(std::string)>>;
using RiskFn = std::shared_ptr<const std::function<RiskLevel(const params::ActionArgs&)>>;

template <class F>
[[nodiscard]] InvokeFn make_invoke(F&& function) {
    return std::make_shared<const std::function<InvokeResult(const params::ActionArgs&)>>(std::forward<F>(function));
}

template <class F>
[[nodiscard]] TextFn make_text_fn(F&& function) {
    return std::make_shared<const std::function<EncodedAction(std::string)>>(std::forward<F>(function));
}

// The three input forms.
struct FixedInput {
    EncodedAction action;  // encoded when the action was declared
};
struct DerivedInput {
    std::vector<ActionParam> params;
    InvokeFn invoke;  // encodes when invoked
    std::string hint;
};
struct TextInput {
    std::string label;
    std::string hint;
    TextFn encode;
    bool destructive = false;
};
using ActionInput = std::variant<FixedInput, DerivedInput, TextInput>;

// The input of an action that is encoded when it is invoked.
[[nodiscard]] DerivedInput derive_input(std::vector<ActionParam> params, InvokeFn invoke, std::string hint);

// The encoded action when its kind is exactly the declared operation type;
// otherwise refused, naming both.
[[nodiscard]] InvokeResult enforce_operation_type(EncodedAction encoded, std::string_view declared_type);

// An invoke function answering a copy of `encoded` whatever the arguments.
[[nodiscard]] InvokeFn invoke_fixed(EncodedAction encoded);
// An invoke function handing the "value" text argument ("" when absent) to `encode`.
[[nodiscard]] InvokeFn invoke_text_param(TextFn encode);

struct ActionSpec {
    std::string id;
    std::string title;
    ActionContract contract;
    std::vector<ActionParam> params;
    std::optional<std::string> description;
    std::optional<std::string> operation_type;  // the kind an operation's encoding must have
    ActionInput input;
    InvokeFn invoke;
    std::optional<RiskFn> risk;
    bool is_destructive = false;
    ActionClass action_class = ActionClass::Document;

    // A document action encoded at once under `kind`: fixed input, default
    // contract, class Document. The encoding failure is handed back.
    template <typed::Encodable T>
    [[nodiscard]] static std::expected<ActionSpec, ActionError> for_action(std::string id, std::string title,
                                                                          std::string_view kind, const T& value);
    // An operation encoded at once under `kind`, which is also its declared
    // operation type; class View gets the view contract.
    template <typed::Encodable T>
    [[nodiscard]] static std::expected<ActionSpec, ActionError> for_operation(std::string id, std::string title,
                                                                             ActionClass action_class,
                                                                             std::string_view kind, const T& value);
    // An operation encoded when invoked by `invoke`, declared as `kind`.
    [[nodiscard]] static ActionSpec operation_with_input(std::string id, std::string title, std::string hint,
                                                         ActionClass action_class, std::string_view kind,
                                                         std::vector<ActionParam> params, InvokeFn invoke);
    // A document action taking one text, the "value" parameter labelled `label`.
    [[nodiscard]] static ActionSpec text_input(std::string id, std::string title, std::string label,
                                               std::string hint, bool destructive, TextFn encode);

    // The default contract, with the bytes of a view operation for class View.
    [[nodiscard]] static ActionContract default_contract(ActionClass action_class);

    // Builders: take the action and give it back changed.
    [[nodiscard]] ActionSpec with_contract(ActionContract contract) &&;
    [[nodiscard]] ActionSpec destructive() &&;
    // Sets the unavailable reason, replacing an earlier one.
    [[nodiscard]] ActionSpec unavailable(std::string code, std::string message) &&;
    [[nodiscard]] ActionSpec with_description(std::string text) &&;

    // Runs the invoke function; refused when the action has none.
    [[nodiscard]] InvokeResult invoke_with(const params::ActionArgs& args) const;

private:
    [[nodiscard]] static ActionSpec fixed(std::string id, std::string title, EncodedAction encoded);
};

struct Resource {
    std::string id;
    std::string resource_type;
    std::string title;
    std::vector<Resource> children;
    std::vector<ActionSpec> actions;
    std::vector<std::string> related;  // ids of related resources; none so far
    std::optional<std::string> state;  // JSON text of the resource's state; none so far

    [[nodiscard]] static Resource make(std::string id, std::string resource_type, std::string title);

    // Appends, keeping order.
    [[nodiscard]] Resource with_children(std::vector<Resource> list) &&;
    [[nodiscard]] Resource with_action(ActionSpec spec) &&;

    [[nodiscard]] const ActionSpec* find_action(std::string_view action_id) const;
    // This resource or a descendant with the id, depth first.
    [[nodiscard]] const Resource* find(std::string_view resource_id) const;
};

// ---- implementation of the templates ------------------------------------------

template <typed::Encodable T>
std::expected<ActionSpec, ActionError> ActionSpec::for_action(std::string id, std::string title,
                                                              std::string_view kind, const T& value) {
    auto encoded = typed::encode(kind, value);
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return fixed(std::move(id), std::move(title), std::move(*encoded));
}

template <typed::Encodable T>
std::expected<ActionSpec, ActionError> ActionSpec::for_operation(std::string id, std::string title,
                                                                 ActionClass action_class, std::string_view kind,
                                                                 const T& value) {
    auto encoded = typed::encode(kind, value);
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    ActionSpec spec = fixed(std::move(id), std::move(title), std::move(*encoded));
    spec.operation_type = std::string(kind);
    spec.action_class = action_class;
    spec.contract = default_contract(action_class);
    return spec;
}

}  // namespace vorn::actions::resource
