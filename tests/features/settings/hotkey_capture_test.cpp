/*
 * Checks the recording of a hotkey, first as bare rules and then through the dialog. The rule
 * tests feed virtual key codes and modifier bits straight into a HotkeyCapture and look at what it
 * returns and shows. The dialog tests send Qt events with X11 key codes to the focused widget, so
 * the translation to virtual keys is covered as well. open() starts the dialog as a coroutine
 * whose outcome lands in `answer`, and each test then presses, clicks or closes and reads it. A
 * test that opens several dialogs calls settle() in between, so that closed ones are gone.
 */
#include "features/settings/hotkey_capture_dialog.h"

#include "ui/animation.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "platform/key_identity.h"

#include "support/renders.h"
#include "support/themed_host.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QTest>

#include <X11/keysym.h>

#include <memory>
#include <vector>

namespace vell {
namespace {

using Phase = HotkeyCapture::Phase;

// One key event as the capture receives it: the key's virtual key and the modifier bits held.
struct Step {
    Phase phase;
    // Empty when the key has no virtual key.
    std::optional<int> code;
    // Bits that add up: 1 for Ctrl, 2 for Shift, 4 for Alt.
    int modifiers = 0;
};

// The modifiers are those held before this key, so Shift going down under Ctrl is passed as 1, not
// 3.
Step down(int code, int modifiers = 0) { return {Phase::down, code, modifiers}; }
Step up(int code) { return {Phase::up, code, 0}; }

// A plain key ends the capture when it goes down and takes the held modifiers with it: Ctrl, Shift
// and Alt, then F5, give 116 with 1 + 2 + 4 = 7. A modifier can end it only on its release, and
// only if it is the one shown. After left Ctrl and left Shift, releasing Shift gives 160, while
// releasing Ctrl leaves the capture open with Shift still shown.
TEST(HotkeyCaptureRules, ScriptedKeyStreams) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::optional<Hotkey> result;  // what the last step ends with; none: still open
        // What the capture displays after the last step, which can be set while there is no result
        // yet.
        std::optional<Hotkey> shown;
    } cases[] = {{"Ctrl held, then M", {down(vk::leftCtrl), down(77, Hotkey::ctrl)}, Hotkey{77, 1}, Hotkey{77, 1}},
                 {"Ctrl, Shift and Alt held, then F5",
                  {down(vk::leftCtrl), down(vk::leftShift, 1), down(vk::rightAlt, 3), down(116, 7)},
                  Hotkey{116, 7},
                  Hotkey{116, 7}},
                 {"left Shift pressed and released alone",
                  {down(vk::leftShift), up(vk::leftShift)},
                  Hotkey{160, 0},
                  Hotkey{160, 0}},
                 {"left Ctrl, left Shift, then left Shift released",
                  {down(vk::leftCtrl), down(vk::leftShift, 1), up(vk::leftShift)},
                  Hotkey{160, 0},
                  Hotkey{160, 0}},
                 {"left Ctrl, left Shift, then left Ctrl released",
                  {down(vk::leftCtrl), down(vk::leftShift, 1), up(vk::leftCtrl)},
                  std::nullopt,
                  Hotkey{160, 0}},
                 {"a modifier shown alone while held", {down(vk::rightCtrl)}, std::nullopt, Hotkey{163, 0}},
                 {"a modifier repeating is no release",
                  {down(vk::leftAlt), {Phase::repeat, vk::leftAlt, 4}, {Phase::repeat, vk::leftAlt, 4}},
                  std::nullopt,
                  Hotkey{164, 0}},
                 {"a key no map covers changes nothing",
                  {down(vk::leftCtrl), {Phase::down, std::nullopt, 1}, up(vk::leftCtrl)},
                  Hotkey{162, 0},
                  Hotkey{162, 0}},
                 {"Escape alone is a key like any other", {down(27)}, Hotkey{27, 0}, Hotkey{27, 0}},
                 {"the release of a plain key does nothing", {up(65)}, std::nullopt, std::nullopt},
                 {"the release of a modifier that never went down", {up(vk::leftShift)}, std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture remembers the modifier it shows, so each case needs a new one.
        HotkeyCapture capture;
        std::optional<Hotkey> result;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            result = capture.key(c.steps[i].phase, c.steps[i].code, c.steps[i].modifiers);
            // Any step before the last must leave the capture open, otherwise a later step could
            // hide an early end.
            if (i + 1 < c.steps.size()) EXPECT_EQ(result, std::nullopt) << "ended early at step " << i;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(capture.shown(), c.shown);
    }
}

// The capture receives the whole set of pressed buttons, not just the newest. When several match,
// middle (4) wins over back (5), and back over forward (6). Left and right give nothing, since
// they are needed for ordinary clicking.
TEST(HotkeyCaptureRules, MouseButtonsInTheirOrder) {
    const struct {
        Qt::MouseButtons buttons;
        std::optional<Hotkey> result;
    } cases[] = {{Qt::MiddleButton, Hotkey{4, 0}},
                 {Qt::BackButton, Hotkey{5, 0}},
                 {Qt::ForwardButton, Hotkey{6, 0}},
                 {Qt::MiddleButton | Qt::ForwardButton, Hotkey{4, 0}},
                 {Qt::BackButton | Qt::ForwardButton, Hotkey{5, 0}},
                 {Qt::LeftButton, std::nullopt},
                 {Qt::RightButton, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.buttons));
        HotkeyCapture capture;
        EXPECT_EQ(capture.mousePress(c.buttons), c.result);
    }
}

