// The root object as the runtime's widget: document synchronisation, the
// layout rules, invalidation, the animation-frame test and the answers the
// runtime reads from it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/connections.hpp"
#include "session_test_support.hpp"
#include "vorn/ui/layout.hpp"

namespace ondrel::app {
namespace {

using vorn::ui::Rect;
using vorn::ui::doc::Document;
using vorn::ui::host::HostEffect;
using vorn::ui::widget::nav_split::NarrowState;
using vorn::ui::widget::nav_split::OpenState;

// The id comes fresh from ssh_profile, so two profiles with the same name are still different
// connections.
ConnectionProfile named(std::string name, bool favorite = false) {
    ConnectionProfile p = ssh_profile("u", AuthKind::Password);
    p.name = std::move(name);
    p.favorite = favorite;
    return p;
}

// Commits the upserts, so a test that compares heads() around a sync starts from settled history
// and sees just what the sync itself writes.
Document document_with(const ConnectionList& profiles) {
    Document document;
    for (const auto& profile : profiles) doc::upsert_connection(document, profile);
    document.commit();
    return document;
}

TEST(WidgetAnswers, NamesBridgeKindsAndLoading) {
    OndrelApp app = OndrelApp::create();
    // The answers are read through the base class, as the runtime does, so the overrides are what
    // is tested.
    vorn::ui::widget::Widget& widget = app;
    EXPECT_EQ(widget.type_name(), "ondrel::app::OndrelApp");
    EXPECT_EQ(widget.debug_name(), "OndrelApp");
    // The cast matters: with several base classes the HostBridge part may lie at another address
    // than the object itself.
    EXPECT_EQ(widget.host_bridge(), static_cast<vorn::ui::host_bridge::HostBridge*>(&app));
    EXPECT_EQ(widget.operation_kinds(), (std::vector<std::string>{"ondrel.operation"}));
    EXPECT_EQ(widget.operation_registry(), (std::set<std::string>{"ondrel.operation"}));
    EXPECT_FALSE(widget.next_deadline());
    EXPECT_TRUE(widget.is_loading());
    // Even a document without connections ends the loading state; what counts is that a sync took
    // place.
    Document empty;
    widget.sync_document(empty);
    EXPECT_FALSE(widget.is_loading());
}

TEST(DocumentSync, TheFirstSyncOfAnEmptyDocumentWritesOnlyAListHeldInMemory) {
    OndrelApp normal = OndrelApp::create();
    // A new object starts with the flag set, so it is cleared first to show that the sync sets it.
    normal.repaint = false;
    Document empty;
    // Heads taken before the sync reveal a committed write; the pending count below reveals one
    // not yet committed.
    const auto heads = empty.heads();
    normal.sync_document(empty);
    EXPECT_EQ(empty.heads(), heads);
    EXPECT_EQ(empty.pending_operations(), 0u);
    EXPECT_TRUE(normal.loaded);
    EXPECT_TRUE(normal.repaint);

    // A list held in memory (the sample workspace's) seeds the empty document once.
    const ConnectionList seeded = {named("b"), named("a")};
    OndrelApp sample = OndrelApp::from_lists(seeded, {});
    Document fresh;
    sample.sync_document(fresh);
    auto written = doc::load_connections(fresh);
    EXPECT_EQ(written.size(), 2u);
    // Looked up by id, so the check does not depend on the order in which the document returns its
    // connections.
    for (const auto& profile : seeded) EXPECT_EQ(*find_connection(written, profile.id), profile);
    EXPECT_EQ(sample.connections, seeded);
}

TEST(DocumentSync, TheFirstSyncOfAFilledDocumentReplacesTheListAndWritesNothing) {
    const ConnectionList stored = {named("zeta"), named("Alpha", true)};
    Document document = document_with(stored);
    const auto heads = document.heads();
    OndrelApp app = OndrelApp::from_lists({named("in memory")}, {});
    app.sync_document(document);
    EXPECT_EQ(document.heads(), heads);
    ASSERT_EQ(app.connections.size(), 2u);
    EXPECT_EQ(app.selection, stored[1].id);  // the previous selection vanished: the first in display order
}

TEST(DocumentSync, AnEqualListChangesNothingADifferentOneReplacesIt) {
    ConnectionList stored = {named("one"), named("two")};
    Document document = document_with(stored);
    OndrelApp app = OndrelApp::from_lists({}, {});
    app.sync_document(document);
    // Cleared after the first sync, so a set flag can come from the second one alone.
    app.repaint = false;
    app.sync_document(document);
    EXPECT_FALSE(app.repaint);

    // A presence set only in memory makes the lists differ; the document's wins.
    app.connections[0].presence = Presence::Online;
    app.sync_document(document);
    EXPECT_TRUE(app.repaint);
    EXPECT_EQ(app.connections[0].presence, stored[0].presence);
}

TEST(DocumentSync, AVanishedSelectionMovesByTheSearchText) {
    const ConnectionList stored = {named("alpha"), named("beta"), named("gamma")};
    Document document = document_with(stored);
    OndrelApp app = OndrelApp::create();
    app.sync_document(document);
    // Matches "gamma" in spite of the capitals, and neither "alpha" nor "beta".
    app.search_query = "MMA";
    app.selection = stored[1].id;

    // Kept while it exists, even when the search hides it.
    doc::rename_connection(document, stored[0].id, "alpha two");
    app.sync_document(document);
    EXPECT_EQ(app.selection, stored[1].id);

    // With "beta" gone, "alpha two" and "gamma" remain. The selection goes to "gamma" because it
    // matches the search, although the other one also still exists.
    doc::delete_connection(document, stored[1].id);
    app.sync_document(document);
    EXPECT_EQ(app.selection, stored[2].id);

    // After this delete "alpha two" is still in the list but does not match, so the selection
    // becomes empty instead of landing on a connection the search hides.
    app.search_query = "nothing";
    doc::delete_connection(document, stored[2].id);
    app.sync_document(document);
    EXPECT_FALSE(app.selection);
}

TEST(DocumentSync, ASessionWhoseConnectionVanishedEnds) {
    const auto device = device_profile();
    const auto other = named("other");
    Document document = document_with({device, other});
    OndrelApp app = OndrelApp::create();
    app.sync_document(document);
    app.connect(device.id);
    ASSERT_TRUE(app.session);
    // Copied now, because the session object is gone by the time the expected close effect is
    // built.
    const std::uint64_t session_id = app.session->get_if<LiveSession::Device>()->session.session_id;
    // Drops the effects that connecting queued, so the final comparison sees just what the syncs
    // add.
    app.host_effects.clear();

    // Another connection's change leaves it running.
    doc::delete_connection(document, other.id);
    app.sync_document(document);
    EXPECT_TRUE(app.session);

    // An empty document after the first sync empties the list and ends it.
    doc::delete_connection(document, device.id);
    app.sync_document(document);
    EXPECT_TRUE(app.connections.empty());
    EXPECT_FALSE(app.selection);
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.session_target);
    // Ending the session also has to tell the host, under the same session id, or the host would
    // keep the device session open.
    EXPECT_EQ(app.take_effects(), (std::vector<HostEffect>{HostEffect::CloseDeviceSession{session_id}}));
}

// Lays the app out in a real layout tree. The node is created on the first call and reused
// afterwards, so a second lay_out in the same test acts as a resize of the same widget, which the
// tests of mode changes rely on.
class Layout : public ::testing::Test {
protected:
    void lay_out(float width, float height, double offset_x = 0.0, double offset_y = 0.0) {
        if (!node) node = app.create_layout_node(tree, widgets);
        // A failed ASSERT leaves just this helper, not the test that called it, but it does skip
        // apply_layout.
        ASSERT_TRUE(tree.compute_layout(*node, width, height));
        app.apply_layout(tree, *node, offset_x, offset_y);
    }

