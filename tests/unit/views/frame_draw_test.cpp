// One draw of the frame: flap easing, the content area and the chrome of
// each layout, the draw's early ends, polling of the session at draw time
// and the lookup of recorded regions.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "frame_harness.hpp"
#include "views/paint.hpp"

namespace ondrel::app {
namespace {

using namespace std::chrono_literals;
using testing::count_regions;
using testing::profile;
using testing::ViewHarness;
using vorn::ui::widget::nav_split::OpenState;

// Tags stand for a message's type without its payload. They are compared with the tags of the
// recorded regions, so they must change along with the message type's numbering.
constexpr std::uint8_t tag_show_list = 0;
constexpr std::uint8_t tag_toggle_navigation = 21;

// Every machine starts offline, which the session tests rely on to tell whether a draw has changed
// the presence.
ConnectionProfile machine(std::string name) {
    return profile({std::move(name), ConnectionKind::Ssh, "10.0.0.1", "admin", Presence::Offline, false, "", "Never"});
}

// GoogleTest builds a new fixture for each test, so the app and harness start fresh. Within one
// test they carry over from draw to draw, and several tests depend on that.
class FrameDraw : public ::testing::Test {
protected:
    OndrelApp app = OndrelApp::from_lists({machine("alpha")}, {});
    ViewHarness harness;

