#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholders until the widget interface is built.
void OndrelApp::sync_document(Document& document) { (void)document; }
vorn::ui::layout::NodeId OndrelApp::create_layout_node(vorn::ui::layout::LayoutTree& tree,
                                                       vorn::ui::widget::NodeWidgetMap& widgets) {
    return Widget::create_layout_node(tree, widgets);
}
void OndrelApp::apply_layout(const vorn::ui::layout::LayoutTree& tree, vorn::ui::layout::NodeId node,
                             double offset_x, double offset_y) {
    (void)tree, (void)node, (void)offset_x, (void)offset_y;
}
std::vector<std::string> OndrelApp::operation_kinds() const { return {}; }
std::set<std::string> OndrelApp::operation_registry() { return {}; }
void OndrelApp::set_reduced_motion(bool reduced) { reduced_motion = reduced; }
std::vector<vorn::actions::resource::Resource> OndrelApp::context_resources(const Document& document) {
    (void)document;
    return {};
}
std::optional<vorn::ui::action_host::ActionReport> OndrelApp::take_action_report() { return std::nullopt; }
bool OndrelApp::wants_animation_frame() { return false; }
void OndrelApp::flush_invalidation(std::vector<vorn::ui::Rect>& rects) { (void)rects; }

}  // namespace ondrel::app
