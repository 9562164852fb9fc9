// The connection list: the header with its counts and search field, the
// rows of the saved connections that the search returns, and the two empty
// states. Only the rows inside the viewport are measured, laid out and drawn.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "model/transport_availability.hpp"
#include "views/list_index.hpp"
#include "views/paint.hpp"
#include "views/screens.hpp"
#include "vorn/ui/surface.hpp"

namespace ondrel::app {
namespace {

namespace surface = vorn::ui::surface;
using vorn::ui::scene::Path;

constexpr double side_margin = 24.0;
constexpr double wide_header_width = 520.0;
constexpr double row_gap = 8.0;
// The text scale multiplies this before it is compared with the width: at scale 1 rows stack below
// 620 px, at scale 1.5 already below 930 px.
constexpr double stacked_width_per_scale = 620.0;
constexpr double row_radius = 12.0;
constexpr double rail_reserve = 64.0;  // what scrolling leaves to the rail when it measures the width

// x of the row's texts and badges, from the content's left edge.
constexpr double row_text_x = 68.0;
// Centre of the presence dot. With its halo of radius 9 it spans 37 to 55, between the row's left
// edge at 24 and the texts at 68.
constexpr double presence_x = 46.0;

// ---- header

constexpr std::string_view long_title = "Ondrel Machines";
constexpr std::string_view long_new_label = "+ New connection";

// Large text can make the long title and button meet in a header that is
// wide enough for them at the normal size; the short forms are taken then.
bool long_header_fits(const vorn::ui::text_render::TextRenderer& text, double width) {
    // The sizes, the weight, the padding of 28 and the minimum of 150 repeat what draw_header uses
    // for the long forms. Change them in both places, or this check stops matching what is drawn.
    // In a header 520 wide, the margins, the gap and a 150 px button leave 306 px for the title.
    constexpr double gap = 16.0;
    const double title = text.measure_weighted(long_title, 22.0f, 3).width;
    const double button = std::max(text_width(text, long_new_label, 13.0f) + 28, 150.0);
    return side_margin + title + gap + button + side_margin <= width;
}

// Returns the top of the list area.
double draw_header(OndrelApp& app, DrawContext& context, const Rect& area, const ListIndex& index) {
    const auto& text = context.text;
    const auto& colors = context.theme.colors;
    const double cl = area.x0, top = area.y0, right = area.x1;
    // The plain width test comes first, so a narrow header never has its long texts measured.
    const bool wide = area.width() >= wide_header_width && long_header_fits(text, area.width());

    const std::string_view title = wide ? long_title : "Ondrel";
    text.draw_text_weighted(context.scene, context.transform, title, 22.0f, 3, colors.text, {cl + side_margin, top + 16});
    const double th = text.measure_weighted(title, 22.0f, 3).height;
    const double lh = text.measure("0", 13.0f).height;

    // The count of connectable machines is added only when it says something new: with 5 saved and
    // 5 ready it is left out, with 5 saved and 3 ready it is shown.
    const std::size_t saved = app.connections.size();
    const std::string summary =
        index.ready < saved ? fmt::format("{} saved · {} online · {} connectable here", saved, index.online, index.ready)
                            : fmt::format("{} saved · {} online", saved, index.online);
    text.draw_text(context.scene, context.transform, summary, 13.0f, colors.muted,
                   {cl + side_margin, top + 16 + th + 4});

    const std::string_view label = wide ? long_new_label : "+ New";
    const double width = std::max(text_width(text, label, 13.0f) + 28, wide ? 150.0 : 88.0);
    // The button is centred on the title's line rather than on the whole header, so it moves down
    // with the title as the text grows.
    const double cy = top + 16 + th / 2;
    const Rect button{right - side_margin - width, cy - 16, right - side_margin, cy + 16};
    paint_button(app, context, label, button, button_primary);
    app.push_hit_region(button, UiMessage::NewConnection{});

    // Header height follows the measured title and summary, but is at least 64. With a title 27
    // high and a summary line of 16 it is 75, so the search field runs from 83 to 119 and the list
    // starts at 135, all below the area's top.
    const double hh = std::max(16 + th + 4 + lh + 12, 64.0);
    const Rect search{cl + side_margin, top + hh + 8, right - side_margin, top + hh + 44};
    draw_text_field(app, context, search, FormField::Search);
    app.push_hit_region(search, UiMessage::FocusField{FormField::Search});

    const double list_top = top + hh + 60;
    // Kept relative to the area's top, because scroll_row_into_view later subtracts it from the
    // window's height to get the viewport without drawing a header.
    app.list_metrics.list_top = list_top - top;
    return list_top;
}

// ---- metrics

void measure_metrics(OndrelApp& app, const vorn::ui::text_render::TextRenderer& text) {
    const double scale = text.text_scale();
    // The stored scale is a copy of the one last measured, so exact comparison is enough to skip
    // the work in later frames. Text scale is the sole key: a metric that depends on anything else
    // would go stale here.
    if (app.list_metrics_scale == scale) return;
    // Written field by field through a reference, because list_top in the same struct belongs to
    // draw_header, which has already set it in this frame. Assigning a fresh ListMetrics would
    // lose it.
    ListMetrics& m = app.list_metrics;
    m.text_scale = scale;
    m.title_height = line_height(text, 16.0f) + 18;
    m.detail_height = line_height(text, 11.0f) + 4;
    m.button_height = std::max(line_height(text, 13.0f) + 12, 32.0);
    // The action column takes the widest of the button label and the three badges, each measured
    // at the size it is painted in. Its width is therefore the same in every row, and the Edit
    // buttons line up whatever the availability. A new badge text must be added to this list.
    double widest = text_width(text, "Connect", 13.0f);
    for (std::string_view badge : {"Needs access", "Not supported", "Fix profile"})
        widest = std::max(widest, text_width(text, badge, 11.5f));
    m.action_button_width = std::max(widest + 18, 100.0);
    m.edit_button_width = std::max(text_width(text, "Edit", 13.0f) + 24, 76.0);
    // title_height is also the distance from the row's top to its second line, and text_height the
    // distance to the button band of a stacked row, so draw_row and row_band depend on these sums
    // as well.
    m.text_height = m.title_height + m.detail_height + 16;
    m.row_height = std::max(m.text_height, 72.0);
    // The band of buttons goes below the texts, with at least 12 px under it. With texts of 60 and
    // buttons of 32 the sum is 104, so the minimum of 116 applies.
    m.stacked_row_height = std::max(m.text_height + m.button_height + 12, 116.0);
    app.list_metrics_scale = scale;
}

// ---- one row

Color presence_colour(const vorn::ui::tokens::colors::Colors& colors, Presence presence) {
    switch (presence.value()) {
        case Presence::Online: return colors.success;
        case Presence::Offline: return colors.danger;
        case Presence::Unknown: return colors.muted;
    }
    // Reached only by a value that none of the cases names; it is shown like an unknown presence.
    return colors.muted;
}

Color kind_colour(const vorn::ui::tokens::colors::Colors& colors, ConnectionKind kind) {
    switch (kind.value()) {
        case ConnectionKind::Ssh: return colors.success;
        case ConnectionKind::Vnc: return colors.info;
        case ConnectionKind::Rdp: return colors.warning;
        case ConnectionKind::Vorn: return colors.device;
    }
    // A kind without a case of its own gets the neutral colour, so a new kind still draws before a
    // tint is chosen for it.
    return colors.muted;
}

// A five-pointed star around `centre`, its first point straight up.
Path star_path(Point centre) {
    constexpr double outer = 7.0;
    constexpr double inner = 2.94;
    Path star;
    for (int k = 0; k < 10; ++k) {
        // Ten points, 36 degrees apart, alternate between the outer and inner radius. Since y
        // grows downwards, starting at minus 90 degrees puts point 0 at (0, -7) from the centre;
        // point 1 follows at about (1.73, -2.38).
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = k % 2 == 0 ? outer : inner;
        const Point p{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
        if (k == 0) {
            star.move_to(p);
        } else {
            star.line_to(p);
        }
    }
    star.close();
    return star;
}

// The label is only a view, so its text must outlive the paint call; draw_row passes string
// literals.
struct Badge {
    std::string_view label;
    Color colour;
};

// Fills the same rectangle a Connect button would take, but pushes no hit region, so this part of
// the row has no connect action.
void paint_availability_badge(DrawContext& context, Rect rect, Badge badge) {
    surface::pill(context.scene, context.transform, rect, with_alpha(badge.colour, 0.12f),
                  with_alpha(badge.colour, 0.75f), 8.0);
    // Measured at the size and weight it is drawn in, otherwise the label would sit off centre.
    const auto size = context.text.measure_weighted(badge.label, 11.5f, 2);
    const Point centre = rect.center();
    context.text.draw_text_weighted(context.scene, context.transform, badge.label, 11.5f, 2, badge.colour,
                                    {centre.x - size.width / 2.0, centre.y - size.height / 2.0});
}

// cl and right are the edges of the whole list area, not of the card: the row rectangle lies
// side_margin inside them. Text and button columns are counted from cl and right.
struct RowGeometry {
    Rect row;
    double cl = 0.0;
    double right = 0.0;
    bool stacked = false;
};

// Where the buttons of a row go and how far its texts may reach.
struct RowBand {
    double yb0 = 0.0;
    double yb1 = 0.0;
    double band_right = 0.0;
    Rect action;
    Rect edit;
    Point last_used;          // top-left of the last-used text
    bool show_last_used = false;
    double text_limit = 0.0;  // the texts of the first two lines end before this x
};

// Room a name keeps before the last-used text gives way to it.
constexpr double min_name_room = 120.0;

// Pure arithmetic, working from the right edge inwards. For an unstacked row with cl 0, right 800,
// buttons of 100 and 76 and a last-used text 90 wide: action 660 to 760, edit 572 to 648,
// last-used text at 466, and names end before 454.
RowBand row_band(const ListMetrics& m, const RowGeometry& g, vorn::ui::text_render::TextSize last_used) {
    const Rect& row = g.row;
    const double cy = row.center().y;
    const double text_x = g.cl + row_text_x;
    RowBand b;
    if (g.stacked) {
        // A stacked row has its buttons under the texts, so they start where the text block ends
        // instead of being centred on the row.
        b.yb0 = row.y0 + m.text_height;
        b.band_right = g.right - 36;
    } else {
        b.yb0 = cy - m.button_height / 2;
        b.band_right = g.right - 40;
    }
    b.yb1 = b.yb0 + m.button_height;
    const double ax0 = b.band_right - m.action_button_width;
    b.action = Rect{ax0, b.yb0, b.band_right, b.yb1};
    b.edit = Rect{ax0 - 12 - m.edit_button_width, b.yb0, ax0 - 12, b.yb1};
    // In a stacked row the last-used text shares the button band, at its left end. The two lines
    // above have no buttons beside them and may run almost to the card's edge.
    if (g.stacked) {
        // Left out rather than run into the Edit button.
        b.show_last_used = text_x + last_used.width <= b.edit.x0 - 12;
        b.last_used = {text_x, (b.yb0 + b.yb1) / 2 - last_used.height / 2};
        b.text_limit = row.x1 - 16;
    } else {
        b.last_used = {b.edit.x0 - 16 - last_used.width, cy - last_used.height / 2};
        // A last-used text that would crowd out the name is left out too.
        b.show_last_used = b.last_used.x >= text_x + min_name_room;
        // Without a last-used text the name gains its room: in the example at the top of this
        // function the limit moves from 454 to 560.
        b.text_limit = (b.show_last_used ? b.last_used.x : b.edit.x0) - 12;
    }
    return b;
}

void draw_row(OndrelApp& app, DrawContext& context, const ConnectionProfile& profile, const RowGeometry& g) {
    const auto& text = context.text;
    const auto& colors = context.theme.colors;
    const ListMetrics& m = app.list_metrics;
    const Rect& row = g.row;
    const double cl = g.cl;
    const double cy = row.center().y;
    const double text_x = cl + row_text_x;
    // Measured before the layout, since its width decides in row_band whether it is shown and how
    // far the name may reach.
    const auto last_used = text.measure(profile.last_used, 12.0f);
    const RowBand band = row_band(m, g, last_used);

    surface::card(context.scene, context.transform, row, colors.surface, row_radius);
    // Selection wins over hover. The selected edge paints a fill over the card, so it has to come
    // after the card and before all texts and badges, which it would otherwise cover.
    if (app.selection == profile.id) {
        paint_selection_edge(context, row, row_radius, EdgeStyle::FillAndOutline);
    } else if (pointer_in(app, row)) {
        paint_selection_edge(context, row, row_radius, EdgeStyle::Outline);
    }
    // This region covers those of the star, Connect and Edit, and is pushed before them, so
    // regions are added from back to front as the shapes are painted. Keep that order when adding
    // another control to the row.
    app.push_hit_region(row, UiMessage::Select{profile.id});

    const Color dot = presence_colour(colors, profile.presence);
    context.scene.fill(context.transform, Path::circle({cl + presence_x, cy}, 5.0), dot);
    if (profile.presence == Presence::Online)
        context.scene.fill(context.transform, Path::circle({cl + presence_x, cy}, 9.0), with_alpha(dot, 0.25f));

    // A name too long for the row is shortened so that its star stays in sight.
    constexpr double star_gap = 16.0, star_radius = 7.0;
    // Subtracting the gap and the radius puts the star's right tip at the limit at worst. With a
    // limit of 454 and text at 68, the name gets 363 px, the star's centre lands on 447 and its
    // tip on 454.
    const std::string name =
        fit_to_width(text, profile.name, 16.0f, 2, band.text_limit - text_x - star_gap - star_radius);
    text.draw_text_weighted(context.scene, context.transform, name, 16.0f, 2, colors.text, {text_x, row.y0 + 13});
    // Beside the middle of the name's first line; it moves down with larger text.
    const Point star{text_x + text_width(text, name, 16.0f) + star_gap, row.y0 + 13 + 8 * m.text_scale};
    if (profile.favorite) {
        context.scene.fill(context.transform, star_path(star), colors.warning);
    } else {
        context.scene.stroke(context.transform, star_path(star), 1.2, colors.muted);
    }
    // A square of 22 px around a star of 14 px, which gives the pointer more to hit. It is pushed
    // for both the filled and the outlined star, as the message toggles.
    app.push_hit_region(Rect{star.x - 11, star.y - 11, star.x + 11, star.y + 11},
                        UiMessage::ToggleFavorite{profile.id});

    // Second line: kind badge, target, group.
    const double y2 = row.y0 + m.title_height;
    const std::string_view kind = profile.kind.doc_name();
    const Color kind_tint = kind_colour(colors, profile.kind);
    const auto kind_size = text.measure_weighted(kind, 11.0f, 2);
    // The width adds 8 px on each side of the label. The label itself is drawn at cl + 76, which
    // is row_text_x plus those 8 px, so the two numbers must change together.
    const Rect kind_badge{text_x, y2, text_x + kind_size.width + 16, y2 + kind_size.height + 4};
    surface::pill(context.scene, context.transform, kind_badge, with_alpha(kind_tint, 0.18f));
    text.draw_text_weighted(context.scene, context.transform, kind, 11.0f, 2, kind_tint, {cl + 76, y2 + 2});
    const double target_x = kind_badge.x1 + 12;
    const std::string target = fit_to_width(text, profile.target_text(), 13.0f, 0, band.text_limit - target_x);
    text.draw_text(context.scene, context.transform, target, 13.0f, colors.muted, {target_x, y2});
    // The group gets what the target leaves over. When a shortened target has used up the line,
    // the remaining width is tiny or negative, fit_to_width returns an empty string, and nothing
    // is drawn. Stacked rows leave the group out.
    if (!g.stacked && !profile.group.empty()) {
        const double group_x = target_x + text.measure(target, 13.0f).width + 14;
        const std::string group = fit_to_width(text, "· " + profile.group, 12.0f, 0, band.text_limit - group_x);
        if (!group.empty())
            text.draw_text(context.scene, context.transform, group, 12.0f, colors.muted, {group_x, y2 + 1});
    }

    // Action: Connect, or a badge saying why not.
    switch (profile.transport_availability().value()) {
        // Only this case pushes a RequestConnect region; the other cases paint a badge into the
        // same rectangle.
        case TransportAvailability::Ready:
            paint_button(app, context, "Connect", band.action, button_primary);
            app.push_hit_region(band.action, UiMessage::RequestConnect{profile.id});
            break;
        case TransportAvailability::CapabilityRequired:
            paint_availability_badge(context, band.action, {"Needs access", colors.warning});
            break;
        case TransportAvailability::BackendUnavailable:
            paint_availability_badge(context, band.action, {"Not supported", colors.muted});
            break;
        case TransportAvailability::InvalidProfile:
            paint_availability_badge(context, band.action, {"Fix profile", colors.warning});
            break;
    }

    // Drawn for every availability, so a profile marked for fixing can still be opened for
    // editing.
    paint_button(app, context, "Edit", band.edit, button_secondary);
    app.push_hit_region(band.edit, UiMessage::EditConnection{profile.id});

    if (band.show_last_used)
        text.draw_text(context.scene, context.transform, profile.last_used, 12.0f, colors.muted, band.last_used);
}

// ---- rows and empty states

void draw_rows(OndrelApp& app, DrawContext& context, const Rect& area, double list_top, ListIndex& index) {
    // Must run before the heights are read below; after a change of text scale the old ones would
    // give wrong row positions.
    measure_metrics(app, context.text);
    const ListMetrics& m = app.list_metrics;
    const double cl = area.x0, right = area.x1, bottom = area.y1;
    app.stacked_rows = m.text_scale * stacked_width_per_scale > area.width();
    const double h = app.stacked_rows ? m.stacked_row_height : m.row_height;
    const double pitch = h + row_gap;
    const std::size_t n = index.rows.size();

    auto& scroll = app.list_scroll;
    // n rows have n - 1 gaps between them, hence the one row_gap taken off. Ten rows of 72 need
    // 792 px; in a viewport of 400 the offset can reach 392. A list shorter than the viewport
    // gives 0.
    scroll.max = std::max(static_cast<double>(n) * pitch - row_gap - (bottom - list_top), 0.0);
    scroll.offset = std::clamp(scroll.offset, 0.0, scroll.max);  // also turns NaN into 0
    // The negated comparison is true for NaN, which a test for less than zero would let through.
    if (!(scroll.offset >= 0.0)) scroll.offset = 0.0;

    // Rows cut by the viewport's edge are drawn whole, and the clip keeps them off the header. It
    // must be popped after the loop, or later drawing would stay clipped.
    context.scene.push_clip_rect(context.transform, Rect{cl, list_top, right, bottom});
    // Rows whose top lies at or above the bottom and whose bottom at or below
    // the top; the range is widened by one row each way and every candidate
    // is checked exactly, so rounding cannot drop a row at an edge.
    const double first = std::floor((scroll.offset - h) / pitch) - 1;
    const double last = std::ceil((bottom - list_top + scroll.offset) / pitch) + 1;
    // Clamped while still a double, because converting a negative or too large value to size_t is
    // undefined.
    const auto begin = static_cast<std::size_t>(std::clamp(first, 0.0, static_cast<double>(n)));
    const auto end = static_cast<std::size_t>(std::clamp(last + 1, 0.0, static_cast<double>(n)));
    // Records the candidate range, which can be slightly wider than the rows really drawn.
    index.drawn_begin = begin;
    index.drawn_end = end;
    for (std::size_t i = begin; i < end; ++i) {
        const double y0 = list_top - scroll.offset + static_cast<double>(i) * pitch;
        const double y1 = y0 + h;
        if (y0 > bottom || y1 < list_top) continue;
        // index.rows holds positions in app.connections, so the connections must not change
        // between the refresh in draw_list and this loop.
        draw_row(app, context, app.connections[index.rows[i]],
                 RowGeometry{Rect{cl + side_margin, y0, right - side_margin, y1}, cl, right, app.stacked_rows});
    }
    context.scene.pop_clip();
}

void draw_empty(OndrelApp& app, DrawContext& context, const Rect& area, double list_top) {
    const auto& text = context.text;
    const auto& colors = context.theme.colors;
    const double cx = (area.x0 + area.x1) / 2;
    // With no rows there is nothing to scroll; the reset also makes the next list that has rows
    // start at its top.
    app.list_scroll = ListScroll{};

    // Connections exist but no row came back, so the search is the cause. The offer to add a first
    // machine below is skipped.
    if (!app.connections.empty()) {
        constexpr std::string_view no_match = "No machines match your search.";
        const double width = text.measure(no_match, 14.0f).width;
        text.draw_text(context.scene, context.transform, no_match, 14.0f, colors.muted, {cx - width / 2, list_top + 48});
        return;
    }

    // The circle's top lies 30% down the free space, but at least 24 px; 36 is its radius. With
    // 500 px free, the centre is 186 below list_top and the heading starts at 246.
    const double cy = list_top + std::max((area.y1 - list_top) * 0.3, 24.0) + 36;
    context.scene.fill(context.transform, Path::circle({cx, cy}, 36.0), with_alpha(colors.accent, 0.12f));
    context.scene.stroke(context.transform, Path::circle({cx, cy}, 36.0), 2.0, with_alpha(colors.accent, 0.8f));
    Path plus;
    plus.move_to({cx - 12, cy}).line_to({cx + 12, cy}).move_to({cx, cy - 12}).line_to({cx, cy + 12});
    context.scene.stroke(context.transform, plus, 2.6, colors.accent);

    constexpr std::string_view heading = "No machines yet";
    const auto heading_size = text.measure_weighted(heading, 19.0f, 3);
    const double heading_top = cy + 60;
    text.draw_text_weighted(context.scene, context.transform, heading, 19.0f, 3, colors.text,
                            {cx - heading_size.width / 2, heading_top});

    constexpr std::string_view body = "Add one to reach it over SSH, VNC, or the Vorn relay.";
    // The same wrap width goes to measuring and drawing, since the measured height places the
    // button below. The minimum of 120 keeps the wrap width positive in a very narrow area.
    const auto wrap = static_cast<float>(std::max(area.width() - 48, 120.0));
    const auto body_size = text.measure(body, 13.5f, wrap);
    const double body_top = heading_top + heading_size.height + 6;
    text.draw_text(context.scene, context.transform, body, 13.5f, colors.muted, {cx - body_size.width / 2, body_top},
                   wrap);

    constexpr std::string_view label = "+ New connection";
    const double width = std::max(text_width(text, label, 13.0f) + 32, 168.0);
    const double button_top = body_top + body_size.height + 16;
    const Rect button{cx - width / 2, button_top, cx + width / 2, button_top + 40};
    paint_button(app, context, label, button, button_primary);
    app.push_hit_region(button, UiMessage::NewConnection{});
}

}  // namespace

void draw_list(OndrelApp& app, DrawContext& context, const FrameValues& frame) {
    // Comes first, because the header prints the index's counts and the rows are looked up through
    // it.
    app.list_index.refresh(app.connections, app.search_query, app.connections_revision);
    const double list_top = draw_header(app, context, frame.content, app.list_index);
    if (app.list_index.rows.empty()) {
        draw_empty(app, context, frame.content, list_top);
    } else {
        draw_rows(app, context, frame.content, list_top, app.list_index);
    }
}

// Moves the offset by the least amount that shows the row. It draws nothing and relies on the
// metrics and list_top left by the last draw; row counts within the rows shown, not within all
// saved connections.
void OndrelApp::scroll_row_into_view(std::size_t row, std::size_t row_count) {
    const ListMetrics& m = list_metrics;
    const double available = std::max(bounds_.width() - rail_reserve, 0.0);
    // The same stacking rule as in draw_rows, applied to the window's width less the rail, because
    // the content rectangle is not at hand here.
    const double h = m.text_scale * stacked_width_per_scale > available ? m.stacked_row_height : m.row_height;
    const double pitch = h + row_gap;
    // At least one row high, so that a row's top and bottom can both fit and the two branches
    // below do not work against each other.
    const double viewport = std::max(bounds_.height() - m.list_top, h);
    list_scroll.max = std::max(static_cast<double>(row_count) * pitch - row_gap - viewport, 0.0);
    const double top = static_cast<double>(row) * pitch;
    if (list_scroll.offset > top) {
        list_scroll.offset = top;
    } else if (top + h > list_scroll.offset + viewport) {
        // With pitch 80, h 72 and a viewport of 400, row 7 ends at 632, so an offset of 0 becomes
        // 232.
        list_scroll.offset = top + h - viewport;
    }
    // Keeps the offset in range for a row past the end, and gives 0 for an empty list, where max
    // is 0.
    list_scroll.offset = std::clamp(list_scroll.offset, 0.0, list_scroll.max);
}

}  // namespace ondrel::app
