// The native Windows program: prepares the process (console, COM), hands every argument after
// the program name to the app library as UTF-8 and runs it on the engine (Qt), which owns the
// window and its message loop. Built only where Qt for Windows is available.
#include "startup.h"
#include "utils.h"

#include "main.h"
#include "platform/platform_registry.h"
#include "program_media.h"

#include "window_icon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include <objbase.h>
#include <windows.h>

namespace {

// The program's own icon (its resource 101) for every window and the taskbar: Qt would look
// for a resource of another name and else show the system's blank one.
void useProgramIcon() {
    QIcon icon;
    for (HICON native : vell::LoadProgramIcons()) {
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(native)));
        DestroyIcon(native);
    }
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    vell::AttachConsoleForOutput();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const std::vector<std::string> arguments = vell::GetCommandLineArguments();
    // Qt reads its own options from argv; the program's path comes first there.
    std::string program = vell::Utf8FromUtf16(L"corvantine_vell");
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) argv.push_back(argument.data());
    int argc = int(argv.size());
    int code = 0;
    {
        QApplication application(argc, argv.data());
        useProgramIcon();
        vell::platformRegistry([] { vell::registerProgramMediaEngine(); }).installAll();
        QStringList list;
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        // 1 when the main window cannot be created: the event loop was not entered.
        code = vell::appMain(list);
    }
    // Only after the event loop ran: a window that could not be made ends the program at once.
    if (code != 1) CoUninitialize();
    return code;
}
