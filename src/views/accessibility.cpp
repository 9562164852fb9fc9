#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholders until the accessibility tree is built.
std::optional<vorn::ui::a11y::AccessNode> OndrelApp::accessibility_tree() { return std::nullopt; }
bool OndrelApp::perform_semantic_action(std::string_view id, const vorn::ui::a11y::SemanticAction& action,
                                        Document& document) {
    (void)id, (void)action, (void)document;
    return false;
}
std::vector<vorn::ui::widget::SemanticBinding> OndrelApp::semantic_action_bindings() { return {}; }
bool OndrelApp::has_semantic_actions() { return false; }

}  // namespace ondrel::app
