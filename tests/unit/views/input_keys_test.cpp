// Keys: what each live session receives, the shortcuts, the Escape rule, Tab
// order, list navigation and the focused input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glib_sanitizer_options.hpp"  // device sessions start GStreamer
#include "paths.hpp"
#include "views/key_tables.hpp"
#include "views_fixture.hpp"

namespace ondrel::app {
namespace {

using namespace test;
using vorn::ui::event::UnidentifiedKey;

// Gives the UTF-8 bytes, so "é" becomes the two bytes 0xC3 0xA9.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The cases fix the order of the rules: first the table of named keys, then Control with a letter,
// then the key's text. The bare character is the last resort for Control with a non-letter.
TEST(SshKeyInput, NamedKeysControlLettersAndTextByteForByte) {
    struct Case {
        KeyEvent key;
        Modifiers modifiers;
        // No value means the session is sent nothing for this key.
        std::optional<std::vector<std::uint8_t>> sent;
    };
    // A letter's control code is its place in the alphabet: "c" is 3 and "z" is 26, or 0x1A.
    // Backspace sends the single byte 0x7F, while Delete sends the four-byte sequence ESC [ 3 ~,
    // so the two must not be swapped.
    const std::vector<Case> cases = {
        {named_key("Enter"), {}, std::vector<std::uint8_t>{0x0D}},
        {named_key("Tab"), {}, std::vector<std::uint8_t>{0x09}},
        {named_key("Space", std::nullopt, " "), {}, std::vector<std::uint8_t>{0x20}},
        {named_key("Backspace"), {}, std::vector<std::uint8_t>{0x7F}},
        {named_key("Escape"), {}, std::vector<std::uint8_t>{0x1B}},
        {named_key("Delete"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x33, 0x7E}},
        {named_key("ArrowUp"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x41}},
        {named_key("ArrowDown"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x42}},
        {named_key("ArrowRight"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x43}},
        {named_key("ArrowLeft"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x44}},
        {named_key("Home"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x48}},
        {named_key("End"), {}, std::vector<std::uint8_t>{0x1B, 0x5B, 0x46}},
        // The table wins over Control and over the key's own text.
        {named_key("Enter", std::nullopt, "\n"), control, std::vector<std::uint8_t>{0x0D}},
        // Control and a letter: the letter's control code, whatever the case.
        {char_key("a"), control, std::vector<std::uint8_t>{0x01}},
        {char_key("c"), control, std::vector<std::uint8_t>{0x03}},
        {char_key("C"), control, std::vector<std::uint8_t>{0x03}},
        {char_key("z"), control, std::vector<std::uint8_t>{0x1A}},
        {char_key("Z"), Modifiers{.shift = true, .control = true}, std::vector<std::uint8_t>{0x1A}},
        // Control with a character that is no letter: the key's text, else the character.
        {char_key("1"), control, bytes("1")},
        {key_of(CharacterKey{"1"}), control, bytes("1")},
        {char_key("a"), Modifiers{.alt = true}, bytes("a")},
        {char_key("é"), {}, bytes("é")},
        {key_of(CharacterKey{"q"}, "Q"), {}, bytes("Q")},
        // Named keys outside the table and other keys: their text, or nothing.
        {named_key("PageUp"), {}, std::nullopt},
        {named_key("F5", std::nullopt, "x"), {}, bytes("x")},
        {key_of(UnidentifiedKey{}, "ß"), {}, bytes("ß")},
        {key_of(UnidentifiedKey{}), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Many cases have no text, so the index of the logical key's variant is traced too and
        // tells a named key from a character.
        SCOPED_TRACE(::testing::PrintToString(c.key.logical.index()) + " " +
                     (c.key.text ? *c.key.text : std::string("(no text)")));
        EXPECT_EQ(ssh_key_input(c.key, c.modifiers), c.sent);
    }
}

// Outside the table the keysym is the code point of the first character in the key's text. The
// text is decoded, not read by byte: "€" is three bytes in UTF-8 but gives the single value
// 0x20AC, and "🙂x" gives 0x1F642 with the "x" ignored.
TEST(VncKeyInput, NamedKeysUseTheirKeysymsOthersTheirFirstCharacter) {
    struct Case {
        KeyEvent key;
        std::optional<std::uint32_t> keysym;
    };
    // The last case has a character but no text and yields nothing. That differs from the SSH
    // rule, where Control with a bare "1" still sends "1".
    const std::vector<Case> cases = {
        {named_key("Enter"), 0xFF0D},
        {named_key("Tab"), 0xFF09},
        {named_key("Space"), 0x0020},
        {named_key("Backspace"), 0xFF08},
        {named_key("Escape"), 0xFF1B},
        {named_key("Delete"), 0xFFFF},
        {named_key("ArrowLeft"), 0xFF51},
        {named_key("ArrowUp"), 0xFF52},
        {named_key("ArrowRight"), 0xFF53},
        {named_key("ArrowDown"), 0xFF54},
        // Home, End and the page keys are not in the table.
        {named_key("Home"), std::nullopt},
        {named_key("PageDown", std::nullopt, "x"), 0x78},
        {char_key("a"), 0x61},
        {char_key("é"), 0xE9},
        {char_key("€"), 0x20AC},
        {key_of(CharacterKey{"🙂"}, "🙂x"), 0x1F642},
        {key_of(CharacterKey{"a"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.text ? *c.key.text : std::string("(no text)"));
        EXPECT_EQ(vnc_key_input(c.key), c.keysym);
    }
}

// Starts each test with a running device session, so a key with a physical code from the table
// belongs to the device unless something on screen claims it first.
class DeviceKeys : public ::testing::Test {
protected:
    DeviceKeys() : device(device_profile()), harness(OndrelApp::from_lists({device}, {})) {
        harness.start_device(device, 640, 480);
    }

    // Must stay declared before harness: members are initialised in declaration order, and the
    // harness is built from a list holding this profile.
    ConnectionProfile device;
    Harness harness;
};

TEST_F(DeviceKeys, EveryKeyOfTheTableGoesDownAndUpWithItsLinuxCode) {
    // The codes are written out here instead of being read from device_key_table, so a wrong entry
    // in the table shows up. They follow the key's position, not its character: Digit1 is 2 and
    // Digit0 is 11.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"Digit1", 2},  {"Digit2", 3},   {"Digit3", 4},    {"Digit4", 5},      {"Digit5", 6},     {"Digit6", 7},
        {"Digit7", 8},  {"Digit8", 9},   {"Digit9", 10},   {"Digit0", 11},     {"KeyA", 30},      {"KeyB", 48},
        {"KeyC", 46},   {"KeyD", 32},    {"KeyE", 18},     {"KeyF", 33},       {"KeyG", 34},      {"KeyH", 35},
        {"KeyI", 23},   {"KeyJ", 36},    {"KeyK", 37},     {"KeyL", 38},       {"KeyM", 50},      {"KeyN", 49},
        {"KeyO", 24},   {"KeyP", 25},    {"KeyQ", 16},     {"KeyR", 19},       {"KeyS", 31},      {"KeyT", 20},
        {"KeyU", 22},   {"KeyV", 47},    {"KeyW", 17},     {"KeyX", 45},       {"KeyY", 21},      {"KeyZ", 44},
        {"Escape", 1},  {"Backspace", 14}, {"Tab", 15},    {"Enter", 28},      {"ControlLeft", 29}, {"ControlRight", 97},
        {"ShiftLeft", 42}, {"ShiftRight", 54}, {"AltLeft", 56}, {"AltRight", 100}, {"Space", 57}, {"ArrowUp", 103},
        {"ArrowLeft", 105}, {"ArrowRight", 106}, {"ArrowDown", 108},
    };
    // The loop proves that each entry here is in the table; equal sizes prove that the table has
    // none beyond these.
    ASSERT_EQ(expected.size(), device_key_table.size());
    for (const auto& [code, linux_code] : expected) {
        SCOPED_TRACE(code);
        // The logical key does not matter: Control+W, Enter or Tab never act on the views.
        KeyEvent key = char_key("w", code);
        EXPECT_TRUE(harness.press(key, control));
        EXPECT_TRUE(harness.press(released(key), control));
        // Reading the inputs also empties them, which is why each pass expects just its own two
        // events and not a growing list.
        EXPECT_EQ(harness.device_inputs(),
                  (std::vector<DeviceInputEvent>{key_input(true, linux_code), key_input(false, linux_code)}));
    }
    EXPECT_TRUE(harness.app.session) << "Control+W reached the views";
}

TEST_F(DeviceKeys, OtherPhysicalKeysAreDroppedUnhandledAndGoNowhereElse) {
    // With Search focused, a key that slipped past the device to the views would leave a "/" in
    // the field.
    harness.app.focus_field(FormField::Search);
    for (const char* code : {"Slash", "Minus", "Equal", "BracketLeft", "Backquote", "Period", "CapsLock", "MetaLeft",
                             "Delete", "Home", "PageDown", "Insert", "Numpad1", "F1"}) {
        SCOPED_TRACE(code);
        // The answer is false for both press and release: the key is neither sent nor reported as
        // handled.
        EXPECT_FALSE(harness.press(char_key("/", code)));
        EXPECT_FALSE(harness.press(released(char_key("/", code))));
    }
    EXPECT_TRUE(harness.device_inputs().empty());
    EXPECT_EQ(harness.app.text_input(FormField::Search).text(), "");
    // Without an identified physical key the views take the key as usual.
    EXPECT_TRUE(harness.press(char_key("/")));
    EXPECT_EQ(harness.app.search_query, "/");
}

// A running session keeps the keyboard even when the list is shown and one of its fields has the
// focus. The physical code decides, so KeyA arrives as 30 and the query stays empty.
TEST_F(DeviceKeys, TypingInTheSearchFieldOfTheListGoesToTheDevice) {
    harness.app.update(UiMessage::ShowList{}, harness.document);
    harness.app.focus_field(FormField::Search);
    harness.type(char_key("a", "KeyA"));
    EXPECT_EQ(harness.device_inputs(), (std::vector<DeviceInputEvent>{key_input(true, 30), key_input(false, 30)}));
    EXPECT_EQ(harness.app.search_query, "");
}

// The first Escape is used up by leaving fullscreen. Its release must be held back as well, or the
// device would see a key go up that never went down.
TEST_F(DeviceKeys, EscapeLeavingFullscreenSendsNeitherItsPressNorItsRelease) {
    harness.app.fullscreen = true;
    const KeyEvent escape = named_key("Escape", "Escape");
    EXPECT_TRUE(harness.press(escape));
    EXPECT_FALSE(harness.app.fullscreen);
    harness.press(released(escape));
    EXPECT_TRUE(harness.device_inputs().empty());
    // One press takes one step: it must not also leave the session screen.
    EXPECT_TRUE(harness.app.screen.is<Screen::Session>());

    // Out of fullscreen Escape is the device's, press and release.
    harness.type(escape);
    EXPECT_EQ(harness.device_inputs(), (std::vector<DeviceInputEvent>{key_input(true, 1), key_input(false, 1)}));
}

// A release is sent because its press was sent, not because of what the screen shows at that
// moment.
TEST_F(DeviceKeys, AReleaseFollowsItsPressWhateverChangedBetween) {
    const KeyEvent a = char_key("a", "KeyA");
    harness.press(a);
    // A confirmation opened between press and release keeps the device's key from sticking.
    harness.app.request_delete(device.id);
    // Makes sure the question is really open, since an open confirmation otherwise keeps keys from
    // the device.
    ASSERT_TRUE(harness.app.confirmation);
    EXPECT_TRUE(harness.press(released(a)));
    EXPECT_EQ(harness.device_inputs(), (std::vector<DeviceInputEvent>{key_input(true, 30), key_input(false, 30)}));
    // A second release has no press left to follow.
    harness.app.confirmation.reset();
    // The question is closed by now, so it cannot be what stops this release; the press was
    // already used up by the first one.
    harness.press(released(a));
    EXPECT_TRUE(harness.device_inputs().empty());
}

// A held key belongs to the session that received its press. The same profile is connected again
// here, so remembering the device alone would not be enough to tell the two sessions apart.
TEST_F(DeviceKeys, APressOfAnEarlierSessionIsNotReleasedInTheNextOne) {
    const KeyEvent b = char_key("b", "KeyB");
    harness.press(b);
    harness.start_device(device, 320, 240);  // a new connect: a new session id
    harness.press(released(b));
    EXPECT_TRUE(harness.device_inputs().empty());
}

TEST_F(DeviceKeys, AConfirmationTakesTheKeysFromTheDevice) {
    harness.app.request_delete(device.id);
    // Escape with its physical code is in the device table and would go out as code 1 if the
    // confirmation did not come first.
    EXPECT_TRUE(harness.press(named_key("Escape", "Escape")));
    EXPECT_FALSE(harness.app.confirmation);
    EXPECT_TRUE(harness.device_inputs().empty());
}

TEST(ViewKeys, ShortcutsActOnEveryScreen) {
    Harness h;
    // The character decides, lower-cased: Control+Shift+N gives "N".
    EXPECT_TRUE(h.press(char_key("N"), Modifiers{.shift = true, .control = true}));
    EXPECT_TRUE(h.app.screen.is<Screen::NewForm>());
    EXPECT_EQ(h.app.focused_field, FormField::Name);

    // Pressed while the new form is open, so the shortcut has to change the screen as well as the
    // focus. Super serves here in place of Control.
    EXPECT_TRUE(h.press(char_key("f"), Modifiers{.super = true}));
    EXPECT_TRUE(h.app.screen.is<Screen::List>());
    EXPECT_EQ(h.app.focused_field, FormField::Search);

    // Super+W on the list is no shortcut: it reaches the focused input,
    // which types nothing under Super.
    h.app.repaint = false;
    // The key is reported as unhandled, yet the repaint flag is set again. That flag is the sign
    // that the key got as far as the input instead of being dropped earlier.
    EXPECT_FALSE(h.press(char_key("w"), Modifiers{.super = true}));
    EXPECT_TRUE(h.app.repaint);
    EXPECT_TRUE(h.app.screen.is<Screen::List>());
    EXPECT_EQ(h.app.focused_field, FormField::Search);
}

// The same key is pressed twice and just the screen differs, so the screen is what decides.
TEST(ViewKeys, ControlWEndsTheSessionOnlyOnTheSessionScreen) {
    const auto device = device_profile();
    Harness h(OndrelApp::from_lists({device}, {}));
    h.start_device(device, 64, 64);
    // Writing the screen directly changes nothing else, so the session is still running when the
    // key arrives.
    h.app.screen.value = Screen::List{};
    h.app.device_keys_down.clear();
    // Control+W without an identified physical key; the device path needs one.
    h.press(char_key("w"), control);
    EXPECT_TRUE(h.app.session);
    h.app.screen.value = Screen::Session{device.id};
    EXPECT_TRUE(h.press(char_key("w"), control));
    EXPECT_FALSE(h.app.session);
}

// Escape undoes one layer at a time. The steps share one harness and build on each other, so their
// order matters: each press has to find the layers above it already gone.
TEST(ViewKeys, EscapeRuleByScreen) {
    const auto device = device_profile();
    Harness h(OndrelApp::from_lists({device}, {}));

    // Narrow with the flap open: only the flap closes.
    h.app.narrow = true;
    h.app.nav_flap.open = FlapOpen::Open;
    h.app.focus_field(FormField::Search);
    h.app.search_query = "abc";
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_EQ(h.app.nav_flap.open, FlapOpen::Closed);
    // The query survives although Search has the focus, which shows that the press stopped at the
    // flap.
    EXPECT_EQ(h.app.search_query, "abc");

    // The list with Search focused: the query empties and focus leaves.
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_EQ(h.app.search_query, "");
    EXPECT_FALSE(h.app.focused_field);
    // The field keeps its own text beside search_query; clearing just one would leave the old
    // words on screen or in the filter.
    EXPECT_EQ(h.app.text_input(FormField::Search).text(), "");
    EXPECT_TRUE(h.press(named_key("Escape")));  // nothing left to do, still handled

    // A form goes back to the list.
    h.app.update(UiMessage::NewConnection{}, h.document);
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_TRUE(h.app.screen.is<Screen::List>());

    // A session screen: fullscreen first, then back to the list with the session running.
    h.start_device(device, 64, 64);
    h.app.fullscreen = true;
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_FALSE(h.app.fullscreen);
    EXPECT_TRUE(h.app.screen.is<Screen::Session>());
    // This Escape carries no physical code, so the views get it. With a code, and out of
    // fullscreen, it would be sent to the device and the session screen would stay.
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_TRUE(h.app.screen.is<Screen::List>());
    EXPECT_TRUE(h.app.session);
}

// The order depends on the kind: SSH goes through name, host, port, user and group, VNC leaves out
// the user, and Vorn has just name and host. The last entry wraps to the first.
TEST(ViewKeys, TabMovesForwardInTheOrderOfTheFormsKind) {
    struct Case {
        ConnectionKind kind;
        std::optional<FormField> from;
        FormField to;
    };
    // No focus and a focus outside the order are different cases. With none, Tab lands on the
    // first entry, Name. From Search, which counts as Name, it moves one on and lands on Host.
    const std::vector<Case> cases = {
        {ConnectionKind::Ssh, std::nullopt, FormField::Name},   {ConnectionKind::Ssh, FormField::Name, FormField::Host},
        {ConnectionKind::Ssh, FormField::Host, FormField::Port}, {ConnectionKind::Ssh, FormField::Port, FormField::User},
        {ConnectionKind::Ssh, FormField::User, FormField::Group}, {ConnectionKind::Ssh, FormField::Group, FormField::Name},
        {ConnectionKind::Vnc, FormField::Port, FormField::Group}, {ConnectionKind::Vnc, FormField::Group, FormField::Name},
        {ConnectionKind::Rdp, FormField::Port, FormField::User},  {ConnectionKind::Rdp, FormField::Group, FormField::Name},
        {ConnectionKind::Vorn, FormField::Name, FormField::Host}, {ConnectionKind::Vorn, FormField::Host, FormField::Name},
        // A field outside the order counts as its first entry.
        {ConnectionKind::Vnc, FormField::Search, FormField::Host}, {ConnectionKind::Vorn, FormField::Port, FormField::Host},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind.doc_name()) + " from " +
                     (c.from ? std::to_string(static_cast<int>(*c.from)) : std::string("none")));
        Harness h;
        h.app.update(UiMessage::NewConnection{}, h.document);
        h.app.form.kind = c.kind;
        // Clears any focus the new form came with, so the cases without a starting field really
        // start from none.
        h.app.blur_field();
        if (c.from) h.app.focus_field(*c.from);
        EXPECT_TRUE(h.press(named_key("Tab")));
        EXPECT_EQ(h.app.focused_field, c.to);
    }
}

TEST(ViewKeys, TabOnTheListGoesToTheFocusedInput) {
    Harness h;
    // The list has no Tab order of its own, so with no field focused the key is left unhandled.
    EXPECT_FALSE(h.press(named_key("Tab")));
    EXPECT_FALSE(h.app.focused_field);
}

class ListNavigation : public ::testing::Test {
protected:
    ListNavigation() {
        // The names are in alphabetical order too, so list[0] to list[2] are the rows from top to
        // bottom.
        for (const char* name : {"alpha", "beta", "gamma"}) {
            ConnectionProfile p = ssh_profile("u", AuthKind::Password);
            p.name = name;
            list.push_back(p);
        }
    }

