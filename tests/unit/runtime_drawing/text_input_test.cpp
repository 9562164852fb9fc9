/*
 * Drives one text input with key, text and pointer events and checks its text, offsets, clipboard
 * traffic and drawing. The fixture passes events to handle_event together with a scale factor,
 * modifiers and the services, which supply the clipboard and the time. The returned bool tells
 * whether the input took the event or leaves it to the caller. Cursor and selection are byte
 * offsets into UTF-8 text that stay on character boundaries, so many strings mix characters of one
 * to four bytes. Drawing is judged by the commands left in a Scene, without rendering pixels.
 */
#include "vorn/ui/widget/text_input.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vorn/ui/scene.hpp"

namespace {

using namespace std::chrono_literals;
using vorn::ui::Affine;
using vorn::ui::Rect;
using vorn::ui::clipboard::MemoryClipboard;
using vorn::ui::event::CharacterKey;
using vorn::ui::event::Event;
using vorn::ui::event::EventContext;
using vorn::ui::event::KeyEvent;
using vorn::ui::event::KeyState;
using vorn::ui::event::Modifiers;
using vorn::ui::event::NamedKey;
using vorn::ui::event::PointerButton;
using vorn::ui::event::PointerButtonEvent;
using vorn::ui::event::PointerMove;
using vorn::ui::event::TextEvent;
using vorn::ui::widget::text_input::InputContext;
using vorn::ui::widget::text_input::TextInput;

Modifiers with_shift() {
    Modifiers m;
    m.shift = true;
    return m;
}
Modifiers with_control() {
    Modifiers m;
    m.control = true;
    return m;
}
Modifiers with_super() {
    Modifiers m;
    m.super = true;
    return m;
}
// The scale factor tells the input how to turn physical pointer positions into logical ones; key
// events can leave it at 1.
EventContext context_at(double scale, Modifiers modifiers = {}) {
    EventContext c;
    c.scale_factor = scale;
    c.modifiers = modifiers;
    return c;
}

// The optional text is what the key would type. Space carries " " and gets inserted, while arrows
// and the like carry nothing.
KeyEvent named(std::string name, std::optional<std::string> text = std::nullopt) {
    return KeyEvent{NamedKey{std::move(name)}, std::nullopt, std::move(text), KeyState::Pressed, false};
}
KeyEvent character(std::string c) { return KeyEvent{CharacterKey{c}, std::nullopt, c, KeyState::Pressed, false}; }
// Unlike character, this leaves the text empty, so a shortcut has to be recognised by its key and
// cannot be mistaken for typing.
KeyEvent control_character(std::string c) {
    return KeyEvent{CharacterKey{std::move(c)}, std::nullopt, std::nullopt, KeyState::Pressed, false};
}

class TextInputTest : public ::testing::Test {
protected:
    // The input starts out focused because it refuses keys otherwise. The services hold a plain
    // pointer to the fixture's clipboard, which lives as long as they do.
    TextInputTest() : input(TextInput::local().with_placeholder("hostname or IP")) {
        input.focus();
        services.clipboard = &clipboard;
    }

    bool send(const Event& e, Modifiers modifiers = {}) {
        return input.handle_event(e, context_at(1.0, modifiers), services);
    }
    bool press(const std::string& name, Modifiers modifiers = {}) { return send(named(name), modifiers); }
    bool shortcut(const std::string& letter) { return send(control_character(letter), with_control()); }
    // Sends the string one UTF-8 character at a time, as separate key presses.
    void type(const std::string& text) {
        for (const char* p = text.c_str(); *p != '\0';) {
            // Continuation bytes have the form 10xxxxxx, so the loop extends n over them: "é" is
            // C3 A9 and gives n = 2. The terminating zero does not match the pattern, which stops
            // the loop at the end of the string.
            std::size_t n = 1;
            while ((p[n] & 0xC0) == 0x80) ++n;
            send(character(std::string(p, n)));
            p += n;
        }
    }

