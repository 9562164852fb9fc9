/*
 * Keeps the state of a small list-and-form screen, paints it, and describes the same state as a
 * tree for assistive tools. Painting and tree take the places of rows and fields from the same
 * helpers, so the two agree. Every node that gets an id in the tree can come back in
 * perform_semantic_action, which changes the state and asks for a repaint; the next draw and the
 * next tree then show the result. Layout has to come first, because all places are offsets from
 * the bounds it stores.
 */
#include "screen_widget.hpp"

#include <algorithm>
#include <string>

#include "vorn/ui/surface.hpp"

namespace atspi_test {
namespace {

namespace ui = vorn::ui;
using ui::a11y::AccessNode;
using ui::a11y::ActionKind;
using ui::a11y::Role;

// Cards in columns of ten, as the list lays out a wide window (the form
// uses the first two places for its fields).
constexpr double row_top = 80;
// A card takes 64 of this pitch, since row_rect leaves 8 free below it; between columns 312 - 300
// = 12 stays free.
constexpr double row_pitch = 72;
constexpr double row_width = 300;
constexpr double column_pitch = 312;
constexpr std::size_t rows_per_column = 10;
constexpr const char* row_prefix = "test.row:";
constexpr const char* field_prefix = "test.field:";

}  // namespace

// selected_ reads the member rows_, not the parameter, which has been moved from by then; this
// relies on rows_ being declared before selected_. Without rows the selection is the empty string.
ScreenWidget::ScreenWidget(std::vector<std::string> rows)
    : rows_(std::move(rows)), selected_(rows_.empty() ? "" : rows_.front()) {}

void ScreenWidget::apply_layout(const ui::layout::LayoutTree& tree, ui::layout::NodeId node, double offset_x,
                                double offset_y) {
    // A node without a layout keeps its earlier bounds, but a repaint is asked for either way.
    if (auto layout = tree.layout(node)) {
        bounds_ = ui::Rect{offset_x + layout->x, offset_y + layout->y, offset_x + layout->x + layout->width,
                           offset_y + layout->y + layout->height};
    }
    repaint_ = true;
}

// Fills a column from top to bottom before it starts the next. Index 13 gives row 13 % 10 = 3 and
// column 13 / 10 = 1, so its card starts 80 + 3 * 72 = 296 down and 16 + 312 = 328 across from the
// corner of the bounds, and ends at 360 and 628.
ui::Rect ScreenWidget::row_rect(std::size_t index) const {
    const double top = bounds_.y0 + row_top + row_pitch * static_cast<double>(index % rows_per_column);
    const double left = bounds_.x0 + 16 + column_pitch * static_cast<double>(index / rows_per_column);
    return ui::Rect{left, top, left + row_width, top + row_pitch - 8};
}

ui::Rect ScreenWidget::field_rect(Field field) const {
    return row_rect(field == Field::Name ? 0 : 1);
}

void ScreenWidget::draw(ui::widget::DrawContext& context) {
    const auto& colors = context.theme.colors;
    context.scene.fill_rect(context.transform, bounds_, colors.window);
    // The form replaces the list, so its fields can use the places of the first two cards without
    // overlap. Only the fields are painted; the form's heading and Cancel button exist in the tree
    // alone.
    if (form_open_) {
        for (Field field : {Field::Name, Field::Host}) {
            context.scene.fill_rect(context.transform, field_rect(field), focused_ == field ? colors.accent : colors.surface);
            context.text.draw_text(context.scene, context.transform, text_of(field), 14.0f, colors.text,
                                   ui::Point{field_rect(field).x0 + 8, field_rect(field).y0 + 8});
        }
        return;
    }
    // Rows are drawn as the saved-connection list draws its cards: a card, a
    // status dot, the name, a kind badge and the target.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto rect = row_rect(i);
        ui::surface::card(context.scene, context.transform, rect, rows_[i] == selected_ ? colors.accent : colors.surface,
                          8.0);
        context.scene.fill(context.transform, ui::scene::Path::circle({rect.x0 + 12, rect.center().y}, 4.0),
                           colors.success);
        context.text.draw_text_weighted(context.scene, context.transform, rows_[i], 14.0f, 2, colors.text,
                                        ui::Point{rect.x0 + 24, rect.y0 + 4});
        // The pill follows the measured text, with 6 of padding on each side, and the target
        // starts 8 after it. A text 20 wide gives a pill 32 wide and puts the target 40 from
        // badge_x.
        const auto badge = context.text.measure_weighted("SSH", 10.0f, 2);
        const double badge_x = rect.x0 + 24;
        ui::surface::pill(context.scene, context.transform,
                          ui::Rect{badge_x, rect.y0 + 20, badge_x + badge.width + 12, rect.y0 + 22 + badge.height},
                          colors.success.with_alpha(0.18f));
        context.text.draw_text_weighted(context.scene, context.transform, "SSH", 10.0f, 2, colors.success,
                                        ui::Point{badge_x + 6, rect.y0 + 21});
        context.text.draw_text(context.scene, context.transform, target_of(rows_[i]), 12.0f, colors.muted,
                               ui::Point{badge_x + badge.width + 20, rect.y0 + 20});
    }
}

