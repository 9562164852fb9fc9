// The session screen: the status panel while a session is not connected, and
// once connected the header with its toolbar over the live surface (the SSH
// terminal, or the VNC or device picture).

#include "views/session_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/ondrel_app.hpp"
#include "text/text.hpp"
#include "views/paint.hpp"
#include "views/screens.hpp"
#include "vorn/ui/chrome/shell.hpp"
#include "views/screen_text.hpp"
#include "vorn/ui/surface.hpp"

namespace ondrel::app {
namespace {

using vorn::ui::Affine;
using vorn::ui::Color;
using vorn::ui::Point;
using vorn::ui::Rect;
using vorn::ui::scene::Path;
using vorn::ui::tokens::terminal_palette::TerminalPalette;
namespace scene = vorn::ui::scene;
namespace surface = vorn::ui::surface;
namespace shell = vorn::ui::chrome::shell;

// draw_header paints a band this tall and draw_session starts the live surface this far below the
// content's top, so both must read the same value.
constexpr double header_height = 48.0;
constexpr std::uint64_t brightest_palette_index = 15;
constexpr int regular_weight = 0;
// Weights are steps of the text renderer's own scale, the one that takes 0, 2 and 3 elsewhere on
// this screen, not CSS weights such as 400 or 700.
constexpr int bold_weight = 3;
constexpr float cursor_opacity = 0.6f;
// Shorter than the row pitch of 21, so the cursor leaves the lowest 4.2 units of its row
// uncovered.
constexpr double cursor_height = 16.8;
// The status panel's texts keep this far from the card's sides; a wrapped
// name or target line adds a row of this pitch.
constexpr double panel_text_inset = 24.0;
constexpr double name_row_pitch = 26.0;
constexpr double target_row_pitch = 18.0;

// ---- choosing the panel ------------------------------------------------------

std::string_view unavailable_advice(ConnectionKind kind) {
    // SSH and VNC share one piece of advice. The empty string after the switch answers a value
    // outside the listed kinds.
    switch (kind.value()) {
        case ConnectionKind::Ssh:
        case ConnectionKind::Vnc:
            return "Use Vorn device control now, or install Ondrel with live network and host-key trust access.";
        case ConnectionKind::Rdp: return "Edit this saved profile to use SSH, VNC, or Vorn device control.";
        case ConnectionKind::Vorn: return "No connection was attempted.";
    }
    return "";
}

// The panel for a status other than Connected; none for Connected.
std::optional<SessionPanel> panel_for(const std::optional<SessionStatus>& status, const ConnectionProfile& profile,
                                      Rect area) {
    // The panel starts neutral and without an edit offer, so each case below sets only what
    // differs. It holds its own copy of the profile.
    SessionPanel panel{.area = area, .title = {}, .lines = {}, .profile = profile};
    // With no session there is no status to visit, so this case is answered before the variant is
    // touched.
    if (!status) {
        panel.title = "Not connected";
        panel.lines = {"This transport is unavailable in this build.", "Your saved connection is unchanged."};
        return panel;
    }
    // Each overload fills the referenced panel and returns whether it is to be shown. A new status
    // alternative needs its own overload, or std::visit does not compile.
    struct Visitor {
        SessionPanel& panel;
        bool operator()(const SessionStatus::Connecting&) const {
            panel.tone = PanelTone::Busy;
            if (panel.profile.kind == ConnectionKind::Vorn) {
                panel.title = "Waiting for consent…";
                panel.lines = {
                    "Opening an authenticated route to the exact target, then waiting for it to share "
                    "a workspace surface…"};
            } else {
                panel.title = "Connecting…";
                panel.lines = {"Negotiating the transport and authenticating…"};
            }
            return true;
        }
        bool operator()(const SessionStatus::Connected&) const { return false; }
        bool operator()(const SessionStatus::Ended&) const {
            panel.title = "Session ended";
            panel.lines = {"The remote closed the session."};
            return true;
        }
        // The tone stays neutral, so draw_session_panel offers "Edit profile" through offer_edit
        // and adds no "Retry" for this case.
        bool operator()(const SessionStatus::Unavailable& unavailable) const {
            panel.title = "Connection not available";
            panel.lines = {unavailable.text, std::string(unavailable_advice(panel.profile.kind))};
            panel.offer_edit = true;
            return true;
        }
        // The Error tone does more than colour the panel: draw_session_panel also offers "Retry"
        // because of it, unless a host key button takes that place.
        bool operator()(const SessionStatus::Failed& failed) const {
            panel.title = "Connection failed";
            panel.lines = {failed.text, "This is the real error — nothing is simulated."};
            panel.tone = PanelTone::Error;
            return true;
        }
    };
    // Only Connected returns false. The half-filled panel is then dropped, and the empty result
    // tells draw_session to paint the live surface.
    if (!std::visit(Visitor{panel}, status->value())) return std::nullopt;
    return panel;
}

// The text broken at spaces into rows no wider than `width`; a word wider
// than that keeps a row of its own.
std::vector<std::string> wrapped_rows(const vorn::ui::text_render::TextRenderer& text, std::string_view line,
                                      float size, int weight, double width) {
    std::vector<std::string> rows;
    // A line that fits is returned untouched as a single row, with any repeated spaces kept.
    if (text.measure_weighted(line, size, weight).width <= width) {
        rows.emplace_back(line);
        return rows;
    }
    std::string row;
    std::size_t start = 0;
    // The bound includes size() so that the last word gets its turn: its end is size(), which
    // makes start size() + 1 and ends the loop.
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view word = line.substr(start, end - start);
        // The whole candidate row is measured rather than a sum of word widths. If "aa bb" fits
        // and "aa bb cc" does not, "aa bb" is stored and "cc" begins the next row.
        std::string longer = row.empty() ? std::string(word) : row + " " + std::string(word);
        // The test for an empty row keeps a first word that is too wide from pushing a blank row
        // ahead of itself.
        if (!row.empty() && text.measure_weighted(longer, size, weight).width > width) {
            rows.push_back(std::move(row));
            row = std::string(word);
        } else {
            row = std::move(longer);
        }
        start = end + 1;
    }
    // The loop stores a row only when the next word overflows it, so the last one is still pending
    // here.
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

Color tone_colour(PanelTone tone, const vorn::ui::tokens::colors::Colors& colors) {
    switch (tone) {
        case PanelTone::Neutral: return colors.muted;
        case PanelTone::Busy: return colors.warning;
        case PanelTone::Error: return colors.danger;
    }
    return colors.muted;
}

// ---- the live surface ------------------------------------------------------------

Color run_colour(const std::optional<std::uint64_t>& index, const TerminalPalette& palette) {
    // A cell without an index takes the palette's default foreground, which is separate from the
    // indexed colours.
    if (!index) return palette.foreground;
    // The index is unsigned, so capping it from above is enough to stay within the sixteen
    // entries: 200 reads entry 15.
    return palette.colors[std::min(*index, brightest_palette_index)];
}

// Returns a reference, so the strings are function statics that outlive the call; they are built
// on the first one.
const std::string& header_suffix(ConnectionKind kind) {
    static const std::string shell_suffix = " · shell";
    static const std::string framebuffer_suffix = " · framebuffer";
    static const std::string stream_suffix = " · workspace stream";
    switch (kind.value()) {
        case ConnectionKind::Ssh: return shell_suffix;
        case ConnectionKind::Vnc:
        case ConnectionKind::Rdp: return framebuffer_suffix;
        case ConnectionKind::Vorn: return stream_suffix;
    }
    return shell_suffix;
}

// Paints the band first, then the name and target under a clip, then the buttons from right to
// left. Each button's hit region uses the rectangle it was painted in.
void draw_header(OndrelApp& app, DrawContext& context, const ConnectionProfile& profile, Rect content) {
    const auto& colors = context.theme.colors;
    const double cl = content.x0;
    const double top = content.y0;
    const double right = content.x1;
    const double cy = top + header_height / 2.0;
    const Rect band{cl, top, right, top + header_height};
    context.scene.fill_rect(context.transform, band, colors.surface);
    // The hairline lies on the band's last unit, so it has to follow the band's fill or be covered
    // by it.
    context.scene.fill_rect(context.transform, {cl, top + header_height - 1.0, right, top + header_height},
                            shell::chrome_hairline(context.theme));
    context.scene.fill(context.transform, Path::circle({cl + 18.0, cy}, 5.0), colors.success);

    // 110 wide and 32 high, which leaves 8 above and below in the band of 48.
    const Rect disconnect{right - 122.0, top + 8.0, right - 12.0, top + 40.0};
    const bool picture_tools = profile.kind != ConnectionKind::Ssh;
    const std::string_view scale_label = app.scale_to_fit ? "Scale: Fit" : "Scale: 1:1";
    double tools_left = disconnect.x0;
    // The toolbar's left edge is needed for the clip before any tool is painted, so it is worked
    // out from the labels, each with 24 of padding. With right at 800 and labels 70 and 60 wide,
    // it is 800 - 134 - 94 - 8 - 84 = 480, and the texts are clipped at 472. Keep this in step
    // with the positions used for painting below.
    if (picture_tools)
        tools_left = right - 134.0 - (text_width(context.text, "Fullscreen", 13.0f) + 24.0) - 8.0 -
                     (text_width(context.text, scale_label, 13.0f) + 24.0);

    // In a narrow window the name and target give way to the toolbar rather than run under it.
    context.scene.push_clip_rect(context.transform, {cl, top, std::max(cl, tools_left - 8.0), top + header_height});
    // The measured width also places the subtitle: the name starts at 32 and the subtitle at 40
    // plus that width, a gap of 8.
    const auto name_size = context.text.measure_weighted(profile.name, 14.0f, 2);
    weighted(context, profile.name, 14.0f, 2, colors.text, {cl + 32.0, cy - name_size.height / 2.0});
    const std::string subtitle = "· " + profile.target_text() + header_suffix(profile.kind);
    const auto subtitle_size = context.text.measure(subtitle, 12.0f);
    plain(context, subtitle, 12.0f, colors.muted, {cl + 40.0 + name_size.width, cy - subtitle_size.height / 2.0});
    // The clip ends left of the tools, so it must be popped before the buttons are painted or they
    // would be cut away.
    context.scene.pop_clip();

    paint_button(app, context, "Disconnect", disconnect, button_danger_outline);
    app.push_hit_region(disconnect, UiMessage::Disconnect{});
    // An SSH session has no picture to scale or enlarge, so its toolbar ends with Disconnect.
    if (!picture_tools) return;
    const Rect fullscreen = paint_text_button(app, context, "Fullscreen", right - 134.0, band);
    app.push_hit_region(fullscreen, UiMessage::ToggleFullscreen{});
    // Placed from the rectangle the Fullscreen button was really given, so the gap of 8 holds
    // whatever the label's width.
    const Rect scale = paint_text_button(app, context, scale_label, fullscreen.x0 - 8.0, band);
    app.push_hit_region(scale, UiMessage::ToggleScale{});
}

void draw_picture(OndrelApp& app, DrawContext& context, Rect area, bool full) {
    const auto& colors = context.theme.colors;
    // Black goes down first and stays visible as bars wherever the placed picture does not cover
    // the area.
    context.scene.fill_rect(context.transform, area, Color{0.0f, 0.0f, 0.0f, 1.0f});
    if (!app.session_image) {
        plain(context, "Connected — waiting for the first framebuffer update…", 13.0f, colors.muted,
              {area.x0 + 24.0, area.y0 + 24.0});
        return;
    }
    const scene::Image& image = *app.session_image;
    const Rect placed = place_picture(image.width, image.height, area, app.scale_to_fit);
    // Keeps the picture's place on the app, in the coordinates of the area, before the context's
    // transform.
    app.session_rect = placed;
    // A side of 0 would divide by zero in the brush below; it counts as 1, as in place_picture.
    const double w = std::max<double>(image.width, 1.0);
    const double h = std::max<double>(image.height, 1.0);
    // Maps image pixels onto the placed rectangle. For an 800x600 image placed from (100, 48) to
    // (500, 348) the scale is 0.5, so pixel (400, 300) lands at (300, 198), the centre.
    const Affine brush =
        Affine::translate(placed.x0, placed.y0) * Affine::scale(placed.width() / w, placed.height() / h);
    context.scene.fill(context.transform, Path::rect(placed), scene::ImageBrush{image, brush, 1.0f});
    if (full) plain(context, "Esc to exit fullscreen", 12.0f, colors.muted, {area.x1 - 170.0, area.y0 + 12.0});
}

// Null when there is no session or it is not an SSH one, which draw_session takes as the sign to
// draw a picture. The pointer leads into app.session and must not outlive it.
const vt::Terminal* live_terminal(const OndrelApp& app) {
    if (!app.session) return nullptr;
    const auto* ssh = app.session->get_if<LiveSession::Ssh>();
    return ssh ? &ssh->session.terminal() : nullptr;
}

}  // namespace

void paint_terminal(scene::Scene& scene, const Affine& transform, const vorn::ui::text_render::TextRenderer& text,
                    const TerminalPalette& palette, TerminalPicture terminal, Rect area) {
    scene.fill_rect(transform, area, palette.background);
    // Rows and cursor are not checked against the area's size; this clip alone keeps them inside,
    // and the pop at the end must match it.
    scene.push_clip_rect(transform, area);
    const double x0 = area.x0 + terminal_inset;
    const double y0 = area.y0 + terminal_inset;
    std::string run;
    const auto& grid = terminal.rows;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        const auto& row = grid[r];
        const double y = y0 + terminal_row_pitch * static_cast<double>(r);
        double x = x0;
        for (std::size_t start = 0; start < row.size();) {
            const vt::TerminalCell& first = row[start];
            // The scan starts on the first cell itself, which matches its own style, so every run
            // holds at least one cell and the loop advances.
            std::size_t end = start;
            run.clear();
            while (end < row.size() && row[end].fg == first.fg && row[end].bold == first.bold) {
                // Before the double colon only namespaces and types are looked up, so this is the
                // text namespace despite the parameter of the same name.
                text::append_utf8(run, row[end].ch);
                ++end;
            }
            // The empty optional is the wrap width: a row must stay on one line however narrow the
            // area is.
            text.draw_text_weighted(scene, transform, run, terminal_text_size,
                                    first.bold ? bold_weight : regular_weight, run_colour(first.fg, palette), {x, y},
                                    std::nullopt, vorn::ui::scene::FontFamily::Mono);
            // Every cell advances one pitch, whatever its character's own width.
            x += static_cast<double>(end - start) * terminal_advance;
            start = end;
        }
    }
    // Column and row count from 0: column 3 of row 2 lies 25.2 right of and 42 below the first
    // cell.
    const double cursor_x = x0 + static_cast<double>(terminal.cursor_col) * terminal_advance;
    const double cursor_y = y0 + static_cast<double>(terminal.cursor_row) * terminal_row_pitch;
    // Painted after the rows and translucent, so the character under the cursor still shows
    // through.
    scene.fill_rect(transform, {cursor_x, cursor_y, cursor_x + terminal_advance, cursor_y + cursor_height},
                    palette.foreground.with_alpha(cursor_opacity));
    scene.pop_clip();
}

