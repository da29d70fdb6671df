/*
 * Checks the settings object through its public getters and setters, using an in-memory preference
 * store and a fake autostart registration in place of the real ones. A test either plants raw
 * values in the store and reads them through the getters, or calls a setter and inspects the
 * stored keys. A spy counts change notifications, so a setter is judged by what it writes and by
 * how often it notifies. One test goes through an INI file instead, because values come back from
 * there as text. Setters are coroutines, and runTask drives each one to its end before the next
 * check.
 */
#include "core/vell_settings.h"

#include "support/fake_autostart.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace vell {
namespace {

using test::runTask;

// Declaration order matters: settings is built from store and autostart, and the spy from
// settings, so each must be declared after what it uses. Destruction then runs the other way
// round.
struct SettingsFixture : ::testing::Test {
    test::MemoryPreferenceStore store;
    test::FakeAutostart autostart;
    VellSettings settings{store, autostart, QStringLiteral("/opt/Corvantine Vell/corvantine_vell")};
    QSignalSpy changes{&settings, &Observable::changed};
};

TEST_F(SettingsFixture, FreshStoreGivesTheDefaults) {
    EXPECT_TRUE(settings.closeToTray());
    EXPECT_TRUE(settings.startMinimized());
    EXPECT_TRUE(settings.showGame());
    EXPECT_TRUE(settings.callSounds());
    EXPECT_TRUE(settings.preventDucking());
    EXPECT_TRUE(settings.audioAuto());
    EXPECT_TRUE(settings.noiseSuppression());
    EXPECT_TRUE(settings.echoCancellation());
    EXPECT_TRUE(settings.autoGain());
    EXPECT_FALSE(settings.autostart());
    EXPECT_FALSE(settings.pttMode());
    EXPECT_FALSE(settings.overlayEnabled());
    EXPECT_FALSE(settings.overlayOnlySpeaking());
    EXPECT_EQ(settings.overlayConfig(), (OverlayConfig{false, 0, OverlayCorner::topRight, 1.0, false}));
    EXPECT_EQ(settings.inputDevice(), std::nullopt);
    EXPECT_EQ(settings.outputDeviceLabel(), std::nullopt);
    for (HotkeyAction action : allHotkeyActions) EXPECT_EQ(settings.hotkeyFor(action), std::nullopt);
    // Reading wrote nothing.
    EXPECT_TRUE(store.values.isEmpty());
}

TEST_F(SettingsFixture, StoredTextsOfTheWrongKindReadAsDefaults) {
    // The values go straight into the store, bypassing the setters, so each getter has to cope
    // with text, a fraction or a number of the wrong kind. It answers with its default and does
    // not throw.
    store.values = {
        {"vell.closeToTray", QStringLiteral("maybe")},
        {"vell.pttMode", 1.5},
        {"vell.overlay.monitor", QStringLiteral("second")},
        {"vell.overlay.scale", QStringLiteral("big")},
        {"vell.overlay.corner", QStringLiteral("middle")},
        {"vell.inputDevice", 42},
        {"vell.hk.pushToTalk", 112},
    };
    EXPECT_TRUE(settings.closeToTray());
    EXPECT_FALSE(settings.pttMode());
    EXPECT_EQ(settings.overlayMonitor(), 0);
    EXPECT_EQ(settings.overlayScale(), 1.0);
    EXPECT_EQ(settings.overlayCorner(), OverlayCorner::topRight);
    EXPECT_EQ(settings.inputDevice(), std::nullopt);
    EXPECT_EQ(settings.hotkeyFor(HotkeyAction::pushToTalk), std::nullopt);

    // The accepted form is two numbers joined by a colon. A third part, a letter and an empty text
    // are refused, and so are 0 and 255 in the first place and 16 and -1 in the second, while
    // 112:1 parses.
    for (const char* bad : {"1:2:3", "0:1", "255:0", "112:16", "a:1", "", "112:-1"}) {
        store.values["vell.hk.toggleMute"] = QString::fromLatin1(bad);
        EXPECT_EQ(settings.hotkeyFor(HotkeyAction::toggleMute), std::nullopt) << bad;
    }
    // The same settings object now returns a hotkey where it returned none a moment ago, so the
    // getter must read the store on each call and not remember an earlier answer.
    store.values["vell.hk.toggleMute"] = QStringLiteral("112:1");
    EXPECT_EQ(settings.hotkeyFor(HotkeyAction::toggleMute), (Hotkey{112, 1}));
}

TEST_F(SettingsFixture, ReadsTheIniFileBackThroughQSettings) {
    // INI files hand every value back as text; the typed forms must survive that.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        // The inner scope ends the first store and its settings before the second store opens the
        // same path, so nothing is read back from objects that are still in use.
        SettingsPreferenceStore ini(path);
        VellSettings written(ini, autostart);
        // The fifth overlay field is left out of this change, so nothing is stored for it and it
        // reads back as its default, false.
        runTask(written.setOverlay({.enabled = true, .monitor = 2, .corner = OverlayCorner::bottomLeft, .scale = 1.4}));
        runTask(written.setPttMode(true));
        runTask(written.setHotkey(HotkeyAction::leaveCall, Hotkey{46, 3}));
    }
    SettingsPreferenceStore ini(path);
    VellSettings read(ini, autostart);
    EXPECT_EQ(read.overlayConfig(), (OverlayConfig{true, 2, OverlayCorner::bottomLeft, 1.4, false}));
    EXPECT_TRUE(read.pttMode());
    EXPECT_EQ(read.hotkeyFor(HotkeyAction::leaveCall), (Hotkey{46, 3}));
}

