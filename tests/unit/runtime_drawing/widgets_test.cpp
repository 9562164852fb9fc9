/*
 * Exercises tooltip timing, the sliding pane state, the layout tree and the accessibility tree
 * without a window. The tooltip tests pass explicit times to one host: on_pointer sets or clears
 * the candidate, tick shows it once its delay has run out, and both return whether the visible
 * tooltip changed. The layout tests compute a root before reading its rectangle. The accessibility
 * tests build nodes by chained calls, then check the ids hashed from their text, equality by
 * content and the list of actions drawn from a whole tree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "vorn/ui/a11y.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/widget/nav_split.hpp"
#include "vorn/ui/widget/semantic.hpp"
#include "vorn/ui/widget/tooltip.hpp"

namespace {

using namespace std::chrono_literals;
using vorn::ui::Rect;
using vorn::ui::widget::tooltip::Clock;
using vorn::ui::widget::tooltip::Tooltip;
using vorn::ui::widget::tooltip::TooltipHost;

// Every time in the tooltip tests is an offset from this fixed point, so they need no sleeping and
// give the same result on each run.
const Clock::time_point t0 = Clock::time_point{} + 100s;
const Tooltip favourite{Rect{10, 10, 32, 32}, "Add to favourites"};
const Tooltip connections{Rect{12, 72, 52, 112}, "Connections"};

TEST(TooltipHostTest, ShowsAfterTheHoverDelay) {
    TooltipHost host;
    EXPECT_EQ(host.hover_delay(), 500ms);
    // A new candidate only starts the delay. Nothing visible has changed yet, hence false.
    EXPECT_FALSE(host.on_pointer(favourite, t0));
    EXPECT_TRUE(host.has_pending());
    EXPECT_EQ(host.deadline(), t0 + 500ms);
    EXPECT_FALSE(host.tick(t0 + 499ms));
    EXPECT_FALSE(host.shown());
    // Moving within the same candidate keeps the delay running.
    EXPECT_FALSE(host.on_pointer(favourite, t0 + 300ms));
    // The deadline still counts from t0. Had the move at 300 ms restarted the delay, the tooltip
    // would be due only at 800 ms.
    EXPECT_TRUE(host.tick(t0 + 500ms));
    EXPECT_EQ(host.shown(), favourite);
    EXPECT_FALSE(host.has_pending());
    EXPECT_FALSE(host.tick(t0 + 2s));  // nothing new to show
}

TEST(TooltipHostTest, AnotherCandidateRestartsTheDelayAndLeavingHides) {
    TooltipHost host;
    host.on_pointer(favourite, t0);
    host.tick(t0 + 600ms);
    ASSERT_TRUE(host.shown());
    EXPECT_TRUE(host.on_pointer(connections, t0 + 700ms));  // the shown one went
    EXPECT_FALSE(host.shown());
    // The second candidate arrived at 700 ms and is due at 1200 ms. It gets its full delay even
    // though another tooltip was showing just before.
    EXPECT_FALSE(host.tick(t0 + 1100ms));
    EXPECT_TRUE(host.tick(t0 + 1200ms));
    EXPECT_EQ(host.shown(), connections);
    // Leaving returns true because a visible tooltip went away. The second call with no candidate
    // has nothing left to hide and returns false.
    EXPECT_TRUE(host.on_pointer(std::nullopt, t0 + 1300ms));
    EXPECT_FALSE(host.shown());
    EXPECT_FALSE(host.has_pending());
    EXPECT_FALSE(host.on_pointer(std::nullopt, t0 + 1400ms));
}

TEST(TooltipHostTest, DismissReportsAShownTooltipAndQuietsTheCandidate) {
    TooltipHost host;
    EXPECT_FALSE(host.dismiss());
    host.on_pointer(favourite, t0);
    EXPECT_FALSE(host.dismiss());  // pending only: nothing was shown
    // Dismissing a pending candidate also cancels it: this tick is well past the 500 ms deadline
    // and still shows nothing.
    EXPECT_FALSE(host.tick(t0 + 1s));
    host.on_pointer(connections, t0 + 1s);
    host.tick(t0 + 2s);
    EXPECT_TRUE(host.dismiss());
    EXPECT_FALSE(host.shown());
    // Still over the same control: it stays quiet until the pointer moves on.
    host.on_pointer(connections, t0 + 3s);
    EXPECT_FALSE(host.tick(t0 + 4s));
    // A different candidate ends the quiet period and starts a fresh delay, due at 4.5 s.
    host.on_pointer(favourite, t0 + 4s);
    EXPECT_TRUE(host.tick(t0 + 5s));
}

TEST(TooltipHostTest, ACandidateWithoutTextShowsNothing) {
    TooltipHost host(100ms);
    host.on_pointer(Tooltip{Rect{0, 0, 5, 5}, ""}, t0);
    EXPECT_FALSE(host.has_pending());
    // With a delay of 100 ms, a tick after one second would have shown anything that was pending.
    EXPECT_FALSE(host.tick(t0 + 1s));
}

TEST(FlapStateTest, RevealClampsThePositionAndSlideEasesOnlyOverTheContent) {
    using vorn::ui::widget::nav_split::FlapState;
    using vorn::ui::widget::nav_split::NarrowState;
    using vorn::ui::widget::nav_split::OpenState;
    const FlapState initial;
    // A fresh state starts fully revealed, with neither an open nor a narrow choice recorded yet.
    EXPECT_EQ(initial.position, 1.0);
    EXPECT_EQ(initial.open, OpenState::Unset);
    EXPECT_EQ(initial.narrow, NarrowState::Unset);
    EXPECT_TRUE(initial.default_open);

    struct Case {
        double position;
        NarrowState narrow;
        double reveal;
        double slide;
    };
    // reveal is the position held to 0..1, so 1.5 gives 1 and -0.5 gives 0. For Narrow, slide
    // follows 1 - (1 - reveal)^2: 0.5 gives 1 - 0.25 = 0.75, and 0.25 gives 1 - 0.5625 = 0.4375.
    // For Wide and Unset, slide equals reveal. NaN must become 0, which a plain clamp would not
    // do.
    const Case cases[] = {
        {0.0, NarrowState::Wide, 0.0, 0.0},       {0.25, NarrowState::Wide, 0.25, 0.25},
        {1.0, NarrowState::Wide, 1.0, 1.0},       {1.5, NarrowState::Wide, 1.0, 1.0},
        {-0.5, NarrowState::Narrow, 0.0, 0.0},    {0.5, NarrowState::Narrow, 0.5, 0.75},
        {0.25, NarrowState::Narrow, 0.25, 0.4375}, {1.0, NarrowState::Narrow, 1.0, 1.0},
        {0.5, NarrowState::Unset, 0.5, 0.5},      {std::nan(""), NarrowState::Narrow, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        FlapState flap;
        flap.position = c.position;
        flap.narrow = c.narrow;
        EXPECT_DOUBLE_EQ(flap.reveal(), c.reveal) << c.position;
        EXPECT_DOUBLE_EQ(flap.slide(), c.slide) << c.position;
    }
}

TEST(LayoutTreeTest, AFullSizeLeafFillsTheAvailableSpace) {
    using namespace vorn::ui::layout;
    LayoutTree tree;
    auto root = tree.new_leaf(Style::full_size());
    // The result is optional, so the test has to stop here before a missing id is dereferenced.
    ASSERT_TRUE(root);
    ASSERT_TRUE(tree.compute_layout(*root, 1280.0f, 800.0f));
    EXPECT_EQ(tree.layout(*root), (Layout{0, 0, 1280, 800}));

    // Points are taken as they are and percent is of the available space: 50 % of the height 600
    // is 300, while the width stays 300 whatever the 1000 px on offer.
    auto fixed = tree.new_leaf(Style{Dimension::points(300), Dimension::percent(50)});
    ASSERT_TRUE(tree.compute_layout(*fixed, 1000.0f, 600.0f));
    EXPECT_EQ(tree.layout(*fixed), (Layout{0, 0, 300, 300}));
    // A leaf with no size set has no content to grow from and collapses to zero instead of filling
    // the space.
    auto plain = tree.new_leaf(Style{});
    ASSERT_TRUE(tree.compute_layout(*plain, 1000.0f, 600.0f));
    EXPECT_EQ(tree.layout(*plain), (Layout{0, 0, 0, 0}));

    // Negative or NaN space is refused through the return value, so callers have to check it
    // before they use a layout.
    EXPECT_FALSE(tree.compute_layout(*root, -1.0f, 10.0f));
    EXPECT_FALSE(tree.compute_layout(*root, std::nanf(""), 10.0f));
    // An id that belongs to none of the three leaves gives an empty result.
    EXPECT_FALSE(tree.layout(NodeId{99}));
}

// FNV-1a XORs each byte in and then multiplies, and the unsigned 64-bit product is meant to wrap.
// The id depends on the text alone, so the same text gives the same id in every run.
TEST(AccessNodeTest, NodeIdsAreFnv1aOverTheTextAndAClosingByte) {
    using namespace vorn::ui::a11y;
    // Independent check: FNV-1a 64 of the single byte 0xFF.
    EXPECT_EQ(node_id_for(""), (0xcbf29ce484222325ULL ^ 0xFF) * 0x100000001b3ULL);
    // FNV-1a 64 of "a" is the published 0xaf63dc4c8601ec8c; then the 0xFF step.
    EXPECT_EQ(node_id_for("a"), (0xaf63dc4c8601ec8cULL ^ 0xFF) * 0x100000001b3ULL);

    // The labels differ but the ids match, so the node id comes from the id text and not from what
    // the user reads. Both setters must lead to the same hash.
    const auto a = AccessNode(Role::Button).label("New connection").id("ondrel.connection.new");
    const auto b = AccessNode(Role::Button).label("Add connection").id_owned(std::string("ondrel.connection.new"));
    EXPECT_EQ(a.node_id(), b.node_id());
    EXPECT_EQ(a.semantic_id(), "ondrel.connection.new");
    EXPECT_EQ(a.author_id(), "ondrel.connection.new");
    // A key feeds the same hash as an id but leaves the semantic id unset: the node has a stable
    // identity without being addressable by name.
    const auto heading = AccessNode(Role::Heading).label("Ondrel Machines").key("ondrel.list.heading");
    EXPECT_EQ(heading.node_id(), node_id_for("ondrel.list.heading"));
    EXPECT_FALSE(heading.semantic_id());
}

TEST(AccessNodeTest, SharedChildrenStayAsTheyWereAndCompareByContent) {
    using namespace vorn::ui::a11y;
    const auto list = AccessNode(Role::List).with_children({AccessNode(Role::ListItem).label("alpha").id("row:alpha")});
    // Another tree takes the same children and adds one: the first keeps its own.
    const auto grown = AccessNode(Role::List).with_shared_children(list.shared_children()).with_child(
        AccessNode(Role::ListItem).label("beta").id("row:beta"));
    // Both trees began with one shared list, so adding a child has to work on a copy. Changing the
    // list in place would give this tree a second child too.
    ASSERT_EQ(list.children().size(), 1u);
    ASSERT_EQ(grown.children().size(), 2u);
    EXPECT_EQ(grown.children()[0].label(), "alpha");
    // Equal children held apart compare equal; none and an empty list are the same.
    const auto rebuilt = AccessNode(Role::List).with_children({AccessNode(Role::ListItem).label("alpha").id("row:alpha")});
    // This compares pointers and the next check compares nodes. Together they show that equality
    // looks at the children's content, not at whether the list is shared.
    EXPECT_NE(rebuilt.shared_children(), list.shared_children());
    EXPECT_EQ(rebuilt, list);
    EXPECT_NE(grown, list);
    EXPECT_EQ(AccessNode(Role::List).with_children({}), AccessNode(Role::List));
    // A null list reads as no children, so callers can loop over children() without a null check.
    EXPECT_EQ(AccessNode(Role::List).with_shared_children(nullptr).children().size(), 0u);
    EXPECT_NE(AccessNode(Role::List).label("a"), AccessNode(Role::List).label("b"));
}

TEST(SemanticBindingsTest, EveryNodeWithAnIdGetsTheActionsOfItsRole) {
    using namespace vorn::ui::a11y;
    using vorn::ui::widget::semantic_action_bindings;
    const Rect row{24, 140, 600, 212};
    const auto tree =
        AccessNode(Role::Window)
            .label("Ondrel")
            .with_children({
                AccessNode(Role::Group).label("Connections").with_children({
                    AccessNode(Role::Heading).label("Ondrel Machines").key("ondrel.list.heading"),
                    AccessNode(Role::TextField).label("Search").id("ondrel.field:search").focusable(),
                    AccessNode(Role::ListItem)
                        .label("db")
                        .id("ondrel.connection:x:select")
                        .bounds(row)
                        .focusable()
                        .selected()
                        .with_child(AccessNode(Role::ToggleButton)
                                        .label("Add to favourites")
                                        .id("ondrel.connection:x:favorite")
                                        .checked(false)
                                        .focusable()),
                }),
                AccessNode(Role::Text).label("Saved.").key("ondrel.action.notice").live(Live::Polite),
            });
    const auto bindings = semantic_action_bindings(tree);
    // Seven nodes but only three with an id. The window and the group have neither id nor key, and
    // the heading and the notice have only a key, so none of those four yields a binding.
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].semantic_id, "ondrel.field:search");
    // Vectors compare in order, so the sequence of actions is part of the contract, not just the
    // set.
    EXPECT_EQ(bindings[0].actions, (std::vector{ActionKind::Activate, ActionKind::SetText, ActionKind::Focus}));
    EXPECT_EQ(bindings[1].semantic_id, "ondrel.connection:x:select");
    EXPECT_EQ(bindings[1].bounds, row);
    EXPECT_EQ(bindings[1].node_id, node_id_for("ondrel.connection:x:select"));
    EXPECT_EQ(bindings[1].actions, (std::vector{ActionKind::Activate, ActionKind::Select, ActionKind::Focus}));
    // The toggle button sits inside the list item and comes after it: a parent is listed before
    // its children.
    EXPECT_EQ(bindings[2].actions, (std::vector{ActionKind::Activate, ActionKind::Toggle, ActionKind::Focus}));
    EXPECT_TRUE(vorn::ui::widget::has_actions(bindings));

    // The search goes through nested levels: this node lies three below the window. It returns a
    // null pointer when nothing matches.
    const auto* favourite = tree.find("ondrel.connection:x:favorite");
    ASSERT_NE(favourite, nullptr);
    EXPECT_EQ(favourite->checked(), false);
    EXPECT_EQ(tree.find("ondrel.list.heading"), nullptr);  // a key is no semantic id

    const auto bare = AccessNode(Role::Window).with_child(AccessNode(Role::Text).id("ondrel.session.status"));
    const auto text_only = semantic_action_bindings(bare);
    // A text node with an id still gets a binding, but one without actions. A list that is not
    // empty therefore does not mean there is something to do, which is why has_actions exists.
    ASSERT_EQ(text_only.size(), 1u);
    EXPECT_FALSE(vorn::ui::widget::has_actions(text_only));
}

}  // namespace
