#pragma once

#include "core/api.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "devservice_ports.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"

#include <QUrl>

namespace vell::test {

// One user of the development service with its own session and sockets, as in its own client.
struct ServiceUser {
    // `connection` names the user's own connection partition, so users never share a socket.
    ServiceUser(const Ports& ports, const QString& connection)
        : api(QStringLiteral("http://127.0.0.1:%1").arg(ports.rest), Clock::system()),
          session(preferences, api, std::make_unique<FakeTokenProtection>()),
          address(QStringLiteral("http://127.0.0.1:%1").arg(ports.realtime)),
          room(session, address, connectionOf(connection)),
          direct(session, address, connectionOf(connection)) {}
    static realtime::ManagerOptions connectionOf(const QString& connection) {
        realtime::ManagerOptions options;
        options.partition = connection;
        return options;
    }
    ~ServiceUser() {
        room.dispose();
        direct.dispose();
    }
    QString id() const { return session.profile() ? session.profile()->id : QString(); }

    MemoryPreferenceStore preferences;
    ApiClient api;
    Session session;
    QUrl address;
    VellSocket room;
    DirectSocket direct;
};

}  // namespace vell::test