TEST_F(SettingsFixture, DeviceIdIsCreatedOnceAndKept) {
    // Unlike the getters in the defaults test, this one writes: the first call makes 24 lowercase
    // letters or digits and stores them, and later calls return the stored text.
    const QString id = settings.deviceId();
    EXPECT_EQ(id.size(), 24);
    for (QChar c : id) EXPECT_TRUE((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit()) << id.toStdString();
    EXPECT_EQ(settings.deviceId(), id);
    EXPECT_EQ(store.values.value("vell.deviceId").toString(), id);

    test::MemoryPreferenceStore otherStore;
    VellSettings other(otherStore, autostart);
    EXPECT_NE(other.deviceId(), id);
}

TEST_F(SettingsFixture, DevicesWriteTheirPairAndNoneRemovesBoth) {
    runTask(settings.setInputDevice(QStringLiteral("mic-1"), QStringLiteral("USB Mic")));
    // An id without a label leaves the stored label alone, so mic-2 still reads as "USB Mic". A
    // missing id is what removes both keys.
    runTask(settings.setInputDevice(QStringLiteral("mic-2"), std::nullopt));
    EXPECT_EQ(settings.inputDevice(), QStringLiteral("mic-2"));
    EXPECT_EQ(settings.inputDeviceLabel(), QStringLiteral("USB Mic"));
    runTask(settings.setInputDevice(std::nullopt, std::nullopt));
    EXPECT_FALSE(store.contains("vell.inputDevice"));
    EXPECT_FALSE(store.contains("vell.inputDeviceLabel"));
    runTask(settings.setOutputDevice(QStringLiteral("out"), QStringLiteral("Speakers")));
    EXPECT_EQ(settings.outputDeviceLabel(), QStringLiteral("Speakers"));
    // Three input calls and one output call give four notifications: one for each call, not one
    // for each key written.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(SettingsFixture, EmptyChangesWriteNothingAndNotifyOnce) {
    // A change with no field set still notifies, although the store stays empty.
    runTask(settings.setOverlay({}));
    EXPECT_EQ(changes.count(), 1);
    runTask(settings.setAudioProcessing({}));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(store.values.isEmpty());
    // Only the field that is given is written; the gain setting keeps reading its default because
    // its key never appears.
    runTask(settings.setAudioProcessing({.echo = false}));
    EXPECT_EQ(store.values.keys(), QStringList{"vell.echoCancellation"});
    EXPECT_FALSE(settings.echoCancellation());
    EXPECT_TRUE(settings.autoGain());
}

TEST_F(SettingsFixture, HotkeysStoreTheirTextFormAndNoneRemoves) {
    runTask(settings.setHotkey(HotkeyAction::pushToTalk, Hotkey{112, 1}));
    EXPECT_EQ(store.values.value("vell.hk.pushToTalk").toString(), QStringLiteral("112:1"));
    EXPECT_EQ(settings.hotkeyFor(HotkeyAction::pushToTalk), (Hotkey{112, 1}));
    runTask(settings.setHotkey(HotkeyAction::pushToTalk, std::nullopt));
    EXPECT_FALSE(store.contains("vell.hk.pushToTalk"));
}

TEST_F(SettingsFixture, AutostartRegistersFirstAndNothingIsWrittenWhenRefused) {
    runTask(settings.setAutostart(true));
    // This stops the test if no call was recorded, since the following checks index the first
    // entry.
    ASSERT_EQ(autostart.calls.size(), 1u);
    EXPECT_EQ(autostart.calls[0].name, QStringLiteral("Corvantine Vell"));
    EXPECT_EQ(autostart.calls[0].program, QStringLiteral("/opt/Corvantine Vell/corvantine_vell"));
    EXPECT_EQ(autostart.calls[0].arguments, QStringList{"--minimized"});
    EXPECT_TRUE(autostart.calls[0].enabled);
    EXPECT_TRUE(settings.autostart());
    EXPECT_EQ(changes.count(), 1);

    autostart.refuse = true;
    // The refusal reaches the caller as an exception. The stored value is still true and the count
    // is still 1, which shows that registration comes before both the write and the notification.
    EXPECT_THROW(runTask(settings.setAutostart(false)), AutostartError);
    EXPECT_TRUE(settings.autostart());
    EXPECT_EQ(changes.count(), 1);
}

TEST(OverlayCornerTest, NamesAndDiagnostics) {
    EXPECT_EQ(overlayCornerName(OverlayCorner::bottomRight), QStringLiteral("bottomRight"));
    EXPECT_EQ(overlayCornerDiagnostic(OverlayCorner::topLeft), QStringLiteral("OverlayCorner.topLeft"));
    EXPECT_EQ(overlayCornerFromName(QStringLiteral("bottomLeft")), OverlayCorner::bottomLeft);
    // Names are matched by exact case, and a name that does not match falls back to topRight, the
    // same corner a fresh store gives.
    EXPECT_EQ(overlayCornerFromName(QStringLiteral("BottomLeft")), OverlayCorner::topRight);
}

}  // namespace
}  // namespace vell
