// Key identities: the three maps of the hotkey capture, and the X11 key codes checked against
// a real X server's keymap.
#include "platform/key_identity.h"

#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <X11/keysym.h>
#ifdef VELL_HAVE_XTEST
#include <X11/Xlib.h>
// Xlib names its event types as macros; Qt has its own.
#undef KeyPress
#undef KeyRelease
#endif

namespace vell {
namespace {

// Joins the page and the key's id into one number, so equal ids on different pages stay apart:
// 0x0C0004 in the physical map's cases has the id of usage(0x04) but another page, and must not
// become 65.
constexpr quint32 usage(quint32 id) { return hid::page | id; }

// A key event as xcb delivers it: the X key code as the native scan code, the keysym as the
// native virtual key.
QKeyEvent x11Event(int key, quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers = {}) {
    // The final 0 is the native modifiers, so a case can differ only in the key, the Qt modifiers,
    // the key code and the keysym. The event is returned as a temporary and so is built directly
    // in the table row, without a copy.
    return QKeyEvent(QEvent::KeyPress, key, modifiers, keycode, keysym, 0);
}

// Letters run in the same order in both numberings: 0x14 is 16 after 0x04, and 65 + 16 = 81.
// Digits do not: 0x1E to 0x26 are 1 to 9, giving 49 to 57, while 0 follows them at 0x27 but has
// the lower code 48. A range formula that includes 0x27 would give 58. The punctuation codes
// follow no such order and need an entry each.
TEST(KeyIdentityTest, PhysicalMapCoversTheKeysALayoutMoves) {
    const struct {
        quint32 usage;
        // An empty value means that the position does not decide. It is different from code 0, and
        // the comparison below keeps the two apart.
        std::optional<int> code;
    } cases[] = {{usage(0x04), 65},
                 {usage(0x14), 81},
                 {usage(0x1D), 90},
                 {usage(0x1E), 49},
                 {usage(0x26), 57},
                 {usage(0x27), 48},
                 {usage(0x2D), 189},
                 {usage(0x2E), 187},
                 {usage(0x2F), 219},
                 {usage(0x30), 221},
                 {usage(0x31), 220},
                 {usage(0x33), 186},
                 {usage(0x34), 222},
                 {usage(0x35), 192},
                 {usage(0x36), 188},
                 {usage(0x37), 190},
                 {usage(0x38), 191},
                 // Everything else goes to the logical map: Enter, Space, the non-US backslash, the keypad's
                 // 1, F1, the modifiers, and whatever is not on the keyboard page.
                 {usage(0x28), std::nullopt},
                 {usage(0x2C), std::nullopt},
                 {usage(0x32), std::nullopt},
                 {usage(0x59), std::nullopt},
                 {usage(0x3A), std::nullopt},
                 {hid::leftCtrl, std::nullopt},
                 {0, std::nullopt},
                 {0x0C0004, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(physicalVirtualKey(c.usage), c.code) << std::hex << c.usage;
    }
}

// Covers the map that goes by what a key means. Letters and digits use their ASCII codes, such as
// 75 for K and 55 for 7. Keypad digits count from 96, so 5 gives 101, and function keys from 112,
// so F13 gives 112 + 12 = 124. F24 ends that range at 135, and F25 must give nothing instead of
// running on to 136.
TEST(KeyIdentityTest, LogicalMap) {
    using Side = KeyIdentity::Side;
    const struct {
        const char* what;
        // Fields that a row leaves out keep their defaults, so most rows describe a key off the
        // keypad with no known side. The keypad flag changes digits but not arrows: Up stays 38.
        // It also keeps the keypad's Enter, plus and minus from passing as their main-block twins,
        // so keypad Enter gives nothing while Return gives 13.
        KeyIdentity identity;
        // A modifier gets a code for its side, not the general one: Ctrl is 162 or 163, and an
        // unknown side counts as left. Characters outside the Latin layout, such as 0x0636, give
        // nothing here, so the key's position has to identify them.
        std::optional<int> code;
    } cases[] = {{"letter", {.key = Qt::Key_K}, 75},
                 {"digit", {.key = Qt::Key_7}, 55},
                 {"keypad digit", {.key = Qt::Key_5, .keypad = true}, 101},
                 {"keypad 0", {.key = Qt::Key_0, .keypad = true}, 96},
                 {"keypad arrow with Num Lock off", {.key = Qt::Key_Up, .keypad = true}, 38},
                 {"keypad minus", {.key = Qt::Key_Minus, .keypad = true}, std::nullopt},
                 {"keypad plus", {.key = Qt::Key_Plus, .keypad = true}, std::nullopt},
                 {"keypad Enter", {.key = Qt::Key_Enter, .keypad = true}, std::nullopt},
                 {"Enter", {.key = Qt::Key_Return}, 13},
                 {"Space", {.key = Qt::Key_Space}, 32},
                 {"Escape", {.key = Qt::Key_Escape}, 27},
                 {"Shift+Tab", {.key = Qt::Key_Backtab}, 9},
                 {"Backspace", {.key = Qt::Key_Backspace}, 8},
                 {"Insert", {.key = Qt::Key_Insert}, 45},
                 {"Delete", {.key = Qt::Key_Delete}, 46},
                 {"Page Down", {.key = Qt::Key_PageDown}, 34},
                 {"Left", {.key = Qt::Key_Left}, 37},
                 {"Down", {.key = Qt::Key_Down}, 40},
                 {"Caps Lock", {.key = Qt::Key_CapsLock}, 20},
                 {"Scroll Lock", {.key = Qt::Key_ScrollLock}, 145},
                 {"Pause", {.key = Qt::Key_Pause}, 19},
                 {"grave", {.key = Qt::Key_QuoteLeft}, 192},
                 {"backslash", {.key = Qt::Key_Backslash}, 220},
                 {"left Ctrl", {.key = Qt::Key_Control, .side = Side::left}, 162},
                 {"right Ctrl", {.key = Qt::Key_Control, .side = Side::right}, 163},
                 {"Ctrl of unknown side", {.key = Qt::Key_Control}, 162},
                 {"left Shift", {.key = Qt::Key_Shift, .side = Side::left}, 160},
                 {"right Shift", {.key = Qt::Key_Shift, .side = Side::right}, 161},
                 {"left Alt", {.key = Qt::Key_Alt, .side = Side::left}, 164},
                 {"right Alt", {.key = Qt::Key_Alt, .side = Side::right}, 165},
                 {"AltGr", {.key = Qt::Key_AltGr}, 165},
                 {"Windows' Win key, right", {.key = Qt::Key_Meta, .side = Side::right}, 92},
                 {"X11's left Super", {.key = Qt::Key_Super_L}, 91},
                 {"X11's right Super", {.key = Qt::Key_Super_R}, 92},
                 {"F1", {.key = Qt::Key_F1}, 112},
                 {"F13", {.key = Qt::Key_F13}, 124},
                 {"F24", {.key = Qt::Key_F24}, 135},
                 {"F25", {.key = Qt::Key_F25}, std::nullopt},
                 {"Print Screen", {.key = Qt::Key_Print}, std::nullopt},
                 {"Num Lock", {.key = Qt::Key_NumLock}, std::nullopt},
                 {"menu key", {.key = Qt::Key_Menu}, std::nullopt},
                 {"volume up", {.key = Qt::Key_VolumeUp}, std::nullopt},
                 {"a Persian letter", {.key = 0x0636}, std::nullopt},
                 {"a Persian digit", {.key = 0x06F1}, std::nullopt},
                 {"unknown", {}, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(logicalVirtualKey(c.identity), c.code) << c.what;
    }
}

TEST(KeyIdentityTest, ModifierKeysAndBits) {
    // The six sided codes of Shift, Ctrl and Alt, and the two Win keys.
    for (int code : {160, 161, 162, 163, 164, 165, 91, 92}) EXPECT_TRUE(isModifierKey(code)) << code;
    // The general codes 16 to 18 do not count as modifier keys here. 93, 159 and 166 sit right
    // beside the accepted ranges and catch a bound that is off by one.
    for (int code : {16, 17, 18, 93, 159, 166, 65, 4}) EXPECT_FALSE(isModifierKey(code)) << code;
    // Ctrl with Alt gives binary 0101, and Shift with Meta gives 1010, so the two pairs share no
    // bit. The keypad flag in the second call and the group switch in the third must add nothing.
    EXPECT_EQ(hotkeyModifierBits(Qt::ControlModifier | Qt::AltModifier), 5);
    EXPECT_EQ(hotkeyModifierBits(Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier), 10);
    EXPECT_EQ(hotkeyModifierBits(Qt::GroupSwitchModifier), 0);
}

// X11 key events as a user's layouts deliver them: the position decides for the keys a layout
// moves, the meaning for the rest.
TEST(KeyIdentityTest, X11EventsToVirtualKeys) {
    // The keysym X reports when the right Alt key selects the third level of a layout. The row
    // that uses it expects 165, the same code as a plain right Alt.
    constexpr quint32 isoLevel3Shift = 0xFE03;
    const struct {
        const char* what;
        // The key codes are Linux input codes plus 8, the usual numbering of X servers on Linux: Q
        // is 16 there and arrives as 24. Each row sets position, keysym and Qt key by itself, so
        // they can disagree as they do under a foreign layout or a remapped key.
        QKeyEvent event;
        // For Q on a Persian layout the Qt key 0x0636 has no code of its own, but key code 24
        // still yields 81. Shift with 2 arrives as @, and key code 11 brings it back to 50.
        // Modifiers work the other way round: Caps Lock remapped to Ctrl sits at 66 but its keysym
        // makes it 162. When the keysym is missing, key code 105 still tells the right Ctrl, 163.
        // With neither, Ctrl falls back to the left side.
        std::optional<int> code;
    } cases[] = {
        {"Q on a US layout", x11Event(Qt::Key_Q, 24, XK_q), 81},
        {"the key of Q on a Persian layout", x11Event(0x0636, 24, 0x5d6), 81},
        {"the main row's 1 on a Persian layout", x11Event(0x06F1, 10, 0x10006f1), 49},
        {"the main row's 0 on a Persian layout", x11Event(0x06F0, 19, 0x10006f0), 48},
        {"the main row's 2 with Shift (@)", x11Event(Qt::Key_At, 11, XK_at, Qt::ShiftModifier), 50},
        {"the key of semicolon on a Persian layout", x11Event(0x06A9, 47, 0x6a9), 186},
        {"keypad 5 with Num Lock on", x11Event(Qt::Key_5, 84, XK_KP_5, Qt::KeypadModifier), 101},
        {"keypad 5 with Num Lock off", x11Event(Qt::Key_Clear, 84, XK_KP_Begin, Qt::KeypadModifier), std::nullopt},
        {"keypad minus", x11Event(Qt::Key_Minus, 82, XK_KP_Subtract, Qt::KeypadModifier), std::nullopt},
        {"keypad Enter", x11Event(Qt::Key_Enter, 104, XK_KP_Enter, Qt::KeypadModifier), std::nullopt},
        {"F13", x11Event(Qt::Key_F13, 191, XK_F13), 124},
        {"Print Screen", x11Event(Qt::Key_Print, 107, XK_Print), std::nullopt},
        {"left Ctrl", x11Event(Qt::Key_Control, 37, XK_Control_L), 162},
        {"right Ctrl", x11Event(Qt::Key_Control, 105, XK_Control_R), 163},
        {"right Shift", x11Event(Qt::Key_Shift, 62, XK_Shift_R), 161},
        {"left Alt", x11Event(Qt::Key_Alt, 64, XK_Alt_L), 164},
        {"right Alt as a third-level key", x11Event(Qt::Key_AltGr, 108, isoLevel3Shift), 165},
        {"right Super", x11Event(Qt::Key_Super_R, 134, XK_Super_R), 92},
        {"Caps Lock made a Ctrl", x11Event(Qt::Key_Control, 66, XK_Control_L), 162},
        {"a right Ctrl with no keysym", x11Event(Qt::Key_Control, 105, 0), 163},
        {"Ctrl with no native data at all", x11Event(Qt::Key_Control, 0, 0), 162},
        {"M with no native data", x11Event(Qt::Key_M, 0, 0), 77}};
    for (const auto& c : cases) {
        // Runs both steps together: the event is first reduced to an identity, then the identity
        // is turned into a code. A wrong result can therefore come from the key code table, the
        // choice of side, or either of the two maps.
        EXPECT_EQ(virtualKeyOf(keyIdentityOf(c.event)), c.code) << c.what;
    }
}

// Starts from a keysym, asks the server which key code carries it, and compares the usage that our
// table gives for that key code. No key code is written down here, so the table is not checked
// against a copy of itself.
TEST(KeyIdentityTest, X11KeycodesMatchTheServersKeymap) {
#ifndef VELL_HAVE_XTEST
    GTEST_SKIP() << "built without X11";
#else
    test::VirtualDisplay display;
    // A machine without the server says nothing about the table, so the test is skipped instead of
    // failed.
    if (!display.ready()) GTEST_SKIP() << "no Xvfb to read a keymap from";
    Display* x = XOpenDisplay(display.name().constData());
    ASSERT_NE(x, nullptr);
    // The keypad rows use the keysyms that apply without Num Lock: End, Begin, Prior, Insert and
    // Delete are the keys 1, 5, 9, 0 and the decimal point, so their usages are 0x59, 0x5D, 0x61,
    // 0x62 and 0x63.
    const struct {
        KeySym keysym;
        quint32 usage;
    } keys[] = {{XK_a, usage(0x04)},
                {XK_q, usage(0x14)},
                {XK_z, usage(0x1D)},
                {XK_m, usage(0x10)},
                {XK_1, usage(0x1E)},
                {XK_9, usage(0x26)},
                {XK_0, usage(0x27)},
                {XK_minus, usage(0x2D)},
                {XK_equal, usage(0x2E)},
                {XK_bracketleft, usage(0x2F)},
                {XK_bracketright, usage(0x30)},
                {XK_backslash, usage(0x31)},
                {XK_semicolon, usage(0x33)},
                {XK_apostrophe, usage(0x34)},
                {XK_grave, usage(0x35)},
                {XK_comma, usage(0x36)},
                {XK_period, usage(0x37)},
                {XK_slash, usage(0x38)},
                {XK_Return, usage(0x28)},
                {XK_Escape, usage(0x29)},
                {XK_BackSpace, usage(0x2A)},
                {XK_Tab, usage(0x2B)},
                {XK_space, usage(0x2C)},
                {XK_Caps_Lock, usage(0x39)},
                {XK_F1, usage(0x3A)},
                {XK_F10, usage(0x43)},
                {XK_F11, usage(0x44)},
                {XK_F12, usage(0x45)},
                {XK_Print, usage(0x46)},
                {XK_Scroll_Lock, usage(0x47)},
                {XK_Pause, usage(0x48)},
                {XK_Insert, usage(0x49)},
                {XK_Home, usage(0x4A)},
                {XK_Prior, usage(0x4B)},
                {XK_Delete, usage(0x4C)},
                {XK_End, usage(0x4D)},
                {XK_Next, usage(0x4E)},
                {XK_Right, usage(0x4F)},
                {XK_Left, usage(0x50)},
                {XK_Down, usage(0x51)},
                {XK_Up, usage(0x52)},
                {XK_Num_Lock, usage(0x53)},
                {XK_KP_Divide, usage(0x54)},
                {XK_KP_Multiply, usage(0x55)},
                {XK_KP_Subtract, usage(0x56)},
                {XK_KP_Add, usage(0x57)},
                {XK_KP_Enter, usage(0x58)},
                {XK_KP_End, usage(0x59)},
                {XK_KP_Begin, usage(0x5D)},
                {XK_KP_Prior, usage(0x61)},
                {XK_KP_Insert, usage(0x62)},
                {XK_KP_Delete, usage(0x63)},
                {XK_Menu, usage(0x65)},
                {XK_Control_L, hid::leftCtrl},
                {XK_Shift_L, hid::leftShift},
                {XK_Alt_L, hid::leftAlt},
                {XK_Super_L, hid::leftWin},
                {XK_Control_R, hid::rightCtrl},
                {XK_Shift_R, hid::rightShift},
                {XK_Super_R, hid::rightWin}};
    for (const auto& key : keys) {
        const KeyCode keycode = XKeysymToKeycode(x, key.keysym);
        // XKeysymToKeycode gives 0 for a keysym that no key carries. There would be nothing to
        // look up, so the test stops and names the keysym.
        ASSERT_NE(keycode, 0) << XKeysymToString(key.keysym);
        // KeyCode is an unsigned char and would print as a character, hence the cast to int.
        EXPECT_EQ(hidUsageOfX11Keycode(keycode), key.usage) << XKeysymToString(key.keysym) << " at " << int(keycode);
    }
    XCloseDisplay(x);
#endif
}

}  // namespace
}  // namespace vell