    // x where the list's title starts: 24 px inside the content area.
    double content_left() {
        // The list has a long and a short title, so both are tried. If neither was painted the
        // result is NaN, which equals nothing, and the comparison fails without a null pointer
        // being followed.
        const auto* title = harness.find_text("Ondrel Machines");
        if (title == nullptr) title = harness.find_text("Ondrel");
        return title == nullptr ? std::nan("") : title->origin.x - 24;
    }
};

TEST_F(FrameDraw, FlapEasesTowardsItsTarget) {
    ViewHarness::lay_out(app, 1280, 800);
    struct Case {
        const char* name;
        double start;
        bool reduced_motion;
        double expected;
        bool repaint;
    };
    // The step covers 1 - e^(-1.4), about 0.753 of the way from 0 to 1. Without the cap, the 5 s
    // pause set below would finish the movement, so this value shows that the cap works.
    const double one_capped_step = 1.0 - std::exp(-1.4);
    // Only the first case is still moving after its draw and must ask for another frame. In the
    // second the remaining 0.0005 is below the limit, and in the third the flap is at its target
    // at once, so repaint stays false.
    for (const Case c : {Case{"a pause of seconds moves by one 0.1 s step", 0.0, false, one_capped_step, true},
                         Case{"within 0.001 it snaps onto the target", 0.9995, false, 1.0, false},
                         Case{"reduced motion jumps", 0.0, true, 1.0, false}}) {
        app.nav_flap.position = c.start;
        app.reduced_motion = c.reduced_motion;
        // Set again for each case, because every draw stamps last_frame with the current time;
        // otherwise the next case would see hardly any time pass.
        app.last_frame = OndrelApp::Clock::now() - 5s;
        app.repaint = false;
        const auto before = OndrelApp::Clock::now();
        harness.draw(app);
        EXPECT_NEAR(app.nav_flap.position, c.expected, 1e-9) << c.name;
        EXPECT_EQ(app.repaint, c.repaint) << c.name;
        EXPECT_GE(app.last_frame, before) << c.name;
    }
}

TEST_F(FrameDraw, ContentAreaAndChromeFollowTheLayout) {
    // Wide, flap closed: content from the left edge, no toggle, no rail.
    ViewHarness::lay_out(app, 1280, 800);
    app.nav_flap.open = OpenState::Closed;
    // Setting open alone is not enough: the target has to be resolved from it and the window's
    // layout before the draw. A single draw must then show the resting position, which is why
    // exact offsets can be expected.
    resolve_flap_target(app.nav_flap);
    harness.draw(app);
    EXPECT_DOUBLE_EQ(content_left(), 0.0);
    EXPECT_EQ(count_regions(app, tag_toggle_navigation), 0u);
    EXPECT_EQ(count_regions(app, tag_show_list), 0u);

    // Wide, flap open: the rail pushes the content 64 px in.
    app.nav_flap.open = OpenState::Open;
    resolve_flap_target(app.nav_flap);
    harness.draw(app);
    EXPECT_DOUBLE_EQ(content_left(), 64.0);
    EXPECT_TRUE(app.hit_rect_for(UiMessage::ShowList{}));
    // A 40 × 40 button in the 64 wide rail, with 12 free on both sides.
    EXPECT_EQ(app.hit_rect_for(UiMessage::NewConnection{}), (vorn::ui::Rect{12, 128, 52, 168}));

    // Narrow, closed: a 64 px column for the toggle with its three bars.
    ViewHarness::lay_out(app, 600, 800);
    // With no explicit choice, a narrow window resolves to closed, so the toggle appears in place
    // of the rail.
    app.nav_flap.open = OpenState::Unset;
    resolve_flap_target(app.nav_flap);
    harness.draw(app);
    EXPECT_DOUBLE_EQ(content_left(), 64.0);
    EXPECT_EQ(app.hit_rect_for(UiMessage::ToggleNavigation{}), (vorn::ui::Rect{12, 12, 52, 52}));
    EXPECT_EQ(count_regions(app, tag_show_list), 0u);
    std::size_t bars = 0;
    for (const auto& command : harness.scene().commands()) {
        const auto* fill = std::get_if<vorn::ui::scene::Fill>(&command);
        // Counts only fills whose path is a single rounded rectangle of 18 × 2. Fills of other
        // shapes and sizes are passed over, so the rest of the screen does not disturb the count.
        if (fill == nullptr || fill->path.elements().size() != 1) continue;
        const auto* rect = std::get_if<vorn::ui::scene::RoundedRect>(&fill->path.elements().front());
        bars += rect != nullptr && rect->rect.width() == 18 && rect->rect.height() == 2;
    }
    EXPECT_EQ(bars, 3u);
    EXPECT_EQ(harness.find_text("‹"), nullptr);

    // Narrow, open: the rail lies over the toggle, whose region stays.
    app.nav_flap.open = OpenState::Open;
    resolve_flap_target(app.nav_flap);
    harness.draw(app);
    // The content stays at 64 as in the closed state: in a narrow window the rail covers the
    // reserved column and does not push the content further.
    EXPECT_DOUBLE_EQ(content_left(), 64.0);
    EXPECT_NE(harness.find_text("‹"), nullptr);
    const auto tags = testing::region_tags(app);
    const auto toggle = std::find(tags.begin(), tags.end(), tag_toggle_navigation);
    const auto rail = std::find(tags.begin(), tags.end(), tag_show_list);
    ASSERT_NE(toggle, tags.end());
    ASSERT_NE(rail, tags.end());
    // Regions are recorded in drawing order, so the toggle's must come before the rail's. The text
    // indexes below check the same order for the painting.
    EXPECT_LT(toggle, rail);
    EXPECT_LT(harness.command_index_of_text("‹"), harness.command_index_of_text("≡"));
}

TEST_F(FrameDraw, NoticeToastSitsBottomRightAndADialogEndsTheDraw) {
    ViewHarness::lay_out(app, 1280, 800);
    app.notice = "Connection no longer exists.";
    // The dialog ends the draw after the toast but before the chrome, so a single draw shows which
    // parts come before that point.
    app.confirmation = Confirmation{Confirmation::Delete{}, app.connections[0].id, ""};
    harness.draw(app);
    const auto* heading = harness.find_text("Action needs review");
    const auto* notice = harness.find_text("Connection no longer exists.");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(notice, nullptr);
    // The toast is 520 wide and ends 16 from the right edge, so it spans x 744 to 1264 and starts
    // at y 730. Its texts are 12 further in, with the heading at y 739 and the notice at y 757.
    EXPECT_EQ(heading->origin, (vorn::ui::Point{1280 - 16 - 520 + 12, 800 - 70 + 9}));
    EXPECT_EQ(notice->origin, (vorn::ui::Point{1280 - 16 - 520 + 12, 800 - 70 + 27}));
    EXPECT_EQ(notice->wrap_width, 520.0f - 24.0f);
    EXPECT_LT(harness.command_index_of_text("alpha"), harness.command_index_of_text("Action needs review"));
    // The list below keeps its regions; the rail is neither painted nor recorded.
    EXPECT_TRUE(app.hit_rect_for(UiMessage::Select{app.connections[0].id}));
    EXPECT_EQ(count_regions(app, tag_show_list), 0u);
    EXPECT_EQ(harness.find_text("≡"), nullptr);

    // A narrow window keeps the toast 16 px from both sides; a notice that
    // wraps onto more lines than it holds makes it grow upwards.
    ViewHarness::lay_out(app, 400, 800);
    harness.draw(app);
    // Both margins of 16 leave the toast 368 wide, and its texts start at 28.
    EXPECT_EQ(harness.find_text("Action needs review")->origin.x, 16 + 12);
    EXPECT_EQ(harness.find_text("Action needs review")->origin.y, 800 - 70 + 9);
    // This window is narrow enough for a toggle, but the dialog is still open and ends the draw
    // before it.
    EXPECT_EQ(count_regions(app, tag_toggle_navigation), 0u);
    // Three unbroken words, too long to share a line in the narrow toast, so the notice wraps at
    // the spaces.
    app.notice = std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z');
    harness.draw(app);
    const auto* grown = harness.find_text(*app.notice);
    ASSERT_NE(grown, nullptr);
    const auto height = harness.text().measure(*app.notice, 12.0f, grown->wrap_width).height;
    EXPECT_GT(height, 30.0f);  // three lines
    // The bottom edge stays at y 784 with 9 of padding above it, so the extra height has to come
    // off the top.
    EXPECT_DOUBLE_EQ(grown->origin.y + height + 9, 800 - 16);
}

TEST_F(FrameDraw, FullscreenSessionEndsTheDrawBeforeTheChrome) {
    ViewHarness::lay_out(app, 600, 800);
    // Narrow with an open rail is the state that records both toggle and rail regions, so their
    // absence below can only come from the fullscreen session.
    app.nav_flap.open = OpenState::Open;
    resolve_flap_target(app.nav_flap);
    app.screen = Screen{Screen::Session{app.connections[0].id}};
    app.fullscreen = true;
    harness.draw(app);
    EXPECT_EQ(count_regions(app, tag_toggle_navigation), 0u);
    EXPECT_EQ(count_regions(app, tag_show_list), 0u);
    // Fullscreen belongs to the session screen only.
    app.screen = Screen{Screen::List{}};
    harness.draw(app);
    EXPECT_EQ(count_regions(app, tag_toggle_navigation), 1u);
    EXPECT_EQ(count_regions(app, tag_show_list), 1u);
}

TEST_F(FrameDraw, TooltipsTickWithTheDrawAndNotUnderADialog) {
    ViewHarness::lay_out(app, 1280, 800);
    const vorn::ui::widget::tooltip::Tooltip tip{vorn::ui::Rect{12, 72, 52, 112}, "Connections"};
    (void)app.tooltips.on_pointer(tip, OndrelApp::Clock::now() - 2s);
    app.confirmation = Confirmation{Confirmation::Connect{}, app.connections[0].id, ""};
    harness.draw(app);
    // The draw under the dialog ends before tooltips tick. The pending tooltip is kept, not
    // dropped, since the next draw shows it without another pointer event.
    EXPECT_FALSE(app.tooltips.shown());

    app.confirmation.reset();
    // Cleared first, so that the true below must come from this draw, in which the tooltip
    // appears.
    app.repaint = false;
    harness.draw(app);
    EXPECT_TRUE(app.tooltips.shown());
    EXPECT_TRUE(app.repaint);
    EXPECT_NE(harness.find_text("Connections"), nullptr);
}

TEST_F(FrameDraw, DegenerateWindowsStillDrawEveryPart) {
    struct Case {
        double width;
        double height;
    };
    app.notice = "Connection no longer exists.";
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{50, 40}, Case{20000, 30}, Case{30, 20000}}) {
        ViewHarness::lay_out(app, c.width, c.height);
        // The offset is made NaN again before every draw. Drawing must bring it back between 0 and
        // max; a NaN left in place would fail both comparisons below, because NaN compares false
        // with every number.
        app.list_scroll.offset = std::nan("");
        harness.draw(app);
        EXPECT_TRUE(app.hit_rect_for(UiMessage::NewConnection{})) << c.width << " x " << c.height;
        EXPECT_GE(app.list_scroll.offset, 0.0);
        EXPECT_LE(app.list_scroll.offset, app.list_scroll.max);
        EXPECT_NE(harness.find_text("Action needs review"), nullptr);
    }
}

