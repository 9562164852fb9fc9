// The connection form (new and edit) and the confirmation dialog that lies
// over every screen while a question is open.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "app/ondrel_app.hpp"
#include "views/paint.hpp"
#include "views/screen_text.hpp"
#include "views/screens.hpp"
#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"

namespace ondrel::app {
namespace {

using vorn::ui::Color;
using vorn::ui::Point;
using vorn::ui::Rect;
using vorn::ui::scene::Path;
namespace surface = vorn::ui::surface;
namespace shell = vorn::ui::chrome::shell;

// The one column the form is laid out in.
struct Column {
    // Left edge, right edge and width in the same coordinates as the content rectangle.
    // FormPainter's constructor sets all three once, so that right equals left plus inner; the
    // sections read them and do not change them.
    double left = 0.0;
    double right = 0.0;
    double inner = 0.0;
};

// The column is the narrower of this and the content width less the margin, then centred. A 700 px
// area gives 560 px with 70 px on each side; a 500 px area gives 452 px with 24 px on each side.
constexpr double max_column_width = 560.0;
constexpr double column_margin = 48.0;  // w − 48 below a 608 px content area
constexpr double field_height = 40.0;
// Sections add this to the top of a field, not to its bottom: 40 px of field plus 16 px of gap.
constexpr double after_field = 56.0;        // field height and the gap under it
// The Port field begins port_gap after the Host field ends, so it is 130 − 12 = 118 px wide
// whatever the column width.
constexpr double port_width_share = 130.0;  // Host field stops this far left of the column's end
constexpr double port_gap = 12.0;
constexpr double device_row_height = 36.0;
// Distance from one row's top to the next: a 36 px row and an 8 px gap.
constexpr double device_row_pitch = 44.0;
constexpr double device_id_from_right = 160.0;

// The kinds offered, from left to right. Rdp is absent, so a profile of that kind shows no
// selected option and gets the legacy notice instead.
constexpr std::array<ConnectionKind, 3> kind_options = {ConnectionKind::Ssh, ConnectionKind::Vnc, ConnectionKind::Vorn};

const char* const device_identity_text =
    "Authenticated by Vorn device identity over the P2P fabric — no password needed.";
const char* const save_hint = "Enter a name and target to save this connection.";
const char* const problem_separator = " · ";

// Option i of n spans an equal share of the column.
std::vector<Rect> option_rects(const Column& column, std::size_t count, double top) {
    // With three options in a 560 px column the edges fall at 0, 186.7, 373.3 and 560 from its
    // left. Neighbours share an edge, with no gap between them. A count of zero returns an empty
    // list without ever dividing by it.
    std::vector<Rect> rects;
    rects.reserve(count);
    const double n = static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double k = static_cast<double>(i);
        rects.push_back(
            {column.left + k * column.inner / n, top, column.left + (k + 1) * column.inner / n, top + field_height});
    }
    return rects;
}

// The separator goes in only once the result holds text, so there is none at the start or the end.
// An empty list gives an empty string.
std::string join_problems(const std::vector<std::string>& problems) {
    std::string joined;
    for (const std::string& problem : problems) {
        if (!joined.empty()) joined += problem_separator;
        joined += problem;
    }
    return joined;
}

// Paints the form from top to bottom in a single pass. Each section takes the y where it starts
// and returns the y where the next one starts, so a section that is left out or grows moves all
// that follows. Painting and pushing hit regions happen together from the same rectangles, which
// keeps clickable areas on what is drawn.
class FormPainter {
public:
    FormPainter(OndrelApp& app, DrawContext& context, Rect content) : app_(app), context_(context) {
        const double w = content.width();
        column_.inner = std::min(w - column_margin, max_column_width);
        column_.left = content.x0 + (w - column_.inner) / 2.0;
        column_.right = column_.left + column_.inner;
        content_ = content;
    }