Rect place_picture(std::uint32_t width, std::uint32_t height, Rect area, bool fit) {
    const double w = std::max<double>(width, 1.0);
    const double h = std::max<double>(height, 1.0);
    const double sw = area.width();
    const double sh = area.height();
    // At 1:1 each axis is limited by itself, so a 1920x1080 picture in a 960x720 area becomes
    // 960x720 and loses its proportions.
    double pw = std::min(w, sw);
    double ph = std::min(h, sh);
    if (fit) {
        // The smaller ratio lets both sides fit. For 1920x1080 in 960x720 they are 0.5 and 0.67,
        // giving 960x540 with 90 free above and below. Ratios above 1 are kept, so a small picture
        // is enlarged.
        const double by_width = sw / w;
        const double by_height = sh / h;
        // A NaN on either side makes the comparison undefined: fall back to the width's ratio.
        const double s = (by_height < by_width) ? by_height : by_width;
        pw = w * s;
        ph = h * s;
    }
    const Point c = area.center();
    return {c.x - pw / 2.0, c.y - ph / 2.0, c.x + pw / 2.0, c.y + ph / 2.0};
}

// Wraps and measures all texts before painting, because the card's height and the position of
// everything below the name depend on the row counts.
void OndrelApp::draw_session_panel(DrawContext& context, const SessionPanel& panel) {
    const auto& colors = context.theme.colors;
    const Rect area = panel.area;
    const double aw = area.width();
    const double ah = area.height();
    context.scene.fill_rect(context.transform, area, colors.window);

    // At most 460 wide, otherwise 20 clear on each side: an area of 400 gives a card of 360 and
    // texts wrapped at 312.
    const double cw = std::min(aw - 40.0, 460.0);
    // Texts wider than the card wrap inside it, and the card grows by the rows they add.
    const double wrap = std::max(cw - 2.0 * panel_text_inset, 1.0);
    std::vector<std::string> rows;
    for (const std::string& line : panel.lines) {
        // The temporary vector lives as long as the loop, so its rows can be moved out rather than
        // copied.
        for (std::string& row : wrapped_rows(context.text, line, 13.0f, 0, wrap)) rows.push_back(std::move(row));
    }
    // Size and weight must equal those used when the rows are drawn, or they would be wrapped for
    // a different width.
    const std::vector<std::string> name_rows = wrapped_rows(context.text, panel.profile.name, 20.0f, 3, wrap);
    const std::vector<std::string> target_rows =
        wrapped_rows(context.text, panel.profile.target_text() + " · " + std::string(panel.profile.kind.label()),
                     13.0f, 0, wrap);
    // The first row of each text is already part of the fixed height, so only further rows count:
    // two name rows and three target rows add 26 + 36 = 62. The subtraction is unsigned, so both
    // lists need at least one row.
    const double grown = name_row_pitch * static_cast<double>(name_rows.size() - 1) +
                         target_row_pitch * static_cast<double>(target_rows.size() - 1);
    // Two message rows without growth make 380: the rows end at 274, the buttons span 288 to 326,
    // and 54 remain below.
    const double ch = 22.0 * static_cast<double>(rows.size()) + 336.0 + grown;
    const double left = area.x0 + (aw - cw) / 2.0;
    // Centred, but at least 16 from the top, so a card taller than the area runs over at the
    // bottom and keeps its heading in view.
    const double ct = area.y0 + std::max((ah - ch) / 2.0, 16.0);
    surface::card(context.scene, context.transform, {left, ct, left + cw, ct + ch}, colors.surface, 16.0);
    const double cx = left + cw / 2.0;
    const Color tone = tone_colour(panel.tone, colors);

    // Texts centred on the card by their measured width, one row below the other.
    const auto centred_rows = [&](const std::vector<std::string>& texts, float size, int weight, Color colour,
                                  double top, double pitch) {
        for (const std::string& text : texts) {
            const double width = context.text.measure_weighted(text, size, weight).width;
            weighted(context, text, size, weight, colour, {cx - width / 2.0, top});
            top += pitch;
        }
    };

    const Point circle{cx, ct + 68.0};
    context.scene.fill(context.transform, Path::circle(circle, 34.0), with_alpha(tone, 0.14f));
    context.scene.stroke(context.transform, Path::circle(circle, 34.0), 2.0, with_alpha(tone, 0.9f));
    const std::string_view kind_name = panel.profile.kind.doc_name();
    const double kind_width = context.text.measure_weighted(kind_name, 15.0f, 3).width;
    weighted(context, kind_name, 15.0f, 3, colors.text, {cx - kind_width / 2.0, ct + 58.0});
    centred_rows(name_rows, 20.0f, 3, colors.text, ct + 124.0, name_row_pitch);
    // Only the name's extra rows push the target down; everything below the target moves by the
    // full growth.
    const double below_name = name_row_pitch * static_cast<double>(name_rows.size() - 1);
    centred_rows(target_rows, 13.0f, 0, colors.muted, ct + 154.0 + below_name, target_row_pitch);

    // The 44 is 28 before the title, room for the dot, and 16 after it.
    const double badge_width = context.text.measure_weighted(panel.title, 13.0f, 2).width + 44.0;
    const Rect badge{cx - badge_width / 2.0, ct + 184.0 + grown, cx + badge_width / 2.0, ct + 214.0 + grown};
    const double badge_cy = badge.center().y;
    surface::pill(context.scene, context.transform, badge, with_alpha(tone, 0.16f), with_alpha(tone, 0.55f));
    context.scene.fill(context.transform, Path::circle({badge.x0 + 16.0, badge_cy}, 4.0), tone);
    weighted(context, panel.title, 13.0f, 2, colors.text, {badge.x0 + 28.0, badge_cy - 8.0});

    double y = ct + 230.0 + grown;
    centred_rows(rows, 13.0f, 0, colors.muted, y, 22.0);
    // centred_rows advances its own copy of the top, so y has to be moved past the rows here
    // before the buttons are placed.
    y += 22.0 * static_cast<double>(rows.size());

    // Buttons are gathered first and laid out in one loop, so that the painted rectangle and the
    // hit region cannot differ.
    struct PanelButton {
        const char* label;
        double width;
        std::uint8_t variant;
        UiMessage message;
    };
    std::vector<PanelButton> buttons;
    const uuid::Uuid& id = panel.profile.id;
    std::optional<PanelButton> host_key;
    // Only SSH profiles are asked for a pending host key problem. One that is neither NeedsTrust
    // nor Changed leaves host_key empty, so "Retry" can still appear.
    if (panel.profile.kind == ConnectionKind::Ssh) {
        if (const auto problem = pending_host_key_problem(id)) {
            if (problem->get_if<ssh::HostKeyProblem::NeedsTrust>())
                host_key = PanelButton{"Trust key", 104.0, button_secondary, UiMessage::RequestTrustHostKey{id}};
            else if (problem->get_if<ssh::HostKeyProblem::Changed>())
                host_key = PanelButton{"Forget key", 104.0, button_secondary, UiMessage::RequestForgetHostKey{id}};
        }
    }
    const bool error = panel.tone == PanelTone::Error;
    // The host key button takes the place of "Retry", so the two never appear together.
    if (error && !host_key)
        buttons.push_back({"Retry", 104.0, button_secondary, UiMessage::RequestConnect{id}});
    else if (host_key)
        buttons.push_back(*host_key);
    if (panel.offer_edit) buttons.push_back({"Edit profile", 104.0, button_secondary, UiMessage::EditConnection{id}});
    buttons.push_back({"Back to list", 132.0, button_primary, UiMessage::Disconnect{}});

    // Half the row's width: a 104 button, the gap of 12 and "Back to list" at 132 make 248, hence
    // 124; "Back to list" alone gives 66.
    const double half = (panel.offer_edit || host_key || error) ? 124.0 : 66.0;
    double x = cx - half;
    const double top = y + 14.0;
    for (const PanelButton& b : buttons) {
        const Rect rect{x, top, x + b.width, top + 38.0};
        paint_button(*this, context, b.label, rect, b.variant);
        push_hit_region(rect, b.message);
        x += b.width + 12.0;
    }
}

