/*
 * Runs real VncSession objects against scripted servers on the loopback interface, and checks what
 * the user of a session sees as well as the exact bytes the server receives. A script talks
 * through its Peer and leaves observations in notes, which the tests read after server.wait().
 * Session state changes on a worker thread, so the tests poll for it with a deadline instead of
 * expecting it at once. Where a script ends by waiting for the client to close, the session has to
 * fail or be destroyed before the wait.
 */
#include "rfb/vnc_session.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <thread>

#include "fake_server.hpp"
#include "paths.hpp"
#include "random_updates.hpp"
#include "rfb/handshake.hpp"
#include "rfb/update_decoder.hpp"

namespace ondrel::rfb {
namespace {

using namespace std::chrono_literals;
using app::SessionStatus;
using test::FakeServer;
using test::Peer;
using test::Wire;

// Start succeeds before a connection exists, so connection errors appear later in the status. A
// failure to start is thrown, since ASSERT macros cannot be used in a function that returns a
// value.
VncSession start_session(std::uint16_t port, std::optional<std::string> password = std::nullopt) {
    auto session = VncSession::start({.host = "127.0.0.1", .password = std::move(password), .port = port});
    if (!session) throw std::runtime_error(session.error().text);
    return std::move(*session);
}

// The predicate runs again every 5 ms, so it must cope with repeated calls. Several callers take
// frames inside it and therefore keep what they took in outer variables.
template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (p()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last try after the deadline counts a condition that came true during the final sleep.
    return p();
}

SessionStatus settled_status(const VncSession& s) {
    // A timeout is not reported here: the status returned is then still active, and failure_text
    // turns it into a text that matches no expected error.
    eventually([&] { return !s.status().is_active(); });
    return s.status();
}

std::string failure_text(const SessionStatus& s) {
    if (const auto* f = s.get_if<SessionStatus::Failed>()) return f->text;
    if (s.is<SessionStatus::Ended>()) return "(ended)";
    return "(still active)";
}

// Notes are strings that often hold raw bytes. Converting them back lets a failed comparison print
// numbers.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Hostile and broken peers ---------------------------------------------------

struct HostileCase {
    const char* name;
    FakeServer::Script script;
    // Compared whole with the text of the Failed status.
    const char* text;
};

// The server keeps the connection open after the bad message, so the failure must come from the
// message itself. A close at this point would end the session as Ended, without an error text.
void after_handshake(Peer& p, const Wire& hostile) {
    p.serve_handshake(16, 8);
    p.write(hostile);
    p.wait_for_close(3s);
}

// A 3.8 server asks for VNC Authentication and refuses the response with
// `result`, then closes.
FakeServer::Script refused_vnc_authentication(Wire result) {
    // The script owns its copy of the result, because it runs after this function has returned.
    return [result = std::move(result)](Peer& p) {
        p.write(Wire().text("RFB 003.008\n"));
        p.read(12);
        p.write(Wire().u8(1).u8(2));
        p.read(1);
        // The answer to this challenge is read but not checked, so the refusal does not depend on
        // the password.
        p.write(Wire().zeros(16));
        p.read(16);
        p.write(result);
        // Closing right after the result lets a case without a reason reach the end of the stream
        // instead of waiting for more.
        p.close();
    };
}

// The handshake goes well up to a ServerInit the client must refuse.
FakeServer::Script refused_server_init(Wire init) {
    return [init = std::move(init)](Peer& p) {
        // Plays the server's part up to, but not including, ServerInit.
        p.serve_security();
        p.write(init);
        p.wait_for_close(3s);
    };
}

std::vector<HostileCase> hostile_cases() {
    // The rows follow the protocol: version, security, ServerInit, then updates. Where a size is
    // refused, most of the announced data is never sent and the connection stays open, so a client
    // that tried to read it first would hang and show as still active. The raw rectangle, for
    // example, announces 4097 x 4096 pixels and sends 1000 bytes.
    return {
        {"bad version text", [](Peer& p) { p.write(Wire().text("HTTP/1.1 200")); p.wait_for_close(3s); },
         "bad ProtocolVersion"},
        {"version 3.889", [](Peer& p) { p.write(Wire().text("RFB 003.889\n")); p.wait_for_close(3s); },
         "bad ProtocolVersion"},
        {"no security types",
         [](Peer& p) {
             p.write(Wire().text("RFB 003.008\n"));
             p.read(12);
             // A count of 0 types means refusal, and a reason with its length follows.
             p.write(Wire().u8(0).u32(20).text("Too many connections"));
             p.wait_for_close(3s);
         },
         "Too many connections"},
        {"4 GiB reason length",
         [](Peer& p) {
             p.write(Wire().text("RFB 003.007\n"));
             p.read(12);
             // 100000 of the announced 4294967295 bytes arrive before the close, so the outcome is
             // a short read and not a shortened reason.
             p.write(Wire().u8(0).u32(0xFFFFFFFF).text(std::string(100000, 'r')));
             p.close();
         },
         "failed to fill whole buffer"},
        {"type 0 on 3.3",
         [](Peer& p) {
             // A 3.3 server names one type itself in four bytes instead of offering a list, so 0
             // is reported as a type.
             p.write(Wire().text("RFB 003.003\n"));
             p.read(12);
             p.write(Wire().u32(0).u32(6).text("reason"));  // no reason is read for 3.3
             p.wait_for_close(3s);
         },
         "unhandled security type 0"},
        {"unsupported types",
         [](Peer& p) {
             p.write(Wire().text("RFB 003.008\n"));
             p.read(12);
             // Two types are offered, 16 and 18, and the client can choose neither.
             p.write(Wire().u8(2).u8(16).u8(18));
             p.wait_for_close(3s);
         },
         "no supported VNC security type"},
        {"wrong password", refused_vnc_authentication(Wire().u32(1).u32(22).text("Authentication failure")),
         "Authentication failure"},
        {"refusal without reason", refused_vnc_authentication(Wire().u32(1)), "authentication failed"},
        {"name over 16 KiB", refused_server_init(test::server_init_wire(8, 8, std::string(16385, 'n'))),
         "RFB server name exceeds the 16 KiB limit"},
        {"0 x 100 framebuffer", refused_server_init(test::server_init_wire(0, 100)),
         "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {"4097 x 4096 framebuffer", refused_server_init(test::server_init_wire(4097, 4096)),
         "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {"4097 rectangles", [](Peer& p) { after_handshake(p, Wire().u8(0).update_head(4097)); },
         "RFB update has too many rectangles"},
        {"oversized raw rectangle",
         [](Peer& p) { after_handshake(p, Wire().u8(0).update_head(1).rect(0, 0, 4097, 4096, 0).zeros(1000)); },
         "RFB raw rectangle is too large"},
        {"RRE subrectangle count",
         [](Peer& p) { after_handshake(p, Wire().u8(0).update_head(1).rect(0, 0, 4, 4, 2).u32(1'000'001)); },
         "RFB RRE update has too many subrectangles"},
        {"RRE subrectangle area",
         [](Peer& p) {
             Wire w;
             w.u8(0).update_head(1).rect(0, 0, 4, 4, 2).u32(3).pixel(0);
             // Each subrectangle claims 4096 x 2048 pixels, 25165824 in all, while the rectangle
             // has 16. The claimed area is what counts towards the limit; clipped to the
             // rectangle, the three would add up to just 48 pixels.
             for (int i = 0; i < 3; ++i) w.pixel(0).u16(0).u16(0).u16(4096).u16(2048);
             after_handshake(p, w);
         },
         "RRE subrectangles exceed the pixel work limit"},
        {"encoding 5", [](Peer& p) { after_handshake(p, Wire().u8(0).update_head(1).rect(0, 0, 1, 1, 5)); },
         "unsupported RFB encoding 5"},
        {"encoding -239", [](Peer& p) { after_handshake(p, Wire().u8(0).update_head(1).rect(0, 0, 1, 1, -239)); },
         "unsupported RFB encoding -239"},
        {"unknown message", [](Peer& p) { after_handshake(p, Wire().u8(9)); }, "unknown server message 9"},
        {"closing during the handshake",
         [](Peer& p) {
             p.serve_security();
             // Width and height are 4 bytes of a message that needs at least 24. A close inside
             // the handshake is a failure, unlike one in an established session.
             p.write(Wire().u16(8).u16(8));  // ServerInit cut short
             p.close();
         },
         "failed to fill whole buffer"},
    };
}

TEST(VncSessionPeers, HostileAndBrokenServersFailWithTheirTexts) {
    for (auto& c : hostile_cases()) {
        FakeServer server(c.script);
        VncSession session = start_session(server.port());
        // EXPECT lets the remaining rows run after a mismatch, and the name tells which row
        // failed.
        EXPECT_EQ(failure_text(settled_status(session)), c.text) << c.name;
        server.wait();
    }
}

TEST(VncSessionPeers, RefusedConnection) {
    VncSession session = start_session(static_cast<std::uint16_t>(testing::free_loopback_port()));
    // start_session itself does not throw here; the system's error arrives through the status.
    EXPECT_EQ(failure_text(settled_status(session)), "Connection refused");
}

TEST(VncSessionPeers, ServerClosingAnEstablishedSessionEndsIt) {
    FakeServer server([](Peer& p) {
        p.serve_handshake(4, 4);
        p.close();
    });
    VncSession session = start_session(server.port());
    // The close falls between two messages, so nothing is cut short and the session has ended
    // rather than failed.
    EXPECT_EQ(settled_status(session), SessionStatus(SessionStatus::Ended{}));
}

// A well-behaved session -----------------------------------------------------

TEST(VncSessionPeers, FullSessionSpeaksTheProtocolExactly) {
    FakeServer server([](Peer& p) {
        p.serve_handshake(3, 2);
        // Ignored messages first, then one update.
        p.write(Wire().u8(2));
        // Two colour entries of 6 bytes each. The client must skip exactly the length of every
        // ignored message, or it would read the update below from the wrong position.
        p.write(Wire().u8(1).u8(0).u16(0).u16(2).zeros(12));
        p.write(Wire().u8(3).zeros(3).u32(10).text("cut text!!"));
        // Two raw pixels at (1, 0) and (2, 0); the rest of the 3 x 2 screen stays untouched.
        p.write(Wire().u8(0).update_head(1).rect(1, 0, 2, 1, 0).pixel(0xFF0000).pixel(0x00FF00));
        const auto request = p.read(10);
        // The request that answers the first update, stored for comparison after the script has
        // ended.
        p.notes.push_back(std::string(request.begin(), request.end()));
        // Input goes out in the order it was queued.
        const auto input = p.read(8 + 6 + 8);
        p.notes.push_back(std::string(input.begin(), input.end()));
        // RRE without subrectangles paints its background alone, here the single pixel (0, 1).
        p.write(Wire().u8(0).update_head(1).rect(0, 1, 1, 1, 2).u32(0).pixel(0x0000FF));
        p.read(10);
        p.wait_for_close(3s);
    });
    VncSession session = start_session(server.port());

    ASSERT_TRUE(eventually([&] { return session.framebuffer_size().has_value(); }));
    EXPECT_EQ(session.framebuffer_size(), (std::pair<std::uint16_t, std::uint16_t>{3, 2}));
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));

