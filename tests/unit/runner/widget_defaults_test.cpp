/*
 * Checks what a widget answers when it overrides little, and how the base class gathers answers
 * from a tree of children. A probe widget returns values set by the test and counts how many
 * children its visitor loop reaches. Queries on the root go through the base class, which reaches
 * the children by for_each_child, so the order and the early stop of that loop shape the results.
 * Layout is checked with a real layout tree.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vorn/ui/widget.hpp"

namespace {

using namespace vorn::ui;
namespace actions = vorn::actions;
using std::chrono::steady_clock;

// A widget whose answers are set by the test; children are plain members.
class Probe final : public widget::Widget {
public:
    std::string_view type_name() const override { return "Probe"; }
    void draw(widget::DrawContext&) override {}
    void for_each_child(const widget::ChildVisitor& visitor) override {
        for (auto& child : children) {
            // Counted before the visitor is called, so the child that stops the loop is included.
            ++visits;
            if (visitor(*child) == widget::Visit::Stop) break;
        }
    }
    std::vector<std::string> operation_kinds() const override { return kinds; }
    std::optional<a11y::AccessNode> accessibility_tree() override { return tree; }
    std::expected<bool, std::string> run_operation(actions::ActionClass,
                                                   const actions::action::EncodedAction&) override {
        return run_answer;
    }
    // The probe's own flag is tested first, so an animating probe does not ask its children at
    // all.
    bool wants_animation_frame() override { return animating || Widget::wants_animation_frame(); }
    // An override replaces the base answer, so the probe has to combine its own deadline with the
    // earliest one below it. When just one of the two exists, that one is returned.
    std::optional<widget::Deadline> next_deadline() override {
        auto own = deadline;
        auto children_earliest = Widget::next_deadline();
        if (own && children_earliest) return std::min(*own, *children_earliest);
        return own ? own : children_earliest;
    }

    std::vector<std::unique_ptr<Probe>> children;
    std::vector<std::string> kinds;
    std::optional<a11y::AccessNode> tree;
    // False stands for "not handled", true for "completed", and the error for a failure with its
    // message.
    std::expected<bool, std::string> run_answer = false;
    bool animating = false;
    std::optional<widget::Deadline> deadline;
    int visits = 0;
};

// The reference stays valid when more children are added: the vector may move its pointers, but
// each probe stays where it is on the heap.
Probe& add_child(Probe& parent) { return *parent.children.emplace_back(std::make_unique<Probe>()); }

TEST(WidgetDefaults, ChildlessAnswers) {
    Probe probe;
    EXPECT_EQ(probe.host_bridge(), nullptr);
    EXPECT_EQ(probe.debug_name(), "Probe");
    EXPECT_TRUE(probe.operation_registry().empty());
    EXPECT_TRUE(probe.semantic_action_bindings().empty());
    EXPECT_FALSE(probe.has_semantic_actions());
    EXPECT_FALSE(probe.is_loading());
    EXPECT_FALSE(probe.wants_animation_frame());
    EXPECT_EQ(probe.next_deadline(), std::nullopt);
    EXPECT_FALSE(probe.needs_repaint());
    EXPECT_EQ(probe.take_action_report(), std::nullopt);
    EXPECT_EQ(probe.poll_operation({}, false), std::nullopt);
    EXPECT_EQ(probe.begin_operation_plain({}, actions::ActionClass::Background, {}),
              actions::operation::BeginResult::not_handled());
    std::vector<Rect> rects;
    probe.flush_invalidation(rects);
    // Without any invalidation the flush appends nothing to the caller's list.
    EXPECT_TRUE(rects.empty());
}

TEST(WidgetDefaults, RunOperationCheckedMapsTheAnswer) {
    using actions::operation::RunResult;
    struct Case {
        std::expected<bool, std::string> answer;
        RunResult expected;
    };
    const std::vector<Case> cases{
        {true, RunResult::completed()},
        {false, RunResult::not_handled()},
        {std::unexpected(std::string("no such connection")), RunResult::failed("no such connection")},
    };
    for (const auto& c : cases) {
        Probe probe;
        probe.run_answer = c.answer;
        EXPECT_EQ(probe.run_operation_checked(actions::ActionClass::View, {}), c.expected);
    }
}

TEST(WidgetDefaults, ChildrenAreAskedThroughTheVisitor) {
    Probe root;
    root.kinds = {"app.operation"};
    // The window node has neither a label nor an id and yields no binding below; the button inside
    // it does.
    root.tree = a11y::AccessNode(a11y::Role::Window).with_child(
        a11y::AccessNode(a11y::Role::Button).label("Own").id("root.button"));
    auto& first = add_child(root);
    first.kinds = {"child.operation", "app.operation"};
    first.tree = a11y::AccessNode(a11y::Role::Text).label("Label").id("first.text");
    auto& second = add_child(root);
    second.tree = a11y::AccessNode(a11y::Role::TextField).id("second.field");
    second.animating = true;
    const auto soon = steady_clock::now() + std::chrono::seconds(1);
    // The first child gets the later deadline, so returning the first one found would fail the
    // check.
    first.deadline = soon + std::chrono::seconds(1);
    second.deadline = soon;

    // Both the root and the first child declare "app.operation"; the set keeps one.
    EXPECT_EQ(root.operation_registry(), (std::set<std::string>{"app.operation", "child.operation"}));

    const auto bindings = root.semantic_action_bindings();
    ASSERT_EQ(bindings.size(), 3u);
    // The root's own nodes come before those of its children, and the children follow in the order
    // they were added.
    EXPECT_EQ(bindings[0].semantic_id, "root.button");
    EXPECT_EQ(bindings[1].semantic_id, "first.text");
    EXPECT_EQ(bindings[2].semantic_id, "second.field");
    EXPECT_TRUE(root.has_semantic_actions());

    EXPECT_EQ(root.next_deadline(), soon);

    // The first child that wants a frame ends the asking.
    first.animating = true;
    // The queries above have already walked the children, so the count has to restart here.
    root.visits = 0;
    EXPECT_TRUE(root.wants_animation_frame());
    // Both children are animating by now, but the first answer settles the question and the second
    // child is not visited.
    EXPECT_EQ(root.visits, 1);
}

TEST(WidgetDefaults, LayoutNodeFillsTheSpaceAndIsMapped) {
    Probe probe;
    layout::LayoutTree tree;
    widget::NodeWidgetMap map;
    const auto node = probe.create_layout_node(tree, map);
    EXPECT_EQ(map.find(node), &probe);
    // The node sets no size of its own in this test, so it must take the whole 800 by 600 it is
    // offered.
    ASSERT_TRUE(tree.compute_layout(node, 800.0f, 600.0f));
    auto computed = tree.layout(node);
    ASSERT_TRUE(computed);
    EXPECT_EQ(computed->width, 800.0f);
    EXPECT_EQ(computed->height, 600.0f);
}

}  // namespace
