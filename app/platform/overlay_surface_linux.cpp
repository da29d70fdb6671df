/*
 * Shows the overlay picture in a single Qt widget that is created by the first present() and
 * reused by later ones. Each present() stores the image, fits the widget to it and lets Qt
 * repaint. Hiding keeps the widget, while destroying frees it so that the next present() builds
 * another.
 */
#include "platform/overlay_surface.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vell {

namespace {

// Frameless, translucent, always on top, passes input through and never takes the focus.
class OverlayWidget final : public QWidget {
public:
    OverlayWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Corvantine Vell Overlay"));
    }
    void setImage(const QImage& image) {
        _image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Source mode overwrites the old pixels, alpha included. With the default blending,
        // transparent parts of a new image would let what was there before show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect(), _image);
    }

private:
    QImage _image;
};

class QtOverlaySurface final : public OverlaySurface {
public:
    ~QtOverlaySurface() override { destroy(); }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> out;
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            // The right and bottom edges are exclusive. For left 0 and width 1920 this gives 1920,
            // where QRect::right() would give 1919.
            MonitorInfo info{area.left(), area.top(), area.left() + area.width(), area.top() + area.height(),
                             screen == primary};
            // Putting the primary display in front keeps the interface's promise whatever order Qt
            // lists the screens in.
            if (info.primary) {
                out.insert(out.begin(), info);
            } else {
                out.push_back(info);
            }
        }
        return out;
    }
    void present(const QImage& image, QPoint topLeft) override {
        if (!_widget) _widget = new OverlayWidget();
        _widget->setImage(image);
        // Sized to the image, so paintEvent() draws it unscaled, and placed before show() so that
        // the window first appears in the right spot.
        _widget->setGeometry(QRect(topLeft, image.size()));
        if (!_widget->isVisible()) _widget->show();
    }
    void hide() override {
        if (_widget) _widget->hide();
    }
    void destroy() override {
        delete _widget.data();
        _widget.clear();
    }

private:
    QPointer<OverlayWidget> _widget;
};

}  // namespace

std::unique_ptr<OverlaySurface> createOverlaySurface() { return std::make_unique<QtOverlaySurface>(); }

}  // namespace vell