const ConnectionProfile* OndrelApp::find_shown_connection(const uuid::Uuid& id) const {
    return find_connection(connections, id, shown_connection_at);
}

ConnectionProfile* OndrelApp::find_shown_connection(const uuid::Uuid& id) {
    // std::as_const picks the const overload; without it this function would call itself. Casting
    // const away is allowed because this object is not const here.
    return const_cast<ConnectionProfile*>(std::as_const(*this).find_shown_connection(id));
}

std::optional<SessionStatus> OndrelApp::shown_session_status() const {
    // The status recorded by the last draw wins while the generation matches, so callers get what
    // is on screen even if the live session has moved on.
    if (drawn_session && drawn_session->generation == session_generation) return drawn_session->status;
    if (!session) return std::nullopt;
    return session->status();
}

bool OndrelApp::session_status_unshown() const {
    if (!screen.is<Screen::Session>()) return false;
    std::optional<SessionStatus> live;
    if (session) live = session->status();
    // The generation is compared as well as the status, so a new session in the same state as the
    // one drawn before still counts as unshown. Two absent statuses are equal.
    return !drawn_session || drawn_session->generation != session_generation || drawn_session->status != live;
}

void draw_session(OndrelApp& app, DrawContext& context, const FrameValues& frame, const uuid::Uuid& id) {
    const Rect content = frame.content;
    const bool full = frame.full;
    // Read once: the panel, its regions and the tree all follow this one status.
    std::optional<SessionStatus> status;
    if (app.session) status = app.session->status();
    // Recorded before any early return, so that a draw ending in the missing-profile text or a
    // panel also counts as having shown this status.
    app.drawn_session = OndrelApp::DrawnSession{app.session_generation, status};
    const ConnectionProfile* found = app.find_shown_connection(id);
    if (!found) {
        plain(context, "Connection no longer exists.", 14.0f, context.theme.colors.muted,
              {content.x0 + 24.0, content.y0 + 24.0});
        return;
    }
    // A copy: the panel's buttons record regions, and nothing here may edit the list.
    const ConnectionProfile profile = *found;
    // From here on the status is Connected, and therefore app.session is set.
    if (auto panel = panel_for(status, profile, content)) {
        app.draw_session_panel(context, *panel);
        return;
    }
    // Fullscreen skips the whole header, including its hit regions, and gives the header's height
    // to the surface.
    if (!full) draw_header(app, context, profile, content);
    const Rect area = full ? content : Rect{content.x0, content.y0 + header_height, content.x1, content.y1};
    // Any connected session without a terminal goes to draw_picture, which also covers the wait
    // for a first image.
    if (const vt::Terminal* terminal = live_terminal(app))
        paint_terminal(context.scene, context.transform, context.text, TerminalPalette::dark(),
                       TerminalPicture::of(*terminal), area);
    else
        draw_picture(app, context, area, full);
}

}  // namespace ondrel::app
