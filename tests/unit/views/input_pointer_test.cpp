// The pointer: scrolling the list, clicks on the last frame's regions, the
// modal dialog and the narrow flap, hover tooltips, and positions mapped
// through the drawn picture to a VNC server and to a device.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eventually.hpp"
#include "frame_harness.hpp"
#include "paths.hpp"
#include "scripted_server.hpp"
#include "views_fixture.hpp"

namespace ondrel::app {
namespace {

using namespace test;
using vorn::ui::Rect;
using vorn::ui::event::LineDelta;
using vorn::ui::event::PixelDelta;
using vorn::ui::event::ScrollEvent;

// Each case sends one scroll event with the maximum at 200. A negative y moves the list down by 48
// logical pixels a line, so three lines give 3 × 48 = 144. Starting from 100 the same event would
// reach 244 and stops at 200.
TEST(ListScroll, DeltasInLinesAndPixelsClampedToTheList) {
    struct Case {
        ScrollEvent scroll;
        // Divides pixel deltas only: 30 pixels at scale 2 move the offset by 15.
        double scale;
        double offset_before;
        double offset_after;
    };
    const std::vector<Case> cases = {
        {{LineDelta{0.0f, -3.0f}}, 1.0, 0.0, 144.0},
        {{LineDelta{0.0f, -3.0f}}, 2.0, 0.0, 144.0},  // lines ignore the scale
        {{LineDelta{0.0f, -3.0f}}, 1.0, 100.0, 200.0},  // clamped at the maximum
        {{LineDelta{5.0f, 1.0f}}, 1.0, 100.0, 52.0},    // x is ignored
        {{LineDelta{0.0f, 4.0f}}, 1.0, 100.0, 0.0},
        {{PixelDelta{0.0, -30.0}}, 2.0, 0.0, 15.0},
        {{PixelDelta{0.0, 30.0}}, 1.0, 10.0, 0.0},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so no offset or screen carries over from the one before.
        Harness h;
        h.app.list_scroll = {c.offset_before, 200.0};
        // The event counts as handled even when the clamp cuts the movement short.
        EXPECT_TRUE(h.send(c.scroll, {}, c.scale));
        EXPECT_DOUBLE_EQ(h.app.list_scroll.offset, c.offset_after);
    }
}

TEST(ListScroll, ChangesBelowEpsilonSetNoRepaintOtherScreensAndDialogsTakeNone) {
    Harness h;
    h.app.list_scroll = {50.0, 200.0};
    // Cleared by hand, so the check below sees only what the two scroll events do. Both are still
    // reported as handled, although neither moves the list.
    h.app.repaint = false;
    EXPECT_TRUE(h.send(ScrollEvent{PixelDelta{0.0, -1e-300}}));
    EXPECT_TRUE(h.send(ScrollEvent{LineDelta{0.0f, 0.0f}}));
    EXPECT_FALSE(h.app.repaint);

    h.app.list_scroll = {0.0, -10.0};  // a negative maximum counts as 0
    // One line down would ask for 48, but the clamp to a maximum of 0 keeps the offset where it
    // is.
    EXPECT_TRUE(h.send(ScrollEvent{LineDelta{0.0f, -1.0f}}));
    EXPECT_EQ(h.app.list_scroll.offset, 0.0);

    // There is room to scroll again, so an offset that stays at 0 can only mean that the event was
    // refused, first because another screen is open and then because a dialog is.
    h.app.list_scroll = {0.0, 200.0};
    h.app.update(UiMessage::NewConnection{}, h.document);
    EXPECT_FALSE(h.send(ScrollEvent{LineDelta{0.0f, -1.0f}}));
    // Back on the list, which leaves the confirmation as the only reason to refuse the next event.
    h.app.update(UiMessage::ShowList{}, h.document);
    h.app.confirmation = Confirmation{Confirmation::Delete{}, uuid::Uuid::generate_v4(), ""};
    EXPECT_FALSE(h.send(ScrollEvent{LineDelta{0.0f, -1.0f}}));
    EXPECT_EQ(h.app.list_scroll.offset, 0.0);
}

TEST(PointerMove, TheSamePositionSetsNoRepaintButStillHovers) {
    Harness h;
    h.region({0, 0, 100, 40}, UiMessage::NewConnection{});
    // The pointer is kept as 10, 10 although the scale is 2, so the harness takes logical
    // coordinates here.
    h.move(10, 10, 2.0);
    EXPECT_EQ(h.app.pointer, (vorn::ui::Point{10, 10}));
    // Pending, not shown: the hover delay has not passed yet.
    EXPECT_TRUE(h.app.tooltips.has_pending());
    h.app.repaint = false;
    EXPECT_FALSE(h.move(10, 10, 2.0));
    EXPECT_FALSE(h.app.repaint);

    // Moving off the region forgets the pending tooltip.
    h.move(200, 10);
    EXPECT_FALSE(h.app.tooltips.has_pending());
    EXPECT_TRUE(h.app.repaint);
    // A NaN position always counts as a move.
    h.app.repaint = false;
    // NaN is unequal to itself, so a comparison with the stored position can't find the two the
    // same. The first move stores the NaN; the second, after the flag is cleared, is the one under
    // test.
    h.move(std::numeric_limits<double>::quiet_NaN(), 0);
    h.app.repaint = false;
    h.move(std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_TRUE(h.app.repaint);
}

TEST(PointerMove, TooltipTextsFollowTheRegionUnderThePointer) {
    ConnectionProfile favourite = ssh_profile("u", AuthKind::Password);
    favourite.favorite = true;
    Harness h(OndrelApp::from_lists({favourite}, {}));
    struct Case {
        UiMessage message;
        // Empty where the region under the pointer has no tooltip.
        std::optional<std::string> text;
    };
    // The cases run in order on one harness. The favourite with an unknown id comes right after
    // one that shows a text, so it also proves that the earlier tooltip goes away.
    const std::vector<Case> cases = {
        {UiMessage::ShowList{}, "Connections"},
        {UiMessage::NewConnection{}, "Add connection (Ctrl+N)"},
        {UiMessage::ToggleNavigation{}, "Close navigation"},  // wide, unset: default open
        {UiMessage::ToggleFavorite{favourite.id}, "Remove from favourites"},
        {UiMessage::ToggleFavorite{uuid::Uuid::generate_v4()}, std::nullopt},
        {UiMessage::SaveForm{}, std::nullopt},
    };
    // Regions are 10 high and 20 apart, so they never overlap: the first spans 0 to 10 with the
    // pointer at 5, the second 20 to 30 with the pointer at 25.
    double y = 0;
    for (const auto& c : cases) {
        h.region({0, y, 50, y + 10}, c.message);
        h.move(5, y + 5);
        // Shown once the hover delay has passed.
        h.app.tooltips.tick(OndrelApp::Clock::now() + std::chrono::seconds(1));
        // The tick is given a time one second ahead in place of a real wait, so the delay must be
        // shorter than that.
        const auto& shown = h.app.tooltips.shown();
        EXPECT_EQ(shown ? std::optional(shown->text) : std::nullopt, c.text);
        y += 20;
    }
    // Any other event hides a shown tooltip and asks for a repaint.
    h.move(5, 5);
    // The pointer is back on the first region, which is still registered because nothing clears
    // the regions between cases.
    h.app.tooltips.tick(OndrelApp::Clock::now() + std::chrono::seconds(1));
    ASSERT_TRUE(h.app.tooltips.shown());
    h.app.repaint = false;
    h.press(named_key("Shift"));
    EXPECT_FALSE(h.app.tooltips.shown());
    EXPECT_TRUE(h.app.repaint);
}

TEST(Clicks, RegionsGiveTheirMessagesTheTopmostFirst) {
    const auto a = ssh_profile("a", AuthKind::Password);
    Harness h(OndrelApp::from_lists({a}, {}));
    h.region({0, 0, 400, 100}, UiMessage::Select{a.id});
    // Covers the right end of the row's region. The click at x = 350 lies in both, and the one
    // added later wins, so the form opens.
    h.region({300, 0, 400, 100}, UiMessage::EditConnection{a.id});
    EXPECT_TRUE(h.click(350, 50));
    EXPECT_TRUE(h.app.screen.is<Screen::EditForm>());
    // Opening the edit form puts the focus on its first field, which gives the next click a focus
    // to remove.
    EXPECT_EQ(h.app.focused_field, FormField::Name);

    // Nothing hit: focus leaves, the click is not handled.
    h.app.hit_regions.clear();
    EXPECT_FALSE(h.click(10, 10));
    EXPECT_FALSE(h.app.focused_field);

    // Secondary presses act on nothing.
    h.region({0, 0, 400, 100}, UiMessage::NewConnection{});
    // A button event carries no position and acts where the last move left the pointer, so the
    // move has to come first.
    h.move(10, 10);
    EXPECT_FALSE(h.button(PointerButton::Secondary, KeyState::Pressed));
    // A primary press here would have opened the new connection form.
    EXPECT_TRUE(h.app.screen.is<Screen::EditForm>());
}

TEST(Clicks, AFieldRegionFocusesTheField) {
    Harness h;
    h.app.form.name = "abc";
    h.app.push_texts_to_inputs();
    // Nothing is drawn in this test, so the input gets its rectangle by hand to have a place for
    // the click.
    h.app.text_input(FormField::Name).apply_layout_external({0, 0, 200, 40});
    h.region({0, 0, 200, 40}, UiMessage::FocusField{FormField::Name});
    EXPECT_TRUE(h.click(1, 20));
    EXPECT_EQ(h.app.focused_field, FormField::Name);
    // The focus is held twice, in the app and in the input itself, and both must agree.
    EXPECT_TRUE(h.app.text_input(FormField::Name).focused());
}

TEST(Clicks, WithAConfirmationOpenOnlyTheDialogsButtonsAct) {
    const auto a = ssh_profile("a", AuthKind::Password);
    Harness h(OndrelApp::from_lists({a}, {}));
    // With no selection to begin with, one found later could only come from a click that reached
    // the row.
    h.app.selection.reset();
    h.app.request_delete(a.id);
    ASSERT_TRUE(h.app.confirmation);
    // This region fills the window and the buttons are added after it, so they lie on top, as in a
    // drawn frame.
    h.region({0, 0, 800, 600}, UiMessage::Select{a.id});  // the list below the dialog
    h.region({100, 100, 200, 140}, UiMessage::CancelConfirmation{});
    h.region({300, 100, 400, 140}, UiMessage::Confirm{});

    // True means that the dialog swallowed the click, not that a region acted on it.
    EXPECT_TRUE(h.click(50, 50));   // the row under the scrim
    EXPECT_TRUE(h.click(799, 599)); // nowhere in particular
    EXPECT_FALSE(h.app.selection);
    EXPECT_TRUE(h.app.confirmation);
    EXPECT_TRUE(h.click(150, 120));
    EXPECT_FALSE(h.app.confirmation);
    EXPECT_EQ(h.app.notice, "Action cancelled. No connection or profile was changed.");

    // The regions are still in place as no frame is drawn, so the second question can be answered
    // at the same positions.
    h.app.request_delete(a.id);
    EXPECT_TRUE(h.click(350, 120));
    EXPECT_TRUE(h.app.connections.empty());
}

TEST(Clicks, TheOpenFlapOfANarrowWindowClosesOnAClickBesideIt) {
    Harness h;
    // Layout doesn't run here, so the bounds, the narrow flag and the open flap are set directly.
    h.app.bounds_ = {0, 0, 600, 800};
    h.app.narrow = true;
    h.app.nav_flap.open = FlapOpen::Open;
    h.region({0, 0, 600, 800}, UiMessage::NewConnection{});
    // The region below spans the whole window, yet this click is used up by closing the flap and
    // its message is not sent.
    EXPECT_TRUE(h.click(100, 300));
    EXPECT_EQ(h.app.nav_flap.open, FlapOpen::Closed);
    EXPECT_TRUE(h.app.screen.is<Screen::List>());

    // The rail strip and the toggle keep it open and reach their regions.
    for (auto [x, y] : {std::pair{63.0, 700.0}, std::pair{51.0, 51.0}}) {
        h.app.nav_flap.open = FlapOpen::Open;
        // The round before ended on the new connection form. Without going back to the list, the
        // second round would pass without its click doing anything.
        h.app.update(UiMessage::ShowList{}, h.document);
        // Set again so that the click meets an open flap whatever the message did to it.
        h.app.nav_flap.open = FlapOpen::Open;
        EXPECT_TRUE(h.click(x, y));
        EXPECT_TRUE(h.app.screen.is<Screen::NewForm>());
    }
}

class DevicePointer : public ::testing::Test {
protected:
    DevicePointer() : device(device_profile()), harness(OndrelApp::from_lists({device}, {})) {
        harness.start_device(device, 1920, 1080);
    }

    // Must stay above the harness: members are built in the order of declaration, and the harness
    // is built from this profile.
    ConnectionProfile device;
    Harness harness;
};

TEST_F(DevicePointer, PositionsMapThroughAFittedAndA1To1Picture) {
    struct Case {
        Rect drawn;
        vorn::ui::Point pointer;
        std::optional<vorn::ui::Point> frame;
    };
    // At half size a position maps to twice its distance from the corner: (520.25 − 40) × 2 =
    // 960.5 and (330.5 − 60) × 2 = 541. Near the far corner 959.9 × 2 = 1919.8 is cut to 1919.
    const std::vector<Case> cases = {
        // Fitted: 1920 × 1080 shown at half size from (40, 60).
        {{40, 60, 1000, 600}, {40, 60}, vorn::ui::Point{0, 0}},
        {{40, 60, 1000, 600}, {520.25, 330.5}, vorn::ui::Point{960.5, 541}},
        {{40, 60, 1000, 600}, {999.9, 599.9}, vorn::ui::Point{1919, 1079}},  // clamped to the last pixel
        {{40, 60, 1000, 600}, {1000, 300}, std::nullopt},                   // the right edge lies outside
        {{40, 60, 1000, 600}, {39.9, 300}, std::nullopt},
        // 1:1, the picture larger than the area it is drawn in is cut by it.
        {{-100, 0, 1820, 1080}, {0, 0}, vorn::ui::Point{100, 0}},
        {{-100, 0, 1820, 1080}, {12.5, 7.25}, vorn::ui::Point{112.5, 7.25}},
        // An empty rectangle maps nothing.
        {{10, 10, 10, 500}, {10, 20}, std::nullopt},
    };
    for (const auto& c : cases) {
        harness.app.session_rect = c.drawn;
        const auto mapped = harness.app.device_point(c.pointer);
        // Stops at a mismatch, since the lines below read both values.
        ASSERT_EQ(mapped.has_value(), c.frame.has_value());
        if (!mapped) continue;
        EXPECT_DOUBLE_EQ(mapped->x, c.frame->x);
        EXPECT_DOUBLE_EQ(mapped->y, c.frame->y);
    }
    // Without a drawn picture there is nothing to map through.
    harness.app.session_rect.reset();
    EXPECT_FALSE(harness.app.device_point({50, 50}));
}

TEST_F(DevicePointer, MovesAndButtonsGoToTheDeviceWithThePressStartRule) {
    // Half of 1920 × 1080, so the move to 480, 270 arrives as 960, 540.
    harness.app.session_rect = Rect{0, 0, 960, 540};
    EXPECT_FALSE(harness.move(480, 270));  // moves are never consumed
    EXPECT_TRUE(harness.button(PointerButton::Primary, KeyState::Pressed));
    EXPECT_TRUE(harness.button(PointerButton::Primary, KeyState::Released));
    EXPECT_TRUE(harness.button(PointerButton::Secondary, KeyState::Pressed));
    EXPECT_TRUE(harness.button(PointerButton::Middle, KeyState::Released));
    // Taken by the session screen, but the device gets no event for it.
    EXPECT_TRUE(harness.send(PointerButtonEvent{.button = PointerButton::Other, .other_number = 8}));
    using Button = DeviceInputEvent::Button;
    // A primary press is led by a PressStart, a secondary one is not. The middle release is passed
    // on although no press came before it. Reading the inputs also empties them, which the last
    // check of this test relies on.
    EXPECT_EQ(harness.device_inputs(),
              (std::vector<DeviceInputEvent>{DeviceInputEvent::Motion{960, 540}, DeviceInputEvent::PressStart{},
                                             Button{true, 0x110}, Button{false, 0x110}, Button{true, 0x111},
                                             Button{false, 0x112}}));

    // Outside the picture, or with a question open, the device gets nothing.
    harness.move(970, 10);
    // The pointer is at x = 970, right of the picture's edge at 960.
    harness.button(PointerButton::Primary, KeyState::Pressed);
    harness.app.request_delete(device.id);
    // Inside the picture again, so only the open question holds these events back.
    harness.move(10, 10);
    harness.button(PointerButton::Primary, KeyState::Pressed);
    EXPECT_TRUE(harness.device_inputs().empty());
}

// A real VNC server sees where the clicks land in its framebuffer.
class VncPointer : public ::testing::Test {
protected:
    // Fixture members are built before the test body and outlive its locals, so both variables
    // hold for the whole life of each harness.
    testing::ScopedEnv live{"ONDREL_LIVE_SESSIONS", ""};
    testing::ScopedEnv password{"ONDREL_VNC_PASSWORD", std::nullopt};
    rfb::test::ScriptedServer server{{.minor_version = 8, .password = std::nullopt, .width = 320, .height = 200}};

    // Returns once the session knows its framebuffer size, which the mapping of positions needs.
    // The assertion leaves only this helper, not the test that calls it.
    void connect(Harness& h, const ConnectionProfile& profile) {
        h.app.connect(profile.id);
        ASSERT_TRUE(rfb::test::eventually([&] {
            rfb::VncSession* vnc = h.app.connected_vnc_session();
            return vnc != nullptr && vnc->framebuffer_size().has_value();
        }));
    }

    // Waits for at least the given number of events and returns whatever has arrived, also after a
    // timeout, so the caller's comparison shows the difference.
    std::vector<std::string> events(std::size_t count) {
        std::vector<std::string> seen;
        EXPECT_TRUE(rfb::test::eventually([&] {
            seen = server.events();
            return seen.size() >= count;
        }));
        return seen;
    }
};

TEST_F(VncPointer, ClicksThroughAFittedAndA1To1PictureWithTheButtonMask) {
    const auto profile = vnc_profile(server.port());
    Harness h(OndrelApp::from_lists({profile}, {}));
    connect(h, profile);
    testing::ViewHarness view;
    testing::ViewHarness::lay_out(h.app, 1280, 800);
    // Draws the session screen until its picture is placed.
    const auto placed = [&] {
        // Forgets the rectangle of the previous mode, which would otherwise end the wait at once.
        h.app.session_rect.reset();
        EXPECT_TRUE(rfb::test::eventually([&] {
            view.draw(h.app);
            return h.app.session_rect.has_value();
        }));
        return h.app.session_rect.value_or(Rect{});
    };

    // Fitted: the 320 × 200 picture is scaled up into the session area.
    const Rect fit = placed();
    // Wider than the framebuffer, so the positions below really pass through a scaled picture.
    ASSERT_GT(fit.width(), 320.0);
    h.move(fit.center().x, fit.center().y);
    h.button(PointerButton::Primary, KeyState::Pressed);
    // Just inside the far corner, which must land on the last pixel, 319, 199, and not one beyond
    // it.
    h.move(fit.x1 - 0.01, fit.y1 - 0.01);
    // The primary button is still down, so the mask is 1 + 4 = 5. Releasing the primary leaves 4,
    // and releasing the secondary leaves 0.
    h.button(PointerButton::Secondary, KeyState::Pressed);
    h.button(PointerButton::Primary, KeyState::Released);
    h.button(PointerButton::Secondary, KeyState::Released);

    // 1:1: one logical pixel per framebuffer pixel; the middle button's bit is 2.
    h.app.scale_to_fit = false;
    const Rect one_to_one = placed();
    ASSERT_EQ(one_to_one.width(), 320.0);
    ASSERT_EQ(one_to_one.height(), 200.0);
    // Fractions are dropped, not rounded: 17.5 and 23.9 arrive as 17 and 23.
    h.move(one_to_one.x0 + 17.5, one_to_one.y0 + 23.9);
    h.button(PointerButton::Middle, KeyState::Pressed);
    h.button(PointerButton::Middle, KeyState::Released);
    // Beside the picture nothing is sent.
    h.move(one_to_one.x0 - 1.0, one_to_one.y0 + 10.0);
    h.button(PointerButton::Primary, KeyState::Pressed);
    h.button(PointerButton::Primary, KeyState::Released);
    // Six events come from the fitted picture and three from the 1:1 one. The move and the two
    // button events beside the picture add none.
    EXPECT_EQ(events(9), (std::vector<std::string>{"pointer 0 160 100", "pointer 1 160 100", "pointer 1 319 199",
                                                   "pointer 5 319 199", "pointer 4 319 199", "pointer 0 319 199",
                                                   "pointer 0 17 23", "pointer 2 17 23", "pointer 0 17 23"}));
    // The press beside the picture must not leave a bit set that a later event would carry.
    EXPECT_EQ(h.app.vnc_buttons, 0);
}

TEST_F(VncPointer, KeysGoDownAndUpAtOnceOnlyOnTheSessionScreen) {
    const auto profile = vnc_profile(server.port());
    Harness h(OndrelApp::from_lists({profile}, {}));
    connect(h, profile);
    h.app.fullscreen = true;
    h.app.repaint = false;
    EXPECT_TRUE(h.press(char_key("a", "KeyA")));
    EXPECT_TRUE(h.app.repaint);
    // The press has already sent both down and up, so the release has nothing left to send.
    EXPECT_FALSE(h.press(released(char_key("a", "KeyA"))));
    EXPECT_TRUE(h.press(named_key("Escape", "Escape")));  // leaves fullscreen and sends nothing
    EXPECT_FALSE(h.app.fullscreen);
    EXPECT_TRUE(h.press(named_key("Escape", "Escape")));  // now the desktop's
    EXPECT_TRUE(h.app.screen.is<Screen::Session>());
    h.app.update(UiMessage::ShowList{}, h.document);
    EXPECT_FALSE(h.press(char_key("b")));  // the list screen forwards nothing
    // The session outlived the visit to the list, so setting the screen back is enough for keys to
    // reach the server again.
    h.app.screen.value = Screen::Session{profile.id};
    EXPECT_TRUE(h.press(named_key("ArrowLeft")));
    // Three keys with a down and an up each. The first Escape and the b are missing because
    // neither was forwarded.
    EXPECT_EQ(events(6), (std::vector<std::string>{"key 1 97", "key 0 97", "key 1 65307", "key 0 65307",
                                                   "key 1 65361", "key 0 65361"}));
}

}  // namespace
}  // namespace ondrel::app