    TextInput input;
    MemoryClipboard clipboard;
    InputContext services;
};

const Modifiers shift = with_shift();

TEST_F(TextInputTest, TypingInsertsAtTheCursorAndKeepsThePlaceholder) {
    EXPECT_EQ(input.placeholder(), "hostname or IP");
    type("héllo");
    EXPECT_EQ(input.text(), "héllo");
    // Five characters take six bytes, because é needs two.
    EXPECT_EQ(input.cursor(), 6u);
    press("Home");
    type("¡");
    EXPECT_EQ(input.text(), "¡héllo");
    // A text event inserts a whole string at once. It lands after the "¡" because typing moved the
    // cursor past it.
    EXPECT_TRUE(send(TextEvent{"→ 世界"}));
    EXPECT_EQ(input.text(), "¡→ 世界héllo");
    // A named key that types (Space with its text) inserts it too.
    EXPECT_TRUE(send(named("Space", " ")));
    EXPECT_EQ(input.text(), "¡→ 世界 héllo");
}

TEST_F(TextInputTest, BackspaceAndDeleteRemoveWholeCharacters) {
    input.set_text("a€😀b");
    // The text takes 1 + 3 + 4 + 1 = 9 bytes. The cursor therefore goes from 9 to 8, then to 4
    // once the emoji is gone, and to 1 when the arrow steps over the euro sign.
    input.set_cursor_pos(input.text().size());
    struct Step {
        const char* key;
        const char* text;
        std::size_t cursor;
    };
    const Step steps[] = {
        {"Backspace", "a€😀", 8}, {"Backspace", "a€", 4}, {"ArrowLeft", "a€", 1},
        {"Delete", "a", 1},       {"Delete", "a", 1},      {"Backspace", "", 0},
        {"Backspace", "", 0},
    };
    for (const Step& s : steps) {
        // Delete at the end and Backspace in an empty input change nothing but still count as
        // handled, so they do not reach the caller.
        EXPECT_TRUE(press(s.key)) << s.key;
        EXPECT_EQ(input.text(), s.text) << s.key;
        EXPECT_EQ(input.cursor(), s.cursor) << s.key;
    }
}

TEST_F(TextInputTest, ArrowsHomeAndEndMoveByCharacterAndShiftSelects) {
    input.set_text("añb");
    input.set_cursor_pos(0);
    press("ArrowRight");
    press("ArrowRight");
    EXPECT_EQ(input.cursor(), 3u);  // past the two bytes of ñ
    press("ArrowRight", shift);
    EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{3, 4}));
    // The anchor stays at 3 while the cursor goes to 0, dropping the b from the selection. The
    // pair is reported in ascending order whichever way the selection was made.
    press("Home", shift);
    EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{0, 3}));
    EXPECT_EQ(input.selected_text(), "añ");
    // Without Shift an arrow collapses the selection to its side.
    press("ArrowRight");
    // The cursor was at 0, the left end of the selection, so 3 shows that the arrow goes to the
    // selection's right side and not one character on.
    EXPECT_EQ(input.cursor(), 3u);
    EXPECT_FALSE(input.selection());
    press("End", shift);
    press("ArrowLeft");
    EXPECT_EQ(input.cursor(), 3u);
    press("End");
    press("ArrowRight");
    EXPECT_EQ(input.cursor(), 4u);
}

TEST_F(TextInputTest, TypingReplacesTheSelection) {
    input.set_text("old text");
    input.set_cursor_pos(0);
    press("End", shift);
    type("ñ");
    EXPECT_EQ(input.text(), "ñ");
    EXPECT_FALSE(input.selection());
}

TEST_F(TextInputTest, ClipboardShortcutsCopyCutAndPaste) {
    input.set_text("alpha beta");
    EXPECT_TRUE(shortcut("a"));
    EXPECT_EQ(input.selected_text(), "alpha beta");
    EXPECT_TRUE(shortcut("c"));
    EXPECT_EQ(clipboard.read_text(), "alpha beta");
    EXPECT_EQ(input.text(), "alpha beta");

    // Placing the cursor drops the selection left by the earlier shortcut, so Shift with End
    // selects from offset 5 and the cut takes " beta".
    input.set_cursor_pos(5);
    press("End", shift);
    EXPECT_TRUE(shortcut("x"));
    EXPECT_EQ(clipboard.read_text(), " beta");
    EXPECT_EQ(input.text(), "alpha");

    press("Home");
    EXPECT_TRUE(shortcut("V"));  // upper case as with Caps Lock
    EXPECT_EQ(input.text(), " betaalpha");
    EXPECT_EQ(input.cursor(), 5u);

    // Line breaks become spaces, control characters go, bad UTF-8 is replaced.
    clipboard.write_text("one\r\ntwo\tthree\x01\xff");
    input.set_text("");
    shortcut("v");
    // The CR LF pair gives one space, not two, and the tab gives another. The byte 01 disappears,
    // and the invalid FF becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(input.text(), "one two three\xEF\xBF\xBD");
}

TEST_F(TextInputTest, CutWithoutAClipboardKeepsTheText) {
    // With nowhere to store the text, a cut must not delete it. The shortcut still counts as
    // handled.
    services.clipboard = nullptr;
    input.set_text("keep");
    shortcut("a");
    EXPECT_TRUE(shortcut("x"));
    EXPECT_EQ(input.text(), "keep");
    EXPECT_TRUE(shortcut("v"));
    EXPECT_EQ(input.text(), "keep");
}

