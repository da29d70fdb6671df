/*
 * Shows one tooltip bubble at a time in the overlay of its target's window. An event filter on the
 * application turns Qt's tooltip events into ToolTip::show() and ends the tip on leaving, input or
 * loss of focus. The tip widget is an overlay entry that paints only its bubble, which _place()
 * positions beside the target. The pointer `shown` holds the current tip, and delayed callbacks
 * compare against it before closing anything.
 */
#include "ui/tooltip.h"

#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

// Becomes null by itself if the overlay or the window deletes the tip.
QPointer<ToolTip> shown;

// Used for both measuring and painting, which must agree or the text would not fit its bubble.
TextStyle textStyle(const ToolTipStyle& st) { return appTextStyle(st.textSize, {.weight = st.textWeight}); }

// Turns the widgets' tooltip events into the kit's tooltip and hides it on whatever should end it.
class ToolTipFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    // Sees the events of every widget. Only a tooltip event that was shown is consumed; the ones
    // that hide the tip return false, so the click or key still reaches its widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ToolTip: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Without a text of its own the event goes on to the parent, as Qt sends it.
            if (!widget || widget->toolTip().isEmpty()) return false;
            ToolTip::show(widget, widget->toolTip());
            event->accept();
            return true;
        }
        case QEvent::Leave:
        case QEvent::Hide:
            // Other widgets send these too, so only the target's own count.
            if (ToolTip* tip = ToolTip::current(); tip && watched == tip->target()) ToolTip::hideCurrent();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
        case QEvent::FocusOut:
            if (ToolTip::current()) ToolTip::hideCurrent();
            return false;
        default: return false;
        }
    }
};

}  // namespace

// Called before the application object exists, this does nothing and can be called again later.
// The filter belongs to the application and goes with it.
void ToolTip::installForApplication() {
    static QPointer<ToolTipFilter> filter;
    if (filter || !qApp) return;
    filter = new ToolTipFilter(qApp);
    qApp->installEventFilter(filter);
}

ToolTip* ToolTip::current() { return shown.data(); }

// The old tip is closed before the checks, so a call that returns null still leaves no tooltip
// showing.
ToolTip* ToolTip::show(QWidget* target, const QString& text, QRect around) {
    hideCurrent();
    if (!target || text.isEmpty() || !target->isVisible()) return nullptr;
    QWidget* parent = OverlayHost::entryParent(target);
    if (!parent) return nullptr;
    auto* tip = new ToolTip(parent, target, text, around.isEmpty() ? target->rect() : around);
    shown = tip;
    OverlayHost::showEntry(tip, OverlayLayer::toasts);
    tip->_place();
    // A widget's own time limit, as Qt's tooltip keeps it.
    if (const int ms = target->toolTipDuration(); ms > 0) {
        // The tip is the timer's context, so nothing runs once it is deleted; the comparison keeps
        // an old tip's timer from closing a newer one.
        QTimer::singleShot(ms, tip, [tip] {
            if (shown == tip) hideCurrent();
        });
    }
    return tip;
}

// `shown` is cleared first, so a call that comes back here while the entry closes finds nothing to
// do.
void ToolTip::hideCurrent() {
    if (ToolTip* tip = shown.data()) {
        shown = nullptr;
        OverlayHost::closeEntry(tip);
    }
}

ToolTip::ToolTip(QWidget* parent, QWidget* target, QString text, QRect around)
    : QWidget(parent), _target(target), _text(std::move(text)), _around(around) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    followPalette(this);
    // The target going away takes its tooltip with it.
    connect(target, &QObject::destroyed, this, [this] {
        if (shown == this) hideCurrent();
    });
}

void ToolTip::resizeEvent(QResizeEvent*) { _place(); }

// Maps the target through the window into this widget's coordinates, then tries below, then above.
// QRect::bottom() is the last row inside, hence the + 1: a target at 100, 30 high, puts the bubble
// at 136. If a bubble 27 high would pass the lower margin there, it goes to 100 - 6 - 27 = 67.
void ToolTip::_place() {
    if (!_target) return;
    const QRect target(_target->mapTo(window(), _around.topLeft()) - mapTo(window(), QPoint(0, 0)), _around.size());
    const TextStyle style = textStyle(_st);
    const QSizeF text = measureText(_text, style, _st.maxWidth);
    const QSize size(int(std::ceil(text.width() + _st.padding.left() + _st.padding.right())),
                     int(std::ceil(text.height() + _st.padding.top() + _st.padding.bottom())));
    const int margin = int(_st.margin);
    const int gap = int(_st.gap);
    int top = target.bottom() + 1 + gap;
    if (top + size.height() > height() - margin && target.top() - gap - size.height() >= margin) {
        top = target.top() - gap - size.height();
    }
    // If neither side fits, the bubble is pushed inside the margins and may cover the target. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    top = std::clamp(top, margin, std::max(margin, height() - margin - size.height()));
    const int left = std::clamp(target.center().x() - size.width() / 2, margin, std::max(margin, width() - margin - size.width()));
    _bubble = QRect(QPoint(left, top), size);
    update();
}

void ToolTip::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble(_bubble);
    QPainterPath shape;
    shape.addRoundedRect(bubble, _st.radius, _st.radius);
    p.fillPath(shape, palette.isDark ? _st.fillDark : palette.*_st.fillLight);
    const QColor ink = palette.isDark ? palette.*_st.textDark : _st.textLight;
    paintText(p, bubble.marginsRemoved(_st.padding), _text, textStyle(_st).withColor(ink),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true, .direction = layoutDirection()});
}

}  // namespace vell
