// The program on platforms without the native Windows runner: creates the engine (the
// QApplication), sets up the platform facilities in their fixed order and hands the arguments
// after the program name to the app library.
#include "main.h"
#include "platform/media/media_registry.h"
#include "platform/platform_registry.h"
#ifdef VELL_MEDIA_ENGINE
#include "webrtc_engine.h"
#endif

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vell::platformRegistry([] {
#ifdef VELL_MEDIA_ENGINE
        vell::media::registerWebRtcMediaEngine();
#else
        // Built without the media engine: calls connect with the local user only.
        vell::media::registerNullMediaEngine();
#endif
    }).installAll();
    return vell::appMain(QApplication::arguments().mid(1));
}
