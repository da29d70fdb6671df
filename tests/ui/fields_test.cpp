#include "ui/fields.h"

#include "ui/animated_backdrop.h"
#include "ui/glass.h"

#include "ui/kit_fixture.h"
#include "ui/pixel_cache.h"

#include "support/manual_clock.h"
#include "support/renders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleHints>
#include <QTest>

namespace vell {
namespace {

TEST(LatinDigitsFormat, KeepsTheFirstDigitsAfterFiltering) {
    struct Case {
        const char16_t* typed;
        const char* expected;
    };
    for (const Case& c : {
             Case{u"code is 12345", "12345"},
             Case{u"کد شما: ۱۲۳۴۵ است", "12345"},
             Case{u"٠١٢٣٤٥٦٧٨٩", "01234"},
             Case{u"12a3 4-5", "12345"},
             Case{u"123456", "12345"},
             Case{u"۱2٣", "123"},
             Case{u"abc", ""},
             Case{u"", ""},
         }) {
        const QString typed = QString::fromUtf16(c.typed);
        const EditValue out = latinDigitsFormat({typed, 2}, 5);
        EXPECT_EQ(out.text, QString::fromLatin1(c.expected)) << typed.toStdString();
        EXPECT_EQ(out.caret, out.text.size()) << typed.toStdString();
    }
}

TEST(ApplyFormatters, LengthLimitComesAfterTheFormattersAndRefusesOverfullEdits) {
    const std::vector<InputFormatter> digits{latinDigitsFormatter(99)};
    // A pasted sentence is filtered first, then cut.
    EXPECT_EQ(applyFormatters({}, {QStringLiteral("my number: 0912 345 6789 thanks"), 31}, digits, 11).text,
              QStringLiteral("09123456789"));
    // Typing into the middle of a full field keeps the field as it was instead of dropping its end.
    const EditValue full{QStringLiteral("09123456789"), 3};
    EXPECT_EQ(applyFormatters(full, {QStringLiteral("091523456789"), 4}, digits, 11), full);
    EXPECT_EQ(applyFormatters({}, {QStringLiteral("abc"), 3}, {}, std::nullopt).text, QStringLiteral("abc"));
}

// Switches the theme the kit paints with while the window keeps one fixed background, so two
// shots of the same state in two themes differ only where the kit's colours do.
void paintWith(test::KitTest&, ThemeController& controller, QWidget* window, ThemeId theme) {
    controller.select(theme);
    PaletteScope::scopeOf(window).animation().setValue(1.0);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(40, 44, 52));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    QCoreApplication::processEvents();
}

// A plain panel under a field that records what of it repaints.
class RecordingPanel final : public QWidget {
public:
    using QWidget::QWidget;
    QRegion painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted += event->region();
        ++paints;
        QPainter(this).fillRect(event->rect(), Qt::black);
    }
};

class OtpFieldTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        field = new OtpField({.onChanged = [this](const QString& t) { changes << t; },
                              .onCompleted = [this](const QString& t) { completions << t; }},
                             window.get());
        field->setGeometry(20, 20, 340, 80);
        showWindow();
    }
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field->input(), &press);
        }
    }
    void key(Qt::Key k) { QTest::keyClick(field->input(), k); }

    OtpField* field = nullptr;
    QStringList changes;
    QStringList completions;
};

TEST_F(OtpFieldTest, TypedPersianDigitsReportLatinCodeOneChangePerEdit) {
    ASSERT_TRUE(field->input()->hasFocus());
    EXPECT_EQ(field->activeCell(), 0);
    type(QStringLiteral("۱۲۳۴۵"));
    EXPECT_EQ(changes, QStringList({"1", "12", "123", "1234", "12345"}));
    EXPECT_EQ(completions, QStringList({"12345"}));
    EXPECT_EQ(field->activeCell(), 4);

    // A sixth digit, letters and caret moves leave the code alone and report nothing.
    type(QStringLiteral("6x "));
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    key(Qt::Key_End);
    EXPECT_EQ(field->code(), QStringLiteral("12345"));
    EXPECT_EQ(changes.size(), 5);
    EXPECT_EQ(completions.size(), 1);

    // Deleting and retyping the last digit completes again, once.
    key(Qt::Key_Backspace);
    type(QStringLiteral("٩"));
    EXPECT_EQ(changes.mid(5), QStringList({"1234", "12349"}));
    EXPECT_EQ(completions, QStringList({"12345", "12349"}));

    field->clear();
    EXPECT_EQ(changes.last(), QString());
    EXPECT_EQ(field->activeCell(), 0);
    EXPECT_EQ(completions.size(), 2);
}

