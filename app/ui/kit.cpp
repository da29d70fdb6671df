#include "ui/kit.h"

#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/outset_effect.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/palette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vell {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------
// Toast

namespace {

constexpr double toastPadX = 18;
constexpr double toastPadY = 13;
constexpr double toastRadius = 18;
constexpr double toastIconSize = 22;
constexpr double toastIconGap = 11;
constexpr double toastBottomGap = 28;
constexpr double toastRise = 30;

QPointer<ToastView> currentToast;
Clock* toastClock = nullptr;

TextStyle toastTextStyle(const QColor& color) { return appTextStyle(14, {.color = color, .weight = 700}); }

}  // namespace

void Toast::show(QWidget* context, const QString& message, const ToastOptions& options) {
    // The current toast goes at once, without its exit.
    if (currentToast) {
        ToastView* old = currentToast;
        currentToast = nullptr;
        old->dispose();
    }
    if (!context) return;
    // The window's root overlay, above every page and dialog; a window without one (a bare
    // test window) gets the toast as a plain child on top.
    OverlayHost* overlay = OverlayHost::of(context);
    QWidget* root = overlay ? overlay->root() : context->window();
    if (!root) return;
    auto* view = new ToastView(root, message, options, toastClock ? *toastClock : Clock::system(),
                               [](ToastView* done) {
                                   // An older toast finishing must not take the slot of a newer one.
                                   if (currentToast == done) currentToast = nullptr;
                                   done->dispose();
                               });
    currentToast = view;
    if (overlay) {
        overlay->insert(view, OverlayLayer::toasts);
    } else {
        view->setGeometry(root->rect());
        view->show();
        view->raise();
    }
}

ToastView* Toast::current() { return currentToast; }

void Toast::setClock(Clock* clock) { toastClock = clock; }

ToastView::ToastView(QWidget* host, const QString& message, const ToastOptions& options, Clock& clock,
                     std::function<void(ToastView*)> onDone)
    : QWidget(host), _host(host), _message(message), _options(options), _onDone(std::move(onDone)) {
    // Clicks and hovering pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    _c = std::make_unique<Animation>(enterDuration, exitDuration);
    connect(_c.get(), &Animation::valueChanged, this, [this] { update(); });
    connect(_c.get(), &Animation::finished, this, [this] {
        if (_c->status() != Animation::Status::dismissed || _disposed) return;
        auto done = _onDone;
        if (done) done(this);
    });
    followPalette(this);
    host->installEventFilter(this);
    setGeometry(host->rect());
    // The entrance and the dismissal timer start together.
    _timer = clock.singleShot(dismissAfter, this, [this] { _dismiss(); });
    _c->forward();
}

ToastView::~ToastView() = default;

QString ToastView::iconName() const {
    if (!_options.icon.isEmpty()) return _options.icon;
    switch (_options.kind) {
    case ToastKind::success: return QStringLiteral("check_circle");
    case ToastKind::error: return QStringLiteral("error");
    case ToastKind::info: break;
    }
    return QStringLiteral("info");
}

QColor ToastView::kindColor(const LumvanePalette& palette) const {
    switch (_options.kind) {
    case ToastKind::success: return palette.success;
    case ToastKind::error: return palette.danger;
    case ToastKind::info: break;
    }
    return palette.accent;
}

double ToastView::progress() const { return _c->value(); }

void ToastView::dispose() {
    if (_disposed) return;
    _disposed = true;
    _timer.cancel();
    _c->stop();
    if (_host) _host->removeEventFilter(this);
    if (OverlayHost* overlay = OverlayHost::of(this); overlay && overlay->contains(this)) {
        overlay->remove(this);
        return;
    }
    hide();
    deleteLater();
}

void ToastView::_dismiss() {
    if (_disposed || !isVisible()) return;
    _c->reverse();
}

QSizeF ToastView::_cardSize() const {
    const double hostWidth = _host ? _host->width() : maxCardWidth;
    const double cardWidth = std::min(maxCardWidth, std::max(120.0, hostWidth - 32));
    const double textMax = cardWidth - 2 * toastPadX - toastIconSize - toastIconGap;
    const QSizeF text = measureText(_message, toastTextStyle(Qt::black), textMax);
    const double width = 2 * toastPadX + toastIconSize + toastIconGap + std::min(text.width(), textMax);
    const double height = 2 * toastPadY + std::max(toastIconSize, text.height());
    return {std::ceil(width), std::ceil(height)};
}

