/*
 * Draws the confirmation dialog through a ViewHarness and checks what it paints and which hit
 * regions it leaves. Each test sets app.confirmation by hand on a laid-out app, calls draw, then
 * reads the recorded texts from the harness and the regions from the app. Layout comes before
 * drawing, because the expected positions are worked out from the window size. The first group
 * checks texts, rectangles and region order as numbers, and the render test at the end compares
 * whole pictures for each kind and reference size.
 */
#include <gtest/gtest.h>

#include "screens_support.hpp"

namespace ondrel::app {
namespace {

using testing::commands_of;
using testing::lay_out_rail_closed;
using testing::region_messages;
using testing::saved;
using testing::shows;
using testing::ViewHarness;
using vorn::ui::Rect;

struct DialogCase {
    Confirmation::Kind kind;
    std::string title;
    std::string body;
    std::string confirm;
};

// In a 1280 × 800 window the centre is (640, 400), so the 460 × 224 panel spans x 410 to 870 and y
// 288 to 512. All expected coordinates below are written as offsets from those edges.
TEST(ConfirmationDialog, EachKindShowsItsTextsAndButtonsOverTheScreen) {
    const DialogCase cases[] = {
        {Confirmation::Connect{}, "Connect to Build Box?",
         "This opens a live remote session. Ondrel will recheck the saved target and access before anything is "
         "sent.",
         "Connect"},
        {Confirmation::TrustHostKey{{"ssh-ed25519", "SHA256:abc"}}, "Trust SSH key for Build Box?",
         "Verify this out of band before trusting: ssh-ed25519 SHA256:abc. This pin is private to this device.",
         "Trust key"},
        {Confirmation::ForgetHostKey{}, "Forget SSH key for Build Box?",
         "This removes only this device's saved host-key pin. Reconnect to inspect and explicitly trust a "
         "replacement key.",
         "Forget key"},
        {Confirmation::Delete{}, "Delete Build Box?",
         "This removes the shared saved profile from Ondrel. It does not modify the remote machine.", "Delete"},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.title);
        OndrelApp app = OndrelApp::from_lists({saved("Build Box", ConnectionKind::Ssh, "build.lan", "ci")}, {});
        lay_out_rail_closed(app, 1280, 800);
        // A form lies under the dialog so that the window has regions of its own; the order check
        // below needs something for the dialog's regions to come after.
        app.screen.value = Screen::NewForm{};
        const auto& profile = app.connections.front();
        app.confirmation = Confirmation{c.kind, profile.id, target_summary(profile)};
        ViewHarness view;
        view.draw(app);
        EXPECT_TRUE(shows(view, c.title));
        EXPECT_TRUE(shows(view, c.body));
        EXPECT_TRUE(shows(view, c.confirm));
        // The saved profile is given no port here, yet the target line must spell out 22.
        const auto* target = view.find_text("ci@build.lan:22");
        ASSERT_NE(target, nullptr);
        // Panel 460 × 224 around the window's centre; texts 24 in, the target 58 down.
        EXPECT_EQ(target->origin, (vorn::ui::Point{640 - 230 + 24, 400 - 112 + 58}));
        // The target text may use the panel width less 24 on both sides, which is 412.
        EXPECT_EQ(target->wrap_width, 460.0f - 48.0f);

        // The form's regions stay below the dialog's two, which come last.
        const auto messages = region_messages(app);
        // Stops the test before size() - 2 can wrap round on a short list, and also demands at
        // least one region besides the dialog's two.
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[messages.size() - 2], UiMessage(UiMessage::CancelConfirmation{}));
        EXPECT_EQ(messages.back(), UiMessage(UiMessage::Confirm{}));
        // Cancel spans x 626 to 738 and Confirm x 750 to 852, both y 454 to 494: a gap of 12
        // between them, and 18 left to the panel's right and bottom edges.
        EXPECT_EQ(app.hit_rect_for(UiMessage::CancelConfirmation{}), (Rect{870 - 244, 512 - 58, 870 - 132, 512 - 18}));
        EXPECT_EQ(app.hit_rect_for(UiMessage::Confirm{}), (Rect{870 - 120, 512 - 58, 870 - 18, 512 - 18}));
        testing::expect_regions_found_again(app);
    }
}

