// The Linux desktop layers: the XDG autostart entry, X11 key state on a private virtual
// display, the call-sound assets and their player, and elevation.
#include "core/call_sounds.h"
#include "core/elevation.h"

#include "platform/elevation.h"
#include "platform/key_state.h"
#include "platform/linux/x11_key_state.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/sound_player.h"

#include "support/run_task.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef VELL_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace vell {
namespace {

using test::runTask;

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// What a desktop's launcher makes of an Exec= value: the string escapes first, then the
// quoting rules of the Desktop Entry standard.
QStringList parseExec(const QString& value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            unescaped += value[++i];
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('%') && i + 1 < unescaped.size() && unescaped[i + 1] == QLatin1Char('%')) {
                current += unescaped[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any) arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments << current;
    return arguments;
}

TEST(XdgAutostartTest, EntryStartsExactlyTheProgramAndIsRemoved) {
    QTemporaryDir folder;
    XdgAutostart autostart(folder.filePath(QStringLiteral("autostart")));
    const QString path = autostart.entryPath(QStringLiteral("Corvantine Vell"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/autostart/corvantine-vell.desktop")));

    const QStringList programs{
        QStringLiteral("/opt/Corvantine Vell/corvantine_vell"),
        QStringLiteral("/home/o'brien/\"quoted\"/$HOME/`id`/100%/back\\slash/ویل"),
    };
    for (const QString& program : programs) {
        autostart.setEnabled(QStringLiteral("Corvantine Vell"), program, {QStringLiteral("--minimized")}, true);
        const QString entry = readFile(path);
        EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
        EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Corvantine Vell\n")));
        QString exec;
        for (const QString& line : entry.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("Exec="))) exec = line.mid(5);
        }
        EXPECT_EQ(parseExec(exec), (QStringList{program, QStringLiteral("--minimized")})) << exec.toStdString();
    }

    autostart.setEnabled(QStringLiteral("Corvantine Vell"), programs[0], {}, false);
    EXPECT_FALSE(QFile::exists(path));
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(autostart.setEnabled(QStringLiteral("Corvantine Vell"), programs[0], {}, false));

    // A line break would add lines of its own to the entry: refused, nothing written.
    EXPECT_THROW(autostart.setEnabled(QStringLiteral("Corvantine Vell"), QStringLiteral("/tmp/a\nExec=/bin/evil"), {},
                                      true),
                 AutostartError);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(XdgAutostartTest, UnwritableFolderIsAPersianError) {
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    XdgAutostart autostart(blocker.fileName());
    try {
        autostart.setEnabled(QStringLiteral("Corvantine Vell"), QStringLiteral("/opt/vell"), {}, true);
        ADD_FAILURE() << "no error";
    } catch (const AutostartError& error) {
        EXPECT_EQ(error.text, QStringLiteral("اجرای خودکار هنگام ورود به سیستم ثبت نشد"));
    }
}

TEST(KeyStateTest, OffscreenHasNoGlobalKeysAndSaysSo) {
    // The tests run on the offscreen platform, like a Wayland session: nothing to poll.
    EXPECT_EQ(KeyState::system().unavailableReason(), hotkeysUnavailableText());
    EXPECT_FALSE(KeyState::system().isHeld(65));
    X11KeyState nowhere(QByteArrayLiteral(":9999"));
    EXPECT_EQ(nowhere.unavailableReason(), hotkeysUnavailableText());
    nowhere.refresh();
    EXPECT_FALSE(nowhere.isHeld(65));
}

TEST(KeyStateTest, EveryNamedKeyHasAKeysym) {
    for (int vk : {8, 9, 13, 16, 17, 18, 19, 20, 27, 32, 33, 37, 40, 45, 46, 48, 57, 65, 90, 91, 92, 96, 105, 112, 135,
                   145, 160, 165, 186, 192, 219, 222}) {
        EXPECT_NE(X11KeyState::keysymsOf(vk)[0], 0u) << vk;
    }
    EXPECT_EQ(X11KeyState::keysymsOf(250)[0], 0u);
}

#ifdef VELL_HAVE_XTEST
TEST(KeyStateTest, X11KeymapFollowsKeysAndButtons) {
    test::VirtualDisplay display;
    if (!display.ready()) GTEST_SKIP() << "no Xvfb to run the X11 key state on";
    X11KeyState keys(display.name());
    ASSERT_EQ(keys.unavailableReason(), std::nullopt);

    Display* x = XOpenDisplay(display.name().constData());
    ASSERT_NE(x, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &event, &error, &major, &minor));
    const auto press = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down ? True : False, CurrentTime);
        XSync(x, False);
    };

    keys.refresh();
    EXPECT_FALSE(keys.isHeld(65));
    press(XK_a, true);
    press(XK_Control_R, true);
    keys.refresh();
    EXPECT_TRUE(keys.isHeld(65));
    EXPECT_TRUE(keys.isHeld(17));    // either Ctrl counts as Ctrl
    EXPECT_TRUE(keys.isHeld(163));   // the right one by itself
    EXPECT_FALSE(keys.isHeld(162));
    EXPECT_FALSE(keys.isHeld(16));
    press(XK_Control_R, false);
    press(XK_a, false);
    keys.refresh();
    EXPECT_FALSE(keys.isHeld(65));
    EXPECT_FALSE(keys.isHeld(17));

    XTestFakeButtonEvent(x, 2, True, CurrentTime);  // the middle button: virtual key 4
    XSync(x, False);
    keys.refresh();
    EXPECT_TRUE(keys.isHeld(4));
    EXPECT_FALSE(keys.isHeld(1));
    XTestFakeButtonEvent(x, 2, False, CurrentTime);
    XSync(x, False);
    keys.refresh();
    EXPECT_FALSE(keys.isHeld(4));
    XCloseDisplay(x);
}
#endif

