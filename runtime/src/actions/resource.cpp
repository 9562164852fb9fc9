/*
 * Describes resources as a tree, with the actions offered on each, and turns a chosen action plus
 * its arguments into an encoded action or an error. The ActionSpec factories set up the invoke
 * function and the input description from the same data, so the two agree. The && builders then
 * adjust a spec or resource in a chain, each moving the object on to the next call. Lookups by id
 * return pointers into the tree.
 */
#include "vorn/actions/resource.hpp"

#include <fmt/format.h>

namespace vorn::actions::resource {

ActionParam ActionParam::text(std::string_view name, std::string label) {
    ActionParam param;
    param.name = name;
    param.label = std::move(label);
    return param;
}

DerivedInput derive_input(std::vector<ActionParam> params, InvokeFn invoke, std::string hint) {
    return DerivedInput{std::move(params), std::move(invoke), std::move(hint)};
}

// Lets an encoded action through only when its kind equals the declared type. The error carries
// the kind that was actually encoded, and its message names the declared one.
InvokeResult enforce_operation_type(EncodedAction encoded, std::string_view declared_type) {
    if (encoded.kind != declared_type) {
        const std::string message =
            fmt::format("the encoded kind does not match the declared operation type `{}`", declared_type);
        return std::unexpected(ActionError::refused(std::move(encoded.kind), message));
    }
    return encoded;
}

// The closure owns the action and returns a copy on each call, so it can be invoked repeatedly;
// the arguments are ignored.
InvokeFn invoke_fixed(EncodedAction encoded) {
    return make_invoke([encoded = std::move(encoded)](const params::ActionArgs&) -> InvokeResult { return encoded; });
}

// A "value" argument that is missing or not a string is encoded as empty text, not reported as an
// error. `encode` must hold a function, since it is called without a check.
InvokeFn invoke_text_param(TextFn encode) {
    return make_invoke([encode = std::move(encode)](const params::ActionArgs& args) -> InvokeResult {
        return (*encode)(args.text("value").value_or(std::string()));
    });
}

// View gets its own bytes; the other classes keep what a default ActionContract holds.
ActionContract ActionSpec::default_contract(ActionClass action_class) {
    ActionContract contract;
    if (action_class == ActionClass::View) {
        contract.bytes = {0, 0, 0, 0, 1};
    }
    return contract;
}

ActionSpec ActionSpec::fixed(std::string id, std::string title, EncodedAction encoded) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.title = std::move(title);
    // Takes a copy, because the next line moves `encoded` into the input; in the opposite order
    // the closure would capture a moved-from action.
    spec.invoke = invoke_fixed(encoded);
    spec.input = FixedInput{std::move(encoded)};
    return spec;
}

ActionSpec ActionSpec::operation_with_input(std::string id, std::string title, std::string hint,
                                            ActionClass action_class, std::string_view kind,
                                            std::vector<ActionParam> params, InvokeFn invoke) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.title = std::move(title);
    spec.contract = default_contract(action_class);
    // params and invoke are stored twice, here and in the input. These copies must be taken before
    // derive_input receives the originals by move.
    spec.params = params;
    spec.operation_type = std::string(kind);
    spec.invoke = invoke;
    spec.input = derive_input(std::move(params), std::move(invoke), std::move(hint));
    spec.action_class = action_class;
    return spec;
}

ActionSpec ActionSpec::text_input(std::string id, std::string title, std::string label, std::string hint,
                                  bool destructive, TextFn encode) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.title = std::move(title);
    // The name "value" must match the one invoke_text_param reads; with another name, text entered
    // under it would be ignored and encoded as empty. The label is copied here because the input
    // takes it by move below.
    spec.params.push_back(ActionParam::text("value", label));
    spec.invoke = invoke_text_param(encode);
    spec.input = TextInput{std::move(label), std::move(hint), std::move(encode), destructive};
    spec.action_class = ActionClass::Document;
    return spec;
}

// Replaces the whole contract, including a reason set by unavailable(), so in a chain
// unavailable() has to come after this call.
ActionSpec ActionSpec::with_contract(ActionContract new_contract) && {
    contract = std::move(new_contract);
    return std::move(*this);
}

ActionSpec ActionSpec::destructive() && {
    is_destructive = true;
    return std::move(*this);
}

ActionSpec ActionSpec::unavailable(std::string code, std::string message) && {
    contract.unavailable = UnavailableReason{std::move(code), std::move(message)};
    return std::move(*this);
}

ActionSpec ActionSpec::with_description(std::string text) && {
    description = std::move(text);
    return std::move(*this);
}

// A spec without an invoke function gives a refused error instead of a call. That error's kind is
// empty when no operation type was set, as with fixed() and text_input().
InvokeResult ActionSpec::invoke_with(const params::ActionArgs& args) const {
    if (!invoke) {
        return std::unexpected(ActionError::refused(operation_type.value_or(""),
                                                    fmt::format("action `{}` has no invoke function", id)));
    }
    return (*invoke)(args);
}

Resource Resource::make(std::string id, std::string resource_type, std::string title) {
    Resource resource;
    resource.id = std::move(id);
    resource.resource_type = std::move(resource_type);
    resource.title = std::move(title);
    return resource;
}

// Appends in the given order and keeps the children already there.
Resource Resource::with_children(std::vector<Resource> list) && {
    children.reserve(children.size() + list.size());
    for (Resource& child : list) {
        children.push_back(std::move(child));
    }
    return std::move(*this);
}

Resource Resource::with_action(ActionSpec spec) && {
    actions.push_back(std::move(spec));
    return std::move(*this);
}

// Searches this resource's own actions, not its children's; the first match wins if ids repeat.
// Adding an action later may reallocate the list and leave the pointer dangling.
const ActionSpec* Resource::find_action(std::string_view action_id) const {
    for (const ActionSpec& spec : actions) {
        if (spec.id == action_id) {
            return &spec;
        }
    }
    return nullptr;
}

// Goes depth first: the resource itself, then the whole subtree of its first child before the
// second child. With duplicate ids the earliest in that order is found, so a grandchild under the
// first child comes before the second child. Gives null when nothing matches.
const Resource* Resource::find(std::string_view resource_id) const {
    if (id == resource_id) {
        return this;
    }
    for (const Resource& child : children) {
        if (const Resource* found = child.find(resource_id)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace vorn::actions::resource