TEST_F(OtpFieldTest, PastedSentenceLeavesItsCode) {
    type(QStringLiteral("9"));
    field->input()->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("code is 12345"));
    QTest::keyClick(field->input(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->code(), QStringLiteral("12345"));
    EXPECT_EQ(field->input()->cursorPosition(), 5);
    EXPECT_EQ(changes, QStringList({"9", "12345"}));
    EXPECT_EQ(completions, QStringList({"12345"}));

    // Pasting at the end of a partial code keeps only the first five digits of the whole text.
    field->clear();
    type(QStringLiteral("77"));
    field->input()->insert(QStringLiteral("code ۱۲۳۴۵"));
    EXPECT_EQ(field->code(), QStringLiteral("77123"));
}

// At rest the cells repaint from one kept picture, with the caret's bar painted over it; a new
// digit, the focus and the theme each show a new look, and the old one comes back with its state.
TEST_F(OtpFieldTest, SettledCellsRepaintFromAPictureThatFollowsCodeFocusAndTheme) {
    auto* other = new QLineEdit(window.get());
    other->setGeometry(20, 200, 100, 30);
    other->show();
    const QMargins reach(20, 20, 20, 20);
    const auto shot = [&] { return window->grab(field->geometry().marginsAdded(reach)).toImage(); };
    // The caret's bar in an empty active cell blinks live over the picture (blanked here).
    const auto cells = [&](QImage image) {
        const int active = field->activeCell();
        if (active < 0 || active < field->code().size()) return image;
        const int n = 5;
        const double gap = (field->width() - n * st::otpCell.width) / (n - 1);
        const QPointF centre(reach.left() + active * (st::otpCell.width + gap) + st::otpCell.width / 2,
                             reach.top() + field->height() / 2.0);
        const QSizeF bar(st::otpCell.caretWidth + 6, st::otpCell.caretHeight * st::otpCell.activeScale + 6);
        QPainter(&image).fillRect(QRectF(centre - QPointF(bar.width() / 2, bar.height() / 2), bar), Qt::magenta);
        return image;
    };
    const auto focusOn = [&](QWidget* widget) {
        widget->setFocus();
        QCoreApplication::processEvents();
    };
    // Seen first in another theme: a picture that did not follow the palette would show that
    // theme's cells in this one.
    paintWith(*this, *controller, window.get(), ThemeId::greenBlack);
    type(QStringLiteral("۱۲۳۴۵"));
    focusOn(other);
    const QImage otherTheme = shot();

    paintWith(*this, *controller, window.get(), ThemeId::official);
    field->clear();
    focusOn(field->input());
    const QImage first = shot();
    const int paints = pixelCachePaints();
    QTest::qWait(400);
    EXPECT_EQ(cells(shot()), cells(first));
    EXPECT_EQ(pixelCachePaints(), paints) << "a repaint at rest painted the cells again";

    type(QStringLiteral("۴"));
    const QImage four = shot();
    EXPECT_NE(cells(four), cells(first));
    key(Qt::Key_Backspace);
    EXPECT_EQ(cells(shot()), cells(first));
    // Only the digit differs.
    type(QStringLiteral("۵"));
    EXPECT_NE(cells(shot()), cells(four));
    key(Qt::Key_Backspace);

    // Full, the last cell stays active with its digit; without the focus only that differs.
    type(QStringLiteral("۱۲۳۴۵"));
    const QImage full = shot();
    focusOn(other);
    const QImage unfocused = shot();
    EXPECT_NE(unfocused, full);
    EXPECT_NE(unfocused, otherTheme);
    field->update();
    EXPECT_EQ(shot(), unfocused);
    paintWith(*this, *controller, window.get(), ThemeId::greenBlack);
    EXPECT_EQ(shot(), otherTheme);
}

