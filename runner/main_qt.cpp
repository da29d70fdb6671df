// Stands in for the native Windows runner where it is not built: creates the engine
// (the QApplication) and hands the arguments after the program name to the app library.
#include "main.h"
#include "platform/media/media_registry.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // No media engine is built into this program yet: calls connect with the local user only.
    vell::media::registerNullMediaEngine();
    return vell::appMain(QApplication::arguments().mid(1));
}
