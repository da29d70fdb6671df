/*
 * Checks the conversion of UTF-16 text to UTF-8 and the splitting of a command line into UTF-8
 * arguments. The two conversion tests call the functions directly with tables of cases. The last
 * test needs a real process command line, so it starts this program again in the print_arguments
 * mode, which writes its arguments as hex lines, and decodeArguments turns that output back into a
 * list to compare.
 */
#include "runner/utils.h"

#include "check.h"

namespace {

using Arguments = std::vector<std::string>;

// سلام (salam) in UTF-16 and in UTF-8.
const std::wstring persian = L"\u0633\u0644\u0627\u0645";
const std::string persianUtf8 = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
// U+1F3AE (a game controller) takes a surrogate pair.
const std::wstring gamepad = L"\U0001F3AE";
const std::string gamepadUtf8 = "\xF0\x9F\x8E\xAE";
// The first unit of the high and of the low surrogate range. Either one alone is invalid UTF-16,
// and a pair is valid only with the high unit first.
constexpr wchar_t loneHigh = 0xD800;
constexpr wchar_t loneLow = 0xDC00;

std::wstring repeated(const std::wstring& unit, size_t count) {
    std::wstring text;
    for (size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

std::string repeated(const std::string& unit, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// Decodes what the print_arguments child wrote: the count, then each argument in hex.
Arguments decodeArguments(const std::string& output, bool* wellFormed) {
    Arguments arguments;
    std::vector<std::string> lines;
    size_t start = 0;
    // Collects only lines that end in a newline. Afterwards start equals the output size only if
    // nothing follows the last newline, which is how output cut off in the middle is noticed.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.substr(start, end - start));
    }
    *wellFormed = !lines.empty() && start == output.size() &&
                  lines.front() == std::to_string(lines.size() - 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string bytes;
        // Two hex digits make one byte: "D8" becomes 0xD8. The bound j + 1 leaves out a single
        // digit at the end.
        for (size_t j = 0; j + 1 < lines[i].size(); j += 2) {
            bytes += static_cast<char>(std::stoi(lines[i].substr(j, 2), nullptr, 16));
        }
        arguments.push_back(bytes);
    }
    return arguments;
}

}  // namespace

// Hex keeps the output plain ASCII, so a newline or a non-ASCII byte inside an argument cannot
// disturb the line format.
VELL_CHILD_MODE(print_arguments) {
    const Arguments arguments = vell::GetCommandLineArguments();
    std::string output = std::to_string(arguments.size()) + "\n";
    for (const std::string& argument : arguments) {
        // The byte must be unsigned: 0xD8 >> 4 is then 13, the digit D, while a negative char
        // would give an index outside the table.
        for (unsigned char byte : argument) {
            constexpr char digits[] = "0123456789ABCDEF";
            output += digits[byte >> 4];
            output += digits[byte & 0xF];
        }
        output += "\n";
    }
    vell::test::writeOutput(output);
    return 0;
}

VELL_TEST(runner, Utf8FromUtf16ConvertsValidTextAndEmptiesInvalidText) {
    struct Case {
        const char* name;
        std::wstring text;
        std::string expected;
    };
    // Text is cut after 32767 UTF-16 units, and one invalid unit empties the whole result. With
    // 32766 letters and a pair, the cut keeps only the pair's high half, so the result is empty.
    // With 32765 letters the pair ends exactly at the limit, and only the z is lost.
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"--stage-demo", "--stage-demo"},
        {"persian", persian, persianUtf8},
        {"surrogate pair", L"a" + gamepad + L"b", "a" + gamepadUtf8 + "b"},
        {"lone high surrogate", std::wstring(L"ab") + loneHigh + L"cd", ""},
        {"lone low surrogate", std::wstring(1, loneLow), ""},
        {"pair in the wrong order", std::wstring(L"x") + loneLow + loneHigh, ""},
        {"exactly the limit", repeated(L"a", 32767), repeated("a", 32767)},
        {"one unit over the limit", repeated(L"a", 32768), repeated("a", 32767)},
        // The limit counts UTF-16 units, not UTF-8 bytes.
        {"40,000 persian letters", repeated(L"\u0628", 40000), repeated("\xD8\xA8", 32767)},
        // A cut through a surrogate pair leaves a lone surrogate, and so an invalid text.
        {"cut through a surrogate pair", repeated(L"a", 32766) + gamepad, ""},
        {"pair just inside the limit", repeated(L"a", 32765) + gamepad + L"z",
         repeated("a", 32765) + gamepadUtf8},
    };
    for (const Case& c : cases) {
        vell::test::Scope scope(c.name);
        VELL_CHECK_EQ(vell::Utf8FromUtf16(c.text.c_str()), c.expected);
    }
    VELL_CHECK_EQ(vell::Utf8FromUtf16(nullptr), std::string());
}

