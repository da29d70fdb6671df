#include "core/vell_app.h"

#include "build_config.h"

namespace vell {

VellApp::VellApp(Platform platform, QObject* parent) : Observable(parent), _platform(std::move(platform)) {
    const QString apiBase = _platform.apiBase.isEmpty() ? QString::fromUtf8(build::apiBase) : _platform.apiBase;
    const QUrl realtime = _platform.realtimeAddress.value_or(realtimeAddress(apiBase));
    _api = std::make_unique<ApiClient>(apiBase, _platform.clock);
    _session = std::make_unique<Session>(_platform.preferences, *_api,
                                         _platform.tokenProtection ? _platform.tokenProtection() : nullptr,
                                         _platform.clock);
    _socket = std::make_unique<VellSocket>(*_session, realtime);
    _ads = std::make_unique<AdsController>(*_api, _platform.browser, _platform.clock);
    _directSocket = std::make_unique<DirectSocket>(*_session, realtime);
}

VellApp::~VellApp() { dispose(); }

void VellApp::start() {
    if (_started || isDisposed()) return;
    _started = true;
    _socket->connect();
    _directSocket->connect();
    _ads->start();
}

void VellApp::stop() {
    if (isDisposed()) return;
    _started = false;
    _ads->reset();
    _directSocket->disconnect();
    _socket->disconnect();
}

void VellApp::dispose() {
    if (isDisposed()) return;
    _notices.close();
    _ads->dispose();
    _directSocket->dispose();
    _socket->dispose();
    Observable::dispose();
}

}  // namespace vell
