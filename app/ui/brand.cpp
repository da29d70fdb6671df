/*
 * Paints the app icon alone or beside the product's name and subtitle. Both widgets draw through
 * drawCached, under a key built from the values their picture depends on, and share
 * LogoMark::paintMark for the icon. In the lockup, the measured text block decides both the size
 * reported to the layout and where the texts sit when painted.
 */
#include "ui/brand.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vell {

namespace {
const QImage& brandIcon() {
    // Loaded on the first call and kept, so the image is decoded once for all marks.
    static const QImage image(QStringLiteral(":/brand/vell-icon-512.png"));
    return image;
}
}  // namespace

const QString BrandLockup::title = QStringLiteral("Corvantine Vell");
const QString BrandLockup::subtitle = QStringLiteral("کانال صوتی کوروانتین گیم");

LogoMark::LogoMark(double size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize LogoMark::sizeHint() const {
    const int side = int(std::ceil(_size));
    return {side, side};
}

void LogoMark::paintMark(QPainter& painter, const QRectF& rect) {
    const double radius = 0.24 * rect.width();
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set; replacing it could let the mark paint
    // outside that area.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(rect, brandIcon());
    painter.restore();
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Scaling the large icon down smoothly costs far more than a copy of the result.
    QByteArray key("logoMark;");
    // The size is the only thing that varies here: the corners come from it, and no palette colour
    // is used.
    key << _size;
    drawCached(p, QPointF(0, 0), QSizeF(_size, _size), key, [this](QPainter& into) { paintMark(into, QRectF(0, 0, _size, _size)); });
}

BrandLockup::BrandLockup(double size, QWidget* parent) : QWidget(parent), _size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followPalette(this);
}

TextStyle BrandLockup::titleStyle() const { return appTextStyle(0.42 * _size, {.height = 1.15, .weight = 900}); }

TextStyle BrandLockup::subtitleStyle() const { return appTextStyle(0.24 * _size, {.height = 1.3, .weight = 600}); }

QSizeF BrandLockup::_textBlock() const {
    // The texts and their fonts are fixed: measured once.
    if (!_measured) {
        const QSizeF t = measureText(title, titleStyle());
        const QSizeF s = measureText(subtitle, subtitleStyle());
        // The texts are stacked, so the block is as wide as the wider one and as high as both
        // together.
        _measured = QSizeF(std::max(t.width(), s.width()), t.height() + s.height());
    }
    return *_measured;
}

QSize BrandLockup::sizeHint() const {
    const QSizeF text = _textBlock();
    // Rounded up, so a fraction of a pixel lost does not make the texts elide.
    return {int(std::ceil(_size + gap + text.width())), int(std::ceil(std::max(_size, text.height())))};
}

void BrandLockup::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    // Kept as a picture: over a moving backdrop it is repainted on every frame, and its icon
    // scaled down and its texts shaped cost far more than a copy.
    QByteArray key("brandLockup;");
    // Whatever _paint reads beyond the widget's size belongs in this key. A colour used there but
    // left out here would keep showing the old picture after a palette change.
    key << _size << double(layoutDirection()) << palette.text << palette.textMuted;
    drawCached(p, QPointF(0, 0), QSizeF(size()), key, [this, &palette](QPainter& into) { _paint(into, palette); });
}

void BrandLockup::_paint(QPainter& p, const LumvanePalette& palette) const {
    const double w = width();
    const double h = height();
    // Left to right: the mark, then the text; mirrored once.
    LogoMark::paintMark(p, mirrored(QRectF(0, (h - _size) / 2.0, _size, _size), w, layoutDirection()));

    const QSizeF block = _textBlock();
    const double textW = std::max(0.0, w - _size - gap);
    // At a width of 300 and a size of 50 the texts span 64 to 300; mirrored, they span 0 to 236,
    // so the left edge becomes 0. The icon is mirrored within the same width.
    const double textX = mirrored(QRectF(_size + gap, 0, textW, 0), w, layoutDirection()).left();
    const TextStyle ts = titleStyle().withColor(palette.text);
    const TextStyle ss = subtitleStyle().withColor(palette.textMuted);
    double y = (h - block.height()) / 2.0;
    const TextLayoutOptions options{.alignment = Qt::AlignLeading | Qt::AlignTop, .elide = true,
                                    .direction = layoutDirection()};
    paintText(p, QRectF(textX, y, textW, ts.lineHeight()), title, ts, options);
    y += ts.lineHeight();
    paintText(p, QRectF(textX, y, textW, ss.lineHeight()), subtitle, ss, options);
}

}  // namespace vell
