#pragma once
// A single-line text input: text, placeholder, cursor and selection, editing
// by keyboard and pointer, the clipboard, a blinking caret.
//
// Offsets are UTF-8 byte offsets, always on character (Unicode scalar)
// boundaries; editing moves and deletes by character.
//
// Events: a key event's `text` is what the key types. The runner delivers
// text that arrives without a key of its own (input methods, compose
// sequences, characters no key types) as a key press carrying the text and
// no physical key, so each typed text comes once, in a key event; TextEvent
// is taken as well, for other senders of committed text. Pointer
// positions (physical pixels, divided by the scale factor) are taken in the
// same coordinates as the rectangle given to apply_layout_external.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ui/clipboard.hpp"
#include "vorn/ui/event.hpp"
#include "vorn/ui/frame.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace vorn::ui::widget::text_input {

using Clock = std::chrono::steady_clock;

// Text size used while no text size is set.
inline constexpr float default_text_size = 13.0f;
// The caret is shown and hidden for this long each.
inline constexpr std::chrono::milliseconds caret_blink_half_period{530};

// What the runner hands to the input besides the event.
struct InputContext {
    clipboard::Clipboard* clipboard = nullptr;  // none: copy, cut and paste do nothing
    Clock::time_point now = Clock::now();
};

class TextInput {
public:
    // ---- construction
    TextInput() = default;  // the same as local()
    static TextInput local();
    TextInput with_placeholder(std::string_view placeholder) &&;

    // ---- queries
    const std::string& text() const { return text_; }
    const std::string& placeholder() const { return placeholder_; }
    std::size_t cursor() const { return cursor_; }
    // The selected range (start < end), or nothing when the selection is empty.
    std::optional<std::pair<std::size_t, std::size_t>> selection() const;
    std::string selected_text() const;
    bool focused() const { return focused_; }
    std::optional<float> text_size() const { return text_size_; }
    bool centers_vertically() const { return center_vertically_; }
    const Rect& layout_rect() const { return rect_; }
    bool caret_visible(Clock::time_point now) const;

    // ---- changes
    // Replaces the text (invalid UTF-8 becomes U+FFFD); cursor and selection
    // keep their offsets, pulled back into the new text.
    void set_text(std::string_view text);
    void set_placeholder(std::string_view placeholder);
    // Puts the cursor at the offset (clamped to the text, moved back to a
    // character boundary) and clears the selection.
    void set_cursor_pos(std::size_t offset);
    void set_text_size(std::optional<float> size) { text_size_ = size; }
    // Centre the text line in the layout rectangle instead of at its top.
    void set_center_vertically(bool center) { center_vertically_ = center; }

    // Focus marks: focusing sets the focused flag and restarts the caret's
    // blink; blurring clears the focused flag, the selection anchor and a
    // pointer drag in progress.
    void focus();
    void blur();

    // The rectangle the input occupies, in the draw's object coordinates.
    void apply_layout_external(Rect rect);

    // Paints the text (or the placeholder, muted, when empty) clipped to the
    // layout rectangle, scrolled to keep the cursor in view; when focused also
    // the selection and the caret.
    void draw(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
              const theme::Theme& theme, const frame::FrameContext& frame);

    // Answers whether the input consumed the event.
    bool handle_event(const event::Event& event, const event::EventContext& context, InputContext& input);

private:
    bool handle_key(const event::KeyEvent& key, const event::Modifiers& modifiers, InputContext& input);
    bool handle_shortcut(std::string_view letter, InputContext& input);
    bool handle_pointer_button(const event::PointerButtonEvent& button, const event::Modifiers& modifiers,
                               InputContext& input);
    void insert(std::string_view typed);
    void delete_selection();
    void move_to(std::size_t offset, bool extend);
    std::size_t offset_at(double x) const;
    void restart_blink(Clock::time_point now);

    std::string text_;
    std::string placeholder_;
    std::size_t cursor_ = 0;
    std::optional<std::size_t> anchor_;  // the fixed end of the selection
    bool focused_ = false;
    bool blink_restart_ = false;  // take the next frame's time as the blink origin
    bool dragging_ = false;
    Clock::time_point blink_origin_{};
    std::optional<float> text_size_;
    bool center_vertically_ = false;
    Rect rect_;
    Point pointer_;
    double scroll_x_ = 0.0;

    // Character boundaries of the text as last drawn, for pointer hits.
    struct Shaped {
        std::string text;
        float size = 0.0f;
        double scale = 0.0;
        std::vector<text_render::TextRenderer::Boundary> boundaries;
    };
    Shaped shaped_;
};

}  // namespace vorn::ui::widget::text_input