TEST_F(FrameDraw, HitRectForFindsTheLatestOfEqualRegions) {
    // Regions are pushed by hand and looked up without a draw. Two carry an equal message, and the
    // later rectangle must win over the first. The lookup compares payloads too: another field or
    // another id finds nothing.
    app.push_hit_region({0, 0, 10, 10}, UiMessage::Select{app.connections[0].id});
    app.push_hit_region({0, 20, 10, 30}, UiMessage::FocusField{FormField::Port});
    app.push_hit_region({5, 5, 15, 15}, UiMessage::Select{app.connections[0].id});
    EXPECT_EQ(app.hit_rect_for(UiMessage::Select{app.connections[0].id}), (vorn::ui::Rect{5, 5, 15, 15}));
    EXPECT_EQ(app.hit_rect_for(UiMessage::FocusField{FormField::Port}), (vorn::ui::Rect{0, 20, 10, 30}));
    EXPECT_FALSE(app.hit_rect_for(UiMessage::FocusField{FormField::User}));
    EXPECT_FALSE(app.hit_rect_for(UiMessage::Select{uuid::Uuid::generate_v4()}));
    // A draw starts from an empty list.
    ViewHarness::lay_out(app, 1280, 800);
    harness.draw(app);
    // The list screen has no port field, so the region pushed by hand could be found only if the
    // draw had kept old entries.
    EXPECT_FALSE(app.hit_rect_for(UiMessage::FocusField{FormField::Port}));
}

