#pragma once

// Keyboard stops of a view, walked with Tab as a user walks them, and how clearly a control's
// focus ring stands out: the control drawn focused and unfocused must differ by a contrast of at
// least 3:1 over at least half its outline's length in pixels (a 2-pixel ring covers about two).
#include <QApplication>
#include <QScreen>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace vell::test {

// The stops from the one focused now (or the first), in Tab order, once round.
inline std::vector<QWidget*> focusStops(QWidget* window) {
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    QWidget* const wasActive = QApplication::activeWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QWidget* stop = QApplication::focusWidget();
    if (!stop) {
        QTest::keyClick(window, Qt::Key_Tab);
        settle();
        stop = QApplication::focusWidget();
    }
    std::vector<QWidget*> stops;
    QSet<QWidget*> seen;
    while (stop && !seen.contains(stop) && window->isAncestorOf(stop) && stops.size() < 80) {
        seen.insert(stop);
        stops.push_back(stop);
        QTest::keyClick(stop, Qt::Key_Tab);
        settle();
        stop = QApplication::focusWidget();
    }
    // The walk leaves the focus and the active window as they were for the tests after it.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QApplication::setActiveWindow(wasActive);
    return stops;
}

inline double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b) {
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// What the window shows in `area`, as painted on the screen.
inline QImage shown(QWidget* window, const QRect& area) {
    window->repaint();
    return window->screen()->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
}

// Pixels in and just around `control` that change by 3:1 or more when it takes the focus from
// the keyboard, in its active window. Taken from what the window shows, so a ring its parent paints around
// it (a field's box around its input) counts too. `settle` lets a focus animation finish.
inline int ringPixels(QWidget* control, const std::function<void()>& settle = {}) {
    const auto wait = [&] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        if (settle) settle();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    QWidget* window = control->window();
    QWidget* const wasActive = QApplication::activeWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Focused once first, so a control a scroll area brings into view is in view in both looks.
    control->setFocus(Qt::TabFocusReason);
    wait();
    control->clearFocus();
    wait();
    const QRect around = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4) & window->rect();
    const QImage plain = shown(window, around);
    control->setFocus(Qt::TabFocusReason);
    wait();
    const QImage focused = shown(window, around);
    control->clearFocus();
    wait();
    QApplication::setActiveWindow(wasActive);
    int changed = 0;
    const QRect inside = plain.rect().intersected(focused.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (contrast(focused.pixel(x, y), plain.pixel(x, y)) >= 3.0) ++changed;
        }
    }
    return changed;
}

inline int outline(const QWidget* control) {
    return int(2 * (control->width() + control->height()) * control->devicePixelRatioF());
}

}  // namespace vell::test