    OndrelApp app = OndrelApp::create();
    vorn::ui::layout::LayoutTree tree;
    vorn::ui::widget::NodeWidgetMap widgets;
    std::optional<vorn::ui::layout::NodeId> node;
};

TEST_F(Layout, TheRootFillsItsSpaceAndIsNarrowBelow720) {
    lay_out(719.99f, 500.0f, 10.0, 20.0);
    EXPECT_EQ(widgets.find(*node), &app);
    // Rect holds edges, not sizes: the bottom is 20 + 500 = 520. The right edge is computed from
    // the float, since 719.99f widens to about 719.98999 and would not equal the double 729.99
    // after adding 10.
    EXPECT_EQ(app.bounds_, (Rect{10.0, 20.0, 10.0 + 719.99f, 520.0}));
    EXPECT_TRUE(app.narrow);
    lay_out(720.0f, 500.0f);
    EXPECT_FALSE(app.narrow);
    EXPECT_EQ(app.bounds(), (Rect{0.0, 0.0, 720.0, 500.0}));
}

TEST_F(Layout, TheFirstLayoutSnapsTheFlapLaterModeChangesLetItFollowTheDefault) {
    app.repaint = false;
    lay_out(600.0f, 800.0f);
    EXPECT_EQ(app.nav_flap.narrow, NarrowState::Narrow);
    EXPECT_EQ(app.nav_flap.position, 0.0);  // narrow, unset: closed
    EXPECT_FALSE(app.repaint);

    // An explicit choice made while narrow. Crossing to wide discards it: open returns to Unset,
    // whose wide default is open. The position is still 0.0 and its target now 1.0, so animation
    // frames are wanted, yet the layout itself leaves the repaint flag alone.
    app.nav_flap.open = OpenState::Closed;
    lay_out(1280.0f, 800.0f);
    EXPECT_EQ(app.nav_flap.open, OpenState::Unset);
    EXPECT_EQ(app.nav_flap.narrow, NarrowState::Wide);
    EXPECT_EQ(app.nav_flap.position, 0.0);  // eased by the draws, not snapped
    EXPECT_TRUE(app.wants_animation_frame());
    EXPECT_FALSE(app.repaint);
}

TEST_F(Layout, APendingFlapFromAReviewStateIsAppliedByTheNextLayout) {
    // Without it a narrow first layout would leave the flap closed at 0.0. The pending value wins
    // over that default, snaps the position to 1.0 and is used up, so the later change to wide
    // resets the flap as usual.
    app.pending_flap = OpenState::Open;
    lay_out(600.0f, 800.0f);
    EXPECT_EQ(app.nav_flap.open, OpenState::Open);
    EXPECT_EQ(app.nav_flap.position, 1.0);
    EXPECT_FALSE(app.pending_flap);
    lay_out(1280.0f, 800.0f);
    EXPECT_EQ(app.nav_flap.open, OpenState::Unset);
}

TEST(Invalidation, TheBoundsAreAppendedAtEveryFlushWhileTheFlagStaysSet) {
    OndrelApp app = OndrelApp::create();
    app.bounds_ = {0, 0, 800, 600};
    std::vector<Rect> rects;
    app.flush_invalidation(rects);  // a new object starts with the flag set
    // Flushing reports the bounds without clearing the flag, so the second call appends the same
    // rectangle again. After clear_repaint the third call adds nothing and the count stays at 2.
    app.flush_invalidation(rects);
    EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 800, 600}, {0, 0, 800, 600}}));
    EXPECT_TRUE(app.needs_repaint());
    app.clear_repaint();
    app.flush_invalidation(rects);
    EXPECT_EQ(rects.size(), 2u);
    EXPECT_FALSE(app.needs_repaint());
}

