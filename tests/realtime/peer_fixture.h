#pragma once

#include "support/manual_clock.h"
#include "support/node_process.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <vector>

namespace vell::test {

// A real socket.io server (peer/server.js) per test and a manual clock for back-off and
// heartbeat.
class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override { startPeer(); }

    void startPeer(int port = 0, QHash<QString, QString> env = {}) {
        env.insert(QStringLiteral("PORT"), QString::number(port));
        auto listening = peer.start(env);
        ASSERT_TRUE(listening.has_value()) << peer.lastError().toStdString();
        peerPort = listening->value(QStringLiteral("port")).toInt();
    }

    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(peerPort)); }

    // Names of the events the server received on a namespace, in order.
    std::vector<QString> eventNames(const QString& nsp) {
        std::vector<QString> names;
        for (const QJsonObject& report : peer.reportsOf(QStringLiteral("event"), nsp)) {
            names.push_back(report.value(QStringLiteral("event")).toString());
        }
        return names;
    }
    std::vector<QJsonObject> events(const QString& nsp) { return peer.reportsOf(QStringLiteral("event"), nsp); }

    // Sends an event from the server to every socket of a namespace.
    void serverEmit(const QString& nsp, const QString& event, const QJsonArray& args) {
        ASSERT_TRUE(peer.commandAndWait(QJsonObject{{"cmd", "emit"}, {"nsp", nsp}, {"event", event}, {"args", args}}));
    }

    QJsonObject stats() {
        const std::size_t before = peer.reportsOf(QStringLiteral("stats")).size();
        peer.command(QJsonObject{{"cmd", "stats"}});
        peer.waitFor([&](const QJsonObject&) { return peer.reportsOf(QStringLiteral("stats")).size() > before; });
        auto all = peer.reportsOf(QStringLiteral("stats"));
        return all.empty() ? QJsonObject() : all.back();
    }

    ManualClock clock;
    NodeProcess peer{QStringLiteral(VELL_REALTIME_PEER)};
    int peerPort = 0;
};

}  // namespace vell::test