// Each step of the waiting cell's caret repaints its bar only (the rest is the kept picture), so
// the panel under the field paints that small rectangle once per step.
TEST_F(OtpFieldTest, CaretStepRepaintsOnlyTheBarUnderIt) {
    test::ManualClock clock;
    auto* panel = new RecordingPanel(window.get());
    panel->setGeometry(0, 120, 500, 200);
    auto* code = new OtpField({.clock = &clock}, panel);
    code->setGeometry(40, 40, 340, 80);
    panel->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(code->input()->hasFocus());
    ASSERT_TRUE(code->isCaretBlinking());
    const int step = int(st::otpCell.caretBlink.count() / CaretBlink::defaultSteps);
    // The first cell's centre, where its bar stands.
    const QPoint centre = code->mapTo(panel, QPoint(int(st::otpCell.width / 2), 40));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        panel->painted = QRegion();
        panel->paints = 0;
        clock.advance(Millis(step));
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->paints, 1) << i;
        const QRect box = panel->painted.boundingRect();
        EXPECT_TRUE(box.contains(centre)) << i;
        EXPECT_LE(box.width(), int(std::ceil(st::otpCell.caretWidth * st::otpCell.activeScale)) + 4) << i;
        EXPECT_LE(box.height(), int(std::ceil(st::otpCell.caretHeight * st::otpCell.activeScale)) + 4) << i;
    }
}

TEST_F(OtpFieldTest, NoActiveCellWithoutFocus) {
    type(QStringLiteral("12"));
    EXPECT_EQ(field->activeCell(), 2);
    auto* other = new QLineEdit(window.get());
    other->show();
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(field->input()->hasFocus());
    EXPECT_EQ(field->activeCell(), -1);
    // A tap anywhere on the field gives the focus back to the code.
    QTest::mouseClick(field->input(), Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_TRUE(field->input()->hasFocus());
    EXPECT_EQ(field->input()->cursorPosition(), 2);
}

class AppFieldTest : public test::KitTest {};

// At rest a field's label, box, focus glow and the password's eye repaint from kept pictures
// (the glass under them renews several times a second). Each part of the look shows a new
// picture, and going back shows the old one again.
TEST_F(AppFieldTest, FieldAtRestRepaintsFromPicturesThatFollowItsState) {
    auto* field = new AppField({.label = QStringLiteral("رمز عبور"), .icon = QStringLiteral("lock"), .obscure = true},
                               window.get());
    field->setGeometry(40, 40, 360, 80);
    auto* other = new QLineEdit(window.get());
    other->setGeometry(40, 200, 100, 30);
    showWindow();
    field->setText(QStringLiteral("s3cret"));
    QWidget* box = field->input()->parentWidget();
    const QMargins reach(30, 4, 30, 30);
    // The field and its glow's reach, without what is not kept: the input's text and caret (Qt
    // and the caret draw them, live).
    const auto shot = [&] {
        QImage image = window->grab(field->geometry().marginsAdded(reach)).toImage();
        QPainter blank(&image);
        const QPoint origin(reach.left(), reach.top());
        blank.fillRect(QRect(field->input()->mapTo(field, QPoint(0, 0)) + origin, field->input()->size()), Qt::magenta);
        return image;
    };
    // Below the box, where only the glow paints.
    const auto glow = [&](const QImage& image) {
        return image.copy(0, reach.top() + field->height() + 2, image.width(), reach.bottom() - 4);
    };
    const auto focusOn = [&](QWidget* widget) {
        widget->setFocus();
        QCoreApplication::processEvents();
    };
    const auto leave = [](QWidget* w) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(w, &event);
    };
    // Each repaint of the same state shows the same pixels and paints no picture again.
    const auto repaintsAsACopy = [&](const QImage& look) {
        const int paints = pixelCachePaints();
        field->repaint();
        box->repaint();
        field->revealButton()->repaint();
        EXPECT_EQ(shot(), look);
        EXPECT_EQ(pixelCachePaints(), paints) << "a repaint at rest painted a picture again";
    };

    // Seen first in another theme: a picture that did not follow the palette would show that
    // theme's look in this one.
    paintWith(*this, *controller, window.get(), ThemeId::greenBlack);
    focusOn(other);
    const QImage otherRest = shot();
    focusOn(field->input());
    const QImage otherFocused = shot();
    paintWith(*this, *controller, window.get(), ThemeId::official);
    focusOn(other);

    const QImage rest = shot();
    EXPECT_NE(rest, otherRest);
    const auto eye = [&](const QImage& image) {
        return image.copy(QRect(field->revealButton()->mapTo(field, QPoint(0, 0)) + QPoint(reach.left(), reach.top()),
                                field->revealButton()->size()));
    };
    EXPECT_NE(eye(rest), eye(otherRest));
    repaintsAsACopy(rest);
    test::hover(box);
    const QImage hovered = shot();
    EXPECT_NE(hovered, rest);
    repaintsAsACopy(hovered);
    leave(box);
    EXPECT_EQ(shot(), rest);

    focusOn(field->input());
    const QImage focused = shot();
    EXPECT_NE(focused, rest);
    EXPECT_NE(glow(focused), glow(rest));
    EXPECT_NE(glow(focused), glow(otherFocused));
    repaintsAsACopy(focused);

    field->setError(true);
    EXPECT_NE(shot(), focused);
    field->setError(false);
    EXPECT_EQ(shot(), focused);

    test::hover(field->revealButton());
    EXPECT_NE(shot(), focused);
    leave(field->revealButton());
    // The eye crossed out (the text shown is blanked).
    field->setRevealed(true);
    QCoreApplication::processEvents();
    EXPECT_NE(shot(), focused);
    field->setRevealed(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shot(), focused);

    paintWith(*this, *controller, window.get(), ThemeId::greenBlack);
    EXPECT_EQ(shot(), otherFocused);
    focusOn(other);
    EXPECT_EQ(shot(), otherRest);
}