TEST(AnimationFrames, FlapTooltipsAndActiveSessions) {
    OndrelApp app = OndrelApp::create();
    EXPECT_FALSE(app.wants_animation_frame());  // position 1.0, wide and unset: open
    // The target is 1.0. A distance of 0.0009 counts as arrived, while 0.001 still asks for
    // frames.
    app.nav_flap.position = 0.9991;
    EXPECT_FALSE(app.wants_animation_frame());
    app.nav_flap.position = 0.999;
    EXPECT_TRUE(app.wants_animation_frame());

    // Puts the flap back at rest, so the tooltip is the one remaining reason for a frame.
    app.nav_flap.position = 1.0;
    app.tooltips.on_pointer(vorn::ui::widget::tooltip::Tooltip{{0, 0, 10, 10}, "Connections"},
                            OndrelApp::Clock::now());
    EXPECT_TRUE(app.wants_animation_frame());
    // The time is passed in, so the tooltip's delay runs out without the test having to wait.
    app.tooltips.tick(OndrelApp::Clock::now() + std::chrono::seconds(1));  // shown: nothing pending
    EXPECT_FALSE(app.wants_animation_frame());

    // Flap and tooltip are both settled here, so the answer depends on the session's status alone:
    // a session that is connecting or connected keeps frames coming, one that ended or failed does
    // not.
    for (const auto& [status, wanted] : std::vector<std::pair<SessionStatus, bool>>{
             {SessionStatus::Connecting{}, true},
             {SessionStatus::Connected{}, true},
             {SessionStatus::Ended{}, false},
             {SessionStatus::Failed{"gone"}, false}}) {
        app.session = LiveSession::Sample{status};
        EXPECT_EQ(app.wants_animation_frame(), wanted);
    }
}

