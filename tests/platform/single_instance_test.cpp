#include "platform/single_instance.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace vell {
namespace {

// A child run of this test program: takes the lock named by VELL_SINGLE_INSTANCE_KEY, prints
// "first" or "second", and with VELL_SINGLE_INSTANCE_HOLD keeps it until it is killed.
TEST(SingleInstanceChild, Run) {
    const QString key = qEnvironmentVariable("VELL_SINGLE_INSTANCE_KEY");
    if (key.isEmpty()) GTEST_SKIP() << "only run as a child of the single-instance tests";
    SingleInstance instance(key);
    const bool first = instance.ensureSingleInstance();
    std::fputs(first ? "single-instance: first\n" : "single-instance: second\n", stdout);
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("VELL_SINGLE_INSTANCE_HOLD")) {
        for (;;) test::pumpEventsOnce();
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString key = QStringLiteral("vell-test-") + QUuid::createUuid().toString(QUuid::Id128);

    // Starts the child and waits until it printed its line.
    std::unique_ptr<QProcess> startChild(bool hold) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELL_SINGLE_INSTANCE_KEY"), key);
        if (hold) environment.insert(QStringLiteral("VELL_SINGLE_INSTANCE_HOLD"), QStringLiteral("1"));
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SingleInstanceChild.Run")});
        EXPECT_TRUE(child->waitForStarted());
        return child;
    }

    // What the child reported ("first" or "second"), once it has.
    static QString lineOf(QProcess& child) {
        QString result;
        test::waitUntil([&] {
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith(QLatin1String("single-instance: "))) result = line.mid(17);
            }
            return !result.isEmpty() || child.state() == QProcess::NotRunning;
        }, std::chrono::seconds(20));
        return result;
    }
};

TEST_F(SingleInstanceTest, ALaterInstanceAsksTheFirstToShowItselfAndEnds) {
    SingleInstance first(key);
    ASSERT_TRUE(first.ensureSingleInstance());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    auto second = startChild(false);
    EXPECT_EQ(lineOf(*second), QStringLiteral("second"));
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return activations == 1; }));

    // Anything but the one message over the socket raises nothing.
    QLocalSocket stranger;
    stranger.connectToServer(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') +
                             key + QStringLiteral(".socket"));
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("raise\nshow");
    stranger.waitForBytesWritten(5000);
    EXPECT_TRUE(test::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstEndsEvenByACrash) {
    {
        SingleInstance first(key);
        ASSERT_TRUE(first.ensureSingleInstance());
    }
    // Released normally: the next one is first.
    auto holder = startChild(true);
    EXPECT_EQ(lineOf(*holder), QStringLiteral("first"));

    // While it holds the lock, this process is the later one.
    SingleInstance later(key);
    EXPECT_FALSE(later.ensureSingleInstance());

    // Killed without a chance to clean up: its lock and socket are taken over.
    ::kill(pid_t(holder->processId()), SIGKILL);
    ASSERT_TRUE(holder->waitForFinished(20000));
    SingleInstance next(key);
    EXPECT_TRUE(next.ensureSingleInstance());
    int activations = 0;
    QObject::connect(&next, &SingleInstance::activationRequested, [&] { ++activations; });
    auto another = startChild(false);
    EXPECT_EQ(lineOf(*another), QStringLiteral("second"));
    EXPECT_TRUE(test::waitUntil([&] { return activations == 1; }));
    another->waitForFinished(20000);
}

}  // namespace
}  // namespace vell