TEST_F(TextInputTest, KeysItDoesNotEditAreLeftToTheCaller) {
    input.set_text("x");
    for (const char* key : {"Enter", "Tab", "Escape", "ArrowUp", "ArrowDown", "PageDown"})
        EXPECT_FALSE(press(key)) << key;
    // Enter is refused even when it carries text, unlike Space, so a carriage return never enters
    // the field this way.
    EXPECT_FALSE(send(named("Enter", "\r")));
    EXPECT_FALSE(shortcut("w"));
    // The event carries the text "n", but with Super held it is not typed.
    EXPECT_FALSE(send(character("n"), with_super()));
    KeyEvent released = character("z");
    released.state = KeyState::Released;
    EXPECT_FALSE(send(released));
    EXPECT_EQ(input.text(), "x");
}

TEST_F(TextInputTest, AnUnfocusedInputTakesNoKeys) {
    input.blur();
    EXPECT_FALSE(send(character("a")));
    EXPECT_FALSE(send(TextEvent{"a"}));
    // A focused input reports Backspace as handled even when empty; without focus it passes the
    // key on.
    EXPECT_FALSE(press("Backspace"));
    EXPECT_EQ(input.text(), "");
}

TEST_F(TextInputTest, BlurClearsTheSelectionAndSetTextKeepsOffsetsInside) {
    input.set_text("héllo");
    shortcut("a");
    input.blur();
    EXPECT_FALSE(input.focused());
    EXPECT_FALSE(input.selection());
    // Select all left the cursor at the end, and blurring clears the selection without moving it.
    EXPECT_EQ(input.cursor(), 6u);

    input.set_text("hé");  // cursor pulled back to the end
    EXPECT_EQ(input.cursor(), 3u);
    input.set_cursor_pos(2);  // inside é: moved back to its start
    EXPECT_EQ(input.cursor(), 1u);
    input.set_cursor_pos(99);
    EXPECT_EQ(input.cursor(), 3u);
    // A lone lead byte is not valid UTF-8; set_text replaces it with U+FFFD, as pasting does.
    input.set_text("a\xc3");
    EXPECT_EQ(input.text(), "a\xEF\xBF\xBD");
}

TEST_F(TextInputTest, PointerPressPlacesTheCaretAndDragSelects) {
    vorn::ui::text_render::TextRenderer text(1.0);
    vorn::ui::scene::Scene scene;
    input.set_text("abcdefgh");
    input.apply_layout_external(Rect{100, 10, 400, 50});
    input.draw(scene, Affine::identity(), text, vorn::ui::theme::Theme::dark(), {});
    // These are the x positions between characters, measured from the start of the text, so 100 is
    // added for the field's left edge.
    const auto stops = text.boundaries("abcdefgh", vorn::ui::widget::text_input::default_text_size, 0);

    // Positions arrive in physical pixels at scale 2.
    auto at = [&](double logical_x) {
        // A height of 60 physical pixels is 30 logical ones, the middle of the field, which spans
        // 10 to 50.
        input.handle_event(PointerMove{logical_x * 2, 60}, context_at(2.0), services);
    };
    // A point 0.4 to the right of boundary 3 snaps back to 3, and one 0.4 short of boundary 6
    // below snaps forward to 6: the nearest boundary wins.
    at(100 + stops[3].x + 0.4);
    // Button events carry no position, so the press uses the one from the last move. It is sent at
    // scale 1, which works because that position was already converted to logical units.
    EXPECT_TRUE(send(PointerButtonEvent{PointerButton::Primary, 0, KeyState::Pressed}));
    EXPECT_EQ(input.cursor(), 3u);
    at(100 + stops[6].x - 0.4);
    EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{3, 6}));
    EXPECT_TRUE(send(PointerButtonEvent{PointerButton::Primary, 0, KeyState::Released}));
    at(100 + stops[1].x);  // no longer dragging
    EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{3, 6}));

    at(90);  // outside the field
    EXPECT_FALSE(send(PointerButtonEvent{PointerButton::Primary, 0, KeyState::Pressed}));

    // Blurring ends a drag in progress: moves after focusing again select nothing.
    at(100 + stops[2].x);
    EXPECT_TRUE(send(PointerButtonEvent{PointerButton::Primary, 0, KeyState::Pressed}));
    input.blur();
    input.focus();
    at(100 + stops[7].x);
    EXPECT_EQ(input.cursor(), 2u);
    EXPECT_FALSE(input.selection());
    // The blur ended the drag, so this release belongs to nothing and is left to the caller.
    EXPECT_FALSE(send(PointerButtonEvent{PointerButton::Primary, 0, KeyState::Released}));
}

