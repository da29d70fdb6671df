#pragma once

#include "ui/animation.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"

#include "support/memory_preferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace vell::test {

// A glow turned on and off, at once and fading: the effect that paints it beyond its widget is on
// only while there is a glow to show; the window (`shown`) shows it as a repaint of all of it
// (`repainted`) does, and once it is gone, what it showed at rest.
inline void expectEffectOnlyWhileGlowing(const QGraphicsEffect* effect, const std::function<QImage()>& shown,
                                         const std::function<QImage()>& repainted, const std::function<void()>& on,
                                         const std::function<void()>& off) {
    const QImage rest = shown();
    EXPECT_FALSE(effect->isEnabled());
    for (const bool fades : {false, true}) {
        SCOPED_TRACE(fades ? "fading" : "at once");
        Animation::setInstantForTests(!fades);
        on();
        EXPECT_TRUE(effect->isEnabled());
        if (fades) QTest::qWait(400);
        const QImage glowing = shown();
        EXPECT_NE(glowing, rest) << "the glow shows";
        EXPECT_EQ(glowing, repainted());
        off();
        if (fades) {
            EXPECT_TRUE(effect->isEnabled()) << "on while the glow fades";
            QTest::qWait(400);
        }
        EXPECT_FALSE(effect->isEnabled());
        EXPECT_EQ(shown(), rest) << "the glow is gone";
        EXPECT_EQ(repainted(), rest);
    }
}

// A PNG of `size` filled with `color`, as a server would send a picture.
inline QByteArray pngOf(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pointer entering `widget`, as Qt reports it.
inline void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

// A right-to-left window under a palette scope, with animations finishing at once unless a
// test turns them back on.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        controller = std::make_unique<ThemeController>(preferences);
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(window.get(), *controller);
        window->resize(900, 640);
    }
    void TearDown() override {
        window.reset();
        Animation::setInstantForTests(false);
    }
    // Shows the window and makes it the active one, so its inputs can take the focus.
    void showWindow() {
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        QCoreApplication::processEvents();
    }

    // Switches to `theme` at once and fills the window with its background, as a render wants.
    void showTheme(ThemeId theme) {
        controller->select(theme);
        PaletteScope::scopeOf(window.get()).animation().setValue(1.0);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, PaletteScope::of(window.get()).background);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
    }

    MemoryPreferenceStore preferences;
    std::unique_ptr<ThemeController> controller;
    std::unique_ptr<QWidget> window;
};

}  // namespace vell::test