    // The order of the calls is the order on screen. Rdp adds a notice and Vorn adds the device
    // list above the name; other kinds go straight from the protocol row to the name.
    void paint() {
        heading();
        double y = content_.y0 + 72.0;
        y = protocol(y);
        if (kind() == ConnectionKind::Rdp) y = legacy_notice(y);
        if (kind() == ConnectionKind::Vorn) y = devices(y);
        y = name(y);
        y = target(y);
        y = user_and_group(y);
        y = authentication(y);
        // The problem line is painted while this argument is evaluated, before the buttons. It
        // returns only the height beyond one line, so a single line leaves the buttons at y + 28,
        // and a message that wraps 16 px taller puts them at y + 44.
        buttons(y + 28.0 + problems(y));
    }

private:
    // Read from the form on each call, so the painter keeps no second copy of the kind that could
    // disagree with it.
    ConnectionKind kind() const { return app_.form.kind; }
    const vorn::ui::tokens::colors::Colors& colors() const { return context_.theme.colors; }

    // A toggle group of the options over the column, one region per option in
    // order; the option equal to `current` is selected, if any is.
    template <typename Option, typename Message>
    void toggle_row(std::span<const Option> options, Option current, double top, Message message) {
        // These rectangles serve both the painted group and the hit regions, so index i means the
        // same option in rects, labels and messages.
        const auto rects = option_rects(column_, options.size(), top);
        std::vector<std::string> labels;
        // Stays empty when the current value is not among the options, as with an Rdp profile in
        // the protocol row; the group is then painted with nothing selected.
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < options.size(); ++i) {
            labels.emplace_back(options[i].doc_name());
            if (options[i] == current) selected = i;
        }
        paint_toggle_group(app_, context_, rects, labels, selected);
        for (std::size_t i = 0; i < options.size(); ++i) app_.push_hit_region(rects[i], message(options[i]));
    }

    void heading() {
        // The screen decides the title, not the form's contents: whatever is not EditForm reads as
        // a new connection.
        const char* title = app_.screen.is<Screen::EditForm>() ? "Edit connection" : "New connection";
        weighted(context_, title, 22.0f, 3, colors().text, {content_.x0 + 24.0, content_.y0 + 18.0});
    }

    double protocol(double y) {
        const double top = draw_weighted_label(context_, "Protocol", column_.left, y);
        // The span is written out because the template cannot deduce Option from a std::array. The
        // label call returns the y below the label, which becomes the top of the row.
        toggle_row(std::span<const ConnectionKind>(kind_options), kind(), top,
                   [](ConnectionKind k) { return UiMessage::SetKind{k}; });
        return top + after_field;
    }

    double legacy_notice(double y) {
        // The box is 54 px high and the function returns y + 66, leaving 12 px before the next
        // section. The text inside wraps at the column width less 12 px of padding on each side.
        const Rect box{column_.left, y, column_.right, y + 54.0};
        const Color warning = colors().warning;
        context_.scene.fill(context_.transform, Path::rounded_rect(box, 8.0), with_alpha(warning, 0.12f));
        context_.scene.stroke(context_.transform, Path::rounded_rect(box, 8.0), 1.0, with_alpha(warning, 0.75f));
        weighted(context_, "Legacy RDP profile", 12.0f, 2, warning, {column_.left + 12.0, y + 9.0});
        plain(context_, "RDP has no client backend here. Select SSH, VNC, or Vorn to migrate this profile.", 11.5f,
              colors().muted, {column_.left + 12.0, y + 29.0}, static_cast<float>(column_.inner - 24.0));
        return y + 66.0;
    }

