// The program on platforms without the native Windows runner: creates the engine (the
// QApplication), sets up the platform facilities in their fixed order and hands the arguments
// after the program name to the app library.
#include "main.h"
#include "platform/platform_registry.h"
#include "program_media.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vell::platformRegistry([] { vell::registerProgramMediaEngine(); }).installAll();
    return vell::appMain(QApplication::arguments().mid(1));
}
