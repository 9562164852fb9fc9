// The client against a real RFB server: libvncserver, scripted with
// deterministic content, in every protocol version and security type the
// client speaks.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "eventually.hpp"
#include "rfb/vnc_session.hpp"
#include "scripted_server.hpp"

namespace ondrel::rfb {
namespace {

using namespace std::chrono_literals;
using app::SessionStatus;

// One protocol version, 3.minor, with one security type: a password asks for VNC authentication,
// none for None.
struct ServerSetup {
    int minor;
    std::optional<std::string> password;
};

std::string describe(const ServerSetup& s) {
    return "3." + std::to_string(s.minor) + (s.password ? " with VNC authentication" : " with None");
}

using test::eventually;

// Pixels that differ between two pictures of one size outside the changes
// the newer one names (counted from the older).
std::size_t uncovered(const Framebuffer& before, const Framebuffer& after) {
    // Equal pixels are passed over, so a change that names too much is not counted here; only a
    // difference that no rectangle names is.
    std::size_t n = 0;
    for (std::uint16_t y = 0; y < after.height(); ++y)
        for (std::uint16_t x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            const auto rects = after.changes().rects();
            // Adds one when no rectangle holds the pixel. The far edges are outside: x = 10 with
            // width 5 covers 10 to 14.
            n += std::none_of(rects.begin(), rects.end(), [&](const Area& a) {
                return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
            });
        }
    return n;
}

// Waits until the newest picture the session published equals `expected`.
// Every picture taken on the way names, as its changes, every pixel where it
// differs from the one taken before it.
bool shows(VncSession& session, std::optional<Framebuffer>& latest, const std::vector<std::uint8_t>& expected) {
    // The comparison runs on each poll, even without a new frame, so a picture taken earlier can
    // still satisfy it. The caller keeps `latest` from one call to the next, which lets the chain
    // of generations run through the whole test.
    return eventually([&] {
        if (auto f = session.take_new_frame()) {
            if (latest) {
                // The changes have to be counted from the picture taken last, not from one
                // published in between that nobody took; otherwise a view that repaints only the
                // changes would keep stale pixels.
                EXPECT_EQ(f->changes_since(), latest->generation());
                EXPECT_EQ(uncovered(*latest, *f), 0u) << "generation " << f->generation();
            } else {
                EXPECT_EQ(f->changes_since(), std::nullopt);  // the first counts as new all over
            }
            latest = std::move(f);
        }
        return latest && std::equal(latest->pixels().begin(), latest->pixels().end(), expected.begin(), expected.end());
    });
}

std::size_t differing_pixels(const std::optional<Framebuffer>& frame, const std::vector<std::uint8_t>& expected) {
    // With no frame, or one of another size, every pixel counts as different: 320 × 200 has 256000
    // bytes, so 64000 pixels.
    if (!frame || frame->pixels().size() != expected.size()) return expected.size() / 4;
    std::size_t n = 0;
    for (std::size_t i = 0; i < expected.size(); i += 4)
        if (!std::equal(expected.begin() + i, expected.begin() + i + 4, frame->pixels().begin() + i)) ++n;
    return n;
}

class LibVncServer : public ::testing::TestWithParam<ServerSetup> {};

// One session goes through the encodings in turn. Each step changes the server's picture, fetches
// it as the expected bytes and waits for the client to show the same, so a step builds on the
// picture before it.
TEST_P(LibVncServer, FramebufferMatchesTheServerPixelForPixelAndInputArrives) {
    const ServerSetup setup = GetParam();
    test::ScriptedServer server({.minor_version = setup.minor, .password = setup.password, .width = 320, .height = 200});
    auto started = VncSession::start({.host = "127.0.0.1", .password = setup.password, .port = server.port()});
    ASSERT_TRUE(started);
    VncSession session = std::move(*started);

    ASSERT_TRUE(eventually([&] { return session.status() == SessionStatus(SessionStatus::Connected{}); }))
        << describe(setup);
    EXPECT_EQ(session.framebuffer_size(), (std::pair<std::uint16_t, std::uint16_t>{320, 200}));

    std::optional<Framebuffer> latest;
    ASSERT_TRUE(shows(session, latest, server.pixels())) << "first update, " << differing_pixels(latest, server.pixels());

    server.paint_raw(1);
    const auto raw = server.pixels();
    ASSERT_TRUE(shows(session, latest, raw)) << "raw: " << differing_pixels(latest, raw) << " pixels differ";

    // The block lands on (50, 40) to (150, 90) and comes from 40 left and 30 up, (10, 10) to (110,
    // 60). The two share (50, 40) to (110, 60), so a client copying in the wrong order would
    // overwrite pixels it still has to read.
    server.copy_rect(50, 40, 150, 90, 40, 30);  // overlapping move down and right
    const auto copied = server.pixels();
    // Had the copy changed nothing, the frame already held would pass the next check without any
    // update.
    ASSERT_NE(copied, raw);
    ASSERT_TRUE(shows(session, latest, copied)) << "copy: " << differing_pixels(latest, copied) << " pixels differ";
    // A moved block changes only where it lands.
    std::size_t changed = 0;
    // The block has 100 × 50 = 5000 pixels; the bound of 32000 leaves room for coarser rectangles
    // but fails if the whole screen is named.
    for (const Area& a : latest->changes().rects()) changed += std::size_t{a.width} * a.height;
    EXPECT_LT(changed, 320u * 200u / 2);

    server.paint_rre(2);
    const auto rre = server.pixels();
    ASSERT_TRUE(shows(session, latest, rre)) << "rre: " << differing_pixels(latest, rre) << " pixels differ";

    // Equal pixels do not show how they travelled. The server's own counts prove that each
    // encoding was really sent.
    const auto counts = server.counts();
    EXPECT_GT(counts.raw, 0u);
    EXPECT_GT(counts.copy_rect, 0u);
    EXPECT_GT(counts.rre, 0u);

    ASSERT_TRUE(session.send_input(VncInput::Pointer{.buttons = 0, .x = 17, .y = 23}));
    ASSERT_TRUE(session.send_input(VncInput::Key{.down = true, .keysym = 0x61}));
    ASSERT_TRUE(session.send_input(VncInput::Key{.down = false, .keysym = 0x61}));
    ASSERT_TRUE(session.send_input(VncInput::Pointer{.buttons = 4, .x = 300, .y = 199}));
    // Keysym 0x61 is 97 in decimal, and the button mask 4 arrives as it was sent. Row 199 is the
    // last one of the screen.
    const std::vector<std::string> expected_events{"pointer 0 17 23", "key 1 97", "key 0 97", "pointer 4 300 199"};
    std::vector<std::string> events;
    // Waits for the number of events only; the comparison after it then checks their content and
    // order, and prints both lists if they differ.
    EXPECT_TRUE(eventually([&] {
        events = server.events();
        return events.size() >= expected_events.size();
    }));
    EXPECT_EQ(events, expected_events);
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
}

INSTANTIATE_TEST_SUITE_P(EveryVersionAndSecurity, LibVncServer,
                         ::testing::Values(ServerSetup{3, std::nullopt}, ServerSetup{3, "pass-3.3"}, ServerSetup{7, std::nullopt},
                                           ServerSetup{7, "pass-3.7"}, ServerSetup{8, std::nullopt}, ServerSetup{8, "pass-3.8"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // describe(), with its dots and spaces, cannot serve here.
                             return "v3_" + std::to_string(info.param.minor) +
                                    (info.param.password ? "_vnc_auth" : "_none");
                         });

// Each version gets a server of its own, and the session must end as Failed with a text that fits
// what that version can tell the client.
TEST(LibVncServerAuthentication, WrongPasswordFails) {
    for (int minor : {3, 7, 8}) {
        test::ScriptedServer server({.minor_version = minor, .password = "right", .width = 16, .height = 16});
        auto session = VncSession::start({.host = "127.0.0.1", .password = "wrong", .port = server.port()});
        ASSERT_TRUE(session);
        ASSERT_TRUE(eventually([&] { return !session->status().is_active(); }));
        const SessionStatus status = session->status();
        const auto* failed = status.get_if<SessionStatus::Failed>();
        ASSERT_NE(failed, nullptr) << minor;
        // A 3.8 server gives its reason; older ones just close.
        if (minor == 8) {
            EXPECT_EQ(failed->text, "password check failed!");
        } else {
            EXPECT_EQ(failed->text, "authentication failed") << minor;
        }
    }
}

}  // namespace
}  // namespace ondrel::rfb
