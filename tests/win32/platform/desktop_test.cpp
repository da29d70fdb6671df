/*
 * Checks autostart values, command-line joining, the elevated relaunch, the foreground rule and
 * key state, mostly against the real Win32 API. Where possible the system judges the result:
 * joined lines are taken apart again by CommandLineToArgvW, and the relaunch script is read back
 * by a small reader of PowerShell literals. The foreground rule runs over scripted calls instead,
 * since its cases cannot be staged on demand. Several tests change state shared by the whole
 * process or user (registry, environment, current folder, temp files) and undo it in their own
 * last steps, so the order of those steps matters.
 */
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
    // WideCharToMultiByte fails on a length of zero, so empty text is answered before the call.
    if (text.empty()) return {};
    // The first call only measures. The explicit length keeps a terminator out of the count, so
    // the string gets exactly the converted bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::vector<std::string> parseCommandLine(const std::wstring& line) {
    int count = 0;
    // The array and its strings are one block, released by a single LocalFree. On failure the
    // pointer is null, the loop is skipped and the result is empty, which no expected list
    // matches.
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> out;
    for (int i = 0; argv && i < count; ++i) out.push_back(narrow(argv[i]));
    LocalFree(argv);
    return out;
}

// PowerShell takes the typographic quotes U+2018 to U+201B for the plain apostrophe, so a path
// holding one of them could end a literal early.
bool isPowerShellQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads a single-quoted literal at `at` as PowerShell does: any of its quote characters ends
// it unless another follows, which stands for one. Returns the text and moves `at` past it.
std::wstring readPowerShellLiteral(const std::wstring& text, size_t& at) {
    std::wstring value;
    if (at >= text.size() || !isPowerShellQuote(text[at])) return L"<no literal>";
    for (++at; at < text.size(); ++at) {
        if (isPowerShellQuote(text[at])) {
            if (at + 1 < text.size() && isPowerShellQuote(text[at + 1])) {
                // Steps onto the second quote of the pair and keeps that one; the loop then moves
                // past it. For 'it''s' this gives it's.
                value += text[++at];
                continue;
            }
            // Leaves `at` just behind the closing quote, so the caller can compare the rest of the
            // script from there.
            ++at;
            return value;
        }
        value += text[at];
    }
    // Angle brackets cannot occur in a Windows file name, so neither this marker nor the one above
    // can equal a path under test.
    return L"<unterminated>";
}

const std::wstring testValueName = L"Corvantine Vell Test";

VELL_TEST(Autostart, RunValueWrittenReadAndRemoved) {
    // The blanks make quotes necessary: without them the parser would end the program at
    // C:\Program. The two Arabic letters check that the text stays wide on its way through the
    // registry.
    const std::wstring program = L"C:\\Program Files\\Corvantine Vell\\\x0648\x0644 app.exe";
    // A refusal becomes a marker text that fails the comparisons below instead of throwing.
    const std::wstring command = startupCommand(program, {L"--minimized"}).value_or(L"<refused>");
    VELL_CHECK_EQ(narrow(command), narrow(L"\"" + program + L"\" --minimized"));
    VELL_CHECK_EQ(parseCommandLine(command), (std::vector<std::string>{narrow(program), "--minimized"}));

    VELL_CHECK(setRunValue(testValueName, command));
    VELL_CHECK_EQ(narrow(readRunValue(testValueName).value_or(L"<missing>")), narrow(command));
    VELL_CHECK(removeRunValue(testValueName));
    VELL_CHECK(!readRunValue(testValueName).has_value());
    // Removing what is not there is no failure.
    VELL_CHECK(removeRunValue(testValueName));
}

VELL_TEST(Autostart, ALineBreakInThePathOrAnArgumentIsRefused) {
    // In the second path \r is the carriage return itself, followed by vell.exe. Each row has a
    // break in one place only, so a refusal can be traced to the path or to the arguments.
    const struct {
        const char* name;
        std::wstring program;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {"line feed in the path", L"C:\\Games\\vell.exe\n\"C:\\evil.exe", {}},
        {"carriage return in the path", L"C:\\Games\rvell.exe", {}},
        {"line feed in an argument", L"C:\\Games\\vell.exe", {L"--minimized", L"a\nb"}},
    };
    for (const auto& c : cases) {
        vell::test::Scope scope(c.name);
        VELL_CHECK(!startupCommand(c.program, c.arguments).has_value());
    }
}

