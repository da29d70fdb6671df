/*
 * Shows the hotkey and overlay settings pages of a whole app built over fakes, and checks what
 * they display and store. A test puts its starting state into the settings, the preferences or the
 * fake platform, shows one page in a right-to-left window, then clicks or sends keys. Storing and
 * repainting happen through the event loop and a fake clock, so events are drained, and the clock
 * advanced where a service polls or throttles, before anything is compared. The results are read
 * from the widgets, the stored preferences and the services, so a page that looks right but stores
 * the wrong value still fails. The first test needs no app: it checks the label tables alone.
 */
#include "features/settings/hotkey_overlay_section.h"

#include "features/settings/hotkey_capture_dialog.h"
#include "features/settings/settings_rows.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/key_chip.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"
#include "ui/slider.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

#include "core/vell_app.h"
#include "platform/key_identity.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTest>

#include <memory>

namespace vell {
namespace {

using Page = HotkeyOverlaySection::Page;

// Runs a coroutine to its end and hands back its result, so a setting changed this way is in place
// before the next statement.
template <typename T>
T run(QCoro::Task<T> task) {
    return test::runTask(std::move(task));
}

TEST(HotkeyOverlayTables, LabelsOfActionsCornersDisplaysAndScale) {
    EXPECT_EQ(hotkeyActionLabel(HotkeyAction::pushToTalk), QStringLiteral("فشار برای صحبت (Push-to-talk)"));
    EXPECT_EQ(hotkeyActionLabel(HotkeyAction::toggleMute), QStringLiteral("بستن/باز کردن میکروفون"));
    EXPECT_EQ(hotkeyActionLabel(HotkeyAction::toggleDeafen), QStringLiteral("بستن/باز کردن صدا"));
    EXPECT_EQ(hotkeyActionLabel(HotkeyAction::leaveCall), QStringLiteral("ترک تماس"));
    QStringList corners;
    for (OverlayCorner corner : overlayCornerOrder) corners << overlayCornerLabel(corner);
    EXPECT_EQ(corners, (QStringList{QStringLiteral("بالا راست"), QStringLiteral("بالا چپ"), QStringLiteral("پایین راست"),
                                    QStringLiteral("پایین چپ")}));
    // The index counts from 0 and the label from 1. The four numbers are edges, not a size: the
    // second display is 3200 - 1920 = 1280 wide and 824 - (-200) = 1024 high, so a negative top
    // must be subtracted as well.
    EXPECT_EQ(monitorChipLabel(0, {0, 0, 1920, 1040, true}), QStringLiteral("نمایشگر ۱ (اصلی)  ·  ۱۹۲۰×۱۰۴۰"));
    EXPECT_EQ(monitorChipLabel(1, {1920, -200, 3200, 824, false}), QStringLiteral("نمایشگر ۲  ·  ۱۲۸۰×۱۰۲۴"));
    // The text is a whole percentage in Persian digits: 1.25 gives 125, and 0.333 gives 33 with
    // the fraction dropped from view. 2.0 is not limited here, although the slider stops earlier.
    const struct {
        double scale;
        QString text;
    } scales[] = {{1.0, QStringLiteral("۱۰۰٪")}, {2.0, QStringLiteral("۲۰۰٪")}, {0.7, QStringLiteral("۷۰٪")},
                  {1.25, QStringLiteral("۱۲۵٪")}, {0.333, QStringLiteral("۳۳٪")}};
    for (const auto& s : scales) EXPECT_EQ(overlayScaleText(s.scale), s.text) << s.scale;
}

// The hub over fakes, with a section shown in a right-to-left window.
class SectionTest : public ::testing::Test, public test::FakePlatform {
protected:
    // The fonts, the direction and the instant animations are set before any widget exists. The
    // app comes before the host, because the sections shown in the host refer to it.
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        app = std::make_unique<VellApp>(platform());
        test::drainEvents();
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(940, 640);
        // Dialogs are looked up through this overlay host, so each new window needs its own before
        // a section is shown in it.
        OverlayHost::install(host.get());
    }
    // The window goes first, since its section holds a reference to the app. The app can be null
    // here: this also runs when the font check in SetUp stops before the app is made.
    void TearDown() override {
        host.reset();
        if (app) app->dispose();
        test::drainEvents();
        // The setting is shared by the whole process, so it is put back for the tests that follow.
        Animation::setInstantForTests(false);
    }
    // Builds a new section for the page and leaves it in the member for the test. The scroll area
    // takes ownership of the section and the host owns the scroll area, so the pointer lasts only
    // as long as the host.
    HotkeyOverlaySection* show(Page page) {
        auto* scroll = new QScrollArea(host.get());
        scroll->setWidgetResizable(true);
        // A margin of 20 on each side: a 940 by 640 host gives a 900 by 600 scroll area.
        scroll->setGeometry(host->rect().adjusted(20, 20, -20, -20));
        section = new HotkeyOverlaySection(*app, nullptr, page);
        scroll->setWidget(section);
        // A widget counts as visible only once its window is shown, so the visibility checks
        // depend on this call.
        host->show();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
        return section;
    }
    // Finds the first modal that is still open and returns its content, or null when there is none
    // or it holds something other than a capture dialog. Closed ones are skipped because they may
    // still be listed.
    HotkeyCaptureDialog* openCapture() {
        for (QWidget* entry : OverlayHost::of(host.get())->entries(OverlayLayer::dialogs)) {
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                return qobject_cast<HotkeyCaptureDialog*>(modal->content());
            }
        }
        return nullptr;
    }
    // Reads the fake preferences directly, so a test sees what was really written and not what the
    // settings object remembers. An absent key gives nullopt, which differs from a stored empty
    // string.
    std::optional<QString> stored(const char* key) const {
        const std::optional<QVariant> value = preferences.value(QString::fromLatin1(key));
        return value ? std::optional<QString>(value->toString()) : std::nullopt;
    }
    // Signs in and joins a call, the state in which the hotkeys are polled and muting has an
    // effect to observe.
    void joinCall() {
        run(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
        run(test::joinTestCall(app->voice()));
        test::drainEvents();
        ASSERT_EQ(app->voice().status(), VoiceStatus::connected);
    }
    // Moves the fake clock by one interval so the service looks at the keys. A press and its
    // release each need their own poll, since a key pressed and released between two looks would
    // go unseen.
    void poll() {
        clock.advance(HotkeyService::pollInterval);
        test::drainEvents();
    }

    // Members are destroyed in reverse order, so the host goes before the app even without
    // TearDown. The fakes live in a base class and therefore outlast both.
    std::unique_ptr<VellApp> app;
    std::unique_ptr<test::ThemedHost> host;
    // Not owned: it dangles after the host is reset, until show() sets it again.
    HotkeyOverlaySection* section = nullptr;
};

TEST_F(SectionTest, HotkeyRowsFollowPushToTalkModeInPlace) {
    // 77 is the M key and 1 the Ctrl flag, which the chip shows as "Ctrl + M".
    run(app->settings().setHotkey(HotkeyAction::toggleMute, Hotkey{77, 1}));
    show(Page::hotkeys);
    // Reads the row anew at each call, so the same check serves before and after the mode changes.
    const auto shown = [this](HotkeyAction action) { return section->bindingRow(action)->isVisible(); };
    EXPECT_FALSE(shown(HotkeyAction::pushToTalk));
    EXPECT_TRUE(shown(HotkeyAction::toggleMute) && shown(HotkeyAction::toggleDeafen) && shown(HotkeyAction::leaveCall));
    EXPECT_TRUE(section->pushToTalkNoteBlock()->isVisible());
    // A binding shows its label with a clear button; none shows the placeholder alone.
    EXPECT_EQ(section->bindingChip(HotkeyAction::toggleMute)->text(), QStringLiteral("Ctrl + M"));
    EXPECT_TRUE(section->clearButton(HotkeyAction::toggleMute)->isVisible());
    EXPECT_EQ(section->bindingChip(HotkeyAction::leaveCall)->text(), QStringLiteral("تنظیم نشده"));
    EXPECT_FALSE(section->clearButton(HotkeyAction::leaveCall)->isVisible());

    // The voice section turns the mode on: the same section gains the row and drops the note.
    KeyChip* chip = section->bindingChip(HotkeyAction::toggleMute);
    run(app->settings().setPttMode(true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(HotkeyAction::pushToTalk));
    EXPECT_FALSE(section->pushToTalkNoteBlock()->isVisible());
    // The same pointer as before the change proves that the row was updated and not rebuilt.
    EXPECT_EQ(section->bindingChip(HotkeyAction::toggleMute), chip);
    // The push-to-talk row is the first.
    EXPECT_LT(section->bindingRow(HotkeyAction::pushToTalk)->y(), section->bindingRow(HotkeyAction::toggleMute)->y());

    // Clearing removes the stored binding.
    section->clearButton(HotkeyAction::toggleMute)->click();
    test::drainEvents();
    EXPECT_EQ(stored("vell.hk.toggleMute"), std::nullopt);
    EXPECT_EQ(section->bindingChip(HotkeyAction::toggleMute)->text(), QStringLiteral("تنظیم نشده"));
    EXPECT_FALSE(section->clearButton(HotkeyAction::toggleMute)->isVisible());
}

// In a call with toggle-mute on M: the capture keeps M from muting, cancelling keeps the
// binding, and the service reports again once the capture is closed, however it closed.
TEST_F(SectionTest, CaptureSuspendsTheHotkeysAndStoresWhatWasPressed) {
    run(app->settings().setHotkey(HotkeyAction::toggleMute, Hotkey{77, 0}));
    show(Page::hotkeys);
    joinCall();
    // Without polling, the later check that M does not mute would hold whether or not the capture
    // suspends anything.
    ASSERT_TRUE(app->hotkeys().isPolling());

    section->bindingChip(HotkeyAction::toggleMute)->click();
    HotkeyCaptureDialog* dialog = openCapture();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("بستن/باز کردن میکروفون"));
    EXPECT_TRUE(app->hotkeys().suspended);
    // The whole press and release happens while the dialog is open. M is up again before it
    // closes, so the press after cancelling is a fresh one.
    keys.press({77});
    poll();
    keys.release({77});
    poll();
    EXPECT_FALSE(app->voice().muted()) << "the combination being recorded does not mute";

    dialog->buttons().front()->click();  // انصراف
    test::drainEvents();
    EXPECT_FALSE(app->hotkeys().suspended);
    EXPECT_FALSE(section->capturing());
    // The stored form is the key code, a colon and the modifier flags: M without modifiers is
    // "77:0".
    EXPECT_EQ(stored("vell.hk.toggleMute"), QStringLiteral("77:0"));
    keys.press({77});
    poll();
    EXPECT_TRUE(app->voice().muted()) << "the hotkey works again after the capture";
    keys.release({77});
    poll();

    // Capturing Ctrl + D stores it; the hub rebinds.
    section->bindingChip(HotkeyAction::toggleMute)->click();
    dialog = openCapture();
    ASSERT_NE(dialog, nullptr);
    // Ctrl alone must not finish the capture; the D that follows does. The events carry native
    // codes of their own (40 and 'd' for D), yet 68 with the Ctrl flag 1 is what gets stored.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0xffe3, 0);
    QApplication::sendEvent(dialog->box(), &ctrl);
    QKeyEvent d(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, 40, 'd', 0, QStringLiteral("d"));
    QApplication::sendEvent(dialog->box(), &d);
    test::drainEvents();
    EXPECT_EQ(stored("vell.hk.toggleMute"), QStringLiteral("68:1"));
    EXPECT_EQ(section->bindingChip(HotkeyAction::toggleMute)->text(), QStringLiteral("Ctrl + D"));
    EXPECT_FALSE(app->hotkeys().suspended);
    // Checked first because front() on an empty list is undefined. Toggle-mute is the only action
    // bound here, so it is the first entry.
    ASSERT_FALSE(app->hotkeys().bindings().empty());
    EXPECT_EQ(app->hotkeys().bindings().front().second, (Hotkey{68, 1}));

    // A tap outside ends it too.
    section->bindingChip(HotkeyAction::leaveCall)->click();
    dialog = openCapture();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(app->hotkeys().suspended);
    // A point near the corner of the modal host lies outside the dialog's box. Leave-call had no
    // binding, and dismissing the capture leaves it without one.
    QTest::mouseClick(ModalHost::containing(dialog), Qt::LeftButton, {}, QPoint(3, 3));
    test::drainEvents();
    EXPECT_FALSE(app->hotkeys().suspended);
    EXPECT_EQ(stored("vell.hk.leaveCall"), std::nullopt);
}

TEST_F(SectionTest, AdministratorBoxOnlyWhenNotElevatedAndAFailedRelaunchSaysSo) {
    elevation.admin = true;
    show(Page::hotkeys);
    EXPECT_FALSE(section->adminBox()->isVisible());
    // Destroys the first section while keeping the app, so the second is built from the changed
    // elevation state. The section pointer is not used again until show() replaces it.
    host.reset();

    elevation.admin = false;
    host = std::make_unique<test::ThemedHost>();
    host->setLayoutDirection(Qt::RightToLeft);
    host->resize(940, 640);
    OverlayHost::install(host.get());
    show(Page::hotkeys);
    ASSERT_TRUE(section->adminBox()->isVisible());
    elevation.startError = QStringLiteral("اجرای دوباره با دسترسی مدیر شروع نشد");
    section->relaunchButton()->click();
    test::drainEvents();
    // A failed start stops there: its error becomes the toast text and no exit step is recorded.
    EXPECT_EQ(elevation.steps, QStringList{QStringLiteral("start")});
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), *elevation.startError);

    // A relaunch that starts ends the process (the fake only records it).
    elevation.startError.reset();
    section->relaunchButton()->click();
    test::drainEvents();
    // The steps add up over both clicks: the failed start, the second start, then the exit that
    // only a successful start brings.
    EXPECT_EQ(elevation.steps, (QStringList{QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("exit 0")}));
}

