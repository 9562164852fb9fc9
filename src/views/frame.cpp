// One draw of the whole window: the frame step, the flap's easing, the
// session polling, the screens and the chrome around them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/ondrel_app.hpp"
#include "views/paint.hpp"
#include "views/screens.hpp"
#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"
#include "vorn/ui/widget/tooltip.hpp"

namespace ondrel::app {
namespace {

namespace surface = vorn::ui::surface;
using vorn::ui::scene::Path;
using vorn::ui::widget::nav_split::OpenState;

constexpr double max_frame_step = 0.1;  // seconds; a long pause moves animations by one step only
constexpr double flap_rate = 14.0;      // per second, of the remaining distance (exponential)
// An exponential approach gets ever closer without arriving, so within this distance the flap is
// put on its target and the animation ends.
constexpr double flap_snap = 0.001;
constexpr double rail_width = 64.0;
// At or below this the scrim and the rail are skipped altogether.
constexpr double reveal_threshold = 0.001;

// ---- frame step and flap

double frame_step(OndrelApp& app, OndrelApp::Clock::time_point now) {
    // A gap of 2 s yields 0.1, and a negative difference yields 0. The time cut off is not made up
    // later, because last_frame moves to now in any case. Call this once per draw: a second call
    // would measure almost nothing.
    const double seconds = std::chrono::duration<double>(now - app.last_frame).count();
    app.last_frame = now;
    return std::clamp(seconds, 0.0, max_frame_step);
}

void ease_flap(OndrelApp& app, double dt) {
    auto& flap = app.nav_flap;
    // Reduced motion goes straight to the end state and asks for no further frame.
    if (app.reduced_motion) {
        resolve_flap_target(flap);
        return;
    }
    const double target = flap_target(flap);
    // The share covered depends on the elapsed time, so the speed is the same at any frame rate.
    // From 0 towards 1, a step of 0.1 s gives 1 − e^−1.4, about 0.75, and a second one about 0.94.
    const double position = flap.position + (target - flap.position) * (1.0 - std::exp(-flap_rate * dt));
    // Also taken when the flap is already at rest, so an idle flap requests no repaint. Only the
    // other branch asks for another frame, which is what keeps the animation running.
    if (std::abs(position - target) <= flap_snap) {
        flap.position = target;
    } else {
        flap.position = position;
        app.repaint = true;
    }
}

// ---- session polling

void show_picture(OndrelApp& app, vorn::ui::scene::PixelBytes pixels, std::uint32_t width, std::uint32_t height,
                  std::shared_ptr<const vorn::ui::scene::ImageChange> change = nullptr, bool opaque = false) {
    // Each picture gets a fresh id, so a later change can name the exact picture it starts from.
    // Without a change description nothing says which parts stayed the same.
    app.session_image = vorn::ui::scene::Image{std::move(pixels), vorn::ui::scene::next_image_id(), width, height,
                                               std::move(change), opaque};
}

// Where a new framebuffer differs from the picture shown now. Its changes
// count from the frame taken before it, which became that picture (a new
// session starts without a picture, and its first frame counts everything as
// new); none when they count from nothing or the size changed.
std::shared_ptr<const vorn::ui::scene::ImageChange> change_from_shown(const OndrelApp& app,
                                                                      const rfb::Framebuffer& frame) {
    // Areas are only meaningful against a picture of equal size, so a resized remote screen
    // returns null.
    const auto& shown = app.session_image;
    if (!frame.changes_since() || !shown || shown->width != frame.width() || shown->height != frame.height())
        return nullptr;
    auto change = std::make_shared<vorn::ui::scene::ImageChange>();
    // This has to be the id of the picture still on show. It is, because the function runs while
    // the arguments of show_picture are evaluated, before that call replaces session_image.
    change->since = shown->id;
    for (const rfb::Area& a : frame.changes().rects()) change->rects.push_back({a.x, a.y, a.width, a.height});
    return change;
}

// Whether anything new arrived.
bool take_session_output(OndrelApp& app) {
    if (!app.session) return false;
    // Ssh delivers no picture here; its own report of new output is passed on.
    if (auto* ssh = app.session->get_if<LiveSession::Ssh>()) return ssh->session.pump_output();
    if (auto* vnc = app.session->get_if<LiveSession::Vnc>()) {
        auto frame = vnc->session.take_new_frame();
        // No new frame leaves the current picture and its id untouched, so nothing is repainted on
        // its account.
        if (!frame) return false;
        // The published framebuffer never changes while a share of it lives,
        // so the picture shares its bytes instead of copying them.
        auto held = std::make_shared<const rfb::Framebuffer>(std::move(*frame));
        const auto bytes = held->pixels();
        // A remote screen has no transparency.
        show_picture(app, vorn::ui::scene::PixelBytes(held, bytes), held->width(), held->height(),
                     change_from_shown(app, *held), true);
        return true;
    }
    if (auto* device = app.session->get_if<LiveSession::Device>()) {
        auto picture = device->session.take_picture();
        if (!picture) return false;
        // The pixels are moved out of the picture, so no copy is made. No change description is
        // given and the image is not marked opaque, unlike a Vnc frame.
        show_picture(app, vorn::ui::scene::PixelBytes(std::move(picture->pixels)), picture->width, picture->height);
        return true;
    }
    return false;
}

// Takes new output first, then corrects the presence of the connected profile. Either one can
// request a repaint.
void poll_session(OndrelApp& app) {
    const bool changed = take_session_output(app);
    if (app.session && app.session_target && app.session->status().is<SessionStatus::Connected>()) {
        ConnectionProfile* target = app.find_shown_connection(*app.session_target);
        // The profile may be missing from the list, hence the null check. Testing for a presence
        // other than Online keeps the revision from rising on each draw of a connected session.
        if (target != nullptr && target->presence != Presence::Online) {
            // Only the list in memory: the document keeps what it was told.
            target->presence = Presence::Online;
            ++app.connections_revision;
            app.repaint = true;
        }
    }
    if (changed) app.repaint = true;
}

// ---- frame values

FrameValues frame_values(const OndrelApp& app, const Screen& screen) {
    const Rect& b = app.bounds_;
    FrameValues frame;
    // The fullscreen flag counts only on the session screen; elsewhere it is ignored and the
    // navigation stays.
    frame.full = screen.is<Screen::Session>() && app.fullscreen;
    frame.reveal = app.nav_flap.reveal();
    // In a wide window the content follows the flap: half revealed, it starts 32 px in. The
    // branches below replace this where the content must not move.
    double left = b.x0 + rail_width * frame.reveal;
    if (frame.full) {
        left = b.x0;
    } else if (app.narrow) {
        // A narrow window always leaves room for the full rail, so the content stands still while
        // the rail slides.
        left = b.x0 + rail_width;
    }
    frame.content = Rect{left, b.y0, b.x1, b.y1};
    return frame;
}

// ---- chrome

void draw_notice(DrawContext& context, const Rect& bounds, const std::string& notice) {
    constexpr double margin = 16.0;
    constexpr double max_width = 520.0;
    constexpr double height = 54.0;
    constexpr double radius = 10.0;
    constexpr double notice_top = 27.0;
    constexpr double bottom_padding = 9.0;
    const auto& colors = context.theme.colors;
    // 16 px stay free on each side up to the maximum: a 400 px window gives a toast of 368 px, a
    // 1000 px one 520 px.
    const double width = std::min(bounds.width() - 2.0 * margin, max_width);
    const auto wrap = static_cast<float>(width - 24.0);
    // A notice that wraps onto more lines than the toast holds makes it grow upwards.
    const double needed = notice_top + context.text.measure(notice, 12.0f, wrap).height + bottom_padding;
    // Text 18 px high needs 27 + 18 + 9 = 54, just the normal height; text of 36 px makes the
    // toast 72 px. The bottom edge is fixed, so the growth goes to the top.
    const double toast_height = std::max(height, needed);
    const Rect toast{bounds.x1 - margin - width, bounds.y1 - margin - toast_height, bounds.x1 - margin,
                     bounds.y1 - margin};
    // The tint lies on the window colour, so rows scrolled below do not show through.
    fill_rounded(context, toast, radius, colors.window);
    fill_rounded(context, toast, radius, with_alpha(colors.warning, 0.18f));
    stroke_rounded(context, toast, radius, 1.0, colors.warning);
    context.text.draw_text_weighted(context.scene, context.transform, "Action needs review", 12.5f, 2, colors.text,
                                    {toast.x0 + 12.0, toast.y0 + 9.0});
    context.text.draw_text(context.scene, context.transform, notice, 12.0f, colors.muted,
                           {toast.x0 + 12.0, toast.y0 + notice_top}, wrap);
}

void draw_scrim_and_toggle(OndrelApp& app, DrawContext& context, double reveal) {
    const auto& colors = context.theme.colors;
    const Rect& b = app.bounds_;
    // The darkness follows the flap, up to an opacity of 0.26 when fully revealed. The button is
    // drawn afterwards and so is not dimmed by it.
    if (reveal > reveal_threshold)
        context.scene.fill_rect(context.transform, b,
                                with_alpha(Color{0.0f, 0.0f, 0.0f, 1.0f}, static_cast<float>(reveal * 0.26)));

    constexpr double radius = 8.0;
    const Rect button{b.x0 + 12.0, b.y0 + 12.0, b.x0 + 52.0, b.y0 + 52.0};
    surface::card(context.scene, context.transform, button, colors.surface, radius);
    if (pointer_in(app, button)) paint_selection_edge(context, button, radius, EdgeStyle::Outline);
    const Point centre = button.center();
    // Follows the requested state, not the position, so the symbol changes at once while the flap
    // is still moving.
    if (app.nav_flap.open == OpenState::Open) {
        constexpr std::string_view glyph = "‹";
        // Measured at the size and weight it is drawn with, so that half the width centres it on
        // the button.
        const double width = context.text.measure_weighted(glyph, 22.0f, 3).width;
        context.text.draw_text_weighted(context.scene, context.transform, glyph, 22.0f, 3, colors.text,
                                        {centre.x - width / 2.0, button.y0 + 6.0});
    } else {
        for (double top : {centre.y - 6.0, centre.y, centre.y + 6.0})
            fill_rounded(context, Rect{centre.x - 9.0, top, centre.x + 9.0, top + 2.0}, 1.0, colors.text);
    }
    app.push_hit_region(button, UiMessage::ToggleNavigation{});
}

void draw_rail(OndrelApp& app, DrawContext& context, const Screen& screen) {
    const auto& colors = context.theme.colors;
    const Rect& b = app.bounds_;
    // The rail keeps its full width and slides in from beyond the window's left edge: at a slide
    // of 0.5 it starts 32 px outside.
    const double x0 = b.x0 - (1.0 - app.nav_flap.slide()) * rail_width;
    const Rect rail{x0, b.y0, x0 + rail_width, b.y1};
    context.scene.fill_rect(context.transform, rail, colors.surface);
    context.scene.fill_rect(context.transform, Rect{rail.x1 - 1.0, rail.y0, rail.x1, rail.y1},
                            vorn::ui::chrome::shell::chrome_hairline(context.theme));
    // The logo: a screen on its stand.
    fill_rounded(context, Rect{rail.x0 + 16.0, rail.y0 + 18.0, rail.x0 + 48.0, rail.y0 + 44.0}, 5.0, colors.accent);
    context.scene.fill_rect(context.transform, Rect{rail.x0 + 26.0, rail.y0 + 44.0, rail.x0 + 38.0, rail.y0 + 49.0},
                            colors.accent);
    // draw_nav_item returns the rectangle it used, which becomes the clickable area, so both move
    // along with the sliding rail.
    app.push_hit_region(draw_nav_item(app, context, "≡", rail, 0, screen.is<Screen::List>()), UiMessage::ShowList{});
    app.push_hit_region(draw_nav_item(app, context, "+", rail, 1, false), UiMessage::NewConnection{});
}

void draw_tooltips(OndrelApp& app, DrawContext& context, OndrelApp::Clock::time_point now) {
    // The tick comes before reading shown(), so a tooltip that becomes due in this frame is drawn
    // in it.
    if (app.tooltips.tick(now)) app.repaint = true;
    if (const auto& shown = app.tooltips.shown())
        vorn::ui::widget::tooltip::draw_hover_tooltip(context.scene, context.transform, context.text, context.theme,
                                                      shown->anchor, shown->text, app.bounds_);
}

}  // namespace

void OndrelApp::push_hit_region(vorn::ui::Rect rect, UiMessage message) {
    // Regions are kept in drawing order, so a later one lies above an earlier one.
    hit_regions.push_back(HitRegion{std::move(message), rect});
}

std::optional<vorn::ui::Rect> OndrelApp::hit_rect_for(const UiMessage& message) const {
    // Searches from the back, so if the same message was pushed twice the topmost region is
    // returned. The result is empty when the last draw produced no region for it.
    for (auto region = hit_regions.rbegin(); region != hit_regions.rend(); ++region)
        if (region->message == message) return region->rect;
    return std::nullopt;
}

void OndrelApp::draw(vorn::ui::widget::DrawContext& context) {
    // Drawing is what creates the regions, so the list starts empty each time; otherwise areas
    // from the previous screen would stay active.
    hit_regions.clear();
    push_texts_to_inputs();
    const auto now = Clock::now();
    // Runs before frame_values, which reads the flap, so the layout uses this frame's position.
    ease_flap(*this, frame_step(*this, now));
    // Polling before painting lets a picture that has just arrived appear in this same draw. On
    // other screens the session is not polled here.
    if (screen.is<Screen::Session>()) poll_session(*this);
    context.scene.fill_rect(context.transform, bounds_, context.theme.colors.window);

    // A copy, so the branches below and the pointer into it hold to one screen for the whole draw,
    // even if the member changes meanwhile.
    const Screen normalized = screen;
    const FrameValues frame = frame_values(*this, normalized);
    if (normalized.is<Screen::List>()) {
        draw_list(*this, context, frame);
    } else if (normalized.is_form()) {
        draw_form(*this, context, frame);
    } else if (const auto* session_screen = normalized.get_if<Screen::Session>()) {
        draw_session(*this, context, frame, session_screen->id);
    }

    if (notice) draw_notice(context, bounds_, *notice);
    // The dialog comes after the screen and the notice, and so covers both. Returning here leaves
    // out the navigation and tooltips, so neither is painted over it nor adds a region.
    if (confirmation) {
        draw_confirmation(*this, context);
        return;
    }
    // Fullscreen drops the navigation and tooltips only; a notice or a question has been drawn by
    // now.
    if (frame.full) return;
    if (narrow) draw_scrim_and_toggle(*this, context, frame.reveal);
    // Drawn after the scrim, so in a narrow window the rail stays bright above the dimmed content.
    if (frame.reveal > reveal_threshold) draw_rail(*this, context, normalized);
    // Uses the same instant as the frame step, so the animation and tooltip timing agree within
    // one draw.
    draw_tooltips(*this, context, now);
}

}  // namespace ondrel::app