TEST_F(AppFieldTest, CaretsRestWhileTheWindowIsHiddenOrMinimised) {
    Animation::setInstantForTests(false);
    auto* text = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}, window.get());
    auto* code = new OtpField({.autofocus = false}, window.get());
    text->setGeometry(20, 20, 360, 80);
    code->setGeometry(20, 120, 340, 80);
    showWindow();
    const auto blinking = [&](QWidget* focused) {
        focused->setFocus();
        QCoreApplication::processEvents();
        return std::pair(text->isCaretBlinking(), code->isCaretBlinking());
    };
    EXPECT_EQ(blinking(text->input()), std::pair(true, false));
    EXPECT_EQ(blinking(code->input()), std::pair(false, true));

    for (QWidget* focused : {static_cast<QWidget*>(text->input()), static_cast<QWidget*>(code->input())}) {
        blinking(focused);
        window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        EXPECT_FALSE(text->isCaretBlinking() || code->isCaretBlinking());
        window->setWindowState(Qt::WindowNoState);
        QCoreApplication::processEvents();
        EXPECT_TRUE(text->isCaretBlinking() || code->isCaretBlinking());
        window->hide();
        EXPECT_FALSE(text->isCaretBlinking() || code->isCaretBlinking());
        showWindow();
        focused->setFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(focused == text->input() ? text->isCaretBlinking() : code->isCaretBlinking());
    }
}

