#pragma once
// The invoke functions the resource catalogue attaches to its actions: each
// turns an invocation's arguments into an encoded action. They are shared
// and immutable, touch only what they captured and their arguments, and may
// run on any thread.

#include <string>
#include <string_view>

#include "actions/payloads.hpp"
#include "uuid/uuid.hpp"
#include "vorn/actions/params.hpp"
#include "vorn/actions/resource.hpp"

namespace ondrel::actions {

using vorn::actions::resource::invoke_fixed;       // a copy of the encoding made at build time
using vorn::actions::resource::invoke_text_param;  // the "value" text ("" when absent) to an inner function

// The operation encoded when invoked, then checked against the declared type.
[[nodiscard]] vorn::actions::resource::InvokeFn invoke_checked_operation(std::string declared_type,
                                                                         OndrelOperation operation);
// As above without the check, for an action that declares no operation type.
[[nodiscard]] vorn::actions::resource::InvokeFn invoke_operation(OndrelOperation operation);
[[nodiscard]] vorn::actions::resource::InvokeFn invoke_checked_disconnect(std::string declared_type,
                                                                          uuid::Uuid connection_id);
// Reads the "text" argument ("" when absent), untrimmed.
[[nodiscard]] vorn::actions::resource::InvokeFn invoke_checked_send_text(std::string declared_type,
                                                                         uuid::Uuid connection_id);
// The rename action's inner function: a text to RenameConnection for the id.
[[nodiscard]] vorn::actions::resource::TextFn rename_invocation(uuid::Uuid connection_id);

// The steps of the functions above.
[[nodiscard]] vorn::actions::action::EncodedAction disconnect_invocation(const uuid::Uuid& connection_id);
[[nodiscard]] vorn::actions::action::EncodedAction send_text_invocation(const uuid::Uuid& connection_id,
                                                                        const vorn::actions::params::ActionArgs& args);
// The rename step is OndrelAction::rename_connection.

}  // namespace ondrel::actions