QRectF ToastView::cardRect() const {
    const QSizeF size = _cardSize();
    const double hostWidth = _host ? _host->width() : size.width();
    const double hostHeight = _host ? _host->height() : size.height();
    return QRectF(std::round((hostWidth - size.width()) / 2), hostHeight - toastBottomGap - size.height(),
                  size.width(), size.height());
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    // Without an overlay host the toast follows the window's size itself.
    if (watched == _host && event->type() == QEvent::Resize && !OverlayHost::of(this)) setGeometry(_host->rect());
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    const double v = std::clamp(_c->value(), 0.0, 1.0);
    if (v <= 0.0) return;
    const double e = curves::easeOutBack().valueForProgress(v);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect().translated(-QPointF(pos()));
    painter.setOpacity(v);
    painter.translate(0, (1 - e) * toastRise);
    const double s = 0.92 + 0.08 * e;
    painter.translate(card.center());
    painter.scale(s, s);
    painter.translate(-card.center());

    const QColor k = kindColor(palette);
    QPainterPath shape;
    shape.addRoundedRect(card, toastRadius, toastRadius);
    paintBoxShadow(painter, card, toastRadius, {withAlpha(k, 0.3), QPointF(0, 10), 28, 0});
    painter.fillPath(shape, palette.isDark ? QColor(0xFF111826) : QColor(0xFFFFFFFF));
    painter.setPen(QPen(withAlpha(k, 0.6), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRectF inner = card.adjusted(toastPadX, toastPadY, -toastPadX, -toastPadY);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double iconX = rtl ? inner.right() - toastIconSize : inner.left();
    const double iconY = inner.center().y() - toastIconSize / 2;
    paintIcon(painter, QRectF(iconX, iconY, toastIconSize, toastIconSize), iconName(), k, toastIconSize);
    const double textWidth = inner.width() - toastIconSize - toastIconGap;
    const QRectF textRect(rtl ? inner.left() : inner.left() + toastIconSize + toastIconGap, inner.top(), textWidth,
                          inner.height());
    paintText(painter, textRect, _message, toastTextStyle(palette.text),
              {.alignment = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, .wrap = true});
}

// ---------------------------------------------------------------------------------------------
// SlidingTabs

namespace {
constexpr double tabsHeight = 48;
constexpr double tabsPad = 4;
constexpr double tabsRadius = 16;
constexpr double indicatorRadius = 12;
constexpr double tabIconSize = 17;
constexpr double tabIconGap = 6;

TextStyle tabLabelStyle(double selected, const QColor& color) {
    // The bundled faces are static, so the weight steps from 600 to 800 at the middle.
    return appTextStyle(13.5, {.color = color, .height = 1.55, .weight = selected >= 0.5 ? 800.0 : 600.0});
}
}  // namespace

SlidingTabs::SlidingTabs(QStringList labels, QStringList icons, int index, std::function<void(int)> onChanged,
                         QWidget* parent)
    : QWidget(parent), _labels(std::move(labels)), _icons(std::move(icons)), _onChanged(std::move(onChanged)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    auto repaint = [this] { update(); };
    _index = std::clamp(index, 0, std::max(0, count() - 1));
    _position = std::make_unique<Tween>(milliseconds(380), curves::easeOutBack(), double(_index), this, repaint);
    for (int i = 0; i < count(); ++i) {
        _selected.push_back(std::make_unique<Tween>(milliseconds(250), QEasingCurve(QEasingCurve::Linear),
                                                    i == _index ? 1.0 : 0.0, this, repaint));
    }
    followPalette(this);
    // The indicator's shadow falls below the track, so the control is painted by the effect.
    auto* effect = new OutsetEffect(this);
    effect->setOutset(QMarginsF(16, 12, 16, 24));
    effect->setBehind([this](QPainter& painter, const QRectF&) { _paintTabs(painter); });
    setGraphicsEffect(effect);
}

SlidingTabs::~SlidingTabs() = default;

void SlidingTabs::setIndex(int index) {
    index = std::clamp(index, 0, std::max(0, count() - 1));
    if (index == _index) return;
    _index = index;
    _position->setTarget(double(index));
    for (int i = 0; i < count(); ++i) _selected[std::size_t(i)]->setTarget(i == index ? 1.0 : 0.0);
    update();
}

void SlidingTabs::setOnChanged(std::function<void(int)> onChanged) { _onChanged = std::move(onChanged); }

QSize SlidingTabs::sizeHint() const {
    double widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, tabIconSize + tabIconGap + measureText(_labels[i], tabLabelStyle(1, Qt::black)).width());
    }
    return QSize(int(std::ceil(2 * tabsPad + count() * (widest + 28))), int(tabsHeight));
}

