/*
 * Collects tests and child modes while static objects are constructed, then runs the tests that
 * match the command line and prints their results. A failed check only raises a counter, which
 * main clears before each test and reads after it. The same executable is also its own child
 * process: runChild starts it again with an environment variable naming a mode, and main then runs
 * that mode in place of the tests. The scopes and the counter are plain globals without a lock, so
 * checks made on several threads at once would race.
 */
#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace vell::test {
namespace {

// main reads this variable through getenv under a narrow literal of its own, so the two spellings
// must stay equal.
constexpr const wchar_t* childModeVariable = L"VELL_TEST_CHILD";

struct Test {
    std::string name;
    TestFunction function;
};
struct ChildMode {
    std::string name;
    ChildFunction function;
};

// A local static is built on first use, so registrations in other source files work even when they
// run before this file's globals are constructed.
std::vector<Test>& tests() {
    static std::vector<Test> all;
    return all;
}
std::vector<ChildMode>& childModes() {
    static std::vector<ChildMode> all;
    return all;
}

// Labels of the live Scope objects, outermost first, which is also the order they are printed in.
std::vector<std::string> scopes;
int failuresOfCurrentTest = 0;

void printLine(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so that what was printed before a crash is not lost with the buffer.
    std::fflush(stdout);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    std::fprintf(stdout, "unhandled exception 0x%08lx\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    // Ends the whole process, so the tests after the crashing one do not run and no summary is
    // printed.
    ExitProcess(3);
}

// Arguments are prefixes of "group.name": a test runs when it starts with one of them, or
// with none when all of them are exclusions ("-prefix").
bool matches(const std::string& name, int argc, char** argv) {
    bool anyInclusion = false;
    bool included = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // rfind from position 0 can match only at the start, which makes it a test for a prefix.
        if (argument.rfind('-', 0) == 0) {
            // An exclusion wins wherever it stands: with "Pipe -Pipe.slow", Pipe.fast runs and
            // Pipe.slow does not. A bare "-" leaves an empty prefix, which fits every name and so
            // excludes all tests.
            if (name.rfind(argument.substr(1), 0) == 0) {
                return false;
            }
        } else {
            anyInclusion = true;
            included = included || name.rfind(argument, 0) == 0;
        }
    }
    return included || !anyInclusion;
}

int runChildMode(const char* mode) {
    for (const ChildMode& child : childModes()) {
        if (child.name == mode) {
            return child.function();
        }
    }
    // Goes to the error stream, because standard output is the pipe that the parent collects.
    std::fprintf(stderr, "unknown child mode %s\n", mode);
    return 125;
}

}  // namespace

TestRegistration::TestRegistration(const char* name, TestFunction function) {
    tests().push_back({name, function});
}

ChildRegistration::ChildRegistration(const char* mode, ChildFunction function) {
    childModes().push_back({mode, function});
}

void reportFailure(const char* file, int line, const std::string& message) {
    ++failuresOfCurrentTest;
    std::string text = std::string(file) + ":" + std::to_string(line) + ": ";
    // With the scopes "row 2" and "wide" alive, the line reads file:line: [row 2] [wide] message.
    for (const std::string& scope : scopes) {
        text += "[" + scope + "] ";
    }
    printLine(text + message);
}

Scope::Scope(std::string label) { scopes.push_back(std::move(label)); }
// Drops the last label, whichever it is, so scopes must end in the reverse order of their
// creation, as local variables do.
Scope::~Scope() { scopes.pop_back(); }

std::string describe(const std::string& value) {
    // Long texts are shown by their start and their size.
    constexpr size_t shown = 48;
    std::string text = "\"";
    for (size_t i = 0; i < value.size() && i < shown; ++i) {
        // A plain char may be signed, and a byte such as 0xE9 would then be negative in the range
        // checks and in the hex output.
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    // A value of 60 bytes shows its first 48 and then "... (60 bytes)"; one of exactly 48 is shown
    // whole.
    text += value.size() > shown ? "\"... (" + std::to_string(value.size()) + " bytes)" : "\"";
    return text;
}

std::string describe(const char* value) {
    return value == nullptr ? "null" : describe(std::string(value));
}

std::string describe(const std::vector<std::string>& value) {
    std::string text = "{";
    for (size_t i = 0; i < value.size(); ++i) {
        text += (i == 0 ? "" : ", ") + describe(value[i]);
    }
    return text + "}";
}

void writeOutput(const std::string& bytes) {
    // Goes around the C stream, whose text mode on Windows would turn each newline into a carriage
    // return and a newline.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    size_t written = 0;
    // A write may take fewer bytes than it was offered, so the loop goes on from what was
    // accepted. An error or a count of zero ends it with no report to the caller.
    while (written < bytes.size()) {
        DWORD chunk = 0;
        if (!WriteFile(output, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                       &chunk, nullptr) ||
            chunk == 0) {
            return;
        }
        written += chunk;
    }
}

ChildRun runChild(const char* mode, const std::wstring& arguments) {
    ChildRun run;
    std::wstring path(32768, L'\0');
    // The return value is the length without the terminator, and the string is cut to it.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return run;
    }
    // The pipe was made with both ends inheritable, but the child needs only the end it writes to.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};

    // CreateProcessW may write into the command line it is given, so this has to be a modifiable
    // string.
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    std::wstring modeName(mode, mode + std::strlen(mode));
    // The child receives a copy of this process's environment when it is created, so the variable
    // is set just around that call. Left set, it would turn later children into this mode too.
    SetEnvironmentVariableW(childModeVariable, modeName.c_str());
    run.started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &process) != 0;
    SetEnvironmentVariableW(childModeVariable, nullptr);
    // A pipe reports its end only once every write handle is closed. With this one still open, the
    // read loop would wait forever after the child has ended.
    CloseHandle(writeEnd);

    if (run.started) {
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            run.output.append(buffer, count);
        }
        // The wait comes after all output is read: a child that fills the pipe blocks until
        // someone reads, and waiting first would leave both stuck.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

}  // namespace vell::test

int main(int argc, char** argv) {
    using namespace vell::test;
    // A crash ends this program with a line and an exit code, never with a crash dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledException);

    // Comes before anything is printed, so the child's output holds only what its own function
    // writes.
    if (const char* mode = std::getenv("VELL_TEST_CHILD")) {
        return runChildMode(mode);
    }

    int passed = 0;
    int failed = 0;
    for (const Test& test : tests()) {
        if (!matches(test.name, argc, argv)) {
            continue;
        }
        printLine("[ RUN    ] " + test.name);
        failuresOfCurrentTest = 0;
        try {
            test.function();
        } catch (const std::exception& error) {
            // Unwinding has already destroyed the test's local Scope objects, so this failure
            // carries none of their labels.
            reportFailure(__FILE__, __LINE__, std::string("exception: ") + error.what());
        } catch (...) {
            reportFailure(__FILE__, __LINE__, "unknown exception");
        }
        scopes.clear();
        if (failuresOfCurrentTest == 0) {
            ++passed;
            printLine("[     OK ] " + test.name);
        } else {
            ++failed;
            printLine("[ FAILED ] " + test.name);
        }
    }
    // A filter that fits no test counts as a failure, so a mistyped prefix cannot pass for
    // success.
    if (passed + failed == 0) {
        printLine("no test matches");
        return 1;
    }
    printLine(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