TEST(CallSoundAssetsTest, FourSmallWavFilesInTheBundle) {
    for (const char* asset : {CallSounds::ringtone, CallSounds::ringback, CallSounds::connected, CallSounds::ended}) {
        QFile file(QStringLiteral(":/") + QLatin1String(asset));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << asset;
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") << asset;
        EXPECT_LT(bytes.size(), 100 * 1024) << asset;
    }
}

TEST(CallSoundAssetsTest, PlayerWithoutAnAudioDeviceStaysQuiet) {
    auto player = SoundOutput::system().createPlayer();
    player->setLooping(true);
    player->setVolume(0.9);
    // Whether a device exists here or not, loading ends and nothing throws.
    runTask(player->load(QLatin1String(CallSounds::ringtone)));
    player->play();
    player->stop();
    EXPECT_FALSE(runTask(player->load(QStringLiteral("sounds/missing.wav"))));
    // A player dropped while it loads does not come back to life. The load may also have
    // finished before the drop (the sound was loaded at once): only a load still running when
    // its player went is bound to answer false, so try until one was.
    bool droppedWhileLoading = false;
    for (int attempt = 0; attempt < 20 && !droppedWhileLoading; ++attempt) {
        auto dropped = SoundOutput::system().createPlayer();
        const char* asset = attempt % 2 ? CallSounds::ended : CallSounds::connected;
        auto loading = dropped->load(QLatin1String(asset));
        droppedWhileLoading = !loading.isReady();
        dropped.reset();
        const bool playable = runTask(std::move(loading));
        if (droppedWhileLoading) {
            EXPECT_FALSE(playable);
        }
    }
    if (!droppedWhileLoading) GTEST_SKIP() << "every load here finished before its player could be dropped";
}

TEST(LinuxElevationTest, RefusesTheRelaunchAndNeverSeesAnElevatedForeground) {
    auto& platform = ElevationPlatform::system();
    EXPECT_FALSE(isForegroundElevated(platform));
    bool restored = false;
    BeforeExitHook hook = [&]() -> QCoro::Task<void> {
        restored = true;
        co_return;
    };
    EXPECT_EQ(runTask(relaunchAsAdmin(hook, platform)), QStringLiteral("اجرای دوباره با دسترسی مدیر فقط در ویندوز ممکن است"));
    EXPECT_FALSE(restored);
}

}  // namespace
}  // namespace vell