    std::optional<Framebuffer> frame;
    // A generation is handed out once, so the last picture is stored outside and the stored one is
    // tested. A picture of generation 0 does not end the wait.
    ASSERT_TRUE(eventually([&] {
        if (auto f = session.take_new_frame()) frame = f;
        return frame && frame->generation() == 1;
    }));
    EXPECT_EQ(frame->pixel(1, 0), test::rgba(0xFF0000));
    EXPECT_EQ(frame->pixel(2, 0), test::rgba(0x00FF00));
    // A pixel that no update has painted is 0 with its alpha, while painted black would have alpha
    // 0xFF.
    EXPECT_EQ(frame->pixel(0, 0), 0u);
    EXPECT_EQ(session.take_new_frame(), std::nullopt);  // once per generation

    ASSERT_TRUE(session.send_input(VncInput::Key{.down = true, .keysym = 0x61}));
    ASSERT_TRUE(session.send_input(VncInput::Pointer{.buttons = 1, .x = 2, .y = 1}));
    ASSERT_TRUE(session.send_input(VncInput::Key{.down = false, .keysym = 0x61}));

    ASSERT_TRUE(eventually([&] {
        if (auto f = session.take_new_frame()) frame = f;
        // frame already holds generation 1, so it needs no check for a value here.
        return frame->generation() == 2;
    }));
    EXPECT_EQ(frame->pixel(0, 1), test::rgba(0x0000FF));
    EXPECT_EQ(frame->pixel(1, 0), test::rgba(0xFF0000));  // earlier pixels carried over