TEST(AnimationFrames, ReducedMotionSnapsTheFlapAndNeverAsksForItsFrames) {
    OndrelApp app = OndrelApp::create();
    // Closed moves the target to 0.0 while the position is still 1.0, which gives the snap
    // something to do.
    app.nav_flap.open = OpenState::Closed;
    app.repaint = false;
    app.set_reduced_motion(true);
    EXPECT_TRUE(app.reduced_motion);
    EXPECT_EQ(app.nav_flap.position, 0.0);
    EXPECT_FALSE(app.repaint);
    // Now the position is 0.0 and the target 1.0. That gap asks for no frame under reduced motion,
    // and for one as soon as the setting is off.
    app.nav_flap.open = OpenState::Open;
    EXPECT_FALSE(app.wants_animation_frame());
    app.set_reduced_motion(false);
    EXPECT_EQ(app.nav_flap.position, 0.0);  // turning it off snaps nothing
    EXPECT_TRUE(app.wants_animation_frame());
}

TEST(ContextResources, TheLiveSessionsResourceIsTheListsLastChild) {
    const auto device = device_profile();
    const auto other = named("other");
    Document document = document_with({device, other});
    OndrelApp app = OndrelApp::create();
    app.sync_document(document);
    const auto without = app.context_resources(document);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].id, "ondrel.connections");
    // The count without a session is the baseline for both later checks.
    const std::size_t connections = without[0].children.size();

    app.connect(device.id);
    const auto with = app.context_resources(document);
    ASSERT_EQ(with[0].children.size(), connections + 1);
    EXPECT_EQ(with[0].children.back().id, "ondrel.session:" + device.id.to_string());
    EXPECT_EQ(with[0].children.back().resource_type, "ondrel.session");

    // A target no longer in the held list offers no session resource.
    app.connections.clear();
    EXPECT_EQ(app.context_resources(document)[0].children.size(), connections);
}

TEST(ActionReport, HandedOverOnce) {
    const auto profile = named("one");
    Document document = document_with({profile});
    OndrelApp app = OndrelApp::create();
    app.sync_document(document);
    EXPECT_FALSE(app.take_action_report());
    // Toggling a favourite is simply an action that leaves a report; taking it moves it out, so a
    // second take finds nothing.
    app.update(UiMessage::ToggleFavorite{profile.id}, document);
    const auto report = app.take_action_report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->latest_action);
    EXPECT_FALSE(app.take_action_report());
}

}  // namespace
}  // namespace ondrel::app
