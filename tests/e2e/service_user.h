#pragma once

#include "core/api.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "devservice_ports.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace vell::test {

// A test against the development service the CTest fixture started; fails at once without one.
class DevserviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<Ports> found = devservicePorts();
        ASSERT_TRUE(found.has_value()) << "no development service: run this test through ctest, which starts it";
        ports = *found;
    }

    Ports ports;
};

// Types (`type(true)`) until the other side shows it (`shown`). A start signal sent before the
// other side's socket is up is lost, and one that is held is never sent again, so every round
// that is not shown ends the signal (`type(false)`) and the next one starts it anew.
template <typename Type, typename Shown>
bool typeUntilShown(Type type, Shown shown) {
    for (int round = 0; round < 8; ++round) {
        type(true);
        if (waitUntil(shown, std::chrono::milliseconds(1500))) return true;
        type(false);
    }
    return false;
}

// One account of the development service as in its own client: preferences, REST client and
// session, and the address of the real-time server.
struct ServiceAccount {
    explicit ServiceAccount(const Ports& ports)
        : api(QStringLiteral("http://127.0.0.1:%1").arg(ports.rest), Clock::system()),
          session(preferences, api, std::make_unique<FakeTokenProtection>()),
          address(QStringLiteral("http://127.0.0.1:%1").arg(ports.realtime)) {}

    // The service takes one code for every number, and one password for its seeded e-mail users.
    void signInByCode(const QString& phone) {
        runTask(session.setTokens(runTask(api.verifyOtp(phone, QStringLiteral("24680")))));
    }
    void signInByEmail(const QString& email) {
        runTask(session.setTokens(runTask(api.loginWithEmail(email, QStringLiteral("e2e-password")))));
    }
    QString id() const { return session.profile() ? session.profile()->id : QString(); }

    // `connection` names the user's own connection partition, so users never share a socket.
    static realtime::ManagerOptions connectionOf(const QString& connection) {
        realtime::ManagerOptions options;
        options.partition = connection;
        return options;
    }

    MemoryPreferenceStore preferences;
    ApiClient api;
    Session session;
    QUrl address;
};

// An account with its room and direct sockets.
struct ServiceUser : ServiceAccount {
    ServiceUser(const Ports& ports, const QString& connection)
        : ServiceAccount(ports), room(session, address, connectionOf(connection)),
          direct(session, address, connectionOf(connection)) {}
    ~ServiceUser() {
        room.dispose();
        direct.dispose();
    }

    VellSocket room;
    DirectSocket direct;
};

}  // namespace vell::test
