#include "platform/win32/autostart.h"
#include "platform/win32/command_line.h"
#include "platform/win32/elevation.h"
#include "platform/win32/key_state.h"

#include "check.h"

#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

using namespace vell::win32;

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::vector<std::string> parseCommandLine(const std::wstring& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> out;
    for (int i = 0; argv && i < count; ++i) out.push_back(narrow(argv[i]));
    LocalFree(argv);
    return out;
}

bool isPowerShellQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads a single-quoted literal at `at` as PowerShell does: any of its quote characters ends
// it unless another follows, which stands for one. Returns the text and moves `at` past it.
std::wstring readPowerShellLiteral(const std::wstring& text, size_t& at) {
    std::wstring value;
    if (at >= text.size() || !isPowerShellQuote(text[at])) return L"<no literal>";
    for (++at; at < text.size(); ++at) {
        if (isPowerShellQuote(text[at])) {
            if (at + 1 < text.size() && isPowerShellQuote(text[at + 1])) {
                value += text[++at];
                continue;
            }
            ++at;
            return value;
        }
        value += text[at];
    }
    return L"<unterminated>";
}

const std::wstring testValueName = L"Corvantine Vell Test";

VELL_TEST(Autostart, RunValueWrittenReadAndRemoved) {
    const std::wstring program = L"C:\\Program Files\\Corvantine Vell\\\x0648\x0644 app.exe";
    const std::wstring command = startupCommand(program, {L"--minimized"});
    VELL_CHECK_EQ(narrow(command), narrow(L"\"" + program + L"\" --minimized"));
    VELL_CHECK_EQ(parseCommandLine(command), (std::vector<std::string>{narrow(program), "--minimized"}));

    VELL_CHECK(setRunValue(testValueName, command));
    VELL_CHECK_EQ(narrow(readRunValue(testValueName).value_or(L"<missing>")), narrow(command));
    VELL_CHECK(removeRunValue(testValueName));
    VELL_CHECK(!readRunValue(testValueName).has_value());
    // Removing what is not there is no failure.
    VELL_CHECK(removeRunValue(testValueName));
}

VELL_TEST(CommandLine, ArgumentsSurviveTheRoundTrip) {
    const std::vector<std::wstring> arguments{L"plain", L"", L"with blank", L"tab\there", L"quote\"inside",
                                              L"C:\\trailing\\", L"C:\\with blank\\", L"back\\\\\"slash"};
    std::vector<std::string> expected{"program.exe"};
    std::vector<std::wstring> line{L"program.exe"};
    for (const auto& argument : arguments) {
        line.push_back(argument);
        expected.push_back(narrow(argument));
    }
    VELL_CHECK_EQ(parseCommandLine(joinCommandLine(line)), expected);
}

VELL_TEST(Elevation, RelaunchCommandParsesBackToTheSamePath) {
    const std::vector<std::wstring> paths{
        L"C:\\Games\\vell.exe",
        L"C:\\Users\\O'Brien\\vell.exe",
        L"C:\\Users\\a\x2018" L"b\\vell.exe",
        L"C:\\Users\\a\x2019" L"b\\vell.exe",
        L"C:\\Users\\a\x201A" L"b\\vell.exe",
        L"C:\\Users\\a\x201B" L"b\\vell.exe",
        L"C:\\Program Files\\\x06A9\x0648\x0631\x0648\x0627\x0646\x062A\x06CC\x0646 \x0648\x0644\\'\x2019'.exe",
    };
    for (const auto& path : paths) {
        vell::test::Scope scope(narrow(path));
        const auto arguments = relaunchArguments(path);
        const auto parsed = parseCommandLine(joinCommandLine(arguments));
        VELL_CHECK_EQ(parsed.size(), size_t(6));
        if (parsed.size() != 6) continue;
        VELL_CHECK_EQ(parsed[0], std::string("powershell.exe"));
        VELL_CHECK_EQ(parsed[1], std::string("-NoProfile"));
        VELL_CHECK_EQ(parsed[2], std::string("-WindowStyle"));
        VELL_CHECK_EQ(parsed[3], std::string("Hidden"));
        VELL_CHECK_EQ(parsed[4], std::string("-Command"));
        const std::wstring script = relaunchScript(path);
        VELL_CHECK_EQ(parsed[5], narrow(script));

        const std::wstring prefix = L"Start-Sleep -Seconds 2; Start-Process -FilePath ";
        VELL_CHECK(script.rfind(prefix, 0) == 0);
        size_t at = prefix.size();
        VELL_CHECK_EQ(narrow(readPowerShellLiteral(script, at)), narrow(path));
        VELL_CHECK_EQ(narrow(script.substr(at)), std::string(" -Verb RunAs"));
    }
    VELL_CHECK_EQ(narrow(powerShellLiteral(L"it's")), std::string("'it''s'"));
}