    { VncSession dropped = std::move(session); }
    // The script waits for the client to close, which happens when the moved session is destroyed
    // at the end of the block above.
    server.wait();

    const auto& r = server.received();
    // Guards the fixed offsets below: 60 bytes cover the version, the chosen type, ClientInit and
    // three setup messages.
    ASSERT_GE(r.size(), 12u + 1 + 1 + 20 + 16 + 10);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 12), "RFB 003.008\n");
    EXPECT_EQ(r[12], 1);  // None
    EXPECT_EQ(r[13], 1);  // ClientInit, shared
    // 46 bytes: 20 for SetPixelFormat, 16 for SetEncodings and 10 for the first request.
    const std::vector<std::uint8_t> setup(r.begin() + 14, r.begin() + 14 + 46);
    const std::vector<std::uint8_t> expected_setup{
        0, 0, 0, 0, 0x20, 0x18, 0, 1, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0x10, 8, 0, 0, 0, 0,  // SetPixelFormat
        2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2,                               // SetEncodings
        3, 0, 0, 0, 0, 0, 0, 3, 0, 2};                                                // full request
    EXPECT_EQ(setup, expected_setup);
    ASSERT_EQ(server.notes().size(), 2u);
    // The incremental flag is 1 here, where the first request of the setup had 0.
    EXPECT_EQ(bytes_of(server.notes()[0]), (std::vector<std::uint8_t>{3, 1, 0, 0, 0, 0, 0, 3, 0, 2}));
    EXPECT_EQ(bytes_of(server.notes()[1]),
              (std::vector<std::uint8_t>{4, 1, 0, 0, 0, 0, 0, 0x61, 5, 1, 0, 2, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0x61}));
}