// An X11 key event as xcb delivers it: the key code as the native scan code, the keysym as the
// native virtual key.
struct X11Key {
    int key;  // Qt::Key
    // For example M is evdev 50, so 58 here.
    quint32 keycode;  // evdev + 8
    quint32 keysym;
    // Only a key that types something has text, which among the keys below is M.
    QString text = {};
};

const X11Key keyCtrlL{Qt::Key_Control, 37, XK_Control_L};
const X11Key keyShiftL{Qt::Key_Shift, 50, XK_Shift_L};
const X11Key keyM{Qt::Key_M, 58, XK_m, QStringLiteral("m")};
const X11Key keyEscape{Qt::Key_Escape, 9, XK_Escape};
const X11Key keyTab{Qt::Key_Tab, 23, XK_Tab};
const X11Key keyPrint{Qt::Key_Print, 107, XK_Print};

class HotkeyCaptureDialogTest : public ::testing::Test {
protected:
    // The overlay layer is installed before any dialog opens, and the host is made the active
    // window because send() depends on a focused widget, which exists only in an active window.
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // A process-wide switch, so TearDown() has to turn it off again. With it on, no test has
        // to wait for a transition.
        Animation::setInstantForTests(true);
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(940, 640);
        OverlayHost::install(host.get());
        host->show();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The host goes first, while animations are still instant. Resetting it twice does no
        // harm, and one test has already destroyed it by this point.
        host.reset();
        Animation::setInstantForTests(false);
    }

    // Opens the dialog and returns its content, or null when no open dialog is found, so callers
    // assert on the pointer before using it.
    HotkeyCaptureDialog* open(const QString& title = QStringLiteral("بستن/باز کردن میکروفون")) {
        answer.reset();
        // The lambda captures nothing and gets the task and the target as parameters. Parameters
        // are kept in the coroutine's frame, while captures would die with the temporary lambda at
        // the end of this statement and leave the suspended coroutine without them.
        spawn([](QCoro::Task<std::optional<Hotkey>> task,
                 std::optional<std::optional<Hotkey>>& out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(showHotkeyCaptureDialog(host.get(), title), answer));
        QCoreApplication::processEvents();
        for (QWidget* entry : OverlayHost::of(host.get())->entries(OverlayLayer::dialogs)) {
            // A closed dialog can stay in the layer until its deletion is delivered, so closed
            // entries are skipped.
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                return qobject_cast<HotkeyCaptureDialog*>(modal->content());
            }
        }
        return nullptr;
    }

    // Sends the key to the focused widget as the window system would: a shortcut override
    // first for a press, then the key event itself.
    void send(QEvent::Type type, const X11Key& key, Qt::KeyboardModifiers modifiers = {}) {
        // Without a focused widget the key goes to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        if (type == QEvent::KeyPress) {
            QKeyEvent override(QEvent::ShortcutOverride, key.key, modifiers, key.keycode, key.keysym, 0, key.text);
            // Events start out accepted. Ignoring it first means that accepted afterwards can only
            // come from a handler that claimed the key.
            override.ignore();
            QApplication::sendEvent(target, &override);
            // Once set, the flag stays set, so a test that reads it clears it before the press.
            if (override.isAccepted()) overridden = true;
        }
        QKeyEvent event(type, key.key, modifiers, key.keycode, key.keysym, 0, key.text);
        QApplication::sendEvent(target, &event);
    }
    void press(const X11Key& key, Qt::KeyboardModifiers modifiers = {}) { send(QEvent::KeyPress, key, modifiers); }
    void release(const X11Key& key, Qt::KeyboardModifiers modifiers = {}) { send(QEvent::KeyRelease, key, modifiers); }
    // A press of `button` at the middle of `widget`, the buttons in `held` held.
    static void pressAt(QWidget* widget, Qt::MouseButton button, Qt::MouseButtons held,
                        Qt::KeyboardModifiers modifiers = {}) {
        // For a press, Qt's set of held buttons includes the button just pressed, so callers pass
        // it in `held` too.
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(widget, &event);
    }
    // Widgets closed with deleteLater() are destroyed here. Running the event loop by hand does
    // not guarantee that.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<test::ThemedHost> host;
    // Two levels: the outer one is empty while the dialog is still open, the inner one when it
    // closed without a hotkey. A recorded key fills both.
    std::optional<std::optional<Hotkey>> answer;
    bool overridden = false;
};