VELL_TEST(runner, ArgumentsFromCommandLineSkipsTheProgramAndKeepsTheOrder) {
    struct Case {
        const char* name;
        std::wstring commandLine;
        Arguments expected;
    };
    // The first token is dropped as the program, quoted or not. An argument that cannot be
    // converted becomes an empty string instead of vanishing, so later arguments keep their
    // positions, and the length limit applies to each argument.
    const Case cases[] = {
        {"no arguments", L"C:\\Games\\corvantine_vell.exe", {}},
        {"quoted program path only", L"\"C:\\Program Files\\Vell\\corvantine_vell.exe\"", {}},
        {"empty text", L"", {}},
        {"minimized", L"corvantine_vell.exe --minimized", {"--minimized"}},
        {"flags in order", L"vell.exe --settings-demo=3 --stage-demo --overlay-demo",
         {"--settings-demo=3", "--stage-demo", "--overlay-demo"}},
        {"persian", L"vell.exe " + persian, {persianUtf8}},
        {"quoted with spaces", L"vell.exe \"two words here\" --minimized",
         {"two words here", "--minimized"}},
        {"quoted persian with a space", L"vell.exe \"" + persian + L" " + persian + L"\"",
         {persianUtf8 + " " + persianUtf8}},
        {"lone surrogate keeps its place",
         std::wstring(L"vell.exe first x") + loneHigh + L"y last", {"first", "", "last"}},
        {"40,000-unit argument", L"vell.exe " + repeated(L"a", 40000), {repeated("a", 32767)}},
    };
    for (const Case& c : cases) {
        vell::test::Scope scope(c.name);
        VELL_CHECK_EQ(vell::ArgumentsFromCommandLine(c.commandLine.c_str()), c.expected);
    }
    VELL_CHECK_EQ(vell::ArgumentsFromCommandLine(nullptr), Arguments());
}

VELL_TEST(runner, GetCommandLineArgumentsReadsThisProcessCommandLine) {
    struct Case {
        const char* name;
        std::wstring arguments;
        Arguments expected;
    };
    const Case cases[] = {
        {"no arguments", L"", {}},
        {"minimized", L"--minimized", {"--minimized"}},
        {"quoted persian and a flag", L"\"" + persian + L" x\" --stage-demo",
         {persianUtf8 + " x", "--stage-demo"}},
    };
    for (const Case& c : cases) {
        vell::test::Scope scope(c.name);
        // The child has a command line of its own, which lets each case choose what
        // GetCommandLineArguments reads.
        const vell::test::ChildRun run = vell::test::runChild("print_arguments", c.arguments);
        VELL_CHECK(run.started);
        VELL_CHECK_EQ(run.exitCode, DWORD{0});
        bool wellFormed = false;
        const Arguments arguments = decodeArguments(run.output, &wellFormed);
        // Tells damaged or missing child output apart from arguments that were read wrongly.
        VELL_CHECK(wellFormed);
        VELL_CHECK_EQ(arguments, c.expected);
    }
}
