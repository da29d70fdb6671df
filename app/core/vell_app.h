#pragma once

#include "core/platform_bundle.h"

#include "core/ads_controller.h"
#include "core/api.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "core/base/broadcast.h"
#include "core/base/observable.h"

#include <memory>

namespace vell {

// The hub: builds, wires, starts, stops and disposes every service of the client, and owns the
// rules between them. Screens reach the services through its accessors; none is ever replaced.
class VellApp : public Observable {
    Q_OBJECT
public:
    explicit VellApp(Platform platform, QObject* parent = nullptr);
    ~VellApp() override;

    ApiClient& api() { return *_api; }
    Session& session() { return *_session; }
    VellSocket& socket() { return *_socket; }
    DirectSocket& directSocket() { return *_directSocket; }
    AdsController& ads() { return *_ads; }
    // User notices, shown as toasts by the home screen.
    Broadcast<QString>& notices() { return _notices; }

    bool started() const { return _started; }

    // Once per sign-in; a second start before stop() does nothing.
    void start();
    // At sign-out; the caller signs the session out afterwards.
    void stop();
    // Once, with the root view.
    void dispose() override;

private:
    Platform _platform;
    Broadcast<QString> _notices;
    bool _started = false;
    std::unique_ptr<ApiClient> _api;
    std::unique_ptr<Session> _session;
    std::unique_ptr<VellSocket> _socket;
    std::unique_ptr<AdsController> _ads;
    std::unique_ptr<DirectSocket> _directSocket;
};

}  // namespace vell