TEST_F(SectionTest, DisplayChipsClampTheStoredIndexAndStoreATap) {
    surface.displays = {{0, 0, 1920, 1040, true}, {1920, 0, 3200, 984, false}};
    show(Page::overlay);
    ASSERT_EQ(section->monitorChips().size(), 2u);
    EXPECT_EQ(section->monitorChips()[0]->label(), QStringLiteral("نمایشگر ۱ (اصلی)  ·  ۱۹۲۰×۱۰۴۰"));
    EXPECT_FALSE(section->noMonitorsBlock()->isVisible());
    // With two displays the valid indexes are 0 and 1: a stored 5 chooses 1 and a stored -3
    // chooses 0.
    const struct {
        int stored;
        int chosen;
    } cases[] = {{5, 1}, {-3, 0}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        run(app->settings().setOverlay({.monitor = c.stored}));
        QCoreApplication::processEvents();
        EXPECT_TRUE(section->monitorChips()[std::size_t(c.chosen)]->isChecked()) << c.stored;
        // 1 - chosen is the other chip, which works because there are exactly two.
        EXPECT_FALSE(section->monitorChips()[std::size_t(1 - c.chosen)]->isChecked()) << c.stored;
    }
    // A tap on the chosen chip stores its index again (over a stored 7 that shows as the second).
    run(app->settings().setOverlay({.monitor = 7}));
    QCoreApplication::processEvents();
    QTest::mouseClick(section->monitorChips()[1], Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(app->settings().overlayMonitor(), 1);

    // The displays are read again at each notification; with none, only the note stands.
    surface.displays.clear();
    // Clearing the fake's list tells the page nothing; this unrelated change supplies the
    // notification that makes it read the displays again.
    run(app->settings().setOverlay({.enabled = true}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(section->monitorChips().empty());
    EXPECT_TRUE(section->noMonitorsBlock()->isVisible());
}

TEST_F(SectionTest, OverlaySwitchesCornerScaleAndPreview) {
    surface.displays = {{0, 0, 1920, 1040, true}};
    // Written straight into the preferences, so values that the page itself does not offer reach
    // it as they would from an existing store.
    preferences.setString(QStringLiteral("vell.overlay.corner"), QStringLiteral("middle"));
    preferences.setDouble(QStringLiteral("vell.overlay.scale"), 2.0);
    show(Page::overlay);
    // An unknown corner shows the first one chosen.
    for (OverlayCorner corner : overlayCornerOrder) {
        EXPECT_EQ(section->cornerChip(corner)->isChecked(), corner == OverlayCorner::topRight) << int(corner);
    }
    // A scale past the range: the slider at its end, the text as stored.
    EXPECT_DOUBLE_EQ(section->scaleSlider()->value(), 1.8);
    EXPECT_EQ(section->scaleTextBlock()->text(), QStringLiteral("۲۰۰٪"));

    QTest::mouseClick(section->cornerChip(OverlayCorner::bottomLeft), Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(stored("vell.overlay.corner"), QStringLiteral("bottomLeft"));
    EXPECT_TRUE(section->cornerChip(OverlayCorner::bottomLeft)->isChecked());
    EXPECT_FALSE(section->cornerChip(OverlayCorner::topRight)->isChecked());

    // Moving the slider stores each new value.
    section->scaleSlider()->setFocus();
    // Home moves the slider to its lowest value, so together with the check above its range is 0.7
    // to 1.8.
    QTest::keyClick(section->scaleSlider(), Qt::Key_Home);
    test::drainEvents();
    EXPECT_DOUBLE_EQ(app->settings().overlayScale(), 0.7);
    EXPECT_EQ(section->scaleTextBlock()->text(), QStringLiteral("۷۰٪"));

    // Each switch asks for its own flag only; the switch shows the stored value.
    EXPECT_FALSE(section->overlaySwitch()->value());
    QTest::mouseClick(section->overlaySwitch()->toggle(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_TRUE(app->settings().overlayEnabled());
    EXPECT_FALSE(app->settings().overlayOnlySpeaking());
    EXPECT_TRUE(section->overlaySwitch()->value());
    QTest::mouseClick(section->onlySpeakingSwitch()->toggle(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_TRUE(app->settings().overlayOnlySpeaking());

    // The test display shows the samples also outside a call.
    section->previewButton()->click();
    // The overlay limits how often it updates, so the fake clock must pass that interval before
    // the surface is shown.
    clock.advance(GameOverlay::throttle);
    test::drainEvents();
    EXPECT_TRUE(surface.shown);
}

// Saves eight images: two pages, two themes and two widths. Only the saving is checked; the look
// is left to whoever opens them. Push-to-talk mode is on so that its row appears too.
TEST_F(SectionTest, Renders) {
    surface.displays = {{0, 0, 1920, 1040, true}, {1920, 0, 3200, 984, false}};
    run(app->settings().setHotkey(HotkeyAction::toggleMute, Hotkey{77, 1}));
    run(app->settings().setHotkey(HotkeyAction::pushToTalk, Hotkey{vk::rightCtrl, 0}));
    run(app->settings().setPttMode(true));
    for (Page page : {Page::hotkeys, Page::overlay}) {
        for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
            for (int width : {940, 1180}) {
                host = std::make_unique<test::ThemedHost>(id);
                host->setLayoutDirection(Qt::RightToLeft);
                // The file name carries the dialog's width, while the host gets only the content
                // column: 940 becomes 540 by 640 and 1180 becomes 780 by 760.
                host->resize(width - 400, width == 940 ? 640 : 760);  // the dialog's content column
                // The qualified call is needed because the host has its own palette() that returns
                // the theme's colours. The window colour is taken from those, so the image has the
                // theme's background.
                QPalette pal = host->QWidget::palette();
                pal.setColor(QPalette::Window, host->palette().background);
                host->setPalette(pal);
                host->setAutoFillBackground(true);
                OverlayHost::install(host.get());
                show(page);
                const QString name = QStringLiteral("settings_%1_%2_%3")
                                         .arg(page == Page::hotkeys ? QStringLiteral("hotkeys") : QStringLiteral("overlay"))
                                         .arg(themeIdName(id))
                                         .arg(width);
                EXPECT_FALSE(test::saveRender(test::grabWindow(host.get()), name).isEmpty());
            }
        }
    }
}

}  // namespace
}  // namespace vell
