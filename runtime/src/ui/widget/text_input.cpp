/*
 * Keeps a single line of editable UTF-8 text and turns key, text and pointer events into edits,
 * caret moves and selections. The cursor and the optional anchor are byte offsets on character
 * boundaries, and the text between them is the selection. Drawing caches the shaped text with its
 * caret positions. Pointer hits are looked up in that cache, so a click needs a draw since the
 * last text change to land on the right character; until then it goes to the end of the text.
 */
#include "vorn/ui/widget/text_input.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace vorn::ui::widget::text_input {
namespace {

constexpr double caret_width = 1.5;
constexpr float selection_opacity = 0.35f;
// Room kept right of the caret when scrolling, so it never sits on the clip edge.
constexpr double caret_margin = 2.0;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Steps back one whole character: in "aé" (3 bytes), offset 3 first lands on the second byte of é,
// then moves on to 1.
std::size_t previous_boundary(const std::string& s, std::size_t offset) {
    if (offset == 0) return 0;
    std::size_t i = offset - 1;
    while (i > 0 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

std::size_t next_boundary(const std::string& s, std::size_t offset) {
    if (offset >= s.size()) return s.size();
    std::size_t i = offset + 1;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Past the end becomes the end, and an offset inside a character moves back to its start: in "aé",
// 9 gives 3 and 2 gives 1.
std::size_t clamp_to_boundary(const std::string& s, std::size_t offset) {
    offset = std::min(offset, s.size());
    while (offset > 0 && offset < s.size() && is_continuation(static_cast<unsigned char>(s[offset]))) --offset;
    return offset;
}

std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    // GLib replaces the bad bytes with U+FFFD and returns a heap string, which is copied before it
    // is freed.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

enum class Breaks : bool { Drop, AsSpaces };

// What a single line can hold: control characters (C0, DEL, C1) are dropped;
// pasted line breaks and tabs become spaces, typed ones (Enter, Tab) go.
std::string single_line(std::string_view text, Breaks breaks) {
    const std::string valid = valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Only the LF reaches the code below, so a, CR, LF, b becomes "a b" when pasted and "ab"
        // when typed.
        if (c == '\r' && p[1] == '\n') continue;  // CR LF is one break
        if (breaks == Breaks::AsSpaces && (c == '\n' || c == '\r' || c == '\t')) {
            out.push_back(' ');
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    return out;
}

// Lets shortcuts match with Shift or Caps Lock on; bytes outside A to Z, including those of UTF-8
// sequences, stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

TextInput TextInput::local() { return TextInput(); }

TextInput TextInput::with_placeholder(std::string_view placeholder) && {
    set_placeholder(placeholder);
    return std::move(*this);
}

// The anchor is the end that stays put and may lie on either side of the cursor, so the pair is
// sorted. An anchor equal to the cursor counts as no selection.
std::optional<std::pair<std::size_t, std::size_t>> TextInput::selection() const {
    if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
    return std::pair{std::min(*anchor_, cursor_), std::max(*anchor_, cursor_)};
}

std::string TextInput::selected_text() const {
    const auto range = selection();
    if (!range) return {};
    return text_.substr(range->first, range->second - range->first);
}

bool TextInput::caret_visible(Clock::time_point now) const {
    if (!focused_) return false;
    if (blink_restart_ || now <= blink_origin_) return true;
    // Whole half periods since the last restart; even counts show the caret, so 2.5 half periods
    // count as 2 and it is visible.
    const auto phases = (now - blink_origin_) / caret_blink_half_period;
    return phases % 2 == 0;
}

void TextInput::set_text(std::string_view text) {
    text_ = valid_utf8(text);
    // The new text may be shorter or have other character boundaries, so old offsets are pulled
    // back to valid ones.
    cursor_ = clamp_to_boundary(text_, cursor_);
    if (anchor_) anchor_ = clamp_to_boundary(text_, *anchor_);
}

void TextInput::set_placeholder(std::string_view placeholder) { placeholder_ = valid_utf8(placeholder); }

void TextInput::set_cursor_pos(std::size_t offset) {
    cursor_ = clamp_to_boundary(text_, offset);
    anchor_.reset();
}

void TextInput::focus() {
    focused_ = true;
    // There is no clock here, so the caret stays lit until the next draw or handled input sets the
    // blink origin.
    blink_restart_ = true;
}

void TextInput::blur() {
    focused_ = false;
    anchor_.reset();
    dragging_ = false;
}

void TextInput::apply_layout_external(Rect rect) { rect_ = rect.normalized(); }

void TextInput::restart_blink(Clock::time_point now) {
    blink_origin_ = now;
    blink_restart_ = false;
}

// ---- editing --------------------------------------------------------------------

void TextInput::delete_selection() {
    // Read before the anchor is cleared, since the range depends on it. The cursor must then go to
    // the start, as it may have stood at the removed end.
    const auto range = selection();
    anchor_.reset();
    if (!range) return;
    text_.erase(range->first, range->second - range->first);
    cursor_ = range->first;
}

void TextInput::insert(std::string_view typed) {
    delete_selection();
    text_.insert(cursor_, typed);
    cursor_ += typed.size();
}

// The first extending move pins the anchor at the old cursor; later ones keep it. The offset is
// not clamped, so callers pass a character boundary.
void TextInput::move_to(std::size_t offset, bool extend) {
    if (extend) {
        if (!anchor_) anchor_ = cursor_;
    } else {
        anchor_.reset();
    }
    cursor_ = offset;
}

bool TextInput::handle_event(const event::Event& event, const event::EventContext& context, InputContext& input) {
    if (const auto* key = std::get_if<event::KeyEvent>(&event)) return handle_key(*key, context.modifiers, input);
    if (const auto* typed = std::get_if<event::TextEvent>(&event)) {
        if (!focused_) return false;
        const std::string clean = single_line(typed->text, Breaks::Drop);
        if (clean.empty()) return false;
        insert(clean);
        restart_blink(input.now);
        return true;
    }
    if (const auto* move = std::get_if<event::PointerMove>(&event)) {
        const double scale = context.scale_factor > 0.0 ? context.scale_factor : 1.0;
        // Kept even when nothing is dragged, because a button press uses this last position. At
        // scale 2, x = 300 becomes 150.
        pointer_ = {move->x / scale, move->y / scale};
        if (!dragging_) return false;
        move_to(offset_at(pointer_.x), true);
        restart_blink(input.now);
        return true;
    }
    if (const auto* button = std::get_if<event::PointerButtonEvent>(&event))
        return handle_pointer_button(*button, context.modifiers, input);
    if (const auto* focus_change = std::get_if<event::FocusChanged>(&event)) {
        // The window lost focus: a drag cannot finish.
        if (!focus_change->focused) dragging_ = false;
        return false;
    }
    return false;
}

bool TextInput::handle_pointer_button(const event::PointerButtonEvent& button, const event::Modifiers& modifiers,
                                      InputContext& input) {
    if (button.button != event::PointerButton::Primary) return false;
    if (button.state == event::KeyState::Released) {
        // A release counts as handled only if a drag was under way.
        return std::exchange(dragging_, false);
    }
    if (!rect_.contains(pointer_)) return false;
    // A plain press clears the anchor, so the first drag move plants it here; with Shift the
    // selection grows from the old anchor or cursor instead.
    move_to(offset_at(pointer_.x), modifiers.shift);
    dragging_ = true;
    restart_blink(input.now);
    return true;
}

bool TextInput::handle_key(const event::KeyEvent& key, const event::Modifiers& modifiers, InputContext& input) {
    if (!focused_ || key.state != event::KeyState::Pressed) return false;
    const bool shift = modifiers.shift;

    // Ctrl with a character key ends here, handled or not; Ctrl with a named key goes on, so
    // Ctrl+Backspace acts like Backspace.
    if (modifiers.control && !modifiers.alt) {
        if (const auto* character = std::get_if<event::CharacterKey>(&key.logical))
            return handle_shortcut(ascii_lower(character->text), input);
    }

    if (const auto* named = std::get_if<event::NamedKey>(&key.logical)) {
        const std::string& name = named->name;
        bool handled = true;
        if (name == "Backspace") {
            // With nothing selected, the previous character is selected first, so one path deletes
            // both cases. At offset 0 the anchor equals the cursor and nothing is removed.
            if (!selection()) anchor_ = previous_boundary(text_, cursor_);
            delete_selection();
        } else if (name == "Delete") {
            if (!selection()) anchor_ = next_boundary(text_, cursor_);
            delete_selection();
        } else if (name == "ArrowLeft") {
            const auto range = selection();
            // Without Shift, a selection collapses to its near edge rather than moving a
            // character: for 2 to 5, left gives 2 and right gives 5.
            move_to(range && !shift ? range->first : previous_boundary(text_, cursor_), shift);
        } else if (name == "ArrowRight") {
            const auto range = selection();
            move_to(range && !shift ? range->second : next_boundary(text_, cursor_), shift);
        } else if (name == "Home") {
            move_to(0, shift);
        } else if (name == "End") {
            move_to(text_.size(), shift);
        } else {
            handled = false;
        }
        if (handled) {
            restart_blink(input.now);
            return true;
        }
    }

    // A key that types (a character, or a named key such as Space with text).
    if (modifiers.control || modifiers.super || !key.text) return false;
    const std::string clean = single_line(*key.text, Breaks::Drop);
    if (clean.empty()) return false;
    insert(clean);
    restart_blink(input.now);
    return true;
}

bool TextInput::handle_shortcut(std::string_view letter, InputContext& input) {
    if (letter == "a") {
        anchor_ = 0;
        cursor_ = text_.size();
    } else if (letter == "c" || letter == "x") {
        const auto range = selection();
        if (range && input.clipboard != nullptr) input.clipboard->write_text(selected_text());
        // Cutting without a clipboard to hold the text would lose it.
        if (letter == "x" && range && input.clipboard != nullptr) delete_selection();
    } else if (letter == "v") {
        if (input.clipboard != nullptr) {
            if (auto pasted = input.clipboard->read_text()) {
                const std::string clean = single_line(*pasted, Breaks::AsSpaces);
                // A paste with nothing usable leaves the selection in place, since insert would
                // delete it.
                if (!clean.empty()) insert(clean);
            }
        }
    } else {
        return false;
    }
    restart_blink(input.now);
    return true;
}

// ---- pointer and drawing -----------------------------------------------------------

std::size_t TextInput::offset_at(double x) const {
    if (shaped_.text != text_ || shaped_.boundaries.empty()) return text_.size();
    // Undoes the drawing offset: with the box at 10 and a scroll of 30, x = 25 is 45 in the text.
    const double local = x - rect_.x0 + scroll_x_;
    const auto& b = shaped_.boundaries;
    std::size_t best = b.front().offset;
    double best_distance = std::abs(local - b.front().x);
    for (const auto& boundary : b) {
        const double distance = std::abs(local - boundary.x);
        if (distance < best_distance) {
            best = boundary.offset;
            best_distance = distance;
        }
    }
    return best;
}

void TextInput::draw(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                     const theme::Theme& theme, const frame::FrameContext& frame) {
    if (blink_restart_) restart_blink(frame.now);
    const float size = text_size_.value_or(default_text_size);
    // Caret positions depend on all three values, so a change in any of them forces new shaping.
    if (shaped_.text != text_ || shaped_.size != size || shaped_.scale != text.text_scale()) {
        shaped_ = {text_, size, text.text_scale(), text.boundaries(text_, size, 0)};
    }
    const bool empty = text_.empty();
    const std::string_view shown = empty ? std::string_view(placeholder_) : std::string_view(text_);
    // Empty text is measured with fixed letters, so the line height and caret do not depend on the
    // placeholder.
    const float line_height = text.measure(empty ? std::string_view("Hg") : shown, size).height;
    const double y = center_vertically_ ? rect_.center().y - line_height / 2.0 : rect_.y0;

    auto x_of = [this](std::size_t offset) -> double {
        for (const auto& b : shaped_.boundaries)
            if (b.offset == offset) return b.x;
        return shaped_.boundaries.back().x;
    };
    const double caret_x = x_of(cursor_);
    const double visible = std::max(rect_.width() - caret_margin, 0.0);
    const double text_width = shaped_.boundaries.back().x;
    // Keep the caret in view, then scroll back as far as the text allows
    // (after a deletion it may fit again); neither step hides the caret.
    scroll_x_ = std::clamp(scroll_x_, std::max(caret_x - visible, 0.0), caret_x);
    // With 100 visible, a scroll of 150 and text cut to 120 with the caret at its end, the clamp
    // gives 120 and this line gives 20, so the last 100 fill the box.
    scroll_x_ = std::min(scroll_x_, std::max(text_width - visible, 0.0));

    scene.push_clip_rect(transform, rect_);
    if (focused_) {
        if (const auto range = selection()) {
            const Rect band{rect_.x0 - scroll_x_ + x_of(range->first), y, rect_.x0 - scroll_x_ + x_of(range->second),
                            y + line_height};
            scene.fill_rect(transform, band, theme.colors.accent.with_alpha(selection_opacity));
        }
    }
    if (!shown.empty()) {
        const Color color = empty ? theme.colors.muted : theme.colors.text;
        text.draw_text(scene, transform, shown, size, color, {rect_.x0 - (empty ? 0.0 : scroll_x_), y});
    }
    if (caret_visible(frame.now)) {
        const double x = rect_.x0 - scroll_x_ + caret_x;
        scene.fill_rect(transform, {x, y, x + caret_width, y + line_height}, theme.colors.text);
    }
    scene.pop_clip();
}

}  // namespace vorn::ui::widget::text_input
