#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace vell {

// ZoomView.
struct ZoomViewStyle {
    double margin = 32;        // the picture, contained, keeps this far from the edges
    double minScale = 1;       // of the contained size
    double maxScale = 5;
    double wheelFactor = 1.2;  // per wheel notch
    double dragSlop = 6;       // pixels a press moves before it pans instead of clicking
};

namespace st {
inline const ZoomViewStyle zoomView{};
}  // namespace st

// A picture contained in the view and centred, zoomed with the mouse wheel around the pointer
// (a pinch too) and panned by dragging once zoomed. A press and release that neither moved
// nor zoomed is a click (clicked()), on the picture or around it.
class ZoomView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomView(const ZoomViewStyle& style = st::zoomView, QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return _image; }
    double scale() const { return _scale; }
    QPointF offset() const { return _offset; }
    // Where the picture is drawn now.
    QRectF imageRect() const;
    // Zooms by `factor` keeping the point `at` in place.
    void zoomBy(double factor, QPointF at);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF _contained() const;
    void _clampOffset();

    ZoomViewStyle _st;
    QImage _image;
    double _scale = 1;
    QPointF _offset;  // of the picture's centre from the view's centre
    bool _pressed = false;
    bool _panning = false;
    QPointF _pressAt;
    QPointF _offsetAtPress;
};

}  // namespace vell
