#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholders until the operation entry points are built.
std::expected<bool, std::string> OndrelApp::run_operation(vorn::actions::ActionClass action_class,
                                                          const vorn::actions::action::EncodedAction& action) {
    (void)action_class, (void)action;
    return false;
}
vorn::actions::operation::BeginResult OndrelApp::begin_operation(const vorn::actions::operation::OperationId& id,
                                                                 vorn::actions::ActionClass action_class,
                                                                 const vorn::actions::action::EncodedAction& action) {
    (void)id, (void)action_class, (void)action;
    return vorn::actions::operation::BeginResult::not_handled();
}
std::optional<vorn::actions::operation::OperationOutcome> OndrelApp::poll_operation(
    const vorn::actions::operation::OperationId& id, bool cancel) {
    (void)id, (void)cancel;
    return std::nullopt;
}

}  // namespace ondrel::app
