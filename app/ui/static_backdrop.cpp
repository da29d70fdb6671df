#include "ui/static_backdrop.h"

#include "ui/palette_scope.h"

#include <QPainter>
#include <QRadialGradient>

namespace vell {

namespace {

// A circle of `diameter` whose box has its top-left corner at `topLeft`, from `color` at the
// centre to transparent at its edge.
void paintGlow(QPainter& p, const QPointF& topLeft, double diameter, const QColor& color) {
    const double r = diameter / 2;
    const QPointF c = topLeft + QPointF(r, r);
    QRadialGradient g(c, r);
    g.setColorAt(0, color);
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

}  // namespace

StaticBackdrop::StaticBackdrop(QWidget* parent) : Backdrop(parent) {}

void StaticBackdrop::paint(QPainter& p, const QSizeF& size, const LumvanePalette& palette) {
    const double w = size.width(), h = size.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(QPointF(w / 2, 0), QPointF(w / 2, h));
    base.setColorAt(0, palette.background);
    base.setColorAt(1, palette.background2);
    p.fillRect(QRectF(0, 0, w, h), base);
    p.setClipRect(QRectF(0, 0, w, h));
    // First glow: top edge 220 above the top, right edge 160 beyond the right.
    paintGlow(p, QPointF(w + 160 - 620, -220), 620, withAlpha(palette.glow1, palette.isDark ? 0.22 : 0.16));
    // Second glow: left edge 180 beyond the left, bottom edge 260 below the bottom.
    paintGlow(p, QPointF(-180, h + 260 - 640), 640, withAlpha(palette.glow2, palette.isDark ? 0.18 : 0.12));
    p.restore();
}

QRegion StaticBackdrop::renderFrame(QImage& target, const QRegion&) {
    // Rendered whole, once per size and palette; over black, should a palette be translucent.
    target.fill(Qt::black);
    QPainter painter(&target);
    paint(painter, QSizeF(target.size()) / target.devicePixelRatio(), paletteOf(this));
    return target.rect();
}

}  // namespace vell