// The picture of update g is one colour all over; odd updates are full-screen
// Raw (no copy needed), even ones RRE (copied, then painted over).
std::uint32_t colour_of(std::uint64_t generation) { return static_cast<std::uint32_t>(generation * 0x010203u) & 0xFFFFFF; }

TEST(VncSessionPeers, PublishedPicturesNeverChangeWhileTheWorkerGoesOn) {
    constexpr std::uint16_t kW = 64, kH = 32;
    constexpr int kUpdates = 300;
    FakeServer server([](Peer& p) {
        p.serve_handshake(kW, kH);
        // Updates are sent back to back without waiting for requests, so the worker paints new
        // pictures while older ones are being read.
        for (std::uint64_t g = 1; g <= kUpdates; ++g) {
            Wire w;
            if (g % 2 == 1) {
                w.u8(0).update_head(1).rect(0, 0, kW, kH, 0);
                for (int i = 0; i < kW * kH; ++i) w.pixel(colour_of(g));
            } else {
                // The background 0x123456 covers the whole picture before the final colour does,
                // so a picture shared too early would show it.
                w.u8(0).update_head(1).rect(0, 0, kW, kH, 2).u32(1).pixel(0x123456);
                w.pixel(colour_of(g)).u16(0).u16(0).u16(kW).u16(kH);
            }
            p.write(w);
        }
        p.wait_for_close(10s);
    });
    VncSession session = start_session(server.port());

    const auto uniform = [](const Framebuffer& f) {
        // The expected colour follows from the picture's own generation. The multiplier 0x010203
        // is odd, so no two of the 300 generations share a colour in 24 bits, and a mix of two
        // updates cannot pass as uniform.
        const std::uint32_t expected = test::rgba(colour_of(f.generation()));
        for (std::uint16_t y = 0; y < kH; ++y)
            for (std::uint16_t x = 0; x < kW; ++x)
                if (f.pixel(x, y) != expected) return false;
        return true;
    };
    // Like a painter that keeps a few pictures for a while.
    std::deque<Framebuffer> held;
    std::uint64_t newest = 0;
    int taken = 0;
    ASSERT_TRUE(eventually([&] {
        if (auto f = session.take_new_frame()) {
            // Generation 0 is the unpainted screen and has no colour of its own.
            if (f->generation() > 0) {
                // EXPECT rather than ASSERT, because ASSERT returns without a value and this
                // lambda returns bool.
                EXPECT_TRUE(uniform(*f)) << "generation " << f->generation();
                ++taken;
            }
            newest = f->generation();
            held.push_back(std::move(*f));
            // At most three pictures stay alive, and they are checked again on each poll, long
            // after they were published.
            if (held.size() > 3) held.pop_front();
        }
        for (const auto& h : held) {
            if (h.generation() > 0) {
                EXPECT_TRUE(uniform(h)) << "held generation " << h.generation();
            }
        }
        // Generations in between may be skipped, so the end is recognised by the last one.
        return newest == kUpdates;
    }, 20s));
    // With just the final picture taken, nothing would have been checked against later painting.
    EXPECT_GT(taken, 1);
    { VncSession dropped = std::move(session); }
    server.wait();
}