DecodedVideoFrame picture(std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, so 4 × 2 gives 32 bytes. Widening the first factor to size_t makes the
    // whole product run in that type, not in 32 bits.
    return DecodedVideoFrame{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80), width, height};
}

TEST_F(FrameDraw, SessionIsPolledOnlyWhileTheSessionScreenIsDrawn) {
    ViewHarness::lay_out(app, 1280, 800);
    const uuid::Uuid id = app.connections[0].id;
    // Creation returns the session together with the shares that feed it. The session is moved
    // into the app, so the test keeps shares to hand over pictures and to see whether they were
    // taken.
    auto [device, shares] = DeviceSession::create(7);
    // Set before the move, since the local session must not be used after it.
    device.status = SessionStatus::Connected{};
    app.session = LiveSession(LiveSession::Device{std::move(device)});
    app.session_target = id;
    shares.decoded.replace(picture(4, 2));

    // The list screen polls nothing: the picture waits, the presence stays.
    harness.draw(app);
    EXPECT_FALSE(app.session_image);
    EXPECT_EQ(app.connections[0].presence, Presence::Offline);

    app.screen = Screen{Screen::Session{id}};
    app.repaint = false;
    harness.draw(app);
    ASSERT_TRUE(app.session_image);
    EXPECT_EQ(app.session_image->width, 4u);
    EXPECT_EQ(app.session_image->height, 2u);
    EXPECT_EQ(app.session_image->pixels.size(), 4u * 2 * 4);
    // The draw takes the picture out of the shared slot and does not just copy it, so a second
    // draw finds nothing new.
    EXPECT_FALSE(shares.decoded.copy());
    auto* live = app.session->get_if<LiveSession::Device>();
    // The session also learns its frame size from the picture it received.
    EXPECT_EQ(live->session.frame_size, (FrameSize{4, 2}));
    // Connected: the target shows online in memory.
    EXPECT_EQ(app.connections[0].presence, Presence::Online);
    EXPECT_TRUE(app.repaint);

    // No new picture: the same image, no repaint; a new one gets a new id.
    const std::uint64_t first_id = app.session_image->id;
    app.repaint = false;
    harness.draw(app);
    EXPECT_EQ(app.session_image->id, first_id);
    EXPECT_FALSE(app.repaint);
    shares.decoded.replace(picture(8, 8));
    // repaint was false just before this draw, so the true below is due to the new picture. The id
    // must grow, which tells the second image from the first.
    harness.draw(app);
    EXPECT_GT(app.session_image->id, first_id);
    EXPECT_EQ(app.session_image->width, 8u);
    EXPECT_TRUE(app.repaint);
    // A device's pictures are new all over and may hold transparency.
    EXPECT_FALSE(app.session_image->change);
    EXPECT_FALSE(app.session_image->opaque);
}

// The status is left as create made it, and no picture is handed over. Even on the session screen,
// such a draw must neither mark the target online nor ask for another frame.
TEST_F(FrameDraw, AConnectingSessionLeavesThePresenceAlone) {
    ViewHarness::lay_out(app, 1280, 800);
    const uuid::Uuid id = app.connections[0].id;
    auto [device, shares] = DeviceSession::create(8);
    app.session = LiveSession(LiveSession::Device{std::move(device)});
    app.session_target = id;
    app.screen = Screen{Screen::Session{id}};
    app.repaint = false;
    harness.draw(app);
    EXPECT_EQ(app.connections[0].presence, Presence::Offline);
    EXPECT_FALSE(app.repaint);
}

}  // namespace
}  // namespace ondrel::app
