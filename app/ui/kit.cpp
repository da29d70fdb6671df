/*
 * Shows brief toast messages and draws a segmented tab control. Toast::show fills one shared slot,
 * `currentToast`; the view's timer leads to _dismiss, which plays the exit, and the end of the
 * exit leads through _finish to the callback that frees the slot and disposes the view.
 * SlidingTabs puts a transparent cell over each tab for input and paints the whole control itself
 * through its graphics effect. A tap is just reported to the owner; the selection moves when
 * setIndex is called, which retargets the tweens whose steps repaint the control.
 */
#include "ui/kit.h"

#include "ui/animation.h"
#include "ui/icon_label.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/outset_effect.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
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

// A guarded pointer: it turns null by itself when the view is destroyed along with its window.
QPointer<ToastView> currentToast;
// Not owned. It is read when a toast is made, so changing it leaves the timer of the toast on
// screen as it was.
Clock* toastClock = nullptr;

// Measuring and painting share this style, so the lines wrap in the painted card just as they did
// when its size was worked out.
TextStyle toastTextStyle(const ToastStyle& st, const QColor& color) {
    return appTextStyle(st.textSize, {.color = color, .weight = st.textWeight});
}

}  // namespace

void Toast::show(QWidget* context, const QString& message, const ToastOptions& options) {
    // The current toast goes at once, without its exit.
    if (currentToast) {
        // dispose() does not run the done callback, so the slot is emptied here by hand, and
        // before the old view is closed.
        ToastView* old = currentToast;
        currentToast = nullptr;
        old->dispose();
    }
    // With no context, or no root below, the call has still removed the current toast.
    if (!context) return;
    // The window's root overlay, above every page and dialog; a window without one (a bare
    // test window) gets the toast as a plain child on top.
    QWidget* root = OverlayHost::entryParent(context);
    if (!root) return;
    auto* view = new ToastView(root, message, options, toastClock ? *toastClock : Clock::system(),
                               [](ToastView* done) {
                                   // An older toast finishing must not take the slot of a newer one.
                                   if (currentToast == done) currentToast = nullptr;
                                   // Disposal happens whether or not the slot was still this
                                   // view's.
                                   done->dispose();
                               });
    currentToast = view;
    OverlayHost::showEntry(view, OverlayLayer::toasts);
}

ToastView* Toast::current() { return currentToast; }

void Toast::setClock(Clock* clock) { toastClock = clock; }