    double devices(double y) {
        // From here on y is the top of the current row. With no devices found, the label stays and
        // only the closing 8 px is added.
        y = draw_weighted_label(context_, "Discovered Vorn devices", column_.left, y);
        for (std::size_t i = 0; i < app_.devices.size(); ++i) {
            const DiscoveredDevice& device = app_.devices[i];
            const Rect row{column_.left, y, column_.right, y + device_row_height};
            const double cy = row.center().y;
            // Selection is derived from the Host text rather than stored, so typing an endpoint id
            // by hand highlights its row just as picking it does. The full id must match, although
            // the row shows it through ellipsize.
            if (app_.form.host == device.endpoint_id) {
                surface::card(context_.scene, context_.transform, row, colors().surface, 8.0);
                paint_selection_edge(context_, row, 8.0, EdgeStyle::Outline);
            } else {
                // Hover changes the fill only on rows that are not selected; the selected row has
                // the surface fill already and is told apart by its outline.
                const Color fill = row.contains(app_.pointer) ? colors().surface : colors().window;
                surface::card(context_.scene, context_.transform, row, fill, 8.0);
            }
            context_.scene.fill(context_.transform, Path::circle({column_.left + 16.0, cy}, 4.0),
                                device.online ? colors().success : colors().muted);
            weighted(context_, device.display_name, 13.0f, 1, colors().text, {column_.left + 30.0, cy - 8.0});
            plain(context_, ellipsize(device.endpoint_id), 12.0f, colors().muted,
                  {column_.right - device_id_from_right, cy - 7.0});
            // The message carries the position in app_.devices, not the endpoint id, so it refers
            // to the list in the order drawn here.
            app_.push_hit_region(row, UiMessage::PickDevice{i});
            y += device_row_pitch;
        }
        return y + 8.0;
    }

    // A text field and the region that focuses it must share one rectangle; going through this
    // helper keeps them together.
    void field(FormField which, Rect rect) {
        draw_text_field(app_, context_, rect, which);
        app_.push_hit_region(rect, UiMessage::FocusField{which});
    }

    double name(double y) {
        const double top = draw_weighted_label(context_, "Name", column_.left, y);
        field(FormField::Name, {column_.left, top, column_.right, top + field_height});
        return top + after_field;
    }

    double target(double y) {
        // A Vorn device is addressed by its node alone, so the Port field is neither drawn nor
        // clickable and Host takes the full column. For other kinds a 560 px column gives Host 430
        // px, a gap of 12 px and Port 118 px.
        const bool vorn = kind() == ConnectionKind::Vorn;
        const double top = draw_weighted_label(context_, vorn ? "Device node" : "Host", column_.left, y);
        const double host_right = vorn ? column_.right : column_.right - port_width_share;
        field(FormField::Host, {column_.left, top, host_right, top + field_height});
        if (!vorn) field(FormField::Port, {host_right + port_gap, top, column_.right, top + field_height});
        return top + after_field;
    }

    double user_and_group(double y) {
        // Which of the two fields appear depends on the kind: both for Ssh and Rdp, Group alone
        // for Vnc, neither for Vorn. Each case that draws returns its own next y.
        switch (kind().value()) {
            case ConnectionKind::Ssh:
            case ConnectionKind::Rdp: {
                // Two equal halves with 12 px between them: in a 560 px column User covers 0 to
                // 274 and Group 286 to 560. The one label above stands over the User half.
                const double top = draw_weighted_label(context_, "User", column_.left, y);
                field(FormField::User,
                      {column_.left, top, column_.left + (column_.inner - 12.0) / 2.0, top + field_height});
                field(FormField::Group,
                      {column_.left + (column_.inner + 12.0) / 2.0, top, column_.right, top + field_height});
                return top + after_field;
            }
            case ConnectionKind::Vnc: {
                const double top = draw_weighted_label(context_, "Group", column_.left, y);
                field(FormField::Group, {column_.left, top, column_.right, top + field_height});
                return top + after_field;
            }
            case ConnectionKind::Vorn: break;
        }
        // Reached for Vorn: nothing was drawn, so y comes back unchanged and authentication closes
        // up the space.
        return y;
    }

    double authentication(double y) {
        const double top = draw_weighted_label(context_, "Authentication", column_.left, y);
        // Vorn offers no choice of method, so a sentence in a box takes the place of the toggle
        // group and no hit region is pushed.
        if (kind() == ConnectionKind::Vorn) {
            const auto wrap = static_cast<float>(column_.inner - 24.0);
            // A narrow column wraps the sentence: the box grows with it instead of cutting it.
            const double extra = extra_lines_height(device_identity_text, 12.5f, wrap);
            // The same extra height goes into the box and into the returned y; adding it to only
            // one would make the box overlap the next section or leave a hole.
            const Rect box{column_.left, top, column_.right, top + field_height + extra};
            surface::card(context_.scene, context_.transform, box, colors().window, 8.0);
            context_.scene.fill(context_.transform, Path::rounded_rect(box, 8.0), with_alpha(colors().accent, 0.1f));
            plain(context_, device_identity_text, 12.5f, colors().muted, {column_.left + 12.0, top + 13.0}, wrap);
            return top + after_field + extra;
        }
        // The options come from the kind, so switching protocol can change their number and width.
        // If the form's method is not among them, none is shown as selected.
        toggle_row(kind().allowed_auth(), app_.form.auth, top, [](AuthKind a) { return UiMessage::SetAuth{a}; });
        return top + after_field;
    }

