#include "ui/fields.h"
#include "ui/selectable_text.h"

#include "core/palette.h"

#include "kit_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace vell {
namespace {

using SelectableTextTest = test::KitTest;

const SelectableTextStyle codeStyle{.text = {16, 800, 1.55, &LumvanePalette::text}, .direction = Qt::LeftToRight};

// Text from the service is shown as typed, and the user can select it and copy it.
TEST_F(SelectableTextTest, ShowsPlainTextTheUserCanSelectAndCopy) {
    auto* label = new SelectableText(QStringLiteral("<b>AB12</b>&amp;"), codeStyle, window.get());
    label->move(20, 20);
    label->resize(300, label->sizeHint().height());
    showWindow();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>AB12</b>&amp;"));
    EXPECT_EQ(label->contextMenuPolicy(), Qt::NoContextMenu);

    // A drag across the whole text selects it; Ctrl+C copies it.
    label->setFocus();
    const int y = label->height() / 2;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(label, QPoint(label->width() - 1, y));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 1, y));
    EXPECT_EQ(label->selectedText(), QStringLiteral("<b>AB12</b>&amp;"));
    QApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<b>AB12</b>&amp;"));
}

// A code stays left to right and left aligned inside a right-to-left window, one line is the
// style's line height, and the colours follow the theme.
TEST_F(SelectableTextTest, KeepsItsDirectionLineHeightAndFollowsThePalette) {
    auto* label = new SelectableText(QStringLiteral("AB12CD34"), codeStyle, window.get());
    auto* plain = new SelectableText(QStringLiteral("سلام"), SelectableTextStyle{}, window.get());
    showWindow();
    EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(plain->layoutDirection(), Qt::RightToLeft);
    EXPECT_GE(label->sizeHint().height(), int(std::ceil(16 * 1.55)));

    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        showTheme(theme);
        QCoreApplication::processEvents();
        const LumvanePalette& palette = PaletteScope::of(window.get());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), palette.text);
        EXPECT_EQ(label->palette().color(QPalette::Highlight), textSelectionColor(palette));
    }
}

}  // namespace
}  // namespace vell