// `_st` is declared before `_shown` in the class, so its durations are ready when the animation is
// built from them.
ToastView::ToastView(QWidget* host, const QString& message, const ToastOptions& options, Clock& clock,
                     std::function<void(ToastView*)> onDone)
    : QWidget(host), _host(host), _message(message), _options(options), _onDone(std::move(onDone)),
      _shown(_st.enter, _st.exit) {
    // Clicks and hovering pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view covers the whole host while the card takes a small part of it, so the rest must
    // stay unfilled for the page to show through.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&_shown, &Animation::valueChanged, this, [this] { update(); });
    // The status check keeps the end of the entrance from closing the toast: it closes when the
    // animation has come to rest at the hidden end.
    connect(&_shown, &Animation::finished, this, [this] {
        if (_shown.status() == Animation::Status::dismissed) _finish();
    });
    followPalette(this);
    host->installEventFilter(this);
    setGeometry(host->rect());
    // The entrance and the dismissal timer start together.
    _timer = clock.singleShot(_st.dismissAfter, this, [this] { _dismiss(); });
    _shown.forward();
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

double ToastView::progress() const { return _shown.value(); }

// May be called more than once. The flag is set before anything is stopped, so a _dismiss or
// _finish set off from here on returns at once.
void ToastView::dispose() {
    if (_disposed) return;
    _disposed = true;
    _timer.cancel();
    _shown.stop();
    // The host may be gone already, in which case the guarded pointer is null and there is no
    // filter to remove.
    if (_host) _host->removeEventFilter(this);
    OverlayHost::closeEntry(this);
}

void ToastView::_dismiss() {
    if (_disposed) return;
    // Time ran out while the window was hidden or minimised: there is nobody to see an exit, so
    // it goes now rather than lingering until the next toast.
    if (!isVisible() || (window()->windowState() & Qt::WindowMinimized)) {
        // Goes through _finish, not straight to dispose(), so that the callback also frees the
        // current slot.
        _finish();
        return;
    }
    _shown.reverse();
}

void ToastView::_finish() {
    if (_disposed) return;
    // Run from a copy, so the function stays alive even if the callback leads to the destruction
    // of this view.
    auto done = _onDone;
    if (done) done(this);
}

QSizeF ToastView::_cardSize() const {
    const double hostWidth = _host ? _host->width() : _st.maxWidth;
    // The card leaves 16 at each side of the host but is not squeezed below 120: a host 300 wide
    // allows 268, one 100 wide still allows 120. The style's maximum caps both.
    const double cardWidth = std::min(_st.maxWidth, std::max(120.0, hostWidth - 32));
    const double textMax = cardWidth - 2 * _st.padX - _st.iconSize - _st.iconGap;
    // The color has no effect on the measured size; black merely fills the argument.
    const QSizeF text = measureText(_message, toastTextStyle(_st, Qt::black), textMax);
    // A short message narrows the card to its text, while a long one stops at `textMax` and wraps.
    const double width = 2 * _st.padX + _st.iconSize + _st.iconGap + std::min(text.width(), textMax);
    const double height = 2 * _st.padY + std::max(_st.iconSize, text.height());
    // Rounded up, so the text box is not a fraction narrower than the text measured for it, which
    // could wrap a line anew.
    return {std::ceil(width), std::ceil(height)};
}

QRectF ToastView::cardRect() const {
    const QSizeF size = _cardSize();
    const double hostWidth = _host ? _host->width() : size.width();
    const double hostHeight = _host ? _host->height() : size.height();
    // The left edge is rounded to a whole pixel to keep the card's sides sharp: a card 300 wide in
    // a host 801 wide starts at 251, not 250.5.
    return QRectF(std::round((hostWidth - size.width()) / 2), hostHeight - _st.bottomGap - size.height(),
                  size.width(), size.height());
}

QRectF ToastView::iconRect() const {
    const QRectF card = cardRect();
    const QRectF inner = card.adjusted(_st.padX, _st.padY, -_st.padX, -_st.padY);
    // Left to right the icon leads at the left; mirrored, it sits at the right, by the text.
    const QRectF ltr(inner.left(), inner.center().y() - _st.iconSize / 2, _st.iconSize, _st.iconSize);
    // Mirrored within the card, not the host, because the card itself is centered and stays put in
    // either direction.
    return mirroredIn(ltr, card, layoutDirection());
}

QRectF ToastView::textRect() const {
    const QRectF card = cardRect();
    const QRectF inner = card.adjusted(_st.padX, _st.padY, -_st.padX, -_st.padY);
    // Starts after the icon and its gap and takes the rest of the inner width, the same sum
    // _cardSize used to build the width.
    const QRectF ltr(inner.left() + _st.iconSize + _st.iconGap, inner.top(),
                     inner.width() - _st.iconSize - _st.iconGap, inner.height());
    return mirroredIn(ltr, card, layoutDirection());
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    // Without an overlay host the toast follows the window's size itself.
    if (watched == _host && event->type() == QEvent::Resize && !OverlayHost::of(this)) setGeometry(_host->rect());
    // The event is only observed: the base returns false, so the host still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    const double v = std::clamp(_shown.value(), 0.0, 1.0);
    if (v <= 0.0) return;
    // This curve runs a little past 1 before settling, which makes the card overshoot its place
    // and size. Opacity uses the plain `v`, which stays within 0 to 1.
    const double e = curves::easeOutBack().valueForProgress(v);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // cardRect() and its fellows answer in the host's coordinates, so they are shifted back by the
    // view's own position before painting.
    const QPointF origin = -QPointF(pos());
    const QRectF card = cardRect().translated(origin);
    painter.setOpacity(v);
    // At `e` = 0 the card sits `rise` below its resting place; at 1 the shift is gone.
    painter.translate(0, (1 - e) * _st.rise);
    const double s = _st.startScale + (1 - _st.startScale) * e;
    // Moving the center to the origin and back makes the card scale about its middle; a bare scale
    // would also pull it toward the view's corner.
    painter.translate(card.center());
    painter.scale(s, s);
    painter.translate(-card.center());

    const QColor k = kindColor(palette);
    QPainterPath shape;
    shape.addRoundedRect(card, _st.radius, _st.radius);
    // The shadow is painted before the card, which then covers the part beneath it.
    paintBoxShadow(painter, card, _st.radius, {withAlpha(k, _st.shadowAlpha), QPointF(0, _st.shadowOffsetY), _st.shadowBlur, 0});
    painter.fillPath(shape, palette.isDark ? _st.cardDark : _st.cardLight);
    painter.setPen(QPen(withAlpha(k, _st.borderAlpha), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    paintIcon(painter, iconRect().translated(origin), iconName(), k, _st.iconSize);
    // Wrapped lines align to the start edge, by the icon; paintText resolves it once.
    paintText(painter, textRect().translated(origin), _message, toastTextStyle(_st, palette.*_st.text),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true, .direction = layoutDirection()});
}

// ---------------------------------------------------------------------------------------------
// SlidingTabs

namespace detail {

// One tab's clickable cell: a transparent child over its slot; SlidingTabs paints it.
class TabCell final : public AbstractButton {
public:
    // Built from the constructor of SlidingTabs, after its labels are set; as a child widget the
    // cell is deleted with the control.
    TabCell(SlidingTabs* tabs, int index) : AbstractButton(tabs), _tabs(tabs), _index(index) {
        setClickedCallback([this] { _tabs->_tapped(_index); });
        setAccessibleName(tabs->_labels.value(index));
        // It paints nothing: with updates off Qt sends it no paint event on each repaint of the
        // control (the glass under it renews several times a second).
        setUpdatesEnabled(false);
    }

protected:
    // The control draws the look of its cells, so a change of state or focus here has to repaint
    // the parent.
    void onStateChanged(State, Source) override { _tabs->update(); }
    void focusInEvent(QFocusEvent* event) override {
        AbstractButton::focusInEvent(event);
        _tabs->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        AbstractButton::focusOutEvent(event);
        _tabs->update();
    }

private:
    SlidingTabs* _tabs;
    int _index;
};

}  // namespace detail

namespace {
// Where the indicator's shadow may reach beyond the track.
const QMarginsF tabsOutset(16, 12, 16, 24);

TextStyle tabLabelStyle(const TabsStyle& st, double selected, const QColor& color) {
    // The bundled faces are static, so the weight steps at the middle of the change.
    return appTextStyle(st.labelSize, {.color = color, .height = 1.55,
                                       .weight = selected >= 0.5 ? st.labelWeightSelected : st.labelWeight});
}
}  // namespace

// With no labels the bounds of the clamp become 0 and 0, so the index is 0. The indicator tween
// starts at that index, so the first showing has no slide.
SlidingTabs::SlidingTabs(QStringList labels, QStringList icons, int index, std::function<void(int)> onChanged,
                         QWidget* parent)
    : QWidget(parent),
      _labels(std::move(labels)),
      _icons(std::move(icons)),
      _index(std::clamp(index, 0, std::max(0, int(_labels.size()) - 1))),
      _onChanged(std::move(onChanged)),
      _indicatorPlace(_st.slide, curves::easeOutBack(), double(_index), this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One tween and one cell per label. The labels do not change afterwards, and the later loops
    // rely on that when they index both vectors up to count().
    for (int i = 0; i < count(); ++i) {
        _labelSelected.push_back(std::make_unique<Tween>(_st.labelChange, QEasingCurve(QEasingCurve::Linear),
                                                         i == _index ? 1.0 : 0.0, this, [this] { update(); }));
        _cells.push_back(new detail::TabCell(this, i));
    }
    followPalette(this);
    // The indicator's shadow falls below the track, so the control is painted by the effect.
    auto* effect = new OutsetEffect(this);
    effect->setOutset(tabsOutset);
    // This callback does the painting in place of paintEvent, with room beyond the widget's edges
    // for the shadow.
    effect->setBehind([this](QPainter& painter, const QRectF&) { _paintTabs(painter); });
    setGraphicsEffect(effect);
}

SlidingTabs::~SlidingTabs() = default;

// Does not call the owner back, so it can be called from within the change callback. An index out
// of range goes to the nearest tab: of three tabs, 7 selects the last and -1 the first.
void SlidingTabs::setIndex(int index) {
    index = std::clamp(index, 0, std::max(0, count() - 1));
    if (index == _index) return;
    _index = index;
    _indicatorPlace.setTarget(double(index));
    for (int i = 0; i < count(); ++i) _labelSelected[std::size_t(i)]->setTarget(i == index ? 1.0 : 0.0);
    update();
}

void SlidingTabs::setOnChanged(std::function<void(int)> onChanged) { _onChanged = std::move(onChanged); }

AbstractButton* SlidingTabs::cell(int index) const {
    return index >= 0 && index < int(_cells.size()) ? _cells[std::size_t(index)] : nullptr;
}

void SlidingTabs::_tapped(int index) {
    // Also the selected tab reports its own index.
    if (!_onChanged) return;
    // The callback may replace `_onChanged` or destroy the control while it runs, so a copy is
    // called and no member is touched afterwards.
    auto onChanged = _onChanged;
    onChanged(index);
}

QSize SlidingTabs::sizeHint() const {
    double widest = 0;
    for (int i = 0; i < count(); ++i) {
        // Each label is measured in the selected style, so the hint stays the same whichever tab
        // is chosen.
        widest = std::max(widest, _st.iconSize + _st.iconGap +
                                      measureText(_labels[i], tabLabelStyle(_st, 1, Qt::black)).width());
    }
    // All cells are as wide as the widest needs, plus 28: with three tabs and a widest content of
    // 90 that is 3 * 118 = 354, plus the padding at both ends.
    return QSize(int(std::ceil(2 * _st.padding + count() * (widest + 28))), int(_st.height));
}

QSize SlidingTabs::minimumSizeHint() const { return QSize(int(2 * _st.padding + count() * 48), int(_st.height)); }

// `position` counts cells from the start edge and may be fractional: with 300 inside the padding
// and three tabs, 1.5 begins 150 past the padding, halfway between the second tab and the third.
QRectF SlidingTabs::_slotRect(double position) const {
    // Keeps the cells from a negative width when the control is narrower than its padding.
    const double inner = std::max(0.0, width() - 2 * _st.padding);
    const double cell = count() > 0 ? inner / count() : inner;
    const QRectF ltr(_st.padding + position * cell, _st.padding, cell, _st.height - 2 * _st.padding);
    return mirrored(ltr, width(), layoutDirection());
}

QRectF SlidingTabs::cellRect(int index) const { return _slotRect(double(index)); }

QRectF SlidingTabs::indicatorRect() const { return _slotRect(_indicatorPlace.value()); }

void SlidingTabs::resizeEvent(QResizeEvent*) {
    // Rounds outward to whole pixels, so neighboring cells may overlap slightly but leave no dead
    // strip between them.
    for (int i = 0; i < count(); ++i) _cells[std::size_t(i)]->setGeometry(cellRect(i).toAlignedRect());
}

// Left empty because the graphics effect paints the control through _paintTabs.
void SlidingTabs::paintEvent(QPaintEvent*) {}

void SlidingTabs::_paintTabs(QPainter& painter) {
    const LumvanePalette& palette = paletteOf(this);
    // Used both for painting directly and for filling the cached picture. Its parameter hides the
    // outer painter on purpose of that: the drawing must go to the painter it is given.
    const auto paintTrack = [&](QPainter& painter) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        // Half a pixel inward, so the border's one-pixel stroke stays within the widget.
        track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _st.radius, _st.radius);
        painter.fillPath(track, palette.*_st.track);
        painter.setPen(QPen(palette.*_st.border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(track);
        if (count() == 0) return painter.restore();

        const QRectF indicator = indicatorRect();
        paintBoxShadow(painter, indicator, _st.indicatorRadius,
                       {withAlpha(palette.*_st.shadow, _st.shadowAlpha), QPointF(0, _st.shadowOffsetY), _st.shadowBlur, 0});
        QPainterPath pill;
        pill.addRoundedRect(indicator, _st.indicatorRadius, _st.indicatorRadius);
        painter.fillPath(pill, accentGradient(palette, indicator));

        for (int i = 0; i < count(); ++i) {
            const QRectF cell = cellRect(i);
            const double sel = std::clamp(_labelSelected[std::size_t(i)]->value(), 0.0, 1.0);
            const QColor labelColor = lerpColor(palette.*_st.label, palette.*_st.labelSelected, sel);
            // The icon takes its new color at once; the label's style glides.
            const QColor iconColor = i == _index ? palette.*_st.labelSelected : palette.*_st.label;
            // value() gives an empty name when there are fewer icons than labels, where plain
            // indexing would go out of range.
            const IconLabel row{.icon = _icons.value(i), .iconSize = _st.iconSize, .iconColor = iconColor,
                                .gap = _st.iconGap, .label = _labels[i], .style = tabLabelStyle(_st, sel, labelColor)};
            paintIconLabel(painter, cell.adjusted(4, 0, -4, 0), row, layoutDirection());
            if (_cells[std::size_t(i)]->isFocusVisible()) {
                paintFocusRing(painter, cell, _st.indicatorRadius, palette.*_st.focusRing);
            }
        }
        painter.restore();
    };
    // While a tween runs, successive frames differ, so a cached picture would hardly be used
    // again; the track is painted directly.
    bool gliding = _indicatorPlace.isRunning();
    for (const auto& label : _labelSelected) gliding = gliding || label->isRunning();
    if (gliding) return paintTrack(painter);
    // At rest the control repaints with every renewal of the glass under it: from a picture of
    // the track with its indicator's shadow, keyed by all that changes its look.
    int focused = -1;
    for (int i = 0; i < count(); ++i) {
        if (_cells[std::size_t(i)]->isFocusVisible()) focused = i;
    }
    // The picture includes the outset, or the indicator's shadow would be cut at the widget's
    // edge.
    const QRectF reach = QRectF(rect()).marginsAdded(tabsOutset);
    const QGradient accent = accentGradient(palette, indicatorRect());
    QByteArray key("slidingTabs;");
    for (const auto& [at, color] : accent.stops()) key << at << color;
    // At rest the indicator lies at `_index` and the label tweens at 0 or 1, so the index stands
    // for them all. Any further color or state that `paintTrack` comes to read belongs in this
    // key, or an outdated picture could be drawn.
    key << palette.*_st.track << palette.*_st.border << palette.*_st.shadow << palette.*_st.label
        << palette.*_st.labelSelected << palette.*_st.focusRing << double(_index) << double(focused)
        << double(layoutDirection());
    // The separator keeps different lists apart: "ab", "c" and "a", "bc" would otherwise join to
    // the same text.
    key += _labels.join(QChar(0x1f)).toUtf8();
    key += ';';
    key += _icons.join(QChar(0x1f)).toUtf8();
    drawCached(painter, reach.topLeft(), reach.size(), key, [&](QPainter& p) {
        // The picture begins at the outset's corner, (-16, -12), so the drawing moves by (16, 12)
        // to bring that corner to the picture's origin.
        p.translate(-reach.topLeft());
        paintTrack(p);
    });
}

}  // namespace vell