    // Returns how much taller than one line the text wrapped, which moves the buttons down.
    double problems(double y) {
        // With nothing to report the save hint takes this line in the muted colour; otherwise the
        // problems are joined into one text in the danger colour. Some text is drawn either way,
        // so the buttons keep their place when the first problem appears, unless it wraps.
        const auto visible = app_.visible_form_problems();
        const auto wrap = static_cast<float>(column_.inner);
        const std::string text = visible.empty() ? std::string(save_hint) : join_problems(visible);
        plain(context_, text, 12.5f, visible.empty() ? colors().muted : colors().danger, {column_.left, y}, wrap);
        // Text, size and wrap width must be the ones used for drawing just above, or the buttons
        // would move by the wrong amount.
        return extra_lines_height(text, 12.5f, wrap);
    }

    // The height a wrapped text takes beyond its first line.
    double extra_lines_height(std::string_view text, float size, float wrap) const {
        // Measures the text twice, with and without the wrap width. If one line is 16 px and the
        // wrapped text 48 px, the result is 32. The lower bound of zero keeps a small measuring
        // difference from pulling later sections upwards.
        const double wrapped = context_.text.measure(text, size, wrap).height;
        const double one_line = context_.text.measure(text, size).height;
        return std::max(0.0, wrapped - one_line);
    }

    void buttons(double yb) {
        // Save and Cancel are placed from the column's right end, Delete from its left. In a 560
        // px column Delete covers 0 to 120, Cancel 330 to 428 and Save 440 to 560.
        const Rect save{column_.right - 120.0, yb, column_.right, yb + 40.0};
        paint_button(app_, context_, "Save", save, button_primary);
        app_.push_hit_region(save, UiMessage::SaveForm{});
        const Rect cancel{column_.right - 230.0, yb, column_.right - 132.0, yb + 40.0};
        paint_button(app_, context_, "Cancel", cancel, button_secondary);
        app_.push_hit_region(cancel, UiMessage::CancelForm{});
        // Delete exists only while editing, since a new connection has no saved id yet. The id
        // comes from the screen, so changes to the form fields cannot redirect it.
        if (const auto* edit = app_.screen.get_if<Screen::EditForm>()) {
            const Rect remove{column_.left, yb, column_.left + 120.0, yb + 40.0};
            paint_button(app_, context_, "Delete", remove, button_danger_outline);
            app_.push_hit_region(remove, UiMessage::RequestDelete{edit->id});
        }
    }

    // App and context are borrowed, so a painter must not outlive the draw call that made it.
    OndrelApp& app_;
    DrawContext& context_;
    Rect content_;
    Column column_;
};

// The wording and button style of one question. The title and body are owned because they are put
// together with the profile's name; confirm is a bare pointer and must point to text that outlives
// the dialog, such as the literals used below.
struct DialogText {
    std::string title;
    std::string body;
    const char* confirm = "";
    std::uint8_t confirm_variant = button_primary;
};

