// The draw of the session screen takes a VNC framebuffer once per
// generation, as a picture with a new image id sharing the session's bytes
// and naming where it differs from the picture before it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_server.hpp"
#include "frame_harness.hpp"

namespace ondrel::app {
namespace {

using namespace std::chrono_literals;
using rfb::test::FakeServer;
using rfb::test::Peer;
using rfb::test::Wire;

TEST(FrameVncPoll, EachNewGenerationBecomesAPictureWithANewId) {
    FakeServer server([](Peer& p) {
        p.serve_handshake(3, 2);
        p.write(Wire().u8(0).update_head(1).rect(1, 0, 2, 1, 0).pixel(0xFF0000).pixel(0x00FF00));
        // Update requests (type 3, none holding a 4 for this screen size)
        // until the test's key event (type 4).
        for (auto byte = p.read(1); !byte.empty() && byte[0] != 4; byte = p.read(1)) {
        }
        p.read(7);
        p.write(Wire().u8(0).update_head(1).rect(0, 1, 1, 1, 0).pixel(0x0000FF));
        p.read(10);
        p.wait_for_close(5s);
    });
    auto vnc = rfb::VncSession::start({.host = "127.0.0.1", .password = std::nullopt, .port = server.port()});
    ASSERT_TRUE(vnc) << vnc.error().text;

    OndrelApp app = OndrelApp::from_lists(
        {testing::profile({"desk", ConnectionKind::Vnc, "127.0.0.1", "", Presence::Offline, false, "", "Never"})}, {});
    testing::ViewHarness harness;
    testing::ViewHarness::lay_out(app, 1280, 800);
    const uuid::Uuid id = app.connections[0].id;
    app.session = LiveSession(LiveSession::Vnc{std::move(*vnc)});
    app.session_target = id;
    app.screen = Screen{Screen::Session{id}};

    const auto draw_until = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            harness.draw(app);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    // Pixel (x, y) of the picture as R, G, B, A.
    const auto rgba_at = [&](std::size_t x, std::size_t y) {
        const auto bytes = app.session_image->pixels.bytes();
        const std::size_t at = (y * app.session_image->width + x) * 4;
        return std::array<std::uint8_t, 4>{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    };

    // The blank screen of the connect may come first.
    ASSERT_TRUE(draw_until([&] { return app.session_image && rgba_at(1, 0)[0] == 0xFF; }));
    EXPECT_EQ(app.session_image->width, 3u);
    EXPECT_EQ(app.session_image->height, 2u);
    EXPECT_EQ(rgba_at(1, 0), (std::array<std::uint8_t, 4>{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(rgba_at(0, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(app.connections[0].presence, Presence::Online);
    const std::uint64_t first = app.session_image->id;
    // The second update waits for a key, so the first picture is seen alone.
    ASSERT_TRUE(app.session->get_if<LiveSession::Vnc>()->session.send_input(
        rfb::VncInput::Key{.down = true, .keysym = 0x61}));

    ASSERT_TRUE(draw_until([&] { return app.session_image->id != first; }));
    EXPECT_GT(app.session_image->id, first);
    EXPECT_EQ(rgba_at(0, 1), (std::array<std::uint8_t, 4>{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(rgba_at(2, 0), (std::array<std::uint8_t, 4>{0, 0xFF, 0, 0xFF}));  // carried over
    // It names what changed since the picture before it, and a remote screen is opaque.
    ASSERT_TRUE(app.session_image->change);
    EXPECT_EQ(*app.session_image->change,
              (vorn::ui::scene::ImageChange{first, {vorn::ui::scene::PixelRect{0, 1, 1, 1}}}));
    EXPECT_TRUE(app.session_image->opaque);

    // No newer generation: the same picture, frame after frame.
    const std::uint64_t second = app.session_image->id;
    harness.draw(app);
    harness.draw(app);
    EXPECT_EQ(app.session_image->id, second);

    app.session.reset();
    server.wait();
}

}  // namespace
}  // namespace ondrel::app
