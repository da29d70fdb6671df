#pragma once

// A small check harness for the Win32 test program. It is cross-built with mingw-w64, whose
// default thread model has no std::mutex, so GoogleTest cannot be used there.
//
//   VELL_TEST(group, name) { VELL_CHECK_EQ(actual, expected); }
//
// The program runs every test, or those whose "group.name" starts with one of its arguments
// (an argument "-prefix" leaves those tests out), and ends with the line "N passed, M failed"; its exit code is non-zero unless all passed.
#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

namespace vell::test {

using TestFunction = void (*)();
using ChildFunction = int (*)();

struct TestRegistration {
    TestRegistration(const char* name, TestFunction function);
};
struct ChildRegistration {
    ChildRegistration(const char* mode, ChildFunction function);
};

// Records a failed check of the running test; the test goes on.
void reportFailure(const char* file, int line, const std::string& message);

// Names the row of a table of cases for the failures reported while it lives.
class Scope {
public:
    explicit Scope(std::string label);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

std::string describe(const std::string& value);
std::string describe(const char* value);
std::string describe(const std::vector<std::string>& value);
template <typename T>
    requires std::is_arithmetic_v<T>
std::string describe(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        return std::to_string(value);
    }
}

template <typename A, typename B>
void checkEqual(const A& actual, const B& expected, const char* actualText, const char* file,
                int line) {
    if (!(actual == expected)) {
        reportFailure(file, line,
                      std::string(actualText) + "\n    actual:   " + describe(actual) +
                          "\n    expected: " + describe(expected));
    }
}

// What a child started by runChild wrote to its standard output, and how it ended.
struct ChildRun {
    bool started = false;
    DWORD exitCode = 0;
    std::string output;
};

// Starts this test program again in the child mode registered under `mode`, with the command
// line `"<its own path>"` followed by a space and `arguments` (nothing when empty), and waits
// for it to end.
ChildRun runChild(const char* mode, const std::wstring& arguments);

// Writes bytes unchanged to standard output (for a child to report to its parent).
void writeOutput(const std::string& bytes);

}  // namespace vell::test

#define VELL_TEST(group, name)                                                          \
    static void group##_##name##_test();                                                \
    static const ::vell::test::TestRegistration group##_##name##_registration(          \
        #group "." #name, &group##_##name##_test);                                      \
    static void group##_##name##_test()

// A child mode: the function's result is the exit code of the child process.
#define VELL_CHILD_MODE(name)                                                           \
    static int name##_child();                                                          \
    static const ::vell::test::ChildRegistration name##_child_registration(#name,       \
                                                                           &name##_child); \
    static int name##_child()

#define VELL_CHECK(condition)                                                     \
    do {                                                                          \
        if (!(condition)) {                                                       \
            ::vell::test::reportFailure(__FILE__, __LINE__, "expected: " #condition); \
        }                                                                         \
    } while (false)

#define VELL_CHECK_EQ(actual, expected) \
    ::vell::test::checkEqual((actual), (expected), #actual, __FILE__, __LINE__)
