/*
 * Checks the kit's own tooltip from the event that asks for it to the pixels of its bubble, and
 * the colour of selected text. A help event sent to a widget acts as a resting pointer, and the
 * tip it brings up is found through the static ToolTip::current(). That state is shared between
 * tests, so each one ends with the tip hidden.
 */
#include "ui/tooltip.h"

#include "ui/fields.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <cmath>

namespace vell {
namespace {

class ToolTipTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ToolTip::installForApplication();
        OverlayHost::install(window.get());
        target = new QWidget(window.get());
        // The target covers 400 to 519 across and 100 to 139 down, the numbers the bubble's place
        // is checked against.
        target->setGeometry(400, 100, 120, 40);
        showWindow();
    }
    void TearDown() override {
        // The tip goes before the base class tears down, so none is left as current for the next
        // test.
        ToolTip::hideCurrent();
        KitTest::TearDown();
    }
    // What Qt sends when the pointer rests on `widget`.
    static void rest(QWidget* widget) {
        const QPoint at = widget->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        // sendEvent delivers the event before it returns, so a test can look for the tip right
        // after this call.
        QApplication::sendEvent(widget, &help);
    }
    void selectTheme(ThemeId id) {
        controller->select(id);
        // Sets the palette's animation straight to 1.0, so the colours read afterwards are those
        // of the chosen theme and not a blend on the way to it.
        PaletteScope::scopeOf(window.get()).animation().setValue(1.0);
        QCoreApplication::processEvents();
    }

    QWidget* target = nullptr;
};

TEST_F(ToolTipTest, MarkupShowsAsTyped) {
    const QString typed = QStringLiteral("<b>«سارا»</b> &amp; <i>dev</i>");
    target->setToolTip(typed);
    rest(target);
    ToolTip* tip = ToolTip::current();
    // The tip is dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(QToolTip::isVisible());  // the kit's, not Qt's rich-text one
    EXPECT_EQ(tip->text(), typed);
    // The bubble is as wide as the whole text, tags included: nothing was read as markup.
    const TextStyle style = appTextStyle(st::toolTip.textSize, {.weight = st::toolTip.textWeight});
    const double plain = measureText(typed, style).width() + st::toolTip.padding.left() + st::toolTip.padding.right();
    EXPECT_NEAR(tip->bubbleRect().width(), plain, 1.0);
    // Under the widget, centred on it.
    const QRect on = target->geometry();
    // QRect::bottom() is the last row inside the rectangle, 100 + 40 - 1 = 139, so the added 1
    // gives the first row below the target, 140, from which the gap is counted.
    EXPECT_EQ(tip->bubbleRect().top(), on.bottom() + 1 + int(st::toolTip.gap));
    // QRect::center() falls on a whole pixel, (400 + 519) / 2 = 459, hence the tolerance of one.
    EXPECT_NEAR(tip->bubbleRect().center().x(), on.center().x(), 1);
}

TEST_F(ToolTipTest, GoesWithTheLeaveAPressOrTheWidget) {
    target->setToolTip(QStringLiteral("بستن"));
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"leave", [this] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(target, &leave);
         }},
        {"a press", [this] { QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"a key", [this] { QTest::keyClick(window.get(), Qt::Key_A); }},
        {"the widget deleted", [this] {
             delete target;
             // A new target takes the place of the deleted one, so the fixture's pointer stays
             // valid.
             target = new QWidget(window.get());
             target->setGeometry(400, 100, 120, 40);
             target->setToolTip(QStringLiteral("بستن"));
             target->show();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rest(target);
        // The tip must be up before the act, or the check after it would pass with nothing to
        // hide.
        ASSERT_NE(ToolTip::current(), nullptr);
        c.act();
        EXPECT_EQ(ToolTip::current(), nullptr);
    }
    // A widget without a tooltip shows none.
    auto* plain = new QWidget(window.get());
    plain->setGeometry(10, 10, 40, 40);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    plain->show();
    rest(plain);
    EXPECT_EQ(ToolTip::current(), nullptr);
}

TEST_F(ToolTipTest, ColorsOfDarkAndLightPalettes) {
    target->setToolTip(QStringLiteral("تنظیمات"));
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        selectTheme(id);
        const LumvanePalette& palette = PaletteScope::of(window.get());
        rest(target);
        ToolTip* tip = ToolTip::current();
        ASSERT_NE(tip, nullptr);
        const QImage image = test::grabWindow(window.get());
        // Moves the bubble from the tip's coordinates to the window's, in which the grabbed image
        // is laid out.
        const QRect bubble = tip->bubbleRect().translated(tip->mapTo(window.get(), QPoint()));
        // Inside the rounded corner, left of the text.
        const QColor fill = image.pixelColor(bubble.left() + 4, bubble.center().y());
        // A dark palette gets one fixed fill, while a light one uses its own text colour as the
        // ground of the bubble.
        EXPECT_EQ(fill.rgb(), (palette.isDark ? QColor(0xFF1B2433) : palette.text).rgb()) << themeIdName(id).toStdString();
        // The saved cut-out reaches 60 pixels above the bubble to take in the target as well; an
        // empty result counts as a failure.
        EXPECT_FALSE(test::saveRender(image.copy(bubble.adjusted(-30, -60, 30, 20)), QStringLiteral("tooltip_") + themeIdName(id)).isEmpty());
        ToolTip::hideCurrent();
    }
}

TEST_F(ToolTipTest, TextSelectionIsAccentAtThirtyPercent) {
    const LumvanePalette& palette = PaletteScope::of(window.get());
    const QColor selection = textSelectionColor(palette);
    EXPECT_EQ(selection.rgb(), palette.accent.rgb());
    // The tolerance is half of one 8-bit alpha step, about 0.002.
    EXPECT_NEAR(selection.alphaF(), 0.3, 0.5 / 255);
    auto* field = new AppField({.label = QStringLiteral("نام")}, window.get());
    field->show();
    QCoreApplication::processEvents();
    // The same colour, alpha included, must arrive in the palette of the inner input, from which
    // Qt takes its highlight.
    EXPECT_EQ(field->input()->palette().color(QPalette::Highlight), selection);
}

}  // namespace
}  // namespace vell