// The blink fades in steps: the clock wakes once per step (one timer, nothing in between), the
// value climbs to 1 and back in as many steps, and an edit starts the blink again.
TEST_F(AppFieldTest, CaretBlinkWakesOncePerStepOfItsFade) {
    Animation::setInstantForTests(false);
    test::ManualClock clock;
    auto* host = new QWidget(window.get());
    showWindow();
    CaretBlink blink(host, Millis(800), clock);
    int steps = 0;
    blink.setOnStep([&] { ++steps; });
    EXPECT_FALSE(blink.isBlinking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    blink.setWanted(true);
    ASSERT_TRUE(blink.isBlinking());
    ASSERT_EQ(blink.stepInterval(), Millis(160));

    std::vector<double> values;
    for (int i = 0; i < 11; ++i) {
        clock.advance(Millis(159));
        EXPECT_EQ(steps, i) << i;
        clock.advance(Millis(1));
        EXPECT_EQ(steps, i + 1) << i;
        EXPECT_EQ(clock.pendingTimers(), 1u);
        values.push_back(blink.value());
    }
    const std::vector<double> expected{0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.0, 0.2};
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-9) << i;

    clock.advance(Millis(100));
    blink.restart();
    EXPECT_EQ(blink.value(), 0.0);
    clock.advance(Millis(159));
    EXPECT_EQ(blink.value(), 0.0);
    clock.advance(Millis(1));
    EXPECT_NEAR(blink.value(), 0.2, 1e-9);

    blink.setWanted(false);
    EXPECT_FALSE(blink.isBlinking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Each step of the caret repaints its bar only, so the panel the field sits in paints that small
// rectangle once per step and nothing between steps (nor on Qt's own blink, which is not
// drawn); the bar's opacity follows the blink.
TEST_F(AppFieldTest, CaretStepRepaintsOnlyTheBarUnderIt) {
    // The field's own focus and hover changes end at once; the caret runs on the test's clock.
    test::ManualClock clock;
    auto* panel = new RecordingPanel(window.get());
    panel->setGeometry(0, 0, 500, 200);
    auto* field = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail"), .clock = &clock}, panel);
    field->setGeometry(20, 20, 360, 80);
    showWindow();
    field->input()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->isCaretBlinking());
    const int step = int(st::field.caretBlink.count() / CaretBlink::defaultSteps);
    const QRect caret = field->input()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint caretCentre = field->input()->mapTo(panel, caret.center());
    // How far the caret's row stands out from the field's box around it.
    auto caretContrast = [&] {
        const QImage shot = window->grab().toImage();
        const QPoint at = panel->mapTo(window.get(), caretCentre);
        int brightest = 0;
        int darkest = 2 * 255;
        for (int x = at.x() - 3; x <= at.x() + 3; ++x) {
            const QRgb pixel = shot.pixel(x, at.y());
            brightest = std::max(brightest, qGreen(pixel) + qBlue(pixel));
            darkest = std::min(darkest, qGreen(pixel) + qBlue(pixel));
        }
        return brightest - darkest;
    };
    const int fullCaret = caretContrast();

    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        panel->painted = QRegion();
        panel->paints = 0;
        clock.advance(Millis(step - 1));
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->paints, 0) << i;
        clock.advance(Millis(1));
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->paints, 1) << i;
        const QRect box = panel->painted.boundingRect();
        EXPECT_TRUE(box.contains(caretCentre)) << i;
        EXPECT_LE(box.width(), int(std::ceil(st::field.caretWidth)) + 4) << i;
        EXPECT_LE(box.height(), caret.height() + 4) << i;
    }
    // While the caret's clock stands still nothing repaints, also not Qt's own blink (not drawn).
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(flash, 0);
    QCoreApplication::processEvents();
    panel->paints = 0;
    QTest::qWait(flash / 2 + 200);
    EXPECT_EQ(panel->paints, 0);
    // Five steps in, the caret has faded out.
    EXPECT_GT(fullCaret, 100);
    EXPECT_LT(caretContrast(), fullCaret / 4);
}

// Over a moving backdrop each step of the caret shows with the backdrop's next frame: the window
// paints once per frame, not once more for each step, and the caret still steps.
TEST_F(AppFieldTest, OverAMovingBackdropCaretStepsShowWithItsFrames) {
    test::ManualClock clock;
    showTheme(ThemeId::auroraVivra);
    auto* backdrop = new AnimatedBackdrop(window.get(), clock);
    backdrop->setGeometry(window->rect());
    backdrop->setApplicationState(Qt::ApplicationActive);
    auto* field = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail"), .clock = &clock});
    auto* panel = new GlassPanel(field, {}, window.get());
    panel->setGeometry(40, 40, 420, 140);
    showWindow();
    field->input()->setFocus();
    QCoreApplication::processEvents();
    // An edit starts the blink again, here off the frames' grid, so that steps fall between frames.
    clock.advance(Millis(7));
    field->setText(QStringLiteral("a"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->isCaretBlinking());
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } backdropPaints, inputPaints;
    backdrop->installEventFilter(&backdropPaints);
    field->input()->installEventFilter(&inputPaints);
    int frames = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        const double time = backdrop->time();
        clock.advance(Millis(1));
        QCoreApplication::processEvents();
        if (backdrop->time() != time) ++frames;
    }
    ASSERT_GT(frames, 25);
    EXPECT_EQ(backdropPaints.paints, frames);
    // 1000 ms holds six steps of 160 ms.
    EXPECT_GE(inputPaints.paints, 6);
}