// The id is freshly generated and so belongs to no saved profile, while the confirmation still
// carries a non-empty summary. The title must fall back to the generic question, and the summary
// must not be painted as a target line.
TEST(ConfirmationDialog, ADeletedTargetIsNamedGenericallyWithoutATargetLine) {
    OndrelApp app = OndrelApp::create();
    lay_out_rail_closed(app, 1280, 800);
    app.confirmation = Confirmation{Confirmation::Delete{}, uuid::Uuid::generate_v4(), "SSH|gone|22||Password"};
    ViewHarness view;
    view.draw(app);
    EXPECT_TRUE(shows(view, "Delete this saved connection?"));
    // The target line would have its top at y 346, so no text at all may start at that height. The
    // message names the text that did.
    for (const auto* text : view.texts()) EXPECT_NE(text->origin.y, 400 - 112 + 58) << "a target line: " << text->text;
}

TEST(ConfirmationDialog, ThePanelIsBetween280And460Wide) {
    struct Case {
        double window;
        double panel;
    };
    // The middle case leaves 16 on both sides: 400 - 32 = 368. At 200 the lower limit of 280 wins
    // over the window's width, and at 1280 the upper limit of 460 applies.
    for (const Case c : {Case{200, 280}, Case{400, 368}, Case{1280, 460}}) {
        OndrelApp app = OndrelApp::create();
        lay_out_rail_closed(app, c.window, 800);
        app.confirmation = Confirmation{Confirmation::Connect{}, uuid::Uuid::generate_v4(), ""};
        ViewHarness view;
        view.draw(app);
        const auto confirm = app.hit_rect_for(UiMessage::Confirm{});
        ASSERT_TRUE(confirm);
        // The panel has no region to ask for, so its width is derived from the Confirm button,
        // whose right edge lies 18 inside the panel's. For the 400 window the panel ends at 200 +
        // 184 = 384 and the button at 366.
        EXPECT_DOUBLE_EQ(confirm->x1 + 18, c.window / 2 + c.panel / 2) << c.window;
    }
}

}  // namespace
}  // namespace ondrel::app

namespace ondrel::app {
namespace {

TEST(DialogRender, EachConfirmationMatchesItsReferenceImage) {
    struct Case {
        const char* name;
        Confirmation::Kind kind;
    };
    const Case cases[] = {
        {"dialog_connect", Confirmation::Connect{}},
        {"dialog_delete", Confirmation::Delete{}},
        {"dialog_trust",
         Confirmation::TrustHostKey{{"ssh-ed25519", "SHA256:Nq2v9Wm3bW6Pz0k1eU4cQhY7xT5rLs8dJfAa2oGiKvE"}}},
        {"dialog_forget", Confirmation::ForgetHostKey{}},
    };
    for (const auto& size : testing::reference_sizes) {
        for (const Case& c : cases) {
            // A new app for each pair of size and kind keeps the screen, form and session of one
            // picture out of the next.
            OndrelApp app = OndrelApp::from_lists({saved("Build Box", ConnectionKind::Ssh, "build.lan", "ada")}, {});
            ViewHarness::lay_out(app, size.width, size.height);
            const auto& profile = app.connections.front();
            // Host-key questions come from the session screen, the others from the form.
            if (std::holds_alternative<Confirmation::TrustHostKey>(c.kind) ||
                std::holds_alternative<Confirmation::ForgetHostKey>(c.kind)) {
                // The session, its target and the screen are set together and refer to the same
                // profile, so that the screen below the dialog agrees with the profile the dialog
                // asks about.
                app.session = LiveSession(LiveSession::Failed{"Host key is not trusted yet"});
                app.session_target = profile.id;
                app.screen.value = Screen::Session{profile.id};
            } else {
                app.form = ConnectionForm::from_profile(profile);
                app.screen.value = Screen::EditForm{profile.id};
            }
            app.confirmation = Confirmation{c.kind, profile.id, target_summary(profile)};
            ViewHarness view;
            view.draw(app);
            // The reference name is the case name, an underscore and the size's suffix. A match
            // yields nullopt; any other result is printed by the failed expectation.
            EXPECT_EQ(view.compare_with_reference(app, std::string(c.name) + "_" + size.suffix), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace ondrel::app
