/*
 * Draws tinted message boxes whose height follows from their wrapped text. Both widgets use
 * boxHeight to answer the layout and paintBanner to draw, and paintBanner calls boxHeight again,
 * so the measured and the painted box agree. ErrorBanner adds two animations started by
 * setMessage: one blends the old message into the new, the other makes the layout ask for a new
 * height on each step.
 */
#include "ui/banners.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

TextStyle bannerText(const BannerStyle& st, const QColor& color) {
    return appTextStyle(st.textSize, {.color = color, .height = st.textHeight, .weight = st.textWeight});
}

// The width left for wrapping: 320 gives 320 - 28 - 18 - 10 = 264 by default. The floor of 1 keeps
// it positive in a very narrow widget.
double textWidth(const BannerStyle& st, double width) {
    return std::max(1.0, width - 2 * st.paddingX - st.iconSize - st.iconGap);
}

// The box's height for `text` at `width`, without the gap below.
int boxHeight(const BannerStyle& st, const QString& text, int width) {
    const double h = measureText(text, bannerText(st, Qt::black), textWidth(st, width)).height();
    // The icon sits 2 below the padding, so it needs its size plus 4: any text lower than 18 + 4 =
    // 22 gives a box of 22 + 22 = 44.
    return int(std::ceil(std::max(h, st.iconSize + 4) + 2 * st.paddingY));
}

void paintBanner(const QWidget* widget, QPainter& painter, const BannerStyle& st, const QString& text,
                 const LumvanePalette& palette, double opacity) {
    const QRectF box(0, st.gapAbove, widget->width(), boxHeight(st, text, widget->width()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const QColor tint = palette.*st.tint;
    painter.setPen(QPen(withAlpha(tint, st.borderAlpha), 1));
    painter.setBrush(withAlpha(tint, st.fillAlpha));
    // Half a pixel inwards, the border of width 1 lies wholly inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), st.radius, st.radius);
    // Laid out left to right, then mirrored once.
    const Qt::LayoutDirection direction = widget->layoutDirection();
    const QRectF iconBox(box.left() + st.paddingX, box.top() + st.paddingY + 2, st.iconSize, st.iconSize);
    const QRectF textBox(iconBox.right() + st.iconGap, box.top() + st.paddingY, textWidth(st, box.width()),
                         box.height() - 2 * st.paddingY);
    paintIcon(painter, mirroredIn(iconBox, box, direction), st.icon, tint, st.iconSize);
    paintText(painter, mirroredIn(textBox, box, direction), text, bannerText(st, palette.*st.text),
              {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .direction = direction});
    // ErrorBanner paints two messages with one painter, so the opacity is not left behind.
    painter.setOpacity(1.0);
}

QSizePolicy wrapping() {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag a layout does not ask heightForWidth, and wrapped text would not get its
    // height.
    policy.setHeightForWidth(true);
    return policy;
}

}  // namespace

// --- ErrorBanner ---

ErrorBanner::ErrorBanner(QWidget* parent) : ErrorBanner(st::errorBanner, parent) {}

ErrorBanner::ErrorBanner(const BannerStyle& style, QWidget* parent)
    : QWidget(parent),
      _st(style),
      _fade(style.fadeDuration, this),
      _heightShown(style.sizeDuration, curves::easeOutCubic(), 0.0, this, [this] {
          updateGeometry();
          update();
      }) {
    setSizePolicy(wrapping());
    _fade.setValue(1.0);
    connect(&_fade, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    followPalette(this);
}

ErrorBanner::~ErrorBanner() = default;

void ErrorBanner::setMessage(const std::optional<QString>& message) {
    if (message == _message) return;
    _previous = _message;
    _message = message;
    _fade.restart();
    // _targetHeight reads _message, so the new message has to be stored first. A cleared message
    // gives 0, and the box shrinks while _previous fades out.
    _heightShown.setTarget(_targetHeight(width()));
    updateGeometry();
    update();
}

int ErrorBanner::_targetHeight(int width) const {
    if (!_message) return 0;
    return int(_st.gapAbove) + boxHeight(_st, *_message, std::max(width, 1)) + int(_st.gapBelow);
}

int ErrorBanner::heightForWidth(int width) const {
    // While the height glides, its current value is returned whatever width is asked for. Once it
    // stops, the height is worked out from the width again, so a later resize wraps correctly.
    if (!_heightShown.isRunning()) return _targetHeight(width);
    return int(std::lround(_heightShown.value()));
}

QSize ErrorBanner::sizeHint() const { return {320, heightForWidth(width() > 0 ? width() : 320)}; }

void ErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const LumvanePalette& palette = paletteOf(this);
    const double v = _fade.value();
    // The two opacities add up to 1: at 0.25 the old message is painted at 0.75 and the new one at
    // 0.25. The old one is kept afterwards but no longer painted.
    if (_previous && v < 1.0) paintBanner(this, painter, _st, *_previous, palette, 1.0 - v);
    if (_message) paintBanner(this, painter, _st, *_message, palette, v);
}

// --- InfoBanner ---

InfoBanner::InfoBanner(QString text, QString icon, QWidget* parent)
    : InfoBanner(std::move(text), derive(st::infoBanner, [&icon](BannerStyle& s) { s.icon = std::move(icon); }), parent) {}

InfoBanner::InfoBanner(QString text, const BannerStyle& style, QWidget* parent)
    : QWidget(parent), _st(style), _text(std::move(text)) {
    setSizePolicy(wrapping());
    followPalette(this);
}

int InfoBanner::heightForWidth(int width) const { return boxHeight(_st, _text, std::max(width, 1)) + int(_st.gapBelow); }

QSize InfoBanner::sizeHint() const { return {320, heightForWidth(width() > 0 ? width() : 320)}; }

void InfoBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBanner(this, painter, _st, _text, paletteOf(this), 1.0);
}

}  // namespace vell