VELL_TEST(CommandLine, ArgumentsSurviveTheRoundTrip) {
    // Each argument needs its own care. The empty one vanishes unless written as "", and blanks
    // and tabs need quotes. A backslash at the end of a quoted argument must be doubled or it
    // escapes the closing quote. Two backslashes before a quote have to become five, four for the
    // pair and one for the quote.
    const std::vector<std::wstring> arguments{L"plain", L"", L"with blank", L"tab\there", L"quote\"inside",
                                              L"C:\\trailing\\", L"C:\\with blank\\", L"back\\\\\"slash"};
    // CommandLineToArgvW reads the first word by simpler rules, without backslash escapes, so the
    // arguments under test have to follow a program name.
    std::vector<std::string> expected{"program.exe"};
    std::vector<std::wstring> line{L"program.exe"};
    for (const auto& argument : arguments) {
        line.push_back(argument);
        expected.push_back(narrow(argument));
    }
    VELL_CHECK_EQ(parseCommandLine(joinCommandLine(line)), expected);
}

VELL_TEST(Elevation, RelaunchCommandParsesBackToTheSamePath) {
    // Covers every quote character that ends a PowerShell literal, alone and next to each other.
    // The strings are split before the b because b is a hex digit and would be read as part of the
    // escape.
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
        // The checks below index up to 5, so a wrong count ends the row here.
        if (parsed.size() != 6) continue;
        VELL_CHECK_EQ(parsed[0], narrow(systemFolder() + L"\\WindowsPowerShell\\v1.0\\powershell.exe"));
        VELL_CHECK_EQ(parsed[1], std::string("-NoProfile"));
        VELL_CHECK_EQ(parsed[2], std::string("-WindowStyle"));
        VELL_CHECK_EQ(parsed[3], std::string("Hidden"));
        VELL_CHECK_EQ(parsed[4], std::string("-Command"));
        const std::wstring script = relaunchScript(path);
        VELL_CHECK_EQ(parsed[5], narrow(script));

        const std::wstring prefix = L"Start-Sleep -Seconds 2; Start-Process -FilePath ";
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        VELL_CHECK(script.rfind(prefix, 0) == 0);
        size_t at = prefix.size();
        VELL_CHECK_EQ(narrow(readPowerShellLiteral(script, at)), narrow(path));
        // The rest must be exactly this text. If a quote in the path had closed the literal early,
        // part of the path would show up here as script.
        VELL_CHECK_EQ(narrow(script.substr(at)), std::string(" -Verb RunAs"));
    }
    VELL_CHECK_EQ(narrow(powerShellLiteral(L"it's")), std::string("'it''s'"));
}

// Compares with the direct shell call instead of a fixed answer, so the test holds for elevated
// and ordinary users.
VELL_TEST(Elevation, AdminTestAnswers) {
    // Wine reports its user as an administrator; the dynamic lookup must find the function.
    VELL_CHECK_EQ(isUserAnAdmin(), IsUserAnAdmin() != FALSE);
}

// The foreground rule over scripted system calls.
struct Scripted {
    // The lambdas in calls() capture nothing, so their answers live in static fields. Every row
    // has to set all of them, or it would run on the values of the row before.
    static inline bool admin = false;
    static inline HWND window = reinterpret_cast<HWND>(0x10);
    static inline DWORD processId = 42;
    static inline HANDLE handle = nullptr;
    static inline DWORD error = ERROR_ACCESS_DENIED;
    static inline int closed = 0;
    static ForegroundCalls calls() {
        // The fixed 7 plays the test's own process id, which the row "own window in front" gives
        // to the window as well.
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
    // Invented handles. The scripted calls just hand them back and count the closes, so neither
    // value is passed to the system there.
    const HWND window = reinterpret_cast<HWND>(0x10);
    const HANDLE opened = reinterpret_cast<HANDLE>(0x20);
    // The first row is the one that expects true: not an administrator, a window of process 42
    // rather than 7, and an open that fails with access denied. Each later row breaks one of these
    // conditions. The last column demands that a handle that was opened is closed exactly once.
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

// The codes are A, F1, Shift, Ctrl, Alt, the left Windows key and the middle mouse button, so
// mouse buttons are asked for the same way as keys.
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
    // Few keyboards have an F13 key, so a real key press is unlikely to disturb the result.
    input.ki.wVk = VK_F13;
    VELL_CHECK_EQ(SendInput(1, &input, sizeof(INPUT)), UINT(1));
    VELL_CHECK(vell::win32::isKeyHeld(VK_F13));
    // The same record with the release flag added. Without this second event the key would stay
    // down for whatever runs next.
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    VELL_CHECK_EQ(SendInput(1, &input, sizeof(INPUT)), UINT(1));
    VELL_CHECK(!vell::win32::isKeyHeld(VK_F13));
}

}  // namespace

