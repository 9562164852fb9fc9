/*
 * Supplies widget behaviour that is gathered from the children. Most methods here walk the direct
 * children and call the same method on each, so a call on the root reaches down the tree.
 */
#include "vorn/ui/widget.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace vorn::ui::widget {

layout::NodeId Widget::create_layout_node(layout::LayoutTree& tree, NodeWidgetMap& widgets) {
    auto node = tree.new_leaf(layout::Style::full_size());
    if (!node) {
        // A leaf never fails to be created; when it does, nothing can be laid out.
        spdlog::critical("cannot create the layout node of {}: {}", debug_name(), node.error().message);
        std::abort();
    }
    // Registers the widget under its new node, so the map can lead from layout back to it.
    widgets.insert(*node, *this);
    return *node;
}

std::set<std::string> Widget::operation_registry() {
    auto own = operation_kinds();
    std::set<std::string> kinds(own.begin(), own.end());
    for_each_child([&](Widget& child) {
        // The set drops duplicates, so a kind offered by several widgets appears once.
        kinds.merge(child.operation_registry());
        return Visit::Continue;
    });
    return kinds;
}

std::vector<SemanticBinding> Widget::semantic_action_bindings() {
    std::vector<SemanticBinding> bindings;
    // The qualified name picks the free function, which the member of the same name would
    // otherwise hide.
    if (auto tree = accessibility_tree()) bindings = widget::semantic_action_bindings(*tree);
    for_each_child([&](Widget& child) {
        auto more = child.semantic_action_bindings();
        bindings.insert(bindings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return Visit::Continue;
    });
    return bindings;
}

bool Widget::has_semantic_actions() { return has_actions(semantic_action_bindings()); }

actions::operation::RunResult Widget::run_operation_checked(actions::ActionClass action_class,
                                                            const actions::action::EncodedAction& action) {
    auto answer = run_operation(action_class, action);
    // Folds three outcomes into one result: an error is failed, true is completed, false is not
    // handled.
    if (!answer) return actions::operation::RunResult::failed(std::move(answer.error()));
    return *answer ? actions::operation::RunResult::completed() : actions::operation::RunResult::not_handled();
}

bool Widget::wants_animation_frame() {
    bool wanted = false;
    for_each_child([&](Widget& child) {
        // Plain assignment is enough, because the walk stops at the first child that answers true.
        wanted = child.wants_animation_frame();
        return wanted ? Visit::Stop : Visit::Continue;
    });
    return wanted;
}

std::optional<Deadline> Widget::next_deadline() {
    std::optional<Deadline> earliest;
    for_each_child([&](Widget& child) {
        // Children without a deadline are skipped; with none at all the result stays empty.
        if (auto deadline = child.next_deadline(); deadline && (!earliest || *deadline < *earliest)) {
            earliest = deadline;
        }
        return Visit::Continue;
    });
    return earliest;
}

}  // namespace vorn::ui::widget
