#pragma once

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace vell::test {

// Pictures that tests render, to be looked at: <VELL_TEST_OUTPUT>/<fileName>, the build's
// test-output folder (set by the test main), or the temporary folder outside a test run.
inline QString renderPath(const QString& fileName) {
    QString folder = qEnvironmentVariable("VELL_TEST_OUTPUT");
    if (folder.isEmpty()) folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

// Writes `image` as <name>.png there; returns the path, or nothing when it could not be written.
inline QString saveRender(const QImage& image, const QString& name) {
    const QString path = renderPath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

// The window as its backing store shows it, graphics effects included. QWidget::render() and
// grab() place children that have a graphics effect at twice their offset; this does not.
inline QImage grabWindow(QWidget* window) {
    window->repaint();
    return window->screen()->grabWindow(window->winId()).toImage();
}

}  // namespace vell::test
