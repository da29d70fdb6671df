#pragma once

#include <QGraphicsEffect>
#include <QMarginsF>
#include <QPointF>

#include <functional>

namespace vell {

// The one graphics effect for painting outside a widget's own rectangle (outer shadows, glows)
// and for moving, scaling and fading a finished widget without rebuilding it (motion effects).
// Install it with widget->setGraphicsEffect(effect); the parent widget must leave room for what
// is painted outside, since Qt clips to the parent.
class OutsetEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // Paints in the widget's coordinates; `rect` is the widget's own rectangle.
    using Painter = std::function<void(QPainter& painter, const QRectF& rect)>;

    explicit OutsetEffect(QObject* parent = nullptr);

    // How far beyond the widget the painters may draw.
    void setOutset(const QMarginsF& outset);
    QMarginsF outset() const { return _outset; }
    // Drawn under the widget (a shadow) and over it (a highlight); none by default.
    void setBehind(Painter painter);
    void setAbove(Painter painter);

    // Applied to everything the effect draws: opacity (0 to 1), a move in logical pixels and a
    // scale about the widget's centre.
    void setOpacity(double opacity);
    void setTranslation(const QPointF& translation);
    void setScale(double scale);
    double opacity() const { return _opacity; }
    QPointF translation() const { return _translation; }
    double scale() const { return _scale; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    QTransform _transformFor(const QRectF& rect) const;

    QMarginsF _outset;
    Painter _behind;
    Painter _above;
    double _opacity = 1.0;
    QPointF _translation;
    double _scale = 1.0;
};

}  // namespace vell
