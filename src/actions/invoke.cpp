/*
 * Builds the functions that turn an invocation into an encoded action or operation. Each factory
 * captures its inputs by value, and the work happens when the returned function is called: an
 * operation is encoded then and, in the checked forms, passed through enforce_operation_type with
 * the declared type.
 */
#include "actions/invoke.hpp"

namespace ondrel::actions {

namespace {

using vorn::actions::action::EncodedAction;
using vorn::actions::params::ActionArgs;
using vorn::actions::resource::InvokeFn;
using vorn::actions::resource::InvokeResult;
using vorn::actions::resource::enforce_operation_type;
using vorn::actions::resource::make_invoke;

}  // namespace

// Encodes anew on each call from the captured operation, so the function can be called repeatedly
// and needs nothing from its creator.
InvokeFn invoke_checked_operation(std::string declared_type, OndrelOperation operation) {
    return make_invoke([declared_type = std::move(declared_type),
                        operation = std::move(operation)](const ActionArgs&) -> InvokeResult {
        return enforce_operation_type(encode_operation(operation), declared_type);
    });
}

InvokeFn invoke_operation(OndrelOperation operation) {
    return make_invoke([operation = std::move(operation)](const ActionArgs&) -> InvokeResult {
        return encode_operation(operation);
    });
}

// The id is fixed when the function is built; the invocation's arguments are ignored.
InvokeFn invoke_checked_disconnect(std::string declared_type, uuid::Uuid connection_id) {
    return make_invoke([declared_type = std::move(declared_type), connection_id](const ActionArgs&) -> InvokeResult {
        return enforce_operation_type(disconnect_invocation(connection_id), declared_type);
    });
}

InvokeFn invoke_checked_send_text(std::string declared_type, uuid::Uuid connection_id) {
    return make_invoke(
        [declared_type = std::move(declared_type), connection_id](const ActionArgs& args) -> InvokeResult {
            return enforce_operation_type(send_text_invocation(connection_id, args), declared_type);
        });
}

// Yields a RenameConnection action, not an operation, so no declared operation type is checked.
vorn::actions::resource::TextFn rename_invocation(uuid::Uuid connection_id) {
    return vorn::actions::resource::make_text_fn(
        [connection_id](std::string name) { return OndrelAction::rename_connection(connection_id, name); });
}

EncodedAction disconnect_invocation(const uuid::Uuid& connection_id) {
    return encode_operation(OndrelOperation::Disconnect{connection_id});
}

// A missing "text" argument is no error: the operation is still encoded, with an empty text.
EncodedAction send_text_invocation(const uuid::Uuid& connection_id, const ActionArgs& args) {
    return encode_operation(OndrelOperation::SendText{connection_id, args.text("text").value_or(std::string())});
}

}  // namespace ondrel::actions