// Many small updates while the UI takes a picture only now and then and
// holds a few: each picture taken equals the server's screen at its
// generation, and its changes, counted from the picture taken before it,
// cover every pixel that differs from that one (updates never taken too).
TEST(VncSessionPeers, PicturesTakenNowAndThenNameEveryChangeSinceTheLast) {
    constexpr std::uint16_t kW = 48, kH = 32;
    const auto updates = test::random_updates(kW, kH, 300, 11);
    // screens[g] is the screen after g updates, starting with the blank one, so a picture's
    // generation is its index.
    std::vector<Framebuffer> screens{Framebuffer(kW, kH)};  // the screen after each update
    for (const Wire& u : updates) {
        Framebuffer next(kW, kH);
        const auto before = screens.back().pixels();
        // An update changes parts of the screen, and CopyRect reads pixels already there, so each
        // screen starts as a copy of the one before.
        std::copy(before.begin(), before.end(), next.exclusive_pixels());
        BufferSource source(u.bytes);
        ASSERT_TRUE(read_framebuffer_update(source, next, PixelFormat::client()));
        // The size before the push is the index the new screen will get: 1 for the first update.
        next.set_generation(screens.size());
        screens.push_back(std::move(next));
    }
    // Updates go out in batches of one to four; the next batch waits until
    // the UI has taken a picture since the last.
    std::atomic<int> taken = 0;
    FakeServer server([&updates, &taken](Peer& p) {
        p.serve_handshake(kW, kH);
        int batch = 0;
        // The inner loop advances i, and this one counts batches.
        for (std::size_t i = 0; i < updates.size(); ++batch) {
            // Batches hold 1, 2, 3 and 4 updates in turn, which makes 120 batches for 300 updates.
            // The last one may stop early.
            for (std::size_t n = 0; n < 1 + static_cast<std::size_t>(batch) % 4 && i < updates.size(); ++n, ++i) {
                p.write(Wire().u8(0));  // the message type, then the update
                p.write(updates[i]);
            }
            const int seen = taken.load();
            // The result is not used, so the script goes on after 5 s at the latest.
            eventually([&] { return taken.load() > seen; });
        }
        p.wait_for_close(10s);
    });
    VncSession session = start_session(server.port());

    std::deque<Framebuffer> held;
    std::optional<std::uint64_t> last;
    ASSERT_TRUE(eventually([&] {
        if (auto f = session.take_new_frame()) {
            // at() throws for a generation the server never produced.
            const Framebuffer& screen = screens.at(f->generation());
            EXPECT_TRUE(std::ranges::equal(f->pixels(), screen.pixels())) << "generation " << f->generation();
            // The changes are counted from the picture this thread took before, and the first
            // picture has no such base.
            EXPECT_EQ(f->changes_since(), last);
            if (last) {
                // With pictures 4 and 7 taken in a row, the changes in 7 must also cover what
                // updates 5 and 6 did, even though those were never seen here.
                EXPECT_EQ(test::uncovered(screens.at(*last), *f), 0u) << "generation " << f->generation();
            }
            last = f->generation();
            held.push_back(std::move(*f));
            // At most one picture is dropped per take, so the queue grows to two and then stays
            // there.
            if (held.size() > static_cast<std::size_t>(taken % 3)) held.pop_front();
            // Raised after the checks; this is what lets the server send its next batch.
            ++taken;
        }
        // Painting from the pictures held while the worker goes on.
        for (const Framebuffer& h : held)
            EXPECT_TRUE(std::ranges::equal(h.pixels(), screens.at(h.generation()).pixels()));
        // An empty optional is unequal to any number, so this is false until a picture has been
        // taken.
        return last == updates.size();
    }, 20s));
    // Shows that the run really had many takes in between and did not jump to the end.
    EXPECT_GT(taken.load(), 30);
    { VncSession dropped = std::move(session); }
    server.wait();
}