// The field's effect paints its focus glow and nothing else: without a glow it is off, so the
// glass renewing under an idle field repaints the field directly. Going off after a fade, it
// still takes the glow away: the window shows what a full repaint of it shows.
TEST_F(AppFieldTest, EffectIsOnOnlyWhileTheGlowShowsAndLeavesNoneBehind) {
    paintWith(*this, *controller, window.get(), ThemeId::official);
    auto* field = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}, window.get());
    field->setGeometry(40, 40, 360, 80);
    auto* other = new QLineEdit(window.get());
    other->setGeometry(40, 200, 100, 30);
    showWindow();
    const QGraphicsEffect* effect = field->graphicsEffect();
    ASSERT_NE(effect, nullptr);
    // Beside and below the box, where only the glow paints (the caret blinks inside it).
    const QRect glowOnly = field->geometry().adjusted(-24, 4, 24, 24);
    const QRegion around = QRegion(glowOnly) - field->geometry();
    const auto part = [&](const QImage& image) {
        QImage out(glowOnly.size(), QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        p.setClipRegion(around.translated(-glowOnly.topLeft()));
        p.drawImage(QPoint(0, 0), image, glowOnly);
        return out;
    };
    // What the window's backing store holds now, and what a repaint of all of it gives.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return part(window->screen()->grabWindow(window->winId()).toImage());
    };
    const auto repainted = [&] { return part(test::grabWindow(window.get())); };
    other->setFocus();
    test::expectEffectOnlyWhileGlowing(
        effect, shown, repainted, [&] { field->input()->setFocus(); }, [&] { other->setFocus(); });
}

TEST_F(AppFieldTest, PasswordFieldHidesUntilRevealed) {
    auto* password = new AppField({.label = QStringLiteral("رمز عبور"), .icon = QStringLiteral("lock"), .obscure = true},
                                  window.get());
    auto* plain = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}, window.get());
    password->setGeometry(20, 20, 360, 80);
    plain->setGeometry(20, 120, 360, 80);
    showWindow();
    EXPECT_EQ(plain->revealButton(), nullptr);
    ASSERT_NE(password->revealButton(), nullptr);
    EXPECT_EQ(password->input()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->revealButton()->toolTip(), QStringLiteral("نمایش رمز"));
    password->setText(QStringLiteral("s3cret"));
    EXPECT_EQ(password->input()->displayText(), QString(6, QChar(0x2022)));

    QTest::mouseClick(password->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(password->isRevealed());
    EXPECT_EQ(password->input()->displayText(), QStringLiteral("s3cret"));
    EXPECT_EQ(password->revealButton()->toolTip(), QStringLiteral("مخفی کردن رمز"));
}

TEST_F(AppFieldTest, TypedTextRunsLeftToRightAndFormattersPrecedeTheLengthLimit) {
    QStringList submitted;
    auto* phone = new AppField({.label = QStringLiteral("شماره موبایل"),
                                .icon = QStringLiteral("smartphone"),
                                .keyboardType = KeyboardType::phone,
                                .inputFormatters = {latinDigitsFormatter(99)},
                                .onSubmitted = [&](const QString& t) { submitted << t; },
                                .maxLength = 11},
                               window.get());
    phone->setGeometry(20, 20, 360, 80);
    showWindow();
    EXPECT_EQ(phone->input()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(phone->input()->alignment() & Qt::AlignLeft);
    // The input sits between the icon (right) and the box's left end.
    EXPECT_LT(phone->input()->geometry().left(), 20);

    QStringList changes;
    QObject::connect(phone, &AppField::textChanged, [&](const QString& t) { changes << t; });
    phone->input()->setFocus();
    phone->input()->insert(QStringLiteral("شماره: ۰۹۱۲ ۳۴۵ ۶۷۸۹"));
    EXPECT_EQ(phone->text(), QStringLiteral("09123456789"));
    // A twelfth digit and a letter are refused without a change.
    phone->input()->insert(QStringLiteral("5"));
    phone->input()->insert(QStringLiteral("x"));
    EXPECT_EQ(phone->text(), QStringLiteral("09123456789"));
    EXPECT_EQ(changes, QStringList({"09123456789"}));
    EXPECT_TRUE(phone->isFocused());
    QTest::keyClick(phone->input(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList({"09123456789"}));
}

}  // namespace
}  // namespace vell
