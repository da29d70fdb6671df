#pragma once

#include "ui/animation.h"
#include "ui/dialog_frame.h"
#include "ui/kit.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "support/renders.h"
#include "support/themed_host.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>

namespace vell::test {

// Types `text` key by key, as a keyboard layout with these letters would (QTest::keyClicks takes
// ASCII only).
inline void typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A press and release on the barrier, outside the dialog.
inline void tapBarrier(QWidget* dialog) {
    QWidget* barrier = ModalHost::containing(dialog);
    ASSERT_NE(barrier, nullptr);
    QTest::mousePress(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(barrier, Qt::LeftButton, {}, QPoint(3, 3));
}

inline void deleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A right-to-left themed window with an overlay host, animations instant, where dialogs open.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        host = std::make_unique<ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        OverlayHost::install(host.get());
        host->show();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        host.reset();
        deleteLater();
        Animation::setInstantForTests(false);
    }

    // Runs the opener; its answer lands in `out` once it completes. Returns the open dialog of
    // type T, or none.
    template <class T, class R>
    T* open(QCoro::Task<R> task, std::optional<R>& out) {
        out.reset();
        spawn([](QCoro::Task<R> task, std::optional<R>& out) -> QCoro::Task<void> { out = co_await std::move(task); }(
                  std::move(task), out));
        QCoreApplication::processEvents();
        return openDialog<T>();
    }
    template <class T>
    T* openDialog() {
        for (QWidget* entry : OverlayHost::of(host.get())->entries(OverlayLayer::dialogs)) {
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                if (auto* dialog = qobject_cast<T*>(modal->content())) return dialog;
            }
        }
        return nullptr;
    }

    // The window at `size` under `theme`, its background filled, as a render wants.
    void prepareRender(ThemeId theme, QSize size) {
        host->setTheme(theme);
        QPalette pal = host->QWidget::palette();
        pal.setColor(QPalette::Window, host->palette().background);
        host->setPalette(pal);
        host->setAutoFillBackground(true);
        host->resize(size);
        QCoreApplication::processEvents();
    }
    void render(const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = grabWindow(host.get());
        EXPECT_FALSE(saveRender(image, name).isEmpty());
    }

    std::unique_ptr<ThemedHost> host;
};

}  // namespace vell::test
