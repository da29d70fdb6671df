/*
 * Tests the single-instance lock and its activation message across real processes. The fixture
 * starts this same program again with a filter, and SingleInstanceChild.Run in that child takes
 * the lock named in its environment and prints whether it came first. The first instance holds a
 * .lock file and listens on a .socket named after the same key; a later one is refused the lock
 * and makes the first emit activationRequested. That signal needs a running event loop, so the
 * tests wait for it through test::waitUntil. The lock's location is tested too, with leftovers
 * planted there and without a runtime folder.
 */
#include "platform/single_instance.h"

#include "platform/temp_folder.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {
namespace {

// A child run of this test program: takes the lock named by VELL_SINGLE_INSTANCE_KEY, prints
// "first" or "second", and with VELL_SINGLE_INSTANCE_HOLD keeps it until it is killed.
TEST(SingleInstanceChild, Run) {
    // In an ordinary run of the suite the variable is unset and the test skips.
    const QString key = qEnvironmentVariable("VELL_SINGLE_INSTANCE_KEY");
    if (key.isEmpty()) GTEST_SKIP() << "only run as a child of the single-instance tests";
    SingleInstance instance(key);
    const bool first = instance.ensureSingleInstance();
    std::fputs(first ? "single-instance: first\n" : "single-instance: second\n", stdout);
    // The child's output goes to a pipe and is buffered. A holding child gets killed and would
    // never flush at exit, so the parent would wait for the line in vain.
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("VELL_SINGLE_INSTANCE_HOLD")) {
        // Pumping events, instead of sleeping, lets the holder go on serving its socket while it
        // keeps the lock.
        for (;;) test::pumpEventsOnce();
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each gets its own key and tests cannot meet
    // each other's locks. The Id128 form is 32 hex digits without braces or dashes, which suits a
    // file name.
    QString key = QStringLiteral("vell-test-") + QUuid::createUuid().toString(QUuid::Id128);

    // Starts the child and waits until it printed its line.
    std::unique_ptr<QProcess> startChild(bool hold) {
        // Returns once the process has launched; lineOf does the waiting for the printed line. The
        // child inherits this process's environment, so both look for the lock in the same place.
        // The caller owns the process, and destroying a QProcess that still runs kills it.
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
                // gtest prints lines of its own, so others are passed over. The prefix is 17
                // characters long: "single-instance: second" leaves "second".
                if (line.startsWith(QLatin1String("single-instance: "))) result = line.mid(17);
            }
            // A child that ends without reporting stops the wait early, and the empty result then
            // fails the caller's comparison.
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
    // The child's exit does not mean the signal has been emitted: the message still has to come in
    // through this process's event loop.
    EXPECT_TRUE(test::waitUntil([&] { return activations == 1; }));

    // Anything but the one message over the socket raises nothing.
    QLocalSocket stranger;
    // The path is put together by hand from the runtime folder and the key, so it has to match the
    // one SingleInstance listens on.
    stranger.connectToServer(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') +
                             key + QStringLiteral(".socket"));
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("raise\nshow");
    stranger.waitForBytesWritten(5000);
    // Waiting for the first instance to close the connection gives it time to deal with the text;
    // checking the count at once would prove nothing.
    EXPECT_TRUE(test::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstEndsEvenByACrash) {
    {
        // The block's end destroys the instance and thereby releases the lock for the child
        // started next.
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
    // The child has to be reaped before the next attempt: until then its process id still exists,
    // and the lock could look as if its owner were alive.
    ASSERT_TRUE(holder->waitForFinished(20000));
    SingleInstance next(key);
    EXPECT_TRUE(next.ensureSingleInstance());
    int activations = 0;
    QObject::connect(&next, &SingleInstance::activationRequested, [&] { ++activations; });
    // Being refused shows that the lock was taken over; the activation that follows shows the same
    // for the socket.
    auto another = startChild(false);
    EXPECT_EQ(lineOf(*another), QStringLiteral("second"));
    EXPECT_TRUE(test::waitUntil([&] { return activations == 1; }));
    another->waitForFinished(20000);
}

TEST_F(SingleInstanceTest, ALeftoverLockThatHoldsNothingIsReplaced) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString lockPath = folder + QLatin1Char('/') + key + QStringLiteral(".lock");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("someone-elses"));
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    // Permissions are set last, because the file could not be written without them; an empty set
    // makes it unreadable. A failed ASSERT leaves just this lambda, and the test goes on with the
    // failure recorded.
    const auto writeLock = [&](const QByteArray& content, QFile::Permissions permissions) {
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        file.setPermissions(permissions);
    };
    // In the third case the first line is the owner's process id, as QLockFile writes it.
    // 999999999 lies above the highest id Linux hands out, 4194304, so no running process can
    // match it.
    const Case cases[] = {
        {"empty", [&] { writeLock({}, QFile::ReadOwner | QFile::WriteOwner); }},
        {"unreadable", [&] { writeLock("12345\nvell\nhost\n", {}); }},
        {"a process that ended", [&] { writeLock("999999999\ncorvantine_vell\n\n", QFile::ReadOwner | QFile::WriteOwner); }},
        {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("absent")), lockPath)); }},
        {"a link to another file", [&] {
             QFile file(target);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("keep me");
             file.close();
             ASSERT_TRUE(QFile::link(target, lockPath));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the lock path for the next plant. Removing a link deletes the link and not the
        // file it points to, so the target's text survives for the check at the end.
        QFile::remove(lockPath);
        c.plant();
        SingleInstance instance(key);
        EXPECT_TRUE(instance.ensureSingleInstance());
        // The lock taken is real: another start now stops.
        SingleInstance later(key);
        EXPECT_FALSE(later.ensureSingleInstance());
        struct stat info {};
        // lstat looks at the path itself, so a link left in place would fail the regular-file
        // check even if its target were a regular file.
        ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // A link is replaced, never followed: its target is as it was.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

// Sets an environment variable (or unsets it, for a null value) until the end of the scope.
class ScopedEnvironment {
public:
    // The initialisers save the old state before the body changes it. A null value unsets the
    // variable, whereas an empty one that is not null sets it to an empty text. The name is kept
    // as a bare pointer and has to outlive the object, as a literal does.
    ScopedEnvironment(const char* name, const QByteArray& value) : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // The flag tells a variable that was empty from one that was not set, which the saved
        // bytes alone might not.
        if (_had) qputenv(_name, _old);
        else qunsetenv(_name);
    }

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

TEST_F(SingleInstanceTest, WithoutAUsableRuntimeFolderTheLockStaysOutOfTheSharedTemporaryFolder) {
    QTemporaryDir shared;
    // All nine permission bits are set, so that everyone may write here, as in a shared temporary
    // folder.
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    ScopedEnvironment temp("TMPDIR", QFile::encodeName(shared.path()));
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    // What the runtime folder would fall back to is taken by a file, so there is no runtime folder.
    const QString userName = QString::fromLocal8Bit(qgetenv("USER"));
    // Two names are blocked because USER may be unset, as it can be for root in a container; the
    // first name would then end at the dash. The assertion below confirms that the block worked.
    for (const QString& name : {QStringLiteral("runtime-") + userName, QStringLiteral("runtime-root")}) {
        QFile blocker(shared.filePath(name));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());

    // Someone else's live lock of the same name in the shared folder stops nothing.
    QLockFile foreign(shared.filePath(key + QStringLiteral(".lock")));
    ASSERT_TRUE(foreign.tryLock(0));
    SingleInstance instance(key);
    EXPECT_TRUE(instance.ensureSingleInstance());
    EXPECT_FALSE(QFile::exists(shared.filePath(key + QStringLiteral(".socket"))));

    // Asks for the folder again and expects the lock inside it, so SingleInstance must have used
    // this same folder.
    const QString ownFolder = privateTempFolder();
    ASSERT_FALSE(ownFolder.isEmpty());
    EXPECT_TRUE(QFile::exists(ownFolder + QLatin1Char('/') + key + QStringLiteral(".lock")));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(ownFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask 077 covers the group and other bits: 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(info.st_mode & 077, 0u);
    SingleInstance later(key);
    EXPECT_FALSE(later.ensureSingleInstance());
}

}  // namespace
}  // namespace vell