std::string ScreenWidget::target_of(const std::string& row) { return "admin@" + row + ".example:22"; }

// Builds the whole tree anew from the current state. Nodes that take actions get an id, which
// perform_semantic_action matches; the groups, headings, list and notice get only a key.
std::optional<AccessNode> ScreenWidget::accessibility_tree() {
    const ui::Rect button{bounds_.x0 + 16, bounds_.y0 + 16, bounds_.x0 + 176, bounds_.y0 + 56};
    const ui::Rect add_button{bounds_.x0 + 192, bounds_.y0 + 16, bounds_.x0 + 352, bounds_.y0 + 56};
    const ui::Rect remove_button{bounds_.x0 + 368, bounds_.y0 + 16, bounds_.x0 + 528, bounds_.y0 + 56};
    AccessNode screen(Role::Group);
    if (form_open_) {
        auto field = [&](Field which, const char* label, const char* id) {
            return AccessNode(Role::TextField)
                .label(label)
                .id(std::string(field_prefix) + id)
                .value(text_of(which))
                .bounds(field_rect(which))
                .focusable()
                .focused(focused_ == which);
        };
        screen = std::move(screen).label("New connection").key("test.form").with_children({
            AccessNode(Role::Heading).label("New connection").key("test.form.heading"),
            field(Field::Name, "Connection name", "name"),
            field(Field::Host, "Host name or IP address", "host"),
            AccessNode(Role::Button).label("Cancel").id("test.cancel").bounds(button).focusable(),
        });
    } else {
        std::vector<AccessNode> rows;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const auto& name = rows_[i];
            const bool favourite = favourites_.contains(name);
            // The toggle is a child of its row and covers the right 40 of the card. Its id is the
            // row's id plus a suffix, so the action handler can get the row's name back from it.
            const auto rect = row_rect(i);
            rows.push_back(
                AccessNode(Role::ListItem)
                    .label(name)
                    .value_owned(target_of(name))
                    .id(row_prefix + name)
                    .bounds(rect)
                    .focusable()
                    .selected(name == selected_)
                    .with_child(AccessNode(Role::ToggleButton)
                                    .label(favourite ? "Remove from favourites" : "Add to favourites")
                                    .id(row_prefix + name + ":favorite")
                                    .bounds(ui::Rect{rect.x1 - 40, rect.y0, rect.x1, rect.y1})
                                    .focusable()
                                    .checked(favourite)));
        }
        screen = std::move(screen).label("Connections").key("test.list-screen").with_children({
            AccessNode(Role::Heading).label("Machines").key("test.heading"),
            AccessNode(Role::Button).label("New connection").id("test.new").bounds(button).focusable(),
            AccessNode(Role::Button).label("Add row").id("test.add-row").bounds(add_button).focusable(),
            AccessNode(Role::Button).label("Remove row").id("test.remove-row").bounds(remove_button).focusable(),
            AccessNode(Role::List).label("Saved connections").key("test.list").with_children(std::move(rows)),
        });
    }
    // The notice sits beside the screen node, not inside it, so it stays in the tree when the form
    // opens. It is kept until the next favourite change replaces its text.
    if (!notice_.empty()) {
        return AccessNode(Role::Window)
            .label("AT-SPI test")
            .bounds(bounds_)
            .with_children({std::move(screen), AccessNode(Role::Text)
                                                   .label(notice_)
                                                   .key("test.notice")
                                                   .live(ui::a11y::Live::Polite)});
    }
    return AccessNode(Role::Window).label("AT-SPI test").bounds(bounds_).with_child(std::move(screen));
}

