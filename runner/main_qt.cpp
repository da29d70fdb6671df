// Stands in for the native Windows runner where it is not built: creates the engine
// (the QApplication) and hands the arguments after the program name to the app library.
#include "main.h"
#include "platform/media/media_registry.h"
#ifdef VELL_MEDIA_ENGINE
#include "webrtc_engine.h"
#endif

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
#ifdef VELL_MEDIA_ENGINE
    vell::media::registerWebRtcMediaEngine();
#else
    // Built without the media engine: calls connect with the local user only.
    vell::media::registerNullMediaEngine();
#endif
    return vell::appMain(QApplication::arguments().mid(1));
}