namespace {

VELL_TEST(Elevation, HiddenStartReportsWhetherTheProgramStarted) {
    const std::wstring cmd = systemFolder() + L"\\cmd.exe";
    struct Row {
        const char* label;
        std::vector<std::wstring> arguments;
        bool started;
        DWORD error;
    };
    // Only a full path may start. The bare and the relative name would both lead to a real cmd.exe
    // in a search, so their refusal shows that none takes place.
    const std::vector<Row> rows{
        {"system program by full path", {cmd, L"/c", L"exit", L"0"}, true, 0},
        {"missing program", {L"C:\\no such folder\\powershell.exe", L"-NoProfile"}, false, ERROR_PATH_NOT_FOUND},
        {"bare name is never searched for", {L"cmd.exe", L"/c", L"exit", L"0"}, false, ERROR_BAD_PATHNAME},
        {"relative path", {L"system32\\cmd.exe", L"/c", L"exit", L"0"}, false, ERROR_BAD_PATHNAME},
        {"no program", {}, false, ERROR_BAD_PATHNAME},
    };
    for (const Row& row : rows) {
        vell::test::Scope scope(row.label);
        DWORD error = 0;
        HANDLE process = nullptr;
        VELL_CHECK_EQ(startHidden(row.arguments, &error, &process), row.started);
        if (row.started) {
            VELL_CHECK(process != nullptr);
            if (process) {
                // The handle belongs to the caller after a successful start. The limit makes a
                // hanging child fail the check instead of stopping the whole run.
                VELL_CHECK_EQ(WaitForSingleObject(process, 30000), DWORD(WAIT_OBJECT_0));
                CloseHandle(process);
            }
        } else if (row.error == ERROR_PATH_NOT_FOUND) {
            // Wine and Windows differ on which of the two a missing folder gives.
            VELL_CHECK(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND);
        } else {
            VELL_CHECK_EQ(error, row.error);
        }
    }
}

// A copy of this test program standing in for a planted powershell.exe: it leaves a mark
// beside itself.
VELL_CHILD_MODE(PlantedPowerShell) {
    // Room for the longest extended path. The call returns the length without the terminator, and
    // the outer resize cuts the buffer to it.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const std::wstring mark = path.substr(0, path.find_last_of(L'\\')) + L"\\planted-powershell-ran";
    HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(file);
    return 0;
}

// Any failure to read the attributes counts as absent, and a folder counts as present.
bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Starts `arguments` with the planted copies armed and waits for what started to end.
void startArmedAndWait(const std::vector<std::wstring>& arguments) {
    // The child inherits this environment, which turns a started copy of the test program into the
    // planted one. It is cleared again below so that later children start normally.
    SetEnvironmentVariableW(L"VELL_TEST_CHILD", L"PlantedPowerShell");
    HANDLE process = nullptr;
    // A failed start is not reported here; the caller judges by the mark alone. The wait has to
    // come first, or the mark could be looked for before the child had written it.
    if (startHidden(arguments, nullptr, &process)) {
        VELL_CHECK_EQ(WaitForSingleObject(process, 60000), DWORD(WAIT_OBJECT_0));
        CloseHandle(process);
    }
    SetEnvironmentVariableW(L"VELL_TEST_CHILD", nullptr);
}

VELL_TEST(Elevation, RelaunchNeverRunsAPlantedPowerShell) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::wstring programFolder = self.substr(0, self.find_last_of(L'\\'));
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps the folders of parallel runs apart.
    const std::wstring currentFolder = std::wstring(temp) + L"vell-planted-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(currentFolder.c_str(), nullptr);
    wchar_t previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);

    // One copy at a time, so a copy found first cannot hide another.
    const std::vector<std::pair<const char*, std::wstring>> plants{
        {"beside the program", programFolder},
        {"in the current folder", currentFolder},
    };
    for (const auto& [label, folder] : plants) {
        vell::test::Scope scope(label);
        const std::wstring planted = folder + L"\\powershell.exe";
        const std::wstring mark = folder + L"\\planted-powershell-ran";
        DeleteFileW(mark.c_str());
        VELL_CHECK(CopyFileW(self.c_str(), planted.c_str(), FALSE));

        // The plant works: started by its own path, it leaves its mark.
        startArmedAndWait({planted});
        VELL_CHECK(fileExists(mark));
        DeleteFileW(mark.c_str());

        // A search for a bare powershell.exe would look in the program's folder and in the current
        // one, so both places are live while the relaunch command runs.
        VELL_CHECK(SetCurrentDirectoryW(currentFolder.c_str()));
        // Nothing exists at this path, so the real PowerShell has no program to elevate when its
        // script reaches Start-Process.
        const std::vector<std::wstring> arguments = relaunchArguments(L"C:\\vell-test-nowhere\\vell.exe");
        VELL_CHECK_EQ(narrow(arguments.front()), narrow(systemPowerShellPath()));
        startArmedAndWait(arguments);
        // Has to happen before the cleanup, since a folder that is still the current one cannot be
        // removed.
        SetCurrentDirectoryW(previous);
        VELL_CHECK(!fileExists(mark));

        DeleteFileW(mark.c_str());
        DeleteFileW(planted.c_str());
    }
    // Removes only an empty folder, which is why each row deletes its mark and its copy first.
    RemoveDirectoryW(currentFolder.c_str());
}

}  // namespace
