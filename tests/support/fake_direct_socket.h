#pragma once

#include "core/direct_socket.h"

#include <QStringList>
#include <QUrl>

namespace vell::test {

// A DirectSocket that never connects and records what it would send, as "call:end c1".
// Its streams are fed by the test, as the socket's handlers would.
class FakeDirectSocket final : public DirectSocket {
public:
    explicit FakeDirectSocket(Session& session) : DirectSocket(session, QUrl(QStringLiteral("http://127.0.0.1:9"))) {}

    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    void inviteCall(const QString& id) override { sent << QStringLiteral("call:invite ") + id; }
    void acceptCall(const QString& id) override { sent << QStringLiteral("call:accept ") + id; }
    void declineCall(const QString& id) override { sent << QStringLiteral("call:decline ") + id; }
    void endCall(const QString& id) override { sent << QStringLiteral("call:end ") + id; }

    QStringList sent;
    int connects = 0;
    int disconnects = 0;
};

}  // namespace vell::test