VELL_TEST(Elevation, AdminTestAnswers) {
    // Wine reports its user as an administrator; the dynamic lookup must find the function.
    VELL_CHECK_EQ(isUserAnAdmin(), IsUserAnAdmin() != FALSE);
}

// The foreground rule over scripted system calls.
struct Scripted {
    static inline bool admin = false;
    static inline HWND window = reinterpret_cast<HWND>(0x10);
    static inline DWORD processId = 42;
    static inline HANDLE handle = nullptr;
    static inline DWORD error = ERROR_ACCESS_DENIED;
    static inline int closed = 0;
    static ForegroundCalls calls() {
        return {[] { return admin; },       [] { return window; },  [](HWND) { return processId; },
                [] { return DWORD(7); },    [](DWORD) { return handle; }, [] { return error; },
                [](HANDLE) { ++closed; }};
    }
};

VELL_TEST(Elevation, ForegroundRule) {
    struct Case {
        const char* label;
        bool admin;
        HWND window;
        DWORD processId;
        HANDLE handle;
        DWORD error;
        bool expected;
        int closed;
    };
    const HWND window = reinterpret_cast<HWND>(0x10);
    const HANDLE opened = reinterpret_cast<HANDLE>(0x20);
    const Case cases[] = {
        {"refused with access denied", false, window, 42, nullptr, ERROR_ACCESS_DENIED, true, 0},
        {"refused otherwise", false, window, 42, nullptr, ERROR_INVALID_PARAMETER, false, 0},
        {"opened and closed again", false, window, 42, opened, 0, false, 1},
        {"running elevated itself", true, window, 42, nullptr, ERROR_ACCESS_DENIED, false, 0},
        {"no foreground window", false, nullptr, 42, nullptr, ERROR_ACCESS_DENIED, false, 0},
        {"no process id", false, window, 0, nullptr, ERROR_ACCESS_DENIED, false, 0},
        {"own window in front", false, window, 7, nullptr, ERROR_ACCESS_DENIED, false, 0},
    };
    for (const Case& c : cases) {
        vell::test::Scope scope(c.label);
        Scripted::admin = c.admin;
        Scripted::window = c.window;
        Scripted::processId = c.processId;
        Scripted::handle = c.handle;
        Scripted::error = c.error;
        Scripted::closed = 0;
        VELL_CHECK_EQ(isForegroundElevated(Scripted::calls()), c.expected);
        VELL_CHECK_EQ(Scripted::closed, c.closed);
    }
    // The real calls answer; whatever is in front under Wine is not an elevated stranger.
    VELL_CHECK(!isForegroundElevated());
}

VELL_TEST(KeyState, AnswersForEveryCode) {
    // Nobody holds keys in the test prefix.
    for (int vk : {0x41, 0x70, 0x10, 0x11, 0x12, 0x5B, 0x04}) {
        vell::test::Scope scope("vk " + std::to_string(vk));
        VELL_CHECK(!isKeyHeld(vk));
    }
}

}  // namespace

namespace {

// Input synthesized through SendInput reaches the key state the poll reads.
VELL_TEST(KeyStateInput, SynthesizedPressAndRelease) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_F13;
    VELL_CHECK_EQ(SendInput(1, &input, sizeof(INPUT)), UINT(1));
    VELL_CHECK(vell::win32::isKeyHeld(VK_F13));
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    VELL_CHECK_EQ(SendInput(1, &input, sizeof(INPUT)), UINT(1));
    VELL_CHECK(!vell::win32::isKeyHeld(VK_F13));
}

}  // namespace

namespace {

VELL_TEST(Elevation, HiddenStartReportsWhetherTheProgramStarted) {
    VELL_CHECK(vell::win32::startHidden(L"cmd.exe /c exit 0"));
    DWORD error = 0;
    VELL_CHECK(!vell::win32::startHidden(L"\"C:\\no such folder\\powershell.exe\" -NoProfile", &error));
    VELL_CHECK(error != 0);
}

}  // namespace