TEST_F(HotkeyCaptureDialogTest, KeysFromTheWindowSystemEndIt) {
    HotkeyCaptureDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The box must hold the focus, since that is where send() delivers the keys.
    EXPECT_EQ(QApplication::focusWidget(), dialog->box());
    EXPECT_EQ(dialog->title(), QStringLiteral("بستن/باز کردن میکروفون"));
    EXPECT_EQ(dialog->box()->text(), CaptureBox::waitingText);

    press(keyCtrlL, Qt::ControlModifier);
    // A modifier on its own is named with its side. As part of a combination, as in "Ctrl + M"
    // below, the side is dropped.
    EXPECT_EQ(dialog->box()->text(), QStringLiteral("Left Ctrl"));
    // Print Screen is no hotkey: the dialog keeps waiting and showing the modifier.
    press(keyPrint, Qt::ControlModifier);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(dialog->box()->text(), QStringLiteral("Left Ctrl"));
    // The next key closes the dialog, so the box is watched through a pointer that turns null if
    // the widget is destroyed. It is expected to live until settle() and to show the final
    // combination.
    const QPointer<CaptureBox> box = dialog->box();
    press(keyM, Qt::ControlModifier);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (Hotkey{77, 1}));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Ctrl + M"));
    // Ctrl's release after the dialog closed reaches nobody's capture.
    release(keyCtrlL, Qt::ControlModifier);
    EXPECT_EQ(*answer, (Hotkey{77, 1}));
    settle();

    // A lone modifier ends it on its release.
    ASSERT_NE(open(), nullptr);
    press(keyShiftL, Qt::ShiftModifier);
    EXPECT_FALSE(answer.has_value());
    release(keyShiftL, Qt::ShiftModifier);
    ASSERT_TRUE(answer.has_value());
    // The release carries the Shift flag, yet the result is the key 160 with no modifier bits: a
    // modifier is not counted as held with itself.
    EXPECT_EQ(*answer, (Hotkey{160, 0}));
    settle();
}

