// Which side things sit on in the right-to-left interface, read from rendered pixels: the checks
// that would have caught a start edge mirrored twice.
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"

#include "ui/kit_fixture.h"
#include "support/manual_clock.h"
#include "support/renders.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

using std::chrono::milliseconds;

class RtlLayoutTest : public test::KitTest {
protected:
    QImage grabWindow() { return test::grabWindow(window.get()); }
    // The leftmost and rightmost columns of `band` (window coordinates) whose pixels differ
    // clearly from `background`; {-1, -1} when none does.
    static std::pair<int, int> inkSpan(const QImage& image, const QRect& band, const QColor& background) {
        int left = -1, right = -1;
        for (int x = band.left(); x <= band.right(); ++x) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                              std::abs(c.blue() - background.blue());
                if (d > 90) {
                    if (left < 0) left = x;
                    right = x;
                    break;
                }
            }
        }
        return {left, right};
    }
    void paintBackground() {
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, PaletteScope::of(window.get()).background);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
    }
};

TEST_F(RtlLayoutTest, FieldLabelAndIconSitAtTheRightEdge) {
    paintBackground();
    auto* field = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}, window.get());
    field->setGeometry(40, 40, 400, field->sizeHint().height());
    showWindow();
    const QImage image = grabWindow();
    const QColor bg = PaletteScope::of(window.get()).background;
    const QRect label = field->labelRect().toRect().translated(field->pos());
    const auto [left, right] = inkSpan(image, label, bg);
    ASSERT_GE(left, 0);
    // The label's ink ends at the field's right edge and stays in its right half.
    EXPECT_GT(right, field->geometry().right() - 6);
    EXPECT_GT(left, field->geometry().center().x());
    // The icon is at the start (right) end of the box as well.
    EXPECT_GT(field->iconRect().center().x(), field->width() - 40);
}

TEST_F(RtlLayoutTest, WrappedToastLinesAlignToTheStartByTheIcon) {
    OverlayHost::install(window.get());
    window->resize(720, 260);
    showWindow();
    Toast::show(window.get(),
                QStringLiteral("این پیام بلند است و باید در چند خط شکسته شود، بی‌آنکه کارت از پانصد و بیست پیکسل "
                               "پهن‌تر شود و خط آخرش کوتاه است."),
                {.kind = ToastKind::error});
    ToastView* toast = Toast::current();
    ASSERT_NE(toast, nullptr);
    const QImage image = grabWindow();
    const QRectF text = toast->textRect();
    const QRectF icon = toast->iconRect();
    // The icon at the right, the text to its left.
    EXPECT_GT(icon.left(), text.right());
    const double lineHeight = 14 * 1.55;
    ASSERT_GE(text.height(), 2 * lineHeight - 1);  // wrapped
    const QColor card = PaletteScope::of(window.get()).isDark ? QColor(0xFF111826) : QColor(Qt::white);
    const auto line = [&](int i) {
        const QRect band(int(text.left()), int(text.top() + i * lineHeight + 4), int(text.width()), int(lineHeight - 8));
        return inkSpan(image, band, card);
    };
    const auto first = line(0);
    const int lines = int(std::round(text.height() / lineHeight));
    const auto last = line(lines - 1);
    ASSERT_GE(first.first, 0);
    ASSERT_GE(last.first, 0);
    // Both lines end at the start (right) edge; the short last line leaves room on the left.
    EXPECT_NEAR(first.second, last.second, 4);
    EXPECT_GT(first.second, text.right() - 6);
    EXPECT_GT(last.first, first.first + 40);
    toast->dispose();
}

TEST_F(RtlLayoutTest, AToastWhoseTimeRanOutWhileHiddenIsGone) {
    test::ManualClock clock;
    Toast::setClock(&clock);
    showWindow();
    Toast::show(window.get(), QStringLiteral("ذخیره شد"), {.kind = ToastKind::success});
    ASSERT_NE(Toast::current(), nullptr);
    window->hide();
    clock.advance(milliseconds(3200));
    EXPECT_EQ(Toast::current(), nullptr);
    window->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Toast::current(), nullptr);
    for (QWidget* child : window->findChildren<ToastView*>()) EXPECT_FALSE(child->isVisible());
    Toast::setClock(nullptr);
}

}  // namespace
}  // namespace vell
