#include "ui/glass.h"

#include "ui/backdrop.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vell {

OuterShadow::OuterShadow(QWidget* target, double radius, std::vector<BoxShadow> shadows)
    : QObject(target), _target(target), _radius(radius), _shadows(std::move(shadows)) {
    _effect = new OutsetEffect(target);
    _effect->setBehind([this](QPainter& painter, const QRectF& rect) { paint(painter, rect, _radius, _shadows); });
    target->setGraphicsEffect(_effect);
    _updateOutset();
}

void OuterShadow::setRadius(double radius) {
    if (radius == _radius) return;
    _radius = radius;
    if (_effect) _effect->update();
}

void OuterShadow::setShadows(std::vector<BoxShadow> shadows) {
    if (shadows == _shadows) return;
    _shadows = std::move(shadows);
    _updateOutset();
    if (_effect) _effect->update();
}

void OuterShadow::_updateOutset() {
    if (!_effect) return;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const BoxShadow& s : _shadows) {
        const double tail = maskPadding(blurSigma(s.blurRadius)) + s.spread;
        left = std::max(left, tail - s.offset.x());
        right = std::max(right, tail + s.offset.x());
        top = std::max(top, tail - s.offset.y());
        bottom = std::max(bottom, tail + s.offset.y());
    }
    auto cap = [](double v) { return std::clamp(std::ceil(v), 0.0, reach); };
    _effect->setOutset(QMarginsF(cap(left), cap(top), cap(right), cap(bottom)));
}

void OuterShadow::paint(QPainter& painter, const QRectF& box, double radius, const std::vector<BoxShadow>& shadows) {
    if (shadows.empty() || box.isEmpty()) return;
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(box.adjusted(-reach, -reach, reach, reach));
    outside.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outside, Qt::IntersectClip);
    for (const BoxShadow& shadow : shadows) paintBoxShadow(painter, box, radius, shadow);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

std::vector<BoxShadow> GlassPanel::shadowsFor(const LumvanePalette& palette, const std::optional<QColor>& glow) {
    std::vector<BoxShadow> list;
    list.push_back({palette.isDark ? withAlpha(Qt::black, 0.45) : withAlpha(palette.text, 0.12), QPointF(0, 24), 50, 0});
    if (glow) list.push_back({withAlpha(*glow, palette.isDark ? 0.26 : 0.22), QPointF(0, 0), 40, -4});
    return list;
}

std::pair<QColor, QColor> GlassPanel::fillFor(const LumvanePalette& palette, bool strong, bool noBlur) {
    const QColor fill = strong ? palette.panelStrong : palette.panel;
    return {fill, scaleAlpha(fill, noBlur ? 0.85 : 0.62)};
}

GlassPanel::GlassPanel(QWidget* child, GlassOptions options, QWidget* parent)
    : QWidget(parent), _child(child), _options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(_options.padding.toMargins());
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    _shadow = new OuterShadow(this, _options.radius, {});
    // Children (a list that scrolls, an image at the edge) stay inside the rounded corners.
    _shadow->effect()->setClipRadius(_options.radius);
    followPalette(this, [this] { _onPalette(); });
    if (PaletteScope::find(this)) _onPalette();
}

void GlassPanel::_onPalette() {
    _shadow->setShadows(shadowsFor(paletteOf(this), _options.glow));
    update();
}

void GlassPanel::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, _options.radius, _options.radius);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape);
    if (!_options.noBlur) {
        if (Backdrop* backdrop = Backdrop::under(this)) {
            const Backdrop::Blurred& copy = backdrop->blurred(_options.blur);
            const QPointF origin = mapTo(window(), QPoint(0, 0)) - backdrop->mapTo(window(), QPoint(0, 0));
            const QRectF source(origin * copy.scale, box.size() * copy.scale);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(box, copy.image, source);
        }
    }
    const auto [from, to] = fillFor(palette, _options.strong, _options.noBlur);
    QLinearGradient fill(box.topRight(), box.bottomLeft());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.fillRect(box, fill);
    p.setClipping(false);
    p.setPen(QPen(palette.border, 1));
    p.setBrush(Qt::NoBrush);
    const double r = std::max(0.0, _options.radius - 0.5);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace vell