QSize SlidingTabs::minimumSizeHint() const { return QSize(int(2 * tabsPad + count() * 48), int(tabsHeight)); }

QRectF SlidingTabs::_slotRect(double position) const {
    const double inner = std::max(0.0, width() - 2 * tabsPad);
    const double cell = count() > 0 ? inner / count() : inner;
    const double fromStart = position * cell;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double left = rtl ? tabsPad + inner - fromStart - cell : tabsPad + fromStart;
    return QRectF(left, tabsPad, cell, tabsHeight - 2 * tabsPad);
}

QRectF SlidingTabs::cellRect(int index) const { return _slotRect(double(index)); }

QRectF SlidingTabs::indicatorRect() const { return _slotRect(_position->value()); }

int SlidingTabs::_cellAt(const QPointF& pos) const {
    for (int i = 0; i < count(); ++i) {
        if (cellRect(i).contains(pos)) return i;
    }
    return -1;
}

void SlidingTabs::paintEvent(QPaintEvent*) {}

void SlidingTabs::_paintTabs(QPainter& painter) {
    const LumvanePalette& palette = paletteOf(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tabsRadius, tabsRadius);
    painter.fillPath(track, palette.panel);
    painter.setPen(QPen(palette.border, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(track);
    if (count() == 0) return;

    const QRectF indicator = indicatorRect();
    paintBoxShadow(painter, indicator, indicatorRadius, {withAlpha(palette.accent, 0.35), QPointF(0, 5), 16, 0});
    QPainterPath pill;
    pill.addRoundedRect(indicator, indicatorRadius, indicatorRadius);
    painter.fillPath(pill, accentGradient(palette, indicator));

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < count(); ++i) {
        const QRectF cell = cellRect(i);
        const double sel = std::clamp(_selected[std::size_t(i)]->value(), 0.0, 1.0);
        const TextStyle style = tabLabelStyle(sel, lerpColor(palette.textMuted, palette.onAccent, sel));
        // The icon takes its new colour at once; the label's style glides.
        const QColor iconColor = i == _index ? palette.onAccent : palette.textMuted;
        const QString icon = i < _icons.size() ? _icons[i] : QString();
        const double iconPart = icon.isEmpty() ? 0 : tabIconSize + tabIconGap;
        const double labelWidth = std::min(measureText(_labels[i], style).width(), std::max(0.0, cell.width() - iconPart - 8));
        const double total = iconPart + labelWidth;
        const double left = cell.center().x() - total / 2;
        const double iconX = rtl ? left + total - tabIconSize : left;
        const double labelX = rtl ? left : left + iconPart;
        if (!icon.isEmpty()) paintIcon(painter, QRectF(iconX, cell.top(), tabIconSize, cell.height()), icon, iconColor, tabIconSize);
        paintText(painter, QRectF(labelX - 1, cell.top(), labelWidth + 2, cell.height()), _labels[i], style,
                  {.alignment = Qt::AlignCenter, .elide = true});
    }
}

void SlidingTabs::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _pressedCell = _cellAt(event->position());
}

void SlidingTabs::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int cell = _cellAt(event->position());
    const bool tapped = cell >= 0 && cell == _pressedCell;
    _pressedCell = -1;
    // Also the selected tab reports its own index.
    if (tapped && _onChanged) {
        auto onChanged = _onChanged;
        onChanged(cell);
    }
}

void SlidingTabs::mouseMoveEvent(QMouseEvent* event) {
    setCursor(_cellAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SlidingTabs::leaveEvent(QEvent*) { _pressedCell = -1; }

}  // namespace vell