struct SecurityCase {
    const char* name;
    const char* server_version;
    const char* reply;
    std::vector<std::uint8_t> offered;  // empty: a 3.3 server announcing VNC Authentication
    bool vnc_auth;
    // Whether the server sends a SecurityResult. 3.8 has one even after None, but 3.7 goes
    // straight on, so a client that waited for it there would hang.
    bool result_expected;
};

TEST(VncSessionPeers, VersionsAndSecurityTypes) {
    const SecurityCase cases[] = {
        {"3.8 offering 2 and 1", "RFB 003.008\n", "RFB 003.008\n", {2, 1}, false, true},
        {"3.7 offering 1", "RFB 003.007\n", "RFB 003.007\n", {1}, false, false},
        {"3.7 with VNC authentication", "RFB 003.007\n", "RFB 003.007\n", {2}, true, true},
        {"3.5 speaks 3.3", "RFB 003.005\n", "RFB 003.003\n", {}, true, true},
        {"4.0 speaks 3.8", "RFB 004.000\n", "RFB 003.008\n", {1}, false, true},
    };
    // Longer than 8 bytes, so just "s3cret-a" enters the key.
    const std::string password = "s3cret-and-longer";
    for (const auto& c : cases) {
        // The script refers to c and password by reference, so the server must finish inside this
        // loop pass.
        FakeServer server([&](Peer& p) {
            p.write(Wire().text(c.server_version));
            const auto reply = p.read(12);
            p.notes.push_back(std::string(reply.begin(), reply.end()));
            if (c.offered.empty()) {
                // 3.3 sends the type as four bytes and reads no choice, so these notes have no
                // entry for one.
                p.write(Wire().u32(2));
            } else {
                Wire types;
                types.u8(static_cast<std::uint8_t>(c.offered.size()));
                for (auto t : c.offered) types.u8(t);
                p.write(types);
                const auto chosen = p.read(1);
                // A client that closed without choosing leaves "-" instead of reading past an
                // empty answer.
                p.notes.push_back(chosen.empty() ? "-" : std::to_string(chosen[0]));
            }
            if (c.vnc_auth) {
                std::array<std::uint8_t, 16> challenge{};
                // Gives 0x00, 0x11 up to 0xFF, as 15 * 17 is 255.
                for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(i * 17);
                p.write(std::vector<std::uint8_t>(challenge.begin(), challenge.end()));
                const auto response = p.read(16);
                const auto expected = vnc_auth_response(challenge, password);
                // With both ends given, a response cut short compares as wrong instead of being
                // read past its end.
                p.notes.push_back(std::equal(response.begin(), response.end(), expected.begin(), expected.end())
                                      ? "response ok"
                                      : "response wrong");
            }
            if (c.result_expected) p.write(Wire().u32(0));
            const auto init = p.read(1);
            p.notes.push_back(init == std::vector<std::uint8_t>{1} ? "client init" : "no client init");
            p.write(test::server_init_wire(2, 2));
            // The three setup messages, 20 + 16 + 10 bytes.
            p.read(46);
            p.wait_for_close(3s);
        });
        VncSession session = start_session(server.port(), password);
        EXPECT_TRUE(eventually([&] { return session.status() == SessionStatus(SessionStatus::Connected{}); }))
            << c.name << ": " << failure_text(session.status());
        { VncSession dropped = std::move(session); }
        server.wait();
        // front() and back() need at least one note.
        ASSERT_FALSE(server.notes().empty()) << c.name;
        EXPECT_EQ(server.notes().front(), c.reply) << c.name;
        EXPECT_EQ(server.notes().back(), "client init") << c.name;
        if (!c.offered.empty()) {
            // The note after the version reply, present only where a list was offered.
            EXPECT_EQ(server.notes()[1], c.vnc_auth ? "2" : "1") << c.name;
        }
        if (c.vnc_auth) {
            // The response is noted just before ClientInit, so it is second from the end whether
            // or not a choice was noted.
            EXPECT_EQ(server.notes()[server.notes().size() - 2], "response ok") << c.name;
        }
    }
}