DialogText dialog_text(const Confirmation& confirmation, const std::string& name) {
    // One overload for each kind of question. std::visit needs them all, so a new kind in the
    // variant does not compile until it has its text here. The name is held by reference, which is
    // enough because the visitor lives only for the visit.
    struct Visitor {
        const std::string& name;
        DialogText operator()(const Confirmation::Connect&) const {
            return {"Connect to " + name + "?",
                    "This opens a live remote session. Ondrel will recheck the saved target and access before "
                    "anything is sent.",
                    "Connect", button_primary};
        }
        DialogText operator()(const Confirmation::TrustHostKey& trust) const {
            return {"Trust SSH key for " + name + "?",
                    "Verify this out of band before trusting: " + trust.observed.algorithm + " " +
                        trust.observed.fingerprint + ". This pin is private to this device.",
                    "Trust key", button_primary};
        }
        DialogText operator()(const Confirmation::ForgetHostKey&) const {
            return {"Forget SSH key for " + name + "?",
                    "This removes only this device's saved host-key pin. Reconnect to inspect and explicitly "
                    "trust a replacement key.",
                    "Forget key", button_primary};
        }
        // The one question whose button uses the destructive style; the others use the primary
        // one.
        DialogText operator()(const Confirmation::Delete&) const {
            return {"Delete " + name + "?",
                    "This removes the shared saved profile from Ondrel. It does not modify the remote machine.",
                    "Delete", button_destructive};
        }
    };
    return std::visit(Visitor{name}, confirmation.kind);
}

}  // namespace

void draw_form(OndrelApp& app, DrawContext& context, const FrameValues& frame) {
    FormPainter(app, context, frame.content).paint();
}

void draw_confirmation(OndrelApp& app, DrawContext& context) {
    // Without an open question nothing is painted and no region is pushed.
    if (!app.confirmation) return;
    const Confirmation& confirmation = *app.confirmation;
    const Rect bounds = app.bounds_;
    const auto& colors = context.theme.colors;
    // Covers the whole window, not just the content area, so the navigation is dimmed too.
    context.scene.fill_rect(context.transform, bounds, with_alpha(colors.backdrop, 0.62f));

    // Looked up now: the profile may have been renamed or deleted since the question opened.
    const ConnectionProfile* profile = find_connection(app.connections, confirmation.target);
    // With the profile gone the fallback still reads as a sentence, for example "Delete this saved
    // connection?".
    const DialogText text = dialog_text(confirmation, profile ? profile->name : "this saved connection");

    // Window width less 32, kept between 280 and 460: a 1000 px window gives 460, a 400 px one
    // 368, and a 300 px one 280.
    const double d = std::min(std::max(bounds.width() - 32.0, 280.0), 460.0);
    const Point c = bounds.center();
    // The height is fixed at 224 px around the centre; it does not follow the length of the text.
    const Rect panel{c.x - d / 2.0, c.y - 112.0, c.x + d / 2.0, c.y + 112.0};
    context.scene.fill(context.transform, Path::rounded_rect(panel, 14.0), shell::panel_ground(context.theme));
    context.scene.stroke(context.transform, surface::edge_outline(panel, 14.0), 1.0,
                         shell::panel_border(context.theme));

    const auto wrap = static_cast<float>(d - 48.0);
    const double x = panel.x0 + 24.0;
    weighted(context, text.title, 18.0f, 3, colors.text, {x, panel.y0 + 28.0}, wrap);
    // The target line is left out when the profile no longer exists. The body has its own fixed
    // offset, so it does not move up.
    if (profile) plain(context, profile->target_text(), 12.5f, colors.muted, {x, panel.y0 + 58.0}, wrap);
    plain(context, text.body, 13.0f, colors.muted, {x, panel.y0 + 92.0}, wrap);

    // Both buttons hang from the panel's lower right corner: Cancel is 112 px wide, then comes a
    // 12 px gap, then the confirm button at 102 px, ending 18 px from the edge.
    const Rect cancel{panel.x1 - 244.0, panel.y1 - 58.0, panel.x1 - 132.0, panel.y1 - 18.0};
    paint_button(app, context, "Cancel", cancel, button_secondary);
    app.push_hit_region(cancel, UiMessage::CancelConfirmation{});
    const Rect confirm{panel.x1 - 120.0, panel.y1 - 58.0, panel.x1 - 18.0, panel.y1 - 18.0};
    paint_button(app, context, text.confirm, confirm, text.confirm_variant);
    // The message does not say what is being confirmed; that stays in app.confirmation, which also
    // supplied the label and the style.
    app.push_hit_region(confirm, UiMessage::Confirm{});
}

}  // namespace ondrel::app