TEST_F(TextInputTest, DrawShowsPlaceholderTextSelectionAndBlinkingCaret) {
    using vorn::ui::scene::Fill;
    using vorn::ui::scene::Text;
    vorn::ui::text_render::TextRenderer text(1.0);
    const auto theme = vorn::ui::theme::Theme::dark();
    input.set_text_size(14.0f);
    input.set_center_vertically(true);
    input.apply_layout_external(Rect{12, 0, 300, 40});
    // The test supplies its own time points instead of reading the clock, so the blink checks do
    // not depend on how fast the test runs.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;

    // The lists point into the scene's own commands, so they have to be collected again after each
    // reset and draw.
    auto texts_and_fills = [&](const vorn::ui::scene::Scene& s) {
        std::vector<const Text*> texts;
        std::vector<const Fill*> fills;
        for (const auto& c : s.commands()) {
            if (const auto* t = std::get_if<Text>(&c)) texts.push_back(t);
            if (const auto* f = std::get_if<Fill>(&c)) fills.push_back(f);
        }
        return std::pair{texts, fills};
    };

    vorn::ui::scene::Scene scene;
    input.draw(scene, Affine::identity(), text, theme, {t0});
    auto [texts, fills] = texts_and_fills(scene);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "hostname or IP");
    EXPECT_EQ(texts[0]->color, theme.colors.muted);
    EXPECT_EQ(texts[0]->size, 14.0f);
    // Half the line height below the text's origin lies its middle, which has to match the middle
    // of the 40 high field.
    EXPECT_NEAR(texts[0]->origin.y + text.measure("Hg", 14.0f).height / 2, 20.0, 0.01);
    EXPECT_EQ(fills.size(), 1u);  // the caret, shown at once after focusing
    // The clip is the first command and its pop the last, so text and caret stay inside the field
    // and later drawing is unaffected.
    EXPECT_TRUE(std::holds_alternative<vorn::ui::scene::PushClip>(scene.commands().front()));
    EXPECT_TRUE(std::holds_alternative<vorn::ui::scene::PopClip>(scene.commands().back()));

    EXPECT_FALSE(input.caret_visible(t0 + 600ms));
    EXPECT_TRUE(input.caret_visible(t0 + 1100ms));
    // Editing restarts the blink.
    services.now = t0 + 600ms;
    type("x");
    // The edit happened at 600 ms, when the caret was hidden. At 700 ms the new blink is only 100
    // ms old, so the caret shows.
    EXPECT_TRUE(input.caret_visible(t0 + 700ms));

    shortcut("a");
    scene.reset();
    input.draw(scene, Affine::identity(), text, theme, {t0 + 700ms});
    std::tie(texts, fills) = texts_and_fills(scene);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "x");
    EXPECT_EQ(texts[0]->color, theme.colors.text);
    EXPECT_EQ(fills.size(), 2u);  // selection and caret

    input.blur();
    scene.reset();
    input.draw(scene, Affine::identity(), text, theme, {t0 + 700ms});
    std::tie(texts, fills) = texts_and_fills(scene);
    // Without focus neither the caret nor a selection is painted; both are fills, so none may
    // remain.
    EXPECT_TRUE(fills.empty());
}

TEST_F(TextInputTest, LongTextScrollsToKeepTheCaretInsideTheField) {
    vorn::ui::text_render::TextRenderer text(1.0);
    const auto theme = vorn::ui::theme::Theme::dark();
    input.apply_layout_external(Rect{0, 0, 60, 30});
    // Sixty wide letters far exceed the 60 units of the field, so with the cursor at the end the
    // text has to scroll.
    input.set_text(std::string(60, 'w'));
    input.set_cursor_pos(input.text().size());
    vorn::ui::scene::Scene scene;
    input.draw(scene, Affine::identity(), text, theme, {});
    const vorn::ui::scene::Text* run = nullptr;
    const vorn::ui::scene::Fill* caret = nullptr;
    // Nothing is selected, so the only fill expected is the caret.
    for (const auto& c : scene.commands()) {
        if (const auto* t = std::get_if<vorn::ui::scene::Text>(&c)) run = t;
        if (const auto* f = std::get_if<vorn::ui::scene::Fill>(&c)) caret = f;
    }
    ASSERT_NE(run, nullptr);
    ASSERT_NE(caret, nullptr);
    // The text starts more than 100 units left of the field, which shows that it was shifted and
    // not just cut off.
    EXPECT_LT(run->origin.x, -100.0);
    // The caret's path opens with a MoveTo, whose x is taken as the caret's position; another
    // element type there would make std::get throw.
    const auto& first = caret->path.elements().front();
    const double caret_x = std::get<vorn::ui::scene::MoveTo>(first).to.x;
    EXPECT_GE(caret_x, 0.0);
    EXPECT_LE(caret_x, 60.0);
}

}  // namespace