TEST(VncSessionPeers, IdleScreenGetsAnIncrementalRequestAboutEvery500Ms) {
    FakeServer server([](Peer& p) {
        p.serve_handshake(5, 5);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
            // The server never sends an update, so these requests come from the client's own
            // timer.
            const auto request = p.read(10);
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // The size is checked first, so the flag byte is not read from a short answer.
            p.notes.push_back(std::to_string(at.count()) + (request.size() == 10 && request[1] == 1 ? " inc" : " bad"));
        }
    });
    VncSession session = start_session(server.port());
    // The script ends by itself after three requests, so the session stays alive during the wait;
    // dropping it earlier would stop them.
    server.wait();
    ASSERT_EQ(server.notes().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // stol stops at the space before the flag text.
        const long ms = std::stol(server.notes()[i]);
        EXPECT_TRUE(server.notes()[i].ends_with(" inc")) << server.notes()[i];
        // The bounds widen with the count because delays add up: the first request must come
        // within 390 to 1100 ms, the third within 1290 to 2300 ms.
        EXPECT_GE(ms, 450 * static_cast<long>(i + 1) - 60) << i;
        EXPECT_LE(ms, 600 * static_cast<long>(i + 1) + 500) << i;
    }
}

TEST(VncSessionPeers, QueuedInputGoesOutBeforeTheNextServerMessageIsRead) {
    // The events are queued while the worker still waits for the ServerInit,
    // which arrives together with an update.
    std::atomic<bool> queued = false;
    FakeServer server([&](Peer& p) {
        p.serve_security();
        // Holds ServerInit back until both events are queued, which fixes the order this test is
        // about.
        eventually([&] { return queued.load(); });
        Wire w = test::server_init_wire(2, 2);
        // One write carries ServerInit and an update without rectangles, so a message is already
        // waiting when the worker finishes its setup.
        w.u8(0).update_head(0);
        p.write(w);
        p.read(20 + 16 + 10);
        // 8 bytes of key, 6 of pointer and 10 of request. If the worker read the update first, the
        // request would lead.
        const auto after = p.read(8 + 6 + 10);
        p.notes.push_back(std::string(after.begin(), after.end()));
        p.wait_for_close(3s);
    });
    VncSession session = start_session(server.port());
    ASSERT_TRUE(session.send_input(VncInput::Key{.down = true, .keysym = 0x62}));
    ASSERT_TRUE(session.send_input(VncInput::Pointer{.buttons = 2, .x = 1, .y = 1}));
    queued = true;
    ASSERT_TRUE(eventually([&] {
        auto f = session.take_new_frame();
        // An update without rectangles still counts as a generation.
        return f && f->generation() == 1;
    }));
    { VncSession dropped = std::move(session); }
    server.wait();
    ASSERT_EQ(server.notes().size(), 1u);
    // Key, pointer, and only then the request that answers the update.
    EXPECT_EQ(bytes_of(server.notes()[0]), (std::vector<std::uint8_t>{4, 1, 0, 0, 0, 0, 0, 0x62, 5, 2, 0, 1, 0, 1,
                                                                      3, 1, 0, 0, 0, 0, 0, 2, 0, 2}));
}

