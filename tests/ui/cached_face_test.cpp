#include "ui/glass.h"
#include "ui/live_marks.h"
#include "ui/pixel_cache.h"
#include "ui/round_icon_button.h"

#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vell::test {
namespace {

// Views whose face at rest is drawn from a kept picture: a repaint that changes nothing is a
// copy, and every change of what they show (state, label, theme) shows the new face, the same
// as a view made in that state shows, never the old picture.
class CachedFaceTest : public KitTest {
protected:
    QImage render(QWidget* w) {
        QImage image(w->size() * 3 / 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.5);
        image.fill(Qt::black);
        w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(CachedFaceTest, AChangeShowsTheNewFaceAndARepaintIsACopy) {
    showTheme(ThemeId::official);
    showWindow();
    struct Case {
        const char* what;
        std::function<QWidget*()> make;           // in the first state
        std::function<void(QWidget*)> change;     // to the second
        std::function<QWidget*()> makeChanged;    // made in the second
    };
    const auto button = [this](bool active) {
        auto* b = new RoundIconButton({.icon = QStringLiteral("mic"), .onTap = [] {}, .size = 44}, window.get());
        b->setActive(active);
        return b;
    };
    const auto chip = [this](const QString& label) {
        return new LabelChip(label, &LumvanePalette::accent, QStringLiteral("people"), window.get());
    };
    const auto panel = [this] {
        auto* p = new GlassPanel(new QWidget, {.radius = 20, .strong = true, .noBlur = true}, window.get());
        p->resize(160, 60);
        return p;
    };
    const Case cases[] = {
        {"round button made active", [&] { return button(false); }, [](QWidget* w) { static_cast<RoundIconButton*>(w)->setActive(true); },
         [&] { return button(true); }},
        {"chip's label", [&] { return chip(QStringLiteral("۲")); }, [](QWidget* w) { static_cast<LabelChip*>(w)->setLabel(QStringLiteral("۳")); },
         [&] { return chip(QStringLiteral("۳")); }},
        {"glass panel's theme", panel, [this](QWidget*) { showTheme(ThemeId::greenWhite); }, panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showTheme(ThemeId::official);
        QWidget* w = c.make();
        w->show();
        QCoreApplication::processEvents();
        const QImage before = render(w);
        const int paints = pixelCachePaints();
        EXPECT_EQ(render(w), before);
        EXPECT_EQ(pixelCachePaints(), paints);
        c.change(w);
        QCoreApplication::processEvents();
        const QImage after = render(w);
        EXPECT_NE(after, before);
        QWidget* fresh = c.makeChanged();
        fresh->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(after, render(fresh));
        delete w;
        delete fresh;
    }
}

}  // namespace
}  // namespace vell::test
