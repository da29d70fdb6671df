/*
 * Checks how a running game is recognised and how the detector keeps its answer current.
 * gameFromPath turns one executable path into a title, and resolveGame applies it to a list of
 * paths plus an optional foreground path. The fixture feeds scripted scans to a detector on a
 * manual clock, so a test sets lister.next, scans, then reads game() and the count of changed
 * signals. The last test swaps the fake for the real process lister and a live child process.
 */
#include "core/game_detector.h"

#include "support/fake_process_lister.h"
#include "support/manual_clock.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

// A title from the table beats the folder name: cs2.exe sits in "Counter-Strike Global Offensive"
// but gives "Counter-Strike 2". Otherwise the folder below the library root is used with
// underscores turned into spaces and trimmed, so "__My_Game__" gives "My Game". An executable
// directly in steamapps/common has no such folder and gives nothing.
TEST(GameFromPath, TableThenLibraryFolders) {
    const struct {
        const char* path;
        std::optional<QString> title;
    } cases[] = {
        {"C:/Games/Steam/steamapps/common/Counter-Strike Global Offensive/game/bin/win64/cs2.exe", "Counter-Strike 2"},
        {R"(D:\SteamLibrary\steamapps\common\Hollow_Knight\hollow_knight.exe)", "Hollow Knight"},
        {R"(D:\SteamLibrary\steamapps\common\Some Game\UnityCrashHandler64.exe)", std::nullopt},
        {R"(C:\Program Files\Epic Games\Launcher\Portal\Binaries\Win64\EpicGamesLauncher.exe)", std::nullopt},
        {R"(C:\Program Files\Epic Games\__My_Game__\Game.exe)", "My Game"},
        {R"(C:\Riot Games\Riot Client\RiotClientServices.exe)", std::nullopt},
        {R"(C:\Riot Games\VALORANT\live\ShooterGame\Binaries\Win64\VALORANT-Win64-Shipping.exe)", "VALORANT"},
        {R"(C:\Games\steamapps\common\game.exe)", std::nullopt},
        {R"(E:\Epic Games\Stuff\steamapps\common\Portal_2\portal2.exe)", "Portal 2"},
        {R"(C:\GOG Games\Disco Elysium\disco.exe)", "Disco Elysium"},
        {R"(C:\Program Files\Ubisoft\Ubisoft Game Launcher\games\Far Cry 6\bin\FarCry6.exe)", "Far Cry 6"},
        {R"(C:\Windows\explorer.exe)", std::nullopt},
        {"/home/u/.steam/steam/steamapps/common/Terraria/Terraria.bin.x86_64", "Terraria"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(gameFromPath(QString::fromUtf8(c.path)), c.title);
    }
}

TEST(ResolveGame, ForegroundFirstThenListOrder) {
    const QString cs2 = R"(C:\cs2\cs2.exe)";
    const QString dota = R"(C:\dota\dota2.exe)";
    const QString notepad = R"(C:\Windows\notepad.exe)";
    EXPECT_EQ(resolveGame({cs2, dota}, dota), QString("Dota 2"));
    EXPECT_EQ(resolveGame({cs2, dota}, notepad), QString("Counter-Strike 2"));
    // With no foreground path the list order decides: notepad is no game and is passed over, then
    // dota comes before cs2.
    EXPECT_EQ(resolveGame({notepad, dota, cs2}, std::nullopt), QString("Dota 2"));
    EXPECT_EQ(resolveGame({notepad}, notepad), std::nullopt);
}

class GameDetectorTest : public ::testing::Test {
protected:
    // Runs the scan to its end, so a test can check the result on the next line without waiting.
    void scanOnce() { test::runTask(detector.scan()); }
    test::ManualClock clock;
    test::FakeProcessLister lister;
    // Must stay below clock and lister: members are built in declaration order and destroyed in
    // reverse.
    GameDetector detector{clock, lister};
    int notifications = 0;
    void SetUp() override {
        QObject::connect(&detector, &Observable::changed, &detector, [this] { ++notifications; });
    }
};

TEST_F(GameDetectorTest, FindsChangesAndClearsTheGame) {
    lister.next = {{R"(C:\x\explorer.exe)", R"(C:\g\eldenring.exe)"}, std::nullopt};
    scanOnce();
    EXPECT_EQ(detector.game(), QString("Elden Ring"));
    EXPECT_EQ(notifications, 1);
    scanOnce();
    EXPECT_EQ(notifications, 1) << "the same title does not notify";

    lister.fail = true;
    scanOnce();
    EXPECT_EQ(detector.game(), QString("Elden Ring")) << "a failed worker changes nothing";
    lister.fail = false;

    lister.next = {};  // a failed enumeration yields an empty scan
    scanOnce();
    EXPECT_EQ(detector.game(), std::nullopt);
    // One notification for finding the game and one for losing it; the failed scan in between
    // added none.
    EXPECT_EQ(notifications, 2);
}

TEST_F(GameDetectorTest, DisablingClearsOnceAndStopsScans) {
    lister.next = {{R"(C:\g\wow.exe)"}, std::nullopt};
    scanOnce();
    detector.setEnabled(false);
    detector.setEnabled(false);
    EXPECT_EQ(detector.game(), std::nullopt);
    // One for the find, one for the first disable. The second disable had no game left to clear.
    EXPECT_EQ(notifications, 2);
    const int calls = lister.calls;
    scanOnce();
    EXPECT_EQ(lister.calls, calls);

    detector.setEnabled(true);  // scans at once
    ASSERT_TRUE(test::waitUntil([&] { return detector.game().has_value(); }));
    EXPECT_EQ(detector.game(), QString("World of Warcraft"));
    EXPECT_EQ(lister.calls, calls + 1);

    // Every settings change passes the setting on again: an enabled detector does not rescan.
    detector.setEnabled(true);
    detector.setEnabled(true);
    // The order matters: the pool finishes its work first, then drainEvents delivers whatever that
    // work posted back.
    QThreadPool::globalInstance()->waitForDone();  // a scan would have listed by now
    test::drainEvents();
    EXPECT_EQ(lister.calls, calls + 1);
}

TEST_F(GameDetectorTest, TimerScansEveryTwentySecondsUntilStopped) {
    lister.next = {{R"(C:\g\terraria.exe)"}, std::nullopt};
    detector.start();
    // Waiting for the notification as well as the call makes sure the first result has arrived
    // before the clock moves.
    ASSERT_TRUE(test::waitUntil([&] { return lister.calls == 1 && notifications == 1; }));
    clock.advance(19s);
    test::drainEvents();
    EXPECT_EQ(lister.calls, 1);
    // Completes the period: 19 s + 1 s = 20 s.
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return lister.calls == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return detector.game().has_value(); }));
    detector.stop();
    // Three whole periods, so a timer still running would have raised the call count.
    clock.advance(60s);
    test::drainEvents();
    EXPECT_EQ(lister.calls, 2);
    EXPECT_EQ(detector.game(), QString("Terraria")) << "stopping keeps the game";
}

TEST(ProcessLister, FindsOwnChildByItsPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("steamapps/common/Hollow_Knight");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exe = folder + "/hollow_knight";
    ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);
    QProcess child;
    // The copied sleep runs for 30 seconds, which keeps the process alive while the lister looks
    // for it.
    child.start(exe, {"30"});
    ASSERT_TRUE(child.waitForStarted());

    auto lister = createProcessLister();
    const ProcessScan scan = lister->list();
    // The lister is expected to report the path with symbolic links resolved, and the temporary
    // folder may be reached through one.
    const QString canonical = QFileInfo(exe).canonicalFilePath();
    EXPECT_TRUE(scan.paths.contains(canonical)) << canonical.toStdString();
    EXPECT_EQ(resolveGame(scan.paths, std::nullopt), QString("Hollow Knight"));
    child.kill();
    child.waitForFinished();
}

}  // namespace