// Escape and Tab are keys to record: neither dismisses the dialog or moves the focus, and no
// shortcut of the window fires while it is open.
TEST_F(HotkeyCaptureDialogTest, EscapeTabAndShortcutsAreCaptured) {
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), host.get());
    QObject::connect(shortcut, &QShortcut::activated, [&fired] { ++fired; });

    const struct {
        const char* what;
        X11Key key;
        Qt::KeyboardModifiers modifiers;
        Hotkey expected;
    } cases[] = {{"Escape", keyEscape, {}, Hotkey{27, 0}},
                 {"Tab", keyTab, {}, Hotkey{9, 0}},
                 {"the window's shortcut", keyM, Qt::ControlModifier, Hotkey{77, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Left set by the case before, it would make the check below pass without any effect from
        // this dialog.
        overridden = false;
        HotkeyCaptureDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        press(c.key, c.modifiers);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        // Accepting the override is what tells Qt to deliver the key to the widget instead of
        // matching it against shortcuts.
        EXPECT_TRUE(overridden);
        settle();
    }
    EXPECT_EQ(fired, 0);
    // Once it is closed, keys are the window's again.
    QTest::keyClick(host.get(), Qt::Key_M, Qt::ControlModifier);
    // The shortcut works again here, which shows it was able to fire and that the zero above was
    // the dialog's doing.
    EXPECT_EQ(fired, 1);
}

TEST_F(HotkeyCaptureDialogTest, MouseButtonsCancelAndTapOutside) {
    // The middle button with Ctrl held: the button alone.
    HotkeyCaptureDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // An ordinary click is no hotkey and leaves the dialog waiting.
    QTest::mouseClick(dialog->box(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(answer.has_value());
    pressAt(dialog->box(), Qt::MiddleButton, Qt::MiddleButton, Qt::ControlModifier);
    ASSERT_TRUE(answer.has_value());
    // Mouse buttons are recorded without modifiers, so the held Ctrl is dropped and the second
    // value is 0.
    EXPECT_EQ(*answer, (Hotkey{4, 0}));
    settle();

    // The forward button on the dialog itself, the primary button held meanwhile.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The event goes to the dialog rather than the box, so buttons count over its whole surface.
    // The held left button has no code of its own and does not hide the forward one.
    pressAt(dialog, Qt::ForwardButton, Qt::ForwardButton | Qt::LeftButton);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (Hotkey{6, 0}));
    settle();

    const struct {
        const char* what;
        std::function<void(HotkeyCaptureDialog*)> close;
    } cases[] = {{"انصراف", [](HotkeyCaptureDialog* d) { d->buttons().front()->click(); }},
                 {"a tap outside", [](HotkeyCaptureDialog* d) {
                      // The modal host around the dialog is what catches outside taps, and the
                      // point near its corner keeps clear of the dialog.
                      QWidget* barrier = ModalHost::containing(d);
                      QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialog = open();
        ASSERT_NE(dialog, nullptr);
        press(keyCtrlL, Qt::ControlModifier);  // a modifier held does not keep it open
        c.close(dialog);
        ASSERT_TRUE(answer.has_value());
        // The dialog has answered, and its answer is that there is no hotkey. The held Ctrl must
        // not be returned as one.
        EXPECT_EQ(*answer, std::nullopt);
        settle();
    }
    // The window dying with the capture open: none.
    ASSERT_NE(open(), nullptr);
    // `answer` belongs to the test and outlives the window, so the waiting coroutine can still
    // store its result while the host is being destroyed.
    host.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(HotkeyCaptureDialogTest, Renders) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (int width : {940, 1180}) {
            host->setTheme(id);
            // The narrow window is 940 by 640, the wide one 1180 by 760.
            host->resize(width, width == 940 ? 640 : 760);
            // The qualified call fetches Qt's own palette, because the host's palette() returns
            // the theme's colours. It is redone in each round since the background depends on the
            // theme just set.
            QPalette pal = host->QWidget::palette();
            pal.setColor(QPalette::Window, host->palette().background);
            host->setPalette(pal);
            host->setAutoFillBackground(true);
            HotkeyCaptureDialog* dialog = open(QStringLiteral("فشار برای صحبت (Push-to-talk)"));
            ASSERT_NE(dialog, nullptr);
            const QString name = QStringLiteral("hotkey_capture_%1_%2").arg(themeIdName(id)).arg(width);
            // Pending layout and paint work is done before the window is grabbed.
            QCoreApplication::processEvents();
            EXPECT_FALSE(test::saveRender(test::grabWindow(host.get()), name + QStringLiteral("_waiting")).isEmpty());
            press(keyCtrlL, Qt::ControlModifier);
            EXPECT_FALSE(test::saveRender(test::grabWindow(host.get()), name + QStringLiteral("_modifier")).isEmpty());
            // Closed without a result, so that the next round's open() finds its own dialog and
            // not this one.
            dialog->dismiss();
            settle();
        }
    }
}

}  // namespace
}  // namespace vell
