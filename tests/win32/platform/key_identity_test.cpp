/*
 * Checks the way from a key message to a key position and a sided virtual key. The scan code table
 * is compared with the system's own US layout, then hand-made lParam values are decoded, and last
 * real input is sent to a window and its messages are decoded the same way. All three use one form
 * of scan code, the low byte plus a bit for the E0 prefix.
 */
#include "platform/win32/key_identity.h"

#include "check.h"

#include <string>

namespace {

using namespace vell::win32;

// Marks a key whose scan code has the E0 prefix: left Ctrl is 0x1D, right Ctrl 0x11D.
constexpr std::uint32_t extended = 0x100;

// The virtual key a US layout gives each position, by HID usage: letters, digits, punctuation,
// function and navigation keys.
struct UsageKey {
    // The HID usage page in the upper half and the usage in the lower: 0x70004 is page 7, the
    // keyboard, usage 4.
    std::uint32_t usage;
    int virtualKey;
};

// clang-format off
constexpr UsageKey usKeys[] = {
    {0x70004, 'A'},            {0x70014, 'Q'},            {0x7001A, 'W'},            {0x7001D, 'Z'},
    {0x70010, 'M'},            {0x7001E, '1'},            {0x70026, '9'},            {0x70027, '0'},
    {0x7002D, VK_OEM_MINUS},   {0x7002E, VK_OEM_PLUS},    {0x7002F, VK_OEM_4},       {0x70030, VK_OEM_6},
    {0x70031, VK_OEM_5},       {0x70033, VK_OEM_1},       {0x70034, VK_OEM_7},       {0x70035, VK_OEM_3},
    {0x70036, VK_OEM_COMMA},   {0x70037, VK_OEM_PERIOD},  {0x70038, VK_OEM_2},       {0x70028, VK_RETURN},
    {0x70029, VK_ESCAPE},      {0x7002A, VK_BACK},        {0x7002B, VK_TAB},         {0x7002C, VK_SPACE},
    {0x70039, VK_CAPITAL},     {0x7003A, VK_F1},          {0x70045, VK_F12},         {0x70047, VK_SCROLL},
    {0x70049, VK_INSERT},      {0x7004A, VK_HOME},        {0x7004B, VK_PRIOR},       {0x7004C, VK_DELETE},
    {0x7004D, VK_END},         {0x7004E, VK_NEXT},        {0x7004F, VK_RIGHT},       {0x70050, VK_LEFT},
    {0x70051, VK_DOWN},        {0x70052, VK_UP},          {0x70054, VK_DIVIDE},      {0x70055, VK_MULTIPLY},
    {0x70056, VK_SUBTRACT},    {0x70057, VK_ADD},         {0x700E0, VK_LCONTROL},    {0x700E1, VK_LSHIFT},
    {0x700E2, VK_LMENU},       {0x700E4, VK_RCONTROL},    {0x700E5, VK_RSHIFT},      {0x700E6, VK_RMENU},
    {0x700E3, VK_LWIN},        {0x700E7, VK_RWIN},
};
// clang-format on

std::string hex(std::uint32_t value) {
    char text[16];
    wsprintfA(text, "0x%X", value);
    return text;
}

// Each scan code the table knows lands, through the system's own US layout, on the virtual key
// of the position the table names.
VELL_TEST(KeyIdentity, ScanCodesAgreeWithTheSystemsUsLayout) {
    // With no flags the layout is loaded without being made the active one, so the other tests
    // keep theirs.
    HKL us = LoadKeyboardLayoutW(L"00000409", 0);
    VELL_CHECK(us != nullptr);
    int checked = 0;
    // Goes through every low byte without and with the extended bit. Codes whose usage is not in
    // the list match no row and are passed over.
    for (std::uint32_t scan = 1; scan < 0x200; ++scan) {
        const std::uint32_t usage = hidUsageOfScanCode(scan);
        for (const UsageKey& key : usKeys) {
            if (key.usage != usage) continue;
            // MapVirtualKeyExW expects the prefix as a high byte, so 0x11D is asked for as 0xE01D
            // and gives VK_RCONTROL.
            const UINT code = (scan & extended) ? (0xE000 | (scan & 0xFF)) : scan;
            vell::test::Scope row("scan code " + hex(scan) + ", usage " + hex(usage));
            VELL_CHECK_EQ(int(MapVirtualKeyExW(code, MAPVK_VSC_TO_VK_EX, us)), key.virtualKey);
            ++checked;
        }
    }
    // Every position of the list was reached through exactly one scan code.
    VELL_CHECK_EQ(checked, int(sizeof(usKeys) / sizeof(usKeys[0])));
}

VELL_TEST(KeyIdentity, MessagesNameTheirKeys) {
    // The right Ctrl row, 0x011D0001, has 0x1D in bits 16 to 23 and bit 24 set, which leads to
    // usage 0x700E4. Other bits must not matter: the Alt rows have bit 29 set and the released A
    // has bits 30 and 31. Up and keypad 8 share 0x48 and differ only in the E0 bit, as Num Lock
    // and Pause do with 0x45. The unknown code gives usage 0 and keeps its virtual key.
    const struct {
        const char* what;
        int virtualKey;  // wParam
        std::int64_t lParam;  // scan code in bits 16..23, E0 in bit 24
        std::uint32_t usage;
        int sided;
    } cases[] = {{"left Shift", VK_SHIFT, 0x002A0001, 0x700E1, VK_LSHIFT},
                 {"right Shift", VK_SHIFT, 0x00360001, 0x700E5, VK_RSHIFT},
                 {"left Ctrl", VK_CONTROL, 0x001D0001, 0x700E0, VK_LCONTROL},
                 {"right Ctrl", VK_CONTROL, 0x011D0001, 0x700E4, VK_RCONTROL},
                 {"left Alt", VK_MENU, 0x20380001, 0x700E2, VK_LMENU},
                 {"right Alt", VK_MENU, 0x21380001, 0x700E6, VK_RMENU},
                 {"right Win", VK_RWIN, 0x015C0001, 0x700E7, VK_RWIN},
                 {"A released", 'A', static_cast<std::int64_t>(0xC01E0001), 0x70004, 'A'},
                 {"keypad Enter", VK_RETURN, 0x011C0001, 0x70058, VK_RETURN},
                 {"Enter", VK_RETURN, 0x001C0001, 0x70028, VK_RETURN},
                 {"Num Lock", VK_NUMLOCK, 0x01450001, 0x70053, VK_NUMLOCK},
                 {"Pause", VK_PAUSE, 0x00450001, 0x70048, VK_PAUSE},
                 {"Up", VK_UP, 0x01480001, 0x70052, VK_UP},
                 {"keypad 8", VK_NUMPAD8, 0x00480001, 0x70060, VK_NUMPAD8},
                 {"an unknown scan code", 0xFF, 0x007F0001, 0, 0xFF}};
    for (const auto& c : cases) {
        vell::test::Scope row(c.what);
        const std::uint32_t scan = scanCodeOfKeyMessage(c.lParam);
        VELL_CHECK_EQ(hidUsageOfScanCode(scan), c.usage);
        VELL_CHECK_EQ(sidedVirtualKey(c.virtualKey, scan), c.sided);
    }
}

// Keys typed into a real window: what its messages carry is read back to the same keys.
VELL_TEST(window, TypedKeysReachTheirWindowWithTheirSides) {
    const wchar_t* className = L"VellKeyIdentityTest";
    WNDCLASSW windowClass{};
    // The default procedure is enough, because the test reads the keys from the message queue
    // before they are dispatched.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, className, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 120, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    VELL_CHECK(window != nullptr);
    // Synthesized keys go to the window with the focus, so without these two calls the messages
    // would land elsewhere.
    SetForegroundWindow(window);
    SetFocus(window);

    const struct {
        const char* what;
        WORD scan;
        bool isExtended;
        std::uint32_t usage;
        int sided;
    } keys[] = {{"left Shift", 0x2A, false, 0x700E1, VK_LSHIFT},
                {"right Shift", 0x36, false, 0x700E5, VK_RSHIFT},
                {"left Ctrl", 0x1D, false, 0x700E0, VK_LCONTROL},
                {"right Ctrl", 0x1D, true, 0x700E4, VK_RCONTROL},
                {"right Alt", 0x38, true, 0x700E6, VK_RMENU},
                {"Q", 0x10, false, 0x70014, 'Q'},
                {"F5", 0x3F, false, 0x7003E, VK_F5},
                {"Home", 0x47, true, 0x7004A, VK_HOME}};
    for (const auto& key : keys) {
        vell::test::Scope row(key.what);
        // As a keyboard delivers it: the sided virtual key with its scan code. The messages carry
        // the generic Shift, Ctrl and Alt codes with the scan code and E0 flag.
        INPUT input[2]{};
        for (int i = 0; i < 2; ++i) {
            input[i].type = INPUT_KEYBOARD;
            input[i].ki.wVk = static_cast<WORD>(key.sided);
            input[i].ki.wScan = key.scan;
            // The second event releases the key. A Shift or Alt left down would change the
            // messages of the following rows.
            input[i].ki.dwFlags = (key.isExtended ? KEYEVENTF_EXTENDEDKEY : 0) | (i == 1 ? KEYEVENTF_KEYUP : 0);
        }
        VELL_CHECK_EQ(int(SendInput(2, input, sizeof(INPUT))), 2);
        bool sawDown = false;
        const DWORD until = GetTickCount() + 2000;
        while (!sawDown && GetTickCount() < until) {
            MSG message;
            // Empties the queue on each pass. A release left over from the row before is harmless,
            // since only presses are compared.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // Alt, and keys pressed while it is down, arrive as WM_SYSKEYDOWN.
                if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
                    const std::uint32_t scan = scanCodeOfKeyMessage(static_cast<std::int64_t>(message.lParam));
                    VELL_CHECK_EQ(hidUsageOfScanCode(scan), key.usage);
                    VELL_CHECK_EQ(sidedVirtualKey(int(message.wParam), scan), key.sided);
                    // The sided codes run without a gap from VK_LSHIFT to VK_RMENU. For these keys
                    // the message must carry the generic code, which proves that the side came
                    // from the scan code.
                    if (key.sided >= VK_LSHIFT && key.sided <= VK_RMENU) VELL_CHECK(int(message.wParam) != key.sided);
                    sawDown = true;
                }
                DispatchMessageW(&message);
            }
            if (!sawDown) Sleep(10);
        }
        VELL_CHECK(sawDown);
    }
    DestroyWindow(window);
    UnregisterClassW(className, windowClass.hInstance);
}

}  // namespace
