/*
 * Translates key and mouse input into Windows virtual-key numbers, so that hotkeys have one
 * numbering on both platforms. An X11 keycode first becomes a HID usage; virtualKeyOf() then tries
 * the key's physical position and falls back to its Qt key. Modifiers held with a key are packed
 * separately into a small bit mask. All of it is stateless lookup in constant tables, and input
 * without a match gives an empty result or, for keycodes, zero.
 */
#include "platform/key_identity.h"

#include <array>

namespace vell {

namespace {

// X11 keycodes end at 255, so a byte holds them.
struct X11Key {
    quint8 keycode;
    quint8 usage;  // the id on the keyboard page
};

// evdev key codes plus 8, as the X server numbers them.
constexpr X11Key x11Keys[] = {
    {9, 0x29},   {10, 0x1E},  {11, 0x1F},  {12, 0x20},  {13, 0x21},  {14, 0x22},  {15, 0x23},  {16, 0x24},
    {17, 0x25},  {18, 0x26},  {19, 0x27},  {20, 0x2D},  {21, 0x2E},  {22, 0x2A},  {23, 0x2B},  {24, 0x14},
    {25, 0x1A},  {26, 0x08},  {27, 0x15},  {28, 0x17},  {29, 0x1C},  {30, 0x18},  {31, 0x0C},  {32, 0x12},
    {33, 0x13},  {34, 0x2F},  {35, 0x30},  {36, 0x28},  {37, 0xE0},  {38, 0x04},  {39, 0x16},  {40, 0x07},
    {41, 0x09},  {42, 0x0A},  {43, 0x0B},  {44, 0x0D},  {45, 0x0E},  {46, 0x0F},  {47, 0x33},  {48, 0x34},
    {49, 0x35},  {50, 0xE1},  {51, 0x31},  {52, 0x1D},  {53, 0x1B},  {54, 0x06},  {55, 0x19},  {56, 0x05},
    {57, 0x11},  {58, 0x10},  {59, 0x36},  {60, 0x37},  {61, 0x38},  {62, 0xE5},  {63, 0x55},  {64, 0xE2},
    {65, 0x2C},  {66, 0x39},  {67, 0x3A},  {68, 0x3B},  {69, 0x3C},  {70, 0x3D},  {71, 0x3E},  {72, 0x3F},
    {73, 0x40},  {74, 0x41},  {75, 0x42},  {76, 0x43},  {77, 0x53},  {78, 0x47},  {79, 0x5F},  {80, 0x60},
    {81, 0x61},  {82, 0x56},  {83, 0x5C},  {84, 0x5D},  {85, 0x5E},  {86, 0x57},  {87, 0x59},  {88, 0x5A},
    {89, 0x5B},  {90, 0x62},  {91, 0x63},  {94, 0x64},  {95, 0x44},  {96, 0x45},  {104, 0x58}, {105, 0xE4},
    {106, 0x54}, {107, 0x46}, {108, 0xE6}, {110, 0x4A}, {111, 0x52}, {112, 0x4B}, {113, 0x50}, {114, 0x4F},
    {115, 0x4D}, {116, 0x51}, {117, 0x4E}, {118, 0x49}, {119, 0x4C}, {127, 0x48}, {133, 0xE3}, {134, 0xE7},
    {135, 0x65}, {191, 0x68}, {192, 0x69}, {193, 0x6A}, {194, 0x6B}, {195, 0x6C}, {196, 0x6D}, {197, 0x6E},
    {198, 0x6F}, {199, 0x70}, {200, 0x71}, {201, 0x72}, {202, 0x73}};

// Holds only the low part of the usage; the lookup adds hid::page before comparing.
struct UsageKey {
    quint8 usage;
    quint8 virtualKey;
};

// The punctuation keys of a US layout, by position.
// clang-format off
constexpr UsageKey punctuation[] = {
    {0x2D, 189},  {0x2E, 187},  {0x2F, 219},  {0x30, 221},  {0x31, 220},  {0x33, 186},
    {0x34, 222},  {0x35, 192},  {0x36, 188},  {0x37, 190},  {0x38, 191},
};
// clang-format on

struct NamedKey {
    // An int, because Qt numbers keys such as Key_Escape far above 16 bits.
    int key;
    int virtualKey;
};

// Keys with no character, and the punctuation a layout may put elsewhere.
// clang-format off
constexpr NamedKey namedKeys[] = {
    {Qt::Key_Space, 32},          {Qt::Key_Return, 13},         {Qt::Key_Escape, 27},
    {Qt::Key_Tab, 9},             {Qt::Key_Backtab, 9},         {Qt::Key_Backspace, 8},
    {Qt::Key_Insert, 45},         {Qt::Key_Delete, 46},         {Qt::Key_Home, 36},
    {Qt::Key_End, 35},            {Qt::Key_PageUp, 33},         {Qt::Key_PageDown, 34},
    {Qt::Key_Left, 37},           {Qt::Key_Up, 38},             {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},           {Qt::Key_CapsLock, 20},       {Qt::Key_ScrollLock, 145},
    {Qt::Key_Pause, 19},          {Qt::Key_QuoteLeft, 192},     {Qt::Key_Minus, 189},
    {Qt::Key_Equal, 187},         {Qt::Key_BracketLeft, 219},   {Qt::Key_BracketRight, 221},
    {Qt::Key_Semicolon, 186},     {Qt::Key_Apostrophe, 222},    {Qt::Key_Comma, 188},
    {Qt::Key_Period, 190},        {Qt::Key_Slash, 191},         {Qt::Key_Backslash, 220},
};
// clang-format on

// Keys that stand on the keypad and elsewhere: on the keypad only their navigation meaning
// (Num Lock off) counts; its operators are not hotkeys.
bool isKeypadNavigation(int key) {
    // The digits are absent because logicalVirtualKey() handles keypad digits before it asks here.
    switch (key) {
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

// Any side other than right, including an unknown one, counts as left.
int sided(KeyIdentity::Side side, int left, int right) { return side == KeyIdentity::Side::right ? right : left; }

}  // namespace

// The range test relies on the Shift, Ctrl and Alt codes of both sides being consecutive from
// leftShift to rightAlt; the Windows keys lie outside it and are compared one by one.
bool isModifierKey(int virtualKey) {
    return (virtualKey >= vk::leftShift && virtualKey <= vk::rightAlt) || virtualKey == vk::leftWin ||
           virtualKey == vk::rightWin;
}

// Zero means the keycode is not in the table. No listed key has usage 0, so it cannot be mistaken
// for a match.
quint32 hidUsageOfX11Keycode(quint32 keycode) {
    for (const X11Key& key : x11Keys) {
        if (key.keycode == keycode) return hid::page | key.usage;
    }
    return 0;
}

// Maps letters, digits and punctuation by position, whatever character the layout puts there.
// Other keys, such as Enter or the arrows, return none and are left to logicalVirtualKey().
std::optional<int> physicalVirtualKey(quint32 usage) {
    if ((usage & 0xFFFF0000u) != hid::page) return std::nullopt;
    // Letters are consecutive in both numberings, so hid::a + 2 gives 'C', which is 67.
    if (usage >= hid::a && usage <= hid::a + 25) return int(usage - hid::a) + 'A';
    // HID places 0 after 9, unlike the character codes, so 1 to 9 are computed and 0 has its own
    // line: hid::digit1 + 4 gives '5'.
    if (usage >= hid::digit1 && usage < hid::digit0) return int(usage - hid::digit1) + '1';
    if (usage == hid::digit0) return '0';
    for (const UsageKey& key : punctuation) {
        if ((hid::page | key.usage) == usage) return key.virtualKey;
    }
    return std::nullopt;
}

std::optional<int> logicalVirtualKey(const KeyIdentity& identity) {
    const int key = identity.key;
    // Keypad digits have their own codes: 7 gives 96 + 7 = 103, while the 7 of the main row gives
    // 55. Navigation keys pass on to the table below, so keypad Home gives 36 like the other Home
    // key. Everything else on the keypad, operators included, ends here with none.
    if (identity.keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
        if (!isKeypadNavigation(key)) return std::nullopt;
    } else {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 48 + (key - Qt::Key_0);
    }
    // Tab and Backtab share code 9, because Qt reports Shift+Tab as Backtab.
    for (const NamedKey& named : namedKeys) {
        if (named.key == key) return named.virtualKey;
    }
    // Modifiers need the side as well, since Qt uses one key value for both Shift keys; the Super
    // keys already name their side.
    switch (key) {
    case Qt::Key_Control: return sided(identity.side, vk::leftCtrl, vk::rightCtrl);
    case Qt::Key_Shift: return sided(identity.side, vk::leftShift, vk::rightShift);
    case Qt::Key_Alt: return sided(identity.side, vk::leftAlt, vk::rightAlt);
    // The right Alt of layouts that make it their third level (the Persian one among them).
    case Qt::Key_AltGr: return vk::rightAlt;
    // The Windows key: Meta on Windows, Super on X11.
    case Qt::Key_Meta: return sided(identity.side, vk::leftWin, vk::rightWin);
    case Qt::Key_Super_L: return vk::leftWin;
    case Qt::Key_Super_R: return vk::rightWin;
    default: break;
    }
    // Function keys run on without gaps: F5 gives 112 + 4 = 116 and F24 gives 135.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    return std::nullopt;
}

// Position wins over character, so a hotkey stays on the same key when the layout changes. On a
// French layout the key at the US A position types Q, yet it gives 65, not 81. Without a usable
// usage the Qt key decides.
std::optional<int> virtualKeyOf(const KeyIdentity& identity) {
    if (const std::optional<int> code = physicalVirtualKey(identity.usage)) return code;
    return logicalVirtualKey(identity);
}

// Left and right buttons give none. If the mask holds several of the accepted buttons, the first
// in this order wins: middle, back, forward.
std::optional<int> mouseButtonVirtualKey(Qt::MouseButtons buttons) {
    if (buttons & Qt::MiddleButton) return vk::middleButton;
    if (buttons & Qt::BackButton) return vk::backButton;
    if (buttons & Qt::ForwardButton) return vk::forwardButton;
    return std::nullopt;
}

// Packs the modifiers into one number, so Ctrl+Alt gives 1 + 4 = 5. Other Qt flags, such as the
// keypad one, are dropped and do not change the result.
int hotkeyModifierBits(Qt::KeyboardModifiers modifiers) {
    int bits = 0;
    if (modifiers & Qt::ControlModifier) bits |= 1;
    if (modifiers & Qt::ShiftModifier) bits |= 2;
    if (modifiers & Qt::AltModifier) bits |= 4;
    if (modifiers & Qt::MetaModifier) bits |= 8;
    return bits;
}

}  // namespace vell