TEST(VncSessionPeers, InputQueueRefusesInsteadOfWaiting) {
    // The worker never reads input during the handshake, and this server
    // never finishes it, so the queue fills.
    std::atomic<bool> checked = false;
    // The script sends nothing, so the client keeps waiting for the version text.
    FakeServer server([&](Peer&) { eventually([&] { return checked.load(); }); });
    VncSession session = start_session(server.port());
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connecting{}));
    EXPECT_EQ(session.framebuffer_size(), std::nullopt);
    EXPECT_EQ(session.take_new_frame(), std::nullopt);
    // The queue takes 256 events, and the next is refused at once instead of blocking the caller.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(session.send_input(VncInput::Key{.down = true, .keysym = 0x20})) << i;
    const auto refused = session.send_input(VncInput::Key{.down = true, .keysym = 0x20});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "VNC input is busy; wait for the remote desktop to catch up");
    // Releases the script, which otherwise would hold on for its full 5 s.
    checked = true;
    server.wait();
}

TEST(VncSessionPeers, InputAfterTheWorkerEndedIsRefusedAsClosed) {
    FakeServer server([](Peer& p) { p.close(); });
    VncSession session = start_session(server.port());
    // The connection closes before the 12-byte version text, which is a short read.
    ASSERT_EQ(failure_text(settled_status(session)), "failed to fill whole buffer");
    // The failed status can be visible shortly before the channel closes, so an event may still be
    // accepted for a moment.
    ASSERT_TRUE(eventually([&] { return !session.send_input(VncInput::Pointer{}).has_value(); }));
    EXPECT_EQ(session.send_input(VncInput::Pointer{}).error(), "VNC session input channel is closed");
    server.wait();
}

// Linux lists each thread of the process under /proc/self/task, with its name in comm.
bool thread_named(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    // This would also make the later check for a missing thread succeed, but the check that the
    // thread exists fails first.
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        // A thread that ends during the scan has no readable file and is passed over.
        if (std::getline(comm, line) && line == name) found = true;
    }
    closedir(dir);
    return found;
}

TEST(VncSessionPeers, DroppingTheHandleEndsTheNamedWorker) {
    FakeServer server([](Peer& p) {
        p.serve_handshake(4, 4);
        p.notes.push_back(p.wait_for_close(2s) ? "closed" : "still open");
    });
    // Held in an optional so that reset() destroys the session while the test goes on.
    std::optional<VncSession> session = start_session(server.port());
    ASSERT_TRUE(eventually([&] { return session->status() == SessionStatus(SessionStatus::Connected{}); }));
    EXPECT_TRUE(thread_named("ondrel-vnc"));
    session.reset();
    server.wait();
    ASSERT_EQ(server.notes().size(), 1u);
    EXPECT_EQ(server.notes()[0], "closed");
    // Polled, because the server may see the close before the worker thread has fully ended.
    EXPECT_TRUE(eventually([] { return !thread_named("ondrel-vnc"); }));
}

}  // namespace
}  // namespace ondrel::rfb
