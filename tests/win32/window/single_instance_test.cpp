// Needs a display under Wine: run through the "window." group (xvfb-run).
#include "platform/win32/single_instance.h"

#include "check.h"

#include <atomic>
#include <memory>
#include <string>

namespace {

using vell::win32::InstanceNames;

// Names of this test only, so it never meets a running client.
const wchar_t testMutex[] = L"CorvantineVellSingleInstanceTest";
const wchar_t testClass[] = L"CorvantineVellWindowTest";
const wchar_t decoyClass[] = L"CorvantineVellDecoyFolder";
const wchar_t testTitle[] = L"Corvantine Vell";

InstanceNames testNames() { return {testMutex, testClass, testTitle}; }

HWND makeWindow(const wchar_t* className) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, testTitle, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// The later instance: reports whether it was first through its exit code (0 first, 1 later).
VELL_CHILD_MODE(second_instance) { return vell::win32::ensureSingleInstance(testNames()) ? 0 : 1; }

// The first instance's windows live on a thread of their own that pumps messages, as the
// client's UI thread does: showing a window of another process waits for its owner to answer.
struct WindowThread {
    HWND decoy = nullptr;
    HWND client = nullptr;
    std::unique_ptr<vell::win32::InstanceWindow> standIn;
    std::atomic<int> showRequests{0};
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    HANDLE thread = nullptr;

    WindowThread() {
        thread = CreateThread(nullptr, 0, &WindowThread::run, this, 0, &threadId);
        WaitForSingleObject(ready, 20000);
    }
    ~WindowThread() {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, 20000);
        CloseHandle(thread);
        CloseHandle(ready);
    }

    static DWORD WINAPI run(void* self) {
        auto* t = static_cast<WindowThread*>(self);
        t->decoy = makeWindow(decoyClass);
        t->standIn = std::make_unique<vell::win32::InstanceWindow>([t] { ++t->showRequests; }, testNames());
        t->client = t->standIn->handle();
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
        SetEvent(t->ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        t->standIn.reset();
        DestroyWindow(t->decoy);
        return 0;
    }
};

VELL_TEST(window, ALaterInstanceReachesTheClientNotAFolderOfTheSameTitle) {
    {
        // A folder window carrying the client's title must never be the one raised.
        WindowThread windows;
        VELL_CHECK(windows.decoy != nullptr && windows.client != nullptr);
        if (!windows.decoy || !windows.client) return;
        VELL_CHECK(vell::win32::findInstanceWindow(testNames()) == windows.client);

        // No instance yet: the child is the first.
        VELL_CHECK_EQ(vell::test::runChild("second_instance", L"").exitCode, DWORD(0));

        // This process becomes the first instance, its window hidden in the tray.
        VELL_CHECK(vell::win32::ensureSingleInstance(testNames()));
        VELL_CHECK(!IsWindowVisible(windows.client));
        const vell::test::ChildRun run = vell::test::runChild("second_instance", L"");
        VELL_CHECK(run.started);
        VELL_CHECK_EQ(run.exitCode, DWORD(1));
        // The request reaches the first instance once, and its stand-in never stays on screen.
        for (int i = 0; i < 400 && (windows.showRequests.load() == 0 || IsWindowVisible(windows.client)); ++i) {
            Sleep(25);
        }
        VELL_CHECK_EQ(windows.showRequests.load(), 1);
        VELL_CHECK(!IsWindowVisible(windows.client));
        VELL_CHECK(!IsWindowVisible(windows.decoy));

        // Each later start is a request of its own.
        VELL_CHECK_EQ(vell::test::runChild("second_instance", L"").exitCode, DWORD(1));
        for (int i = 0; i < 400 && windows.showRequests.load() < 2; ++i) Sleep(25);
        VELL_CHECK_EQ(windows.showRequests.load(), 2);
    }
    // Without a window of its own (the first is still starting), the later one still ends.
    VELL_CHECK_EQ(vell::test::runChild("second_instance", L"").exitCode, DWORD(1));
}
