// A restart of the development service as a signed-in client lives through it: the service is
// killed, stays away a while and comes back on the same ports with its state file.
#include "service_user.h"
#include "support/node_process.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

TEST(ServiceRestart, SessionAndNewAccountOutliveTheService) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const test::Ports ports{freePort(), freePort()};
    ASSERT_TRUE(ports.rest && ports.realtime && ports.rest != ports.realtime);
    const QHash<QString, QString> environment{
        {QStringLiteral("VELL_DEV_REST_PORT"), QString::number(ports.rest)},
        {QStringLiteral("VELL_DEV_RT_PORT"), QString::number(ports.realtime)},
        {QStringLiteral("VELL_DEV_STATE_FILE"), folder.filePath(QStringLiteral("state.json"))},
        {QStringLiteral("VELL_DEV_FIXED_OTP"), QStringLiteral("24680")},
        {QStringLiteral("VELL_DEV_OTP_GAP"), QStringLiteral("0")},
    };
    test::NodeProcess service(QStringLiteral(VELL_DEVSERVICE_CHILD), {QStringLiteral(VELL_DEVSERVICE)});
    ASSERT_TRUE(service.start(environment)) << service.lastError().toStdString();

    test::ServiceUser user(ports, QStringLiteral("restart"));
    const QString suffix = QString::number(QRandomGenerator::global()->bounded(1000000, 9999999));
    const QString username = QStringLiteral("restart_") + suffix;
    const QString phone = QStringLiteral("0913") + suffix;
    runTask(user.api.requestOtp(phone));
    runTask(user.session.setTokens(runTask(user.api.registerWithPhone(username, phone, QStringLiteral("24680"), {}))));
    user.room.connect();
    ASSERT_TRUE(waitUntil([&] { return user.room.connected(); }));
    const QString storedRefresh = user.preferences.getString(QStringLiteral("vell.refreshToken"));
    ASSERT_FALSE(storedRefresh.isEmpty());

    service.kill();
    ASSERT_TRUE(waitUntil([&] { return !user.room.connected(); }));
    EXPECT_TRUE(user.session.isSignedIn());
    ASSERT_TRUE(service.start(environment)) << service.lastError().toStdString();

    // The socket comes back with the token it had: the service still takes it, and a reconnect
    // is no reason to refresh.
    EXPECT_TRUE(waitUntil([&] { return user.room.connected(); }, std::chrono::seconds(20)));
    EXPECT_EQ(user.preferences.getString(QStringLiteral("vell.refreshToken")), storedRefresh);

    // The next start of the client restores the sign-in of the new account.
    test::ServiceUser next(ports, QStringLiteral("restart-next"));
    next.preferences.setValue(QStringLiteral("vell.refreshToken"), storedRefresh);
    EXPECT_TRUE(runTask(next.session.restore()));
    ASSERT_TRUE(next.session.profile().has_value());
    EXPECT_EQ(next.session.profile()->username, username);
}

}  // namespace
}  // namespace vell