// An unknown id, a row that is gone, or an action kind the node does not take returns false with
// the state untouched and no repaint asked for.
bool ScreenWidget::perform_semantic_action(std::string_view id, const ui::a11y::SemanticAction& action,
                                           ui::doc::Document& document) {
    (void)document;
    const auto kind = action.kind;
    if (id == "test.new" && kind == ActionKind::Activate) {
        form_open_ = true;
        name_.clear();
        host_.clear();
        focused_ = Field::Name;
    } else if (id == "test.add-row" && kind == ActionKind::Activate) {
        // With alpha selected in alpha, beta the result is alpha, added-1, beta. With nothing
        // selected, find gives the end and the row goes last; stepping one past that would be
        // invalid. The counter never goes down, so the number of a removed row is not used again.
        const auto after = std::ranges::find(rows_, selected_);
        rows_.insert(after == rows_.end() ? after : after + 1, "added-" + std::to_string(++added_));
    } else if (id == "test.remove-row" && kind == ActionKind::Activate) {
        const auto removed = std::ranges::find(rows_, selected_);
        if (removed == rows_.end()) return false;
        rows_.erase(removed);
        // With the selection empty, a second removal is refused until a row is selected, and a row
        // added meanwhile goes last.
        selected_.clear();
    } else if (id == "test.cancel" && kind == ActionKind::Activate) {
        form_open_ = false;
        focused_.reset();
    } else if (id.starts_with(field_prefix)) {
        const auto which = id.substr(std::string_view(field_prefix).size());
        if (which != "name" && which != "host") return false;
        const Field field = which == "name" ? Field::Name : Field::Host;
        if (kind == ActionKind::SetText) {
            text_of(field) = action.text;
        } else if (kind != ActionKind::Activate && kind != ActionKind::Focus) {
            return false;
        }
        focused_ = field;
    } else if (id.starts_with(row_prefix)) {
        // A copy, because the suffix is cut off in place: alpha:favorite becomes alpha, with
        // favourite true. The name must still be in the list, so an id kept from before a removal
        // is refused.
        auto rest = std::string(id.substr(std::string_view(row_prefix).size()));
        const bool favourite = rest.ends_with(":favorite");
        if (favourite) rest.resize(rest.size() - std::string_view(":favorite").size());
        if (std::ranges::find(rows_, rest) == rows_.end()) return false;
        if (favourite && (kind == ActionKind::Activate || kind == ActionKind::Toggle)) {
            // insert tells whether the name was new. If it was there already, the same action
            // takes it out, so one call flips the state and the notice says which way it went.
            const bool added = favourites_.insert(rest).second;
            if (!added) favourites_.erase(rest);
            notice_ = rest + (added ? " added to favourites" : " removed from favourites");
        } else if (!favourite && (kind == ActionKind::Activate || kind == ActionKind::Select)) {
            selected_ = rest;
        } else {
            return false;
        }
    } else {
        return false;
    }
    repaint_ = true;
    return true;
}

// The factory builds the widget with its default rows, alpha and beta, and closing is never
// refused.
ui::launch::LaunchDescriptor descriptor() {
    ui::launch::LaunchDescriptor d;
    d.app_id = "org.ondrel.AtspiTest";
    d.window_title = "AT-SPI test";
    d.persist_document = 0;
    d.create_default = [] { return std::make_unique<ScreenWidget>(); };
    d.window_size = [] { return std::pair<std::int32_t, std::int32_t>{480, 320}; };
    d.can_close = [] { return true; };
    return d;
}

}  // namespace atspi_test