    Harness harness_with(ConnectionList profiles) {
        Harness h(OndrelApp::from_lists(std::move(profiles), {}));
        // Drops any selection made while the app was built, so each test starts from none or sets
        // its own.
        h.app.selection.reset();
        return h;
    }

    testing::ScopedEnv live{"ONDREL_LIVE_SESSIONS", ""};
    ConnectionList list;
};

// A missing selection counts as the first row before the arrow moves it, and the result is held
// within the matches. From none, Down gives row 1, while Up stays at row 0.
TEST_F(ListNavigation, ArrowsMoveWithinTheMatchesAndStopAtTheEnds) {
    Harness h = harness_with(list);
    EXPECT_TRUE(h.press(named_key("ArrowDown")));
    EXPECT_EQ(h.app.selection, list[1].id);  // no selection: the second match
    h.press(named_key("ArrowDown"));
    // The third press is already on the last row, so it must stay there and not wrap to the first.
    h.press(named_key("ArrowDown"));
    EXPECT_EQ(h.app.selection, list[2].id);
    h.press(named_key("ArrowUp"));
    EXPECT_EQ(h.app.selection, list[1].id);

    h.app.selection.reset();
    h.press(named_key("ArrowUp"));
    EXPECT_EQ(h.app.selection, list[0].id);

    // A selection hidden by the search counts as none.
    h.app.search_query = "gam";
    h.app.selection = list[0].id;
    h.press(named_key("ArrowUp"));
    // Rows are counted among the matches: "gam" leaves gamma alone, so row 0 of the matches is the
    // third profile of the full list.
    EXPECT_EQ(h.app.selection, list[2].id);
}

// With a single match, row 0 is also the last row, so Down cannot step past it and selects it just
// as Up does.
TEST_F(ListNavigation, OneMatchIsSelectedByBothArrowsAndNoneChangesNothing) {
    Harness h = harness_with({list[0]});
    h.press(named_key("ArrowDown"));
    EXPECT_EQ(h.app.selection, list[0].id);
    h.app.selection.reset();
    h.press(named_key("ArrowUp"));
    EXPECT_EQ(h.app.selection, list[0].id);

    h.app.search_query = "nothing like it";
    h.app.repaint = false;
    // Without matches the arrow still counts as handled but asks for no repaint, since nothing on
    // screen changes.
    EXPECT_TRUE(h.press(named_key("ArrowDown")));
    EXPECT_FALSE(h.app.repaint);
}

TEST_F(ListNavigation, TheSelectedRowIsScrolledIntoView) {
    ConnectionList many;
    for (int i = 0; i < 12; ++i) {
        ConnectionProfile p = ssh_profile("u", AuthKind::Password);
        // The leading zero keeps the names in order as text too: "host 02" comes before "host 10".
        p.name = "host " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        many.push_back(p);
    }
    Harness h = harness_with(many);
    h.app.bounds_ = {0, 0, 1280, 400};
    // The first press already goes to row 1, so 11 presses reach row 11, the last of the 12.
    for (int i = 0; i < 11; ++i) h.press(named_key("ArrowDown"));
    EXPECT_EQ(h.app.selection, many[11].id);
    const ListMetrics& m = h.app.list_metrics;
    // Each row is followed by a gap of 8 except the last. With a row height of 60, for example,
    // this is 12 * 68 - 8 = 808.
    const double bottom = 12 * (m.row_height + 8.0) - 8.0;  // the last row's lower edge
    // The list scrolls just far enough for that edge to meet the bottom of the window; the visible
    // part is the 400 of the window less what lies above the list.
    EXPECT_DOUBLE_EQ(h.app.list_scroll.offset, bottom - (400 - m.list_top));
    for (int i = 0; i < 11; ++i) h.press(named_key("ArrowUp"));
    // Back at row 0 the offset must be exactly zero, with no remainder left from the way down.
    EXPECT_EQ(h.app.list_scroll.offset, 0.0);
}

TEST_F(ListNavigation, HomeAndEndAreNoListKeys) {
    Harness h = harness_with(list);
    // Starting in the middle makes a jump to either end visible.
    h.app.selection = list[1].id;
    EXPECT_FALSE(h.press(named_key("Home")));
    EXPECT_FALSE(h.press(named_key("End")));
    EXPECT_EQ(h.app.selection, list[1].id);
}

TEST_F(ListNavigation, ArrowsInTheFocusedSearchFieldMoveItsCursor) {
    Harness h = harness_with(list);
    h.app.focus_field(FormField::Search);
    h.press(char_key("a"));
    h.press(char_key("b"));
    EXPECT_TRUE(h.press(named_key("ArrowLeft")));
    // After "ab" the cursor is at 2, so one step left gives 1.
    EXPECT_EQ(h.app.text_input(FormField::Search).cursor(), 1u);
    h.press(named_key("ArrowDown"));
    // Down also belongs to the focused field here; the list would have selected its second row.
    EXPECT_FALSE(h.app.selection);
}

TEST_F(ListNavigation, EnterAsksToConnectTheSelectionSlashFocusesSearch) {
    Harness h = harness_with(list);
    EXPECT_TRUE(h.press(named_key("Enter")));  // nothing selected: handled, nothing happens
    EXPECT_FALSE(h.app.confirmation);

    h.app.selection = list[2].id;
    EXPECT_TRUE(h.press(named_key("Enter")));
    // Enter opens a question first, and its target must be the selected row.
    ASSERT_TRUE(h.app.confirmation);
    EXPECT_EQ(h.app.confirmation->target, list[2].id);
    // With the question open Escape cancels it and Enter confirms.
    EXPECT_TRUE(h.press(named_key("Escape")));
    EXPECT_FALSE(h.app.confirmation);
    EXPECT_EQ(h.app.notice, "Action cancelled. No connection or profile was changed.");

    EXPECT_TRUE(h.press(char_key("/")));
    EXPECT_EQ(h.app.focused_field, FormField::Search);
    // The press that moves the focus must not also type its own "/".
    EXPECT_EQ(h.app.search_query, "");
    // Focused, "/" is typed into the field.
    h.press(char_key("/"));
    EXPECT_EQ(h.app.search_query, "/");
}

TEST(FocusedInput, PortKeepsOnlyTheDigitsTyped) {
    Harness h;
    h.app.update(UiMessage::NewConnection{}, h.document);
    h.app.form.port.clear();
    // The fields hold their own text, so they have to be reloaded after form.port was changed
    // directly. Otherwise the digits would be added to whatever the field held before.
    h.app.reset_inputs();
    h.app.focus_field(FormField::Port);
    for (const char* typed : {"8", "a", "0"}) h.type(char_key(typed));
    EXPECT_EQ(h.app.form.port, "80");
    EXPECT_EQ(h.app.text_input(FormField::Port).text(), "80");
    // The refused "a" must not move the cursor either; counting it would give 3.
    EXPECT_EQ(h.app.text_input(FormField::Port).cursor(), 2u);

    // Every other field takes what is typed, and Enter saves the form.
    h.app.focus_field(FormField::Name);
    for (const char* typed : {"m", "1", "!"}) h.type(char_key(typed));
    EXPECT_EQ(h.app.form.name, "m1!");
    EXPECT_TRUE(h.press(named_key("Enter")));
    // Enter tried to save and was refused, and the form now shows the errors of its untouched
    // fields too.
    EXPECT_TRUE(h.app.form_touched.show_all);  // refused: no host
}

TEST(FocusedInput, KeyReleasesNeverReachTheInput) {
    Harness h;
    h.app.focus_field(FormField::Search);
    h.app.repaint = false;
    EXPECT_FALSE(h.press(released(char_key("x"))));
    // A key that reaches the field asks for a repaint even if it types nothing, so an unset flag
    // shows that the release stopped before it.
    EXPECT_FALSE(h.app.repaint);
}

}  // namespace
}  // namespace ondrel::app
