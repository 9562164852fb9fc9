/*
 * Checks what the session screen paints, from single runs of terminal cells up to whole windows
 * compared with reference images. The terminal tests paint straight into a scene and read its
 * commands back, and the placement test only computes rectangles. The other tests build an app
 * whose session is a sample, failed, unavailable or absent, so no peer is needed. They lay it out,
 * draw it through a ViewHarness and then read texts, hit regions and the picture's rectangle.
 * Layout has to come before the draw, and the draw before the lookups, because the regions
 * describe the last frame drawn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "views/session_view.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"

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
using vorn::ui::scene::Fill;
using vorn::ui::scene::FontFamily;
using vorn::ui::scene::ImageBrush;
using vorn::ui::scene::PopClip;
using vorn::ui::scene::PushClip;
using vorn::ui::scene::Text;
using vorn::ui::tokens::terminal_palette::TerminalPalette;

using Row = std::vector<vt::TerminalCell>;

// Makes one cell for each code point, so a wide character also takes a single cell here. Without a
// colour the cell has the terminal's default foreground.
Row cells(std::u32string_view text, std::optional<std::uint64_t> fg = std::nullopt, bool bold = false) {
    Row row;
    for (char32_t ch : text) row.push_back({fg, ch, bold});
    return row;
}

// Takes the left row by value, so a chain of additions extends its own copy and leaves the
// operands as they were.
Row operator+(Row a, const Row& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With the surface at (100, 48) and 16 px of padding the grid starts at (116, 64). The tests below
// count from there in cells 8.4 px wide and rows 21 px high.
class TerminalPaint : public ::testing::Test {
protected:
    const TerminalPalette palette = TerminalPalette::dark();
    const Rect surface{100, 48, 900, 600};
    vorn::ui::scene::Scene scene;
    vorn::ui::text_render::TextRenderer text{1.0};

    // The cursor's column comes before its row. The scene is not reset in between, so a second
    // call in one test would return the texts of both paintings.
    std::vector<const Text*> paint(const std::vector<Row>& rows, std::uint64_t col = 0, std::uint64_t row = 0) {
        paint_terminal(scene, vorn::ui::Affine::identity(), text, palette, {rows, col, row}, surface);
        return commands_of<Text>(scene);
    }
};

TEST_F(TerminalPaint, RowsAreCutIntoRunsOfOneColourAndWeight) {
    // The row changes colour after 3 cells, weight after 6, colour again after 8 and weight again
    // after 10. Each change alone starts a new run, and a run of nothing but blanks is painted
    // too.
    const auto runs = paint(
        {cells(U"ls ") + cells(U"-la", 1) + cells(U"ok", 1, true) + cells(U"≥世", 200) + cells(U"  ", 200, true)});
    struct Expected {
        std::string text;
        int weight;
        vorn::ui::Color colour;
        double x;
    };
    const Expected expected[] = {
        {"ls ", 0, palette.foreground, 116.0},
        {"-la", 0, palette.colors[1], 116.0 + 3 * 8.4},
        {"ok", 3, palette.colors[1], 116.0 + 6 * 8.4},
        // Indices above 15 take colour 15; wide characters still advance one cell.
        {"≥世", 0, palette.colors[15], 116.0 + 8 * 8.4},
        {"  ", 3, palette.colors[15], 116.0 + 10 * 8.4},
    };
    // Has to stop the test when it fails, as the loop below uses the index of one list for the
    // other.
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]->text, expected[i].text) << i;
        EXPECT_EQ(runs[i]->weight, expected[i].weight) << i;
        EXPECT_EQ(runs[i]->color, expected[i].colour) << i;
        // A run starts at its cell number times 8.4, not where the measured text before it ends.
        // The blanks therefore lie at 116 + 10 × 8.4 = 200, however wide the font draws the two
        // characters before them.
        EXPECT_NEAR(runs[i]->origin.x, expected[i].x, 1e-9) << i;
        EXPECT_EQ(runs[i]->origin.y, 64.0) << i;
        EXPECT_EQ(runs[i]->size, 14.0f);
        EXPECT_EQ(runs[i]->family, FontFamily::Mono);
    }
}

TEST_F(TerminalPaint, AlternatingCellsArePaintedOneByOneAndUniformRowsAsOneText) {
    Row alternating;
    // Neighbouring cells differ in colour, so none can be joined and the row yields ten runs of
    // one cell each.
    for (int i = 0; i < 10; ++i)
        alternating.push_back({i % 2 ? std::optional<std::uint64_t>(2) : std::nullopt, U'x', false});
    // The third row is put together from two parts with the same colour and weight. Runs depend on
    // the cells alone, so it is still a single text.
    const auto runs = paint({alternating, cells(U"0123456789"), cells(U"ab") + cells(U"c")});
    ASSERT_EQ(runs.size(), 10u + 1u + 1u);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(runs[i]->origin.x, 116.0 + 8.4 * i, 1e-9);
    EXPECT_EQ(runs[10]->text, "0123456789");
    EXPECT_EQ(runs[10]->origin.y, 64.0 + 21.0);
    EXPECT_EQ(runs[11]->text, "abc");
    EXPECT_EQ(runs[11]->origin.y, 64.0 + 42.0);
}

TEST_F(TerminalPaint, BackgroundClipAndCursorFrameTheGrid) {
    // The cursor stands at column 7 of row 2, although the picture has one row of three cells: its
    // place comes from its position and not from the cells there.
    paint({cells(U"abc")}, 7, 2);
    const auto& commands = scene.commands();
    ASSERT_GE(commands.size(), 4u);
    // The order of the commands matters. The background is painted before the clip opens, and the
    // cursor is the last thing painted before the clip closes, so it lies on top of the text.
    const auto& background = std::get<Fill>(commands[0]);
    EXPECT_EQ(std::get<vorn::ui::Color>(background.brush), palette.background);
    EXPECT_TRUE(std::holds_alternative<PushClip>(commands[1]));
    EXPECT_TRUE(std::holds_alternative<PopClip>(commands.back()));
    const auto& cursor = std::get<Fill>(commands[commands.size() - 2]);
    const auto& corners = cursor.path.elements();
    // The path starts at the top left corner, so its third element is the corner opposite.
    ASSERT_EQ(corners.size(), 5u);
    const auto top_left = std::get<vorn::ui::scene::MoveTo>(corners[0]).to;
    const auto bottom_right = std::get<vorn::ui::scene::LineTo>(corners[2]).to;
    EXPECT_NEAR(top_left.x, 116.0 + 7 * 8.4, 1e-9);
    EXPECT_NEAR(top_left.y, 64.0 + 2 * 21.0, 1e-9);
    EXPECT_NEAR(bottom_right.x, 116.0 + 8 * 8.4, 1e-9);
    // The cursor is one cell wide but only 16.8 px high, less than the 21 px from row to row.
    EXPECT_NEAR(bottom_right.y, 64.0 + 2 * 21.0 + 16.8, 1e-9);
    // The cursor covers the character under it, so it is painted at 60 % to keep that character
    // readable.
    EXPECT_EQ(std::get<vorn::ui::Color>(cursor.brush), palette.foreground.with_alpha(0.6f));
}

TEST_F(TerminalPaint, AFedTerminalKeepsItsRenditionsInItsRuns) {
    vt::Terminal terminal(20, 2);
    // Traces each change of rendition: 31 sets colour 1, 1 adds bold and keeps the colour, 0
    // clears both, 94 sets bright blue, which is 8 + 4 = 12, and 39 takes back the colour alone.
    terminal.feed("\x1b[31mred\x1b[1m bold\x1b[0m \x1b[94mblue\x1b[39m!");
    paint_terminal(scene, vorn::ui::Affine::identity(), text, palette, TerminalPicture::of(terminal), surface);
    const auto runs = commands_of<Text>(scene);
    // A lower bound, because the terminal's second row may add runs of its own after the five of
    // the first.
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs[0]->text, "red");
    EXPECT_EQ(runs[0]->color, palette.colors[1]);
    EXPECT_EQ(runs[1]->text, " bold");
    EXPECT_EQ(runs[1]->weight, 3);
    // The blank after the reset stands between bold red and bright blue, so it is a run of its
    // own.
    EXPECT_EQ(runs[2]->text, " ");
    EXPECT_EQ(runs[3]->text, "blue");
    EXPECT_EQ(runs[3]->color, palette.colors[12]);
    EXPECT_EQ(runs[4]->text.substr(0, 1), "!");
    EXPECT_EQ(runs[4]->color, palette.foreground);
    // "red", " bold", the blank and "blue" fill 3 + 5 + 1 + 4 = 13 of the 20 columns, which leaves
    // "!" and six blanks.
    EXPECT_EQ(runs[4]->text.size(), 20u - 13u);  // the rest of the row, blanks included
}

// Fitting takes the smaller of the two scales and keeps the proportions, also when it enlarges.
// One to one keeps the picture's size but limits each side to the surface by itself, so a picture
// too large loses its proportions.
TEST(PicturePlacement, FitsOrShowsOneToOneCentredInTheSurface) {
    struct Case {
        std::uint32_t w, h;
        bool fit;
        Rect expected;
    };
    // The surface is 960 × 700 with its middle at (480, 398).
    const Rect surface{0, 48, 960, 748};
    // For 1920 × 1080 the scales are 0.5 and 0.648; 0.5 gives a height of 540 and leaves 80 px
    // above, so the top is 48 + 80 = 128. For 640 × 480 the height decides with 700 / 480, giving
    // a width of 933.33 and 13.33 px at the left. The last case counts as 1 × 10, grows 70 times
    // to 70 × 700 and starts at (960 - 70) / 2 = 445.
    const Case cases[] = {
        {1920, 1080, true, {0, 128, 960, 668}},                               // 960 × 540, centred vertically
        {1920, 1080, false, {0, 48, 960, 748}},                               // squeezed to the surface on both axes
        {640, 480, false, {160, 158, 800, 638}},                              // smaller: its own size, centred
        {640, 480, true, {13.333333333333314, 48, 946.66666666666674, 748}},  // scaled up to the height
        {0, 0, false, {479.5, 397.5, 480.5, 398.5}},                          // a side of 0 counts as 1
        {0, 10, true, {445, 48, 515, 748}},
    };
    for (const Case& c : cases) {
        const Rect r = place_picture(c.w, c.h, surface, c.fit);
        EXPECT_NEAR(r.x0, c.expected.x0, 1e-9) << c.w << "x" << c.h << " fit " << c.fit;
        EXPECT_NEAR(r.y0, c.expected.y0, 1e-9) << c.w << "x" << c.h << " fit " << c.fit;
        EXPECT_NEAR(r.x1, c.expected.x1, 1e-9) << c.w << "x" << c.h << " fit " << c.fit;
        EXPECT_NEAR(r.y1, c.expected.y1, 1e-9) << c.w << "x" << c.h << " fit " << c.fit;
    }
}

vorn::ui::scene::Image solid_image(std::uint32_t w, std::uint32_t h) {
    // Four bytes a pixel, all 200, the alpha included. The width is widened first so that the
    // product is not computed in 32 bits.
    return {vorn::ui::scene::PixelBytes(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)),
            vorn::ui::scene::next_image_id(), w, h, nullptr};
}

// A connected session of `kind` whose screen is shown.
OndrelApp connected(ConnectionKind kind, double width, double height) {
    OndrelApp app = OndrelApp::from_lists({saved("Studio", kind, "10.0.0.9", "ada")}, {});
    lay_out_rail_closed(app, width, height);
    const uuid::Uuid id = app.connections.front().id;
    // A sample session carries just a status and has no transport behind it, so the app counts as
    // connected without a server.
    app.session = LiveSession(LiveSession::Sample{SessionStatus::Connected{}});
    app.session_target = id;
    app.screen.value = Screen::Session{id};
    return app;
}

// The window is chosen so that the surface is the one of the placement test above, and the same
// rectangles are expected. Here they must agree in three places: session_rect, the filled path and
// the brush's transform.
TEST(SessionPicture, A1080pPictureIsDrawnWhereSessionRectSays) {
    // Wide layout, rail closed: the surface below the 48 px header is 960 × 700.
    for (const bool fit : {true, false}) {
        OndrelApp app = connected(ConnectionKind::Vnc, 960, 748);
        app.scale_to_fit = fit;
        app.session_image = solid_image(1920, 1080);
        ViewHarness view;
        view.draw(app);
        const auto fills = commands_of<Fill>(view.scene());
        const Fill* picture = nullptr;
        // The picture is the one fill with an image as its brush; the other fills use plain
        // colours and are passed over.
        for (const Fill* f : fills)
            if (std::holds_alternative<ImageBrush>(f->brush)) picture = f;
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(app.session_rect);
        const Rect expected = fit ? Rect{0, 128, 960, 668} : Rect{0, 48, 960, 748};
        EXPECT_EQ(*app.session_rect, expected);
        EXPECT_EQ(picture->path, vorn::ui::scene::Path::rect(expected));
        const auto& brush = std::get<ImageBrush>(picture->brush);
        EXPECT_EQ(brush.image, *app.session_image);
        EXPECT_EQ(brush.opacity, 1.0f);
        // The image's corners land on the rectangle's corners.
        const auto top_left = brush.transform.apply({0, 0});
        // The transform takes picture pixels to window positions. When fitted both axes scale by
        // 0.5; at 1:1 the width scales by 0.5 and the height by 700 / 1080, so the two axes must
        // be scaled separately.
        const auto bottom_right = brush.transform.apply({1920, 1080});
        EXPECT_NEAR(top_left.x, expected.x0, 1e-9);
        EXPECT_NEAR(top_left.y, expected.y0, 1e-9);
        EXPECT_NEAR(bottom_right.x, expected.x1, 1e-9);
        EXPECT_NEAR(bottom_right.y, expected.y1, 1e-9);
        EXPECT_TRUE(shows(view, fit ? "Scale: Fit" : "Scale: 1:1"));
    }
}

TEST(SessionPicture, BeforeTheFirstPictureTheSurfaceWaitsAndSessionRectStays) {
    OndrelApp app = connected(ConnectionKind::Vnc, 960, 748);
    const Rect earlier{1, 2, 3, 4};
    // A rectangle no layout would produce, so that a draw which clears or recomputes it is
    // noticed.
    app.session_rect = earlier;
    ViewHarness view;
    view.draw(app);
    EXPECT_TRUE(shows(view, "Connected — waiting for the first framebuffer update…"));
    EXPECT_EQ(app.session_rect, earlier);
}

TEST(SessionHeader, ToolbarButtonsFollowTheKindAndFullscreenHidesThem) {
    {
        OndrelApp app = connected(ConnectionKind::Ssh, 1280, 800);
        ViewHarness view;
        view.draw(app);
        EXPECT_TRUE(shows(view, "Studio"));
        EXPECT_TRUE(shows(view, "· ada@10.0.0.9:22 · shell"));
        // The button is 110 px wide, ends 12 px before the window's right edge and is 32 px high,
        // in the middle of the 48 px header.
        EXPECT_EQ(app.hit_rect_for(UiMessage::Disconnect{}), (Rect{1280 - 122, 8, 1280 - 12, 40}));
        // A shell has no picture to scale or to show in fullscreen, so neither button leaves a
        // region.
        EXPECT_FALSE(app.hit_rect_for(UiMessage::ToggleFullscreen{}));
        EXPECT_FALSE(app.hit_rect_for(UiMessage::ToggleScale{}));
    }
    {
        OndrelApp app = connected(ConnectionKind::Vorn, 1280, 800);
        ViewHarness view;
        view.draw(app);
        const auto fullscreen = app.hit_rect_for(UiMessage::ToggleFullscreen{});
        const auto scale = app.hit_rect_for(UiMessage::ToggleScale{});
        ASSERT_TRUE(fullscreen && scale);
        // The toolbar is built from the right: Disconnect starts at 1280 - 122, and 12 px before
        // it fullscreen ends. The scale button ends another 8 px before that one.
        EXPECT_EQ(fullscreen->x1, 1280 - 134);
        EXPECT_EQ(scale->x1, fullscreen->x0 - 8);
        EXPECT_EQ(fullscreen->y0, 8);
        EXPECT_EQ(fullscreen->y1, 40);
        const auto messages = region_messages(app);
        ASSERT_GE(messages.size(), 3u);
        // Regions are recorded in the order the buttons are placed, from right to left, so
        // Disconnect comes first.
        EXPECT_EQ(messages[0], UiMessage(UiMessage::Disconnect{}));
        EXPECT_EQ(messages[1], UiMessage(UiMessage::ToggleFullscreen{}));
        EXPECT_EQ(messages[2], UiMessage(UiMessage::ToggleScale{}));
        testing::expect_regions_found_again(app);
    }
    {
        OndrelApp app = connected(ConnectionKind::Vnc, 1280, 800);
        app.fullscreen = true;
        app.session_image = solid_image(1920, 1080);
        ViewHarness view;
        view.draw(app);
        // In fullscreen neither the header nor the rail may leave a region behind, or a click
        // meant for the remote picture would hit an invisible button.
        EXPECT_TRUE(app.hit_regions.empty());
        EXPECT_FALSE(shows(view, "Studio"));
        const Text* hint = view.find_text("Esc to exit fullscreen");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->origin, (vorn::ui::Point{1280 - 170, 12}));
        // The whole window is the surface: 1920 × 1080 fits as 1280 × 720.
        EXPECT_EQ(app.session_rect, (Rect{0, 40, 1280, 760}));
    }
}

TEST(SessionHeader, NameAndTargetAreClippedBeforeTheToolbar) {
    // The narrow window leaves little room between the name and the toolbar, so this is where the
    // two would meet.
    OndrelApp app = connected(ConnectionKind::Vnc, 600, 800);
    ViewHarness view;
    view.draw(app);
    const auto scale = app.hit_rect_for(UiMessage::ToggleScale{});
    ASSERT_TRUE(scale);
    const auto& commands = view.scene().commands();
    const Text* name = view.find_text("Studio");
    ASSERT_NE(name, nullptr);
    // The clip opened just before the name covers the header up to 8 px left of the toolbar.
    const PushClip* clip = nullptr;
    for (const auto& command : commands) {
        // Keeps the latest clip seen until the name's own command is reached. The name is
        // recognised by its address, not its text, so another text with the same words can't end
        // the search early.
        if (const auto* c = std::get_if<PushClip>(&command)) clip = c;
        if (const auto* t = std::get_if<Text>(&command); t == name) break;
    }
    ASSERT_NE(clip, nullptr);
    // The clip begins after the 64 px strip at the left and is as high as the header. Its right
    // edge follows the scale button, the leftmost of the toolbar.
    EXPECT_EQ(clip->path, vorn::ui::scene::Path::rect({64, 0, scale->x0 - 8, 48}));
}

// One row of the table below. The lines are compared as one joined text, so they are written here
// without regard to wrapping; the buttons are listed from left to right.
struct PanelCase {
    const char* name;
    ConnectionKind kind;
    // The sessions a test can make without a peer; monostate for none.
    std::variant<std::monostate, LiveSession::Failed, LiveSession::Unavailable, LiveSession::Sample> session;
    std::string title;
    std::vector<std::string> lines;
    std::vector<std::string> buttons;
};

LiveSession::Sample sample(SessionStatus status) { return LiveSession::Sample{std::move(status)}; }

// The rows the panel drew between its title and its first button.
std::vector<std::string> status_rows(const ViewHarness& view, std::string_view title, std::string_view first_button) {
    std::vector<std::string> rows;
    bool after_title = false;
    for (const Text* text : view.texts()) {
        // Relies on the texts being in painting order. The button is tested before anything is
        // added and the title is noted only after that, so neither ends up among the rows. Without
        // the title the result is empty.
        if (text->text == first_button) break;
        if (after_title) rows.push_back(text->text);
        after_title = after_title || text->text == title;
    }
    return rows;
}

// Puts a blank between the texts, which undoes the wrapping: a line broken at a blank reads the
// same as the unbroken one, so the expected text needn't know where the card breaks it.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : " ") + text;
    return out;
}

// Runs through the states that show a panel instead of a terminal or picture. The kind matters as
// well as the status: connecting to a Vorn device speaks of consent, and an unavailable session
// closes with a different hint for RDP, SSH and Vorn.
TEST(SessionPanel, EachStatusShowsItsTitleLinesAndButtons) {
    const std::string unavailable_rdp = "RDP profiles are preserved, but this Vorn build has no RDP client backend.";
    const PanelCase cases[] = {
        {"no session",
         ConnectionKind::Ssh,
         std::monostate{},
         "Not connected",
         {"This transport is unavailable in this build.", "Your saved connection is unchanged."},
         {"Back to list"}},
        {"connecting",
         ConnectionKind::Ssh,
         sample(SessionStatus::Connecting{}),
         "Connecting…",
         {"Negotiating the transport and authenticating…"},
         {"Back to list"}},
        {"waiting for consent",
         ConnectionKind::Vorn,
         sample(SessionStatus::Connecting{}),
         "Waiting for consent…",
         {"Opening an authenticated route to the exact target, then waiting for it to share a workspace surface…"},
         {"Back to list"}},
        {"ended",
         ConnectionKind::Vnc,
         sample(SessionStatus::Ended{}),
         "Session ended",
         {"The remote closed the session."},
         {"Back to list"}},
        {"failed",
         ConnectionKind::Vnc,
         LiveSession::Failed{"Connection refused"},
         "Connection failed",
         {"Connection refused", "This is the real error — nothing is simulated."},
         {"Retry", "Back to list"}},
        {"unavailable RDP",
         ConnectionKind::Rdp,
         LiveSession::Unavailable{TransportAvailability::BackendUnavailable, ConnectionKind::Rdp},
         "Connection not available",
         {unavailable_rdp, "Edit this saved profile to use SSH, VNC, or Vorn device control."},
         {"Edit profile", "Back to list"}},
        {"unavailable SSH",
         ConnectionKind::Ssh,
         sample(SessionStatus::Unavailable{"No access."}),
         "Connection not available",
         {"No access.", "Use Vorn device control now, or install Ondrel with live network and host-key trust access."},
         {"Edit profile", "Back to list"}},
        {"unavailable Vorn",
         ConnectionKind::Vorn,
         sample(SessionStatus::Unavailable{"Bad key."}),
         "Connection not available",
         {"Bad key.", "No connection was attempted."},
         {"Edit profile", "Back to list"}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        OndrelApp app = OndrelApp::from_lists({saved("Lab", c.kind, "lab.local", "root")}, {});
        lay_out_rail_closed(app, 1280, 800);
        const uuid::Uuid id = app.connections.front().id;
        // With monostate the app is left without a session, which is the "no session" case. The
        // test is made at compile time because the assignment would otherwise have to compile for
        // monostate too.
        std::visit(
            [&app](const auto& session) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(session)>, std::monostate>)
                    app.session = LiveSession(session);
            },
            c.session);
        app.screen.value = Screen::Session{id};
        ViewHarness view;
        view.draw(app);
        EXPECT_TRUE(shows(view, c.title));
        EXPECT_TRUE(shows(view, c.kind.doc_name()));
        EXPECT_TRUE(shows(view, "Lab"));
        // The first button's label ends the rows, so the buttons in the table must start with the
        // leftmost one.
        const std::vector<std::string> rows = status_rows(view, c.title, c.buttons.front());
        EXPECT_EQ(joined(rows), joined(c.lines));

        // Card: 22 px per row + 336, centred in the 1280 × 800 content area.
        const double ch = 22.0 * static_cast<double>(rows.size()) + 336.0;
        // With two rows the card is 2 × 22 + 336 = 380 high and starts at 210, and the buttons at
        // 210 + 230 + 44 + 14 = 498. The rows actually drawn are counted, so a line that wraps
        // moves the buttons down with it.
        const double ct = (800.0 - ch) / 2.0;
        const double button_top = ct + 230.0 + 22.0 * static_cast<double>(rows.size()) + 14.0;
        std::vector<std::string> shown;
        // The buttons are centred as a group on the middle of the window at 640: a pair starts 124
        // px to the left of it, a single button 66 px.
        double x = 640.0 - (c.buttons.size() > 1 ? 124.0 : 66.0);
        for (const HitRegion& region : app.hit_regions) {
            // A button at any other height is skipped here as well, but is then missing from the
            // shown list, so the comparison after the loop fails.
            if (region.rect.y0 != button_top) continue;  // the rail's regions
            EXPECT_EQ(region.rect.x0, x);
            EXPECT_EQ(region.rect.height(), 38.0);
            // The next button must start 12 px after this one ends, which also demands that the
            // regions are recorded from left to right.
            x = region.rect.x1 + 12.0;
            if (region.message.is<UiMessage::Disconnect>()) shown.push_back("Back to list");
            if (const auto* retry = region.message.get_if<UiMessage::RequestConnect>()) {
                // The message must carry the id of this profile, because the button acts on the
                // connection named in it.
                EXPECT_EQ(retry->id, id);
                shown.push_back("Retry");
            }
            if (const auto* edit = region.message.get_if<UiMessage::EditConnection>()) {
                EXPECT_EQ(edit->id, id);
                shown.push_back("Edit profile");
            }
        }
        // Compares names, number and order at once, so an extra button the table doesn't list is
        // noticed too.
        EXPECT_EQ(shown, c.buttons);
        for (const std::string& label : c.buttons) EXPECT_TRUE(shows(view, label)) << label;
        testing::expect_regions_found_again(app);
    }
}

// Texts wider than the card wrap into rows inside it, and the buttons follow
// the last row, still inside the card.
TEST(SessionPanel, LongTextsWrapInsideTheCard) {
    // Both texts are wider than the 412 px that the card has between its margins, so neither fits
    // on one row.
    const std::string long_name = "Build server in the second rack of the basement lab, left side";
    const std::string long_host = "a-very-long-host-name.build.lan.internal.example.net";
    for (const auto& size : testing::reference_sizes) {
        SCOPED_TRACE(size.suffix);
        OndrelApp app = OndrelApp::from_lists({saved(long_name, ConnectionKind::Rdp, long_host, "administrator")}, {});
        ViewHarness::lay_out(app, size.width, size.height);
        const uuid::Uuid id = app.connections.front().id;
        app.session = LiveSession(LiveSession::Unavailable{TransportAvailability::BackendUnavailable, ConnectionKind::Rdp});
        app.screen.value = Screen::Session{id};
        ViewHarness view;
        view.draw(app);

        const double content_left = 64.0;  // the rail, or the narrow window's strip
        const double aw = size.width - content_left;
        // The card is at most 460 px wide and keeps 20 px free at each side. Both sizes reach the
        // 460: at 1280 it starts at 64 + (1216 - 460) / 2 = 442, at 600 at 64 + (536 - 460) / 2 =
        // 102.
        const double cw = std::min(aw - 40.0, 460.0);
        const double left = content_left + (aw - cw) / 2.0;
        for (const Text* text : view.texts()) {
            const double width = view.text().measure_weighted(text->text, text->size, text->weight).width;
            if (text->origin.x < left) continue;  // the rail's glyphs
            // Text keeps 24 px away from the card's edges. Half a pixel is allowed for differences
            // in measuring.
            EXPECT_GE(text->origin.x, left + 24.0 - 0.5) << text->text;
            EXPECT_LE(text->origin.x + width, left + cw - 24.0 + 0.5) << text->text;
        }
        const std::vector<std::string> rows = status_rows(view, "Connection not available", "Edit profile");
        // The message consists of two lines, so more than two rows prove that at least one of them
        // was wrapped.
        EXPECT_GT(rows.size(), 2u);
        EXPECT_EQ(joined(rows), "RDP profiles are preserved, but this Vorn build has no RDP client backend. Edit this "
                                "saved profile to use SSH, VNC, or Vorn device control.");
        EXPECT_EQ(view.find_text(long_name), nullptr);  // wrapped onto rows of its own

        const Text* last_row = view.find_text(rows.back());
        ASSERT_NE(last_row, nullptr);
        for (const HitRegion& region : app.hit_regions) {
            if (region.rect.x0 < left) continue;  // the rail's regions
            // The buttons follow the last row really drawn, one row of 22 px and a gap of 14 px
            // below its top, and not a position fixed for unwrapped text.
            EXPECT_EQ(region.rect.y0, last_row->origin.y + 22.0 + 14.0);
            EXPECT_GE(region.rect.x0, left);
            EXPECT_LE(region.rect.x1, left + cw);
        }
    }
}

// A session's worker changes its status between frames. Until a frame shows
// the new status, the tree keeps telling the one on screen (its bounds are
// that frame's), and the app asks for the frame that shows it.
TEST(SessionPanel, AStatusNoFrameShowedYetAsksForOneAndTheTreeWaitsForIt) {
    OndrelApp app = OndrelApp::from_lists({saved("Lab", ConnectionKind::Ssh, "lab.local", "root")}, {});
    lay_out_rail_closed(app, 1280, 800);
    const uuid::Uuid id = app.connections.front().id;
    app.session_target = id;
    app.screen.value = Screen::Session{id};
    app.session = LiveSession(LiveSession::Sample{SessionStatus::Connecting{}});
    // Fetches the tree anew at each call, so it reflects the app at that moment. The path goes by
    // position, to the second child of the root's second child, and at() throws if the tree has
    // another shape.
    const auto status_node = [&app] { return app.accessibility_tree()->children().at(1).children().at(1); };
    EXPECT_TRUE(app.wants_animation_frame());  // no frame has shown the session yet

    ViewHarness view;
    view.draw(app);
    EXPECT_EQ(status_node().label(), "Connecting");
    // Remembers where the frame with the connecting panel put its button, for the comparison after
    // the status has changed.
    const auto connecting_back = app.hit_rect_for(UiMessage::Disconnect{});

    // Changes the status in place and without a draw, just as a worker would between two frames.
    app.session->get_if<LiveSession::Sample>()->status = SessionStatus::Failed{"refused"};
    EXPECT_TRUE(app.wants_animation_frame());
    EXPECT_EQ(status_node().label(), "Connecting");
    // The failed panel has two buttons and so puts this one elsewhere. The tree must still give
    // the place it has on screen, or assistive tools would point beside the button the user sees.
    EXPECT_EQ(app.accessibility_tree()->children().at(1).children().back().bounds(), connecting_back);

    view.draw(app);
    // Once the frame has shown the new status no further one is asked for; otherwise an idle
    // session would be redrawn without end.
    EXPECT_FALSE(app.wants_animation_frame());
    EXPECT_EQ(status_node().label(), "Connection failed: refused");
    EXPECT_TRUE(app.hit_rect_for(UiMessage::RequestConnect{id}));

    // A new session is told as it is until a frame shows it.
    app.end_session();
    // Sets the session screen again after the old session was ended, so that the new one is looked
    // at on the same connection.
    app.screen.value = Screen::Session{id};
    app.session = LiveSession(LiveSession::Sample{SessionStatus::Ended{}});
    // Nothing of this session is on screen yet, so there is no older status to keep to, and the
    // tree tells the current one at once, unlike after the change above.
    EXPECT_EQ(status_node().label(), "Session ended");
    EXPECT_TRUE(app.wants_animation_frame());
}

TEST(SessionPanel, ADeletedConnectionShowsOnlyThatItIsGone) {
    OndrelApp app = OndrelApp::create();
    lay_out_rail_closed(app, 1280, 800);
    // The app has no connections, so a freshly made id can't match one.
    app.screen.value = Screen::Session{uuid::Uuid::generate_v4()};
    ViewHarness view;
    view.draw(app);
    // The single text stands for the whole screen: no header, card or button is drawn around it,
    // and so no region is recorded either.
    ASSERT_EQ(view.texts().size(), 1u);
    EXPECT_EQ(view.find_text("Connection no longer exists.")->origin, (vorn::ui::Point{24, 24}));
    EXPECT_TRUE(app.hit_regions.empty());
}

}  // namespace
}  // namespace ondrel::app

namespace ondrel::app {
namespace {

// A desktop-like picture: a gradient, two windows and a checkered strip, so
// that scaling faults show.
vorn::ui::scene::Image test_picture(std::uint32_t w, std::uint32_t h) {
    // The reference images are rendered from these pixels, so a change to any constant below
    // changes them too.
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Pixels lie row by row with four bytes each, so pixel (x, y) starts at (y × w + x) ×
            // 4.
            std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
            // Red rises from left to right and green from top to bottom. Integer division keeps
            // both within a byte: halfway across, red is 30 + 60 / 2 = 60, and at the right edge
            // it reaches 89.
            p[0] = static_cast<std::uint8_t>(30 + 60 * x / w);
            p[1] = static_cast<std::uint8_t>(60 + 80 * y / h);
            p[2] = 140;
            p[3] = 255;
            // The bounds are fractions of the size, so the windows scale with the picture. At 1920
            // × 1080 the first covers x 193 to 959 and y 136 to 539.
            const bool window = (x > w / 10 && x < w / 2 && y > h / 8 && y < h / 2) ||
                                (x > w / 2 && x < w * 9 / 10 && y > h / 3 && y < h * 5 / 6);
            if (window) p[0] = p[1] = p[2] = 235;
            // Draws two dark rows in every 24 inside the windows, like lines of text. Such thin
            // lines blur or vanish visibly when scaling goes wrong.
            if (window && y % 24 < 2) p[0] = p[1] = p[2] = 40;
            // Squares of 16 px in the lowest tenth. This comes last, so it would win over anything
            // set before.
            if (y > h * 9 / 10 && ((x / 16 + y / 16) % 2 == 0)) p[0] = p[1] = p[2] = 10;
        }
    return {vorn::ui::scene::PixelBytes(std::move(pixels)), vorn::ui::scene::next_image_id(), w, h, nullptr};
}

// Unlike connected(), this leaves the rail as the layout sets it and puts no session in, so each
// state below has to add its own before it is drawn.
OndrelApp session_app(ConnectionKind kind, const testing::WindowSize& size) {
    OndrelApp app = OndrelApp::from_lists({saved("Build Box", kind, "build.lan", "ada")}, {});
    ViewHarness::lay_out(app, size.width, size.height);
    const uuid::Uuid id = app.connections.front().id;
    app.session_target = id;
    app.screen.value = Screen::Session{id};
    return app;
}

// Five states at two window sizes make ten images, each named after its state and width, such as
// "session_vnc_1280".
TEST(SessionRender, EachStateMatchesItsReferenceImage) {
    for (const auto& size : testing::reference_sizes) {
        const std::string at = std::string("_") + size.suffix;
        const auto check = [&](OndrelApp& app, const std::string& name) {
            // A fresh view for each state, so nothing drawn for the one before can show up in the
            // comparison.
            ViewHarness view;
            view.draw(app);
            EXPECT_EQ(view.compare_with_reference(app, name + at), std::nullopt);
        };
        {
            OndrelApp app = session_app(ConnectionKind::Ssh, size);
            app.session = LiveSession(LiveSession::Sample{SessionStatus::Connecting{}});
            check(app, "session_connecting");
        }
        {
            OndrelApp app = session_app(ConnectionKind::Vnc, size);
            app.session = LiveSession(LiveSession::Sample{SessionStatus::Connected{}});
            app.session_image = test_picture(1920, 1080);
            check(app, "session_vnc");
        }
        {
            OndrelApp app = session_app(ConnectionKind::Vorn, size);
            app.connections.front().host = "k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8";
            app.session = LiveSession(LiveSession::Sample{SessionStatus::Connected{}});
            app.session_image = test_picture(1280, 720);
            // Shows the picture one to one. Even in the wide window the 64 px rail leaves 1216 px,
            // so the 1280 px width is squeezed while the height of 720 still fits below the
            // header.
            app.scale_to_fit = false;
            check(app, "session_device");
        }
        {
            OndrelApp app = session_app(ConnectionKind::Vnc, size);
            app.session = LiveSession(LiveSession::Failed{"Connection refused"});
            check(app, "session_failed");
        }
        {
            OndrelApp app = session_app(ConnectionKind::Rdp, size);
            app.session =
                LiveSession(LiveSession::Unavailable{TransportAvailability::BackendUnavailable, ConnectionKind::Rdp});
            check(app, "session_rdp_unavailable");
        }
    }
}

}  // namespace
}  // namespace ondrel::app
