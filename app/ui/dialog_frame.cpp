/*
 * Draws and arranges a dialog card and passes its outcome to the modal host. open() wraps a glass
 * frame in a panel and gives the content to the host; buttons later reach that host through
 * finish() or dismiss(), and its callback carries the result that ask() awaits. sizeHint() adds up
 * the height the card wants, and _layout() places the children by hand in the size it really got,
 * so both have to use the same gaps and measurements. Setters, child layout requests and direction
 * changes all lead back to _layout().
 */
#include "ui/dialog_frame.h"

#include "ui/glass.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vell {

// ---------------------------------------------------------------------------------------------
// DialogButton

DialogButton::DialogButton(const QString& label, const DialogButtonStyle& style, QWidget* parent)
    : AbstractButton(parent), _st(style), _label(label),
      _overShown(_st.hoverDuration, QEasingCurve(QEasingCurve::Linear), 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followPalette(this);
}

void DialogButton::setLabel(const QString& label) {
    if (label == _label) return;
    _label = label;
    // The width hint depends on the label. The frame has no QLayout, so this reaches it as a
    // LayoutRequest, and DialogFrame::event places the row again.
    updateGeometry();
    update();
}

QSize DialogButton::sizeHint() const {
    const TextStyle style = appTextStyle(_st.labelSize, {.weight = _st.labelWeight});
    const double w = measureText(_label, style).width() + 2 * _st.padding;
    // A short label still gets a button 1.6 times as wide as it is high. At height 40 and padding
    // 24, a 10 px label needs 58 and gets 64, while a 30 px label gets 78.
    return QSize(int(std::ceil(std::max(w, _st.height * 1.6))), int(std::ceil(_st.height)));
}

void DialogButton::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    // The ring is created on the first busy call, then kept and only shown or hidden.
    if (busy && !_ring) {
        ProgressStyle ring = st::spinner;
        ring.size = _st.busySize;
        ring.stroke = _st.busyStroke;
        ring.color = _st.text;
        _ring = new Spinner(ring, this);
        // The ring lies over the button, so presses have to fall through it to reach the button.
        _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (_ring) {
        const QSize s = _ring->sizeHint();
        _ring->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        _ring->setVisible(busy);
    }
    update();
}

void DialogButton::onStateChanged(State, Source) {
    // Disabling the button under the pointer fades the wash out. The extra update() covers pressed
    // and focus changes, which the tween does not animate.
    _overShown.setTarget(isOver() && !isDisabled() ? 1.0 : 0.0);
    update();
}

void DialogButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDisabled()) p.setOpacity(_st.disabledOpacity);
    const QRectF body(rect());
    // Capped at half the height, so a large radius gives a pill shape.
    const double radius = std::min(_st.radius, body.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    const QColor ink = _st.fixedText ? *_st.fixedText : palette.*_st.text;
    if (_st.filled) p.fillPath(shape, palette.*_st.fill);
    // The pressed wash replaces the hover wash at once and is not added to it. Otherwise the hover
    // wash follows the tween: halfway through, an overAlpha of 0.08 paints at 0.04.
    const double wash = isDown() && !isDisabled() ? _st.downAlpha : _st.overAlpha * _overShown.value();
    if (wash > 0) p.fillPath(shape, withAlpha(ink, wash));
    if (isFocusVisible()) paintFocusRing(p, body, radius, palette.*_st.focusRing);
    // The body, wash and focus ring are already painted; only the label gives way to the ring.
    if (_busy) return;
    // The text may use half of the padding on each side before it is elided, which leaves slack if
    // the button is narrower than its hint.
    paintText(p, body.adjusted(_st.padding / 2, 0, -_st.padding / 2, 0), _label,
              appTextStyle(_st.labelSize, {.color = ink, .weight = _st.labelWeight}),
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
}

// ---------------------------------------------------------------------------------------------
// TitleIcon

TitleIcon::TitleIcon(QString icon, const TitleIconStyle& style, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _st(style) {
    const int side = int(std::ceil(_st.size));
    setFixedSize(side, side);
    followPalette(this);
}

QSize TitleIcon::sizeHint() const { return {int(std::ceil(_st.size)), int(std::ceil(_st.size))}; }

void TitleIcon::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (_st.circleAlpha > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette.*_st.circle, _st.circleAlpha));
        p.drawEllipse(box);
    }
    paintIcon(p, box, _icon, _st.fixedIcon ? *_st.fixedIcon : palette.*_st.icon, _st.iconSize);
}

// ---------------------------------------------------------------------------------------------
// The close button

namespace {

// The round button at the end of the title row. The frame connects its click to dismiss(), so the
// class itself handles just the look and the hover fade.
class CloseButton final : public AbstractButton {
public:
    CloseButton(const DialogFrameStyle& st, QWidget* parent)
        : AbstractButton(parent), _st(st),
          _overShown(Millis(150), QEasingCurve(QEasingCurve::Linear), 0.0, this, [this] { update(); }) {
        const int side = int(std::ceil(_st.closeSize));
        setFixedSize(side, side);
        setToolTip(QStringLiteral("بستن"));
        followPalette(this);
    }

protected:
    void onStateChanged(State, Source) override {
        _overShown.setTarget(isOver() ? 1.0 : 0.0);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const QColor ink = palette.*_st.closeIcon;
        if (const double h = _overShown.value(); h > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(ink, _st.closeOverAlpha * h));
            p.drawEllipse(box);
        }
        if (isFocusVisible()) paintFocusRing(p, box, box.width() / 2, palette.*_st.focusRing);
        paintIcon(p, box, QStringLiteral("close"), ink, _st.closeIconSize);
    }

private:
    // A reference to the frame's own style, not a copy. The frame is also the parent, and the
    // style has to outlast every paint.
    const DialogFrameStyle& _st;
    Tween _overShown;
};

// The body's scroll bar: a thin neutral thumb, painted here.
class ThinBar final : public QScrollBar {
public:
    ThinBar(const DialogFrameStyle& st, QWidget* parent) : QScrollBar(Qt::Vertical, parent), _st(st) {}
    // Only the width comes from the dialog style; the height stays the one the platform style asks
    // for.
    QSize sizeHint() const override { return QSize(int(std::ceil(_st.scrollBarWidth)), QScrollBar::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        // The style computes where the slider sits for the current range and value, so only its
        // look is replaced and dragging still matches what is painted.
        const QRectF slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        const double w = _st.scrollThumbWidth;
        // Centred across the bar and 2 px short at both ends: a slider 50 high gives a thumb of
        // 46. A slider under 4 px gives zero, not a negative height.
        const QRectF thumb(width() / 2.0 - w / 2, slider.top() + 2, w, std::max(0.0, slider.height() - 4));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_st.scrollThumb);
        p.drawRoundedRect(thumb, w / 2, w / 2);
    }

private:
    const DialogFrameStyle& _st;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// DialogFrame

const QString DialogFrame::cancelLabel = QStringLiteral("انصراف");

DialogFrame::DialogFrame(const QString& title, const DialogFrameStyle& style, QWidget* parent)
    : QWidget(parent), _st(style) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMaximumSize(_st.maxSize);
    // The style is built from the palette passed in, not stored, so the title color can follow a
    // palette change.
    _title = new TextBlock(title, [this](const LumvanePalette& p) {
        return appTextStyle(_st.titleSize, {.color = p.*_st.title, .height = 1.4, .weight = _st.titleWeight});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true}, this);
    if (_st.closeButton) {
        _close = new CloseButton(_st, this);
        connect(_close, &AbstractButton::clicked, this, &DialogFrame::dismiss);
    }
    // The scrolling part spans the card's width and the gaps around the body, so what a body's
    // views paint around themselves (a field's focus glow) is not cut at the body's edge.
    _scroll = new QScrollArea(this);
    // The sheet is stretched to the viewport's width, and its layout keeps it tall enough for the
    // body. Scrolling starts when that height no longer fits.
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);  // the focus goes into the body, not to its frame
    _sheet = new QWidget;
    _sheet->setAutoFillBackground(false);
    _sheetLayout = new QVBoxLayout(_sheet);
    _sheetLayout->setSpacing(0);
    _scroll->setWidget(_sheet);
    _sheet->setAutoFillBackground(false);  // setWidget turned it on
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // A style-sheeted bar (useThinScrollBar) breaks painting inside the card's graphics effect.
    _scroll->setVerticalScrollBar(new ThinBar(_st, _scroll));
    followPalette(this);
    if (!_st.glass) {
        // The card's shadow lies outside it, over the barrier; its children stay inside the corners.
        auto* shadow = new OuterShadow(this, _st.radius, {});
        shadow->effect()->setClipRadius(_st.radius);
        followPalette(this, [this, shadow] {
            shadow->setShadows({{withAlpha(Qt::black, _st.shadowAlpha), QPointF(0, _st.shadowOffsetY), _st.shadowBlur, 0}});
            update();
        });
    }
}

DialogFrame::~DialogFrame() = default;

ModalHost* DialogFrame::open(QWidget* context, DialogFrame* frame, ModalHost::Done done) {
    // A null frame still reports an empty result, so a caller waiting in ask() gets its answer.
    if (!frame) {
        if (done) done(std::nullopt);
        return nullptr;
    }
    QWidget* content = frame;
    if (frame->_st.glass) {
        // The padding is zero because the frame inside already applies its own.
        auto* panel = new GlassPanel(frame, {.padding = {0, 0, 0, 0}, .radius = frame->_st.radius, .strong = true});
        // The host places the panel and not the frame, so the size limit has to be repeated on it.
        panel->setMaximumSize(frame->_st.maxSize);
        content = panel;
    }
    return ModalHost::open(context, content, std::move(done), frame->_st.modal);
}

QCoro::Task<std::optional<QVariant>> DialogFrame::ask(QWidget* context, DialogFrame* frame) {
    // The host pointer from open() is dropped here; the outcome arrives through done alone.
    return awaitAnswer([context, frame](ModalHost::Done done) { open(context, frame, std::move(done)); });
}

QString DialogFrame::title() const { return _title->text(); }

void DialogFrame::setTitle(const QString& title) {
    _title->setText(title);
    // The new title may wrap to a different number of lines. updateGeometry() announces the new
    // hint to the parent, and _layout() moves the children even if the card keeps its size.
    updateGeometry();
    _layout();
}

void DialogFrame::setTitleLeading(QWidget* widget, int gap) {
    // deleteLater lets the old widget finish a handler that is still running when it is replaced.
    if (_leading) _leading->deleteLater();
    _leading = widget;
    _leadingGap = gap;
    if (widget) {
        widget->setParent(this);
        // The size is taken from the hint once, here. _titleHeight() and _layout() then read the
        // widget's actual width and height.
        widget->resize(widget->sizeHint());
        // Qt does not show a child added to an already visible parent by itself.
        widget->show();
    }
    updateGeometry();
    _layout();
}

// Null removes the body, after which _layout() hides the scroll area.
void DialogFrame::setBody(QWidget* body) {
    if (_body) _body->deleteLater();
    _body = body;
    if (body) {
        body->setAutoFillBackground(false);
        _sheetLayout->addWidget(body);
        // The filter shows the frame the body's own layout requests, which would otherwise stop at
        // the body.
        body->installEventFilter(this);
    }
    updateGeometry();
    _layout();
}

DialogButton* DialogFrame::addButton(const QString& label, const DialogButtonStyle& style, std::function<void()> onPressed) {
    auto* button = new DialogButton(label, style, this);
    // An empty function is allowed; the caller can connect to the returned button instead.
    if (onPressed) connect(button, &AbstractButton::clicked, this, std::move(onPressed));
    // The order here is the reading order of the row, which _layout() fills from the last button
    // backwards.
    _buttons.push_back(button);
    button->show();
    updateGeometry();
    _layout();
    return button;
}

DialogButton* DialogFrame::addCancelButton(const QString& label) {
    return addButton(label, st::dialogTextButton, [this] { dismiss(); });
}

DialogButton* DialogFrame::addActionButton(const QString& label, QVariant result, const DialogButtonStyle& style) {
    // The lambda keeps its own copy of the result, since the click comes long after this call
    // returns.
    return addButton(label, style, [this, result] { finish(result); });
}

void DialogFrame::finish(QVariant result) {
    // The host is looked up at the moment of the call, so without one around the frame nothing
    // happens.
    if (ModalHost* modal = ModalHost::containing(this)) modal->finish(std::move(result));
}

void DialogFrame::dismiss() {
    if (ModalHost* modal = ModalHost::containing(this)) modal->dismiss();
}

bool DialogFrame::isOpen() const { return ModalHost::containing(this) != nullptr; }

// The width the style wants, used for the size hints. _layout() works from the card's actual width
// instead, which may be smaller.
int DialogFrame::_innerWidth() const { return int(std::ceil(_st.width)); }

namespace {
// A widget's own size: its hint, within its minimum and maximum (a fixed size without a hint).
QSize ownSize(const QWidget* widget) {
    // The maximum is applied after the minimum. The last step turns an invalid hint of -1 into 0.
    // A widget fixed at 16 by 16 without a hint comes out as 16 by 16.
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).expandedTo(QSize(0, 0));
}
}  // namespace

int DialogFrame::_accessoryRoom() const {
    // Includes the gap before the next item: an accessory 16 wide with a gap of 8 takes 24, a
    // hidden one takes 0.
    return _accessory && !_accessory->isHidden() ? ownSize(_accessory).width() + int(_st.buttonGap) : 0;
}

void DialogFrame::setTitleAccessory(QWidget* accessory) {
    if (_accessory) _accessory->deleteLater();
    _accessory = accessory;
    if (accessory) {
        // Unlike the leading widget it is not shown here; the owner shows and hides it, and
        // eventFilter() gives it room or takes it back.
        accessory->setParent(this);
        accessory->installEventFilter(this);
    }
    _layout();
}

int DialogFrame::_titleHeight(int width) const {
    // What stands beside the title narrows its text and can add lines. At width 420, a close
    // button of 36 with a gap of 8 leaves 376.
    const int closeRoom = (_close ? _close->width() + int(_st.buttonGap) : 0) + _accessoryRoom();
    const int leadRoom = _leading ? _leading->width() + _leadingGap : 0;
    const int text = _title->text().isEmpty() ? 0 : _title->heightForWidth(std::max(0, width - closeRoom - leadRoom));
    // The accessory is left out: it narrows the text but does not make the row taller.
    return std::max({text, _close ? _close->height() : 0, _leading ? _leading->height() : 0});
}

int DialogFrame::_bodyHeight() const {
    if (!_body) return 0;
    const int w = _innerWidth();
    // A body that wraps is measured at the style's width. For others the largest hint wins, and
    // since minimumHeight() is not negative, an invalid hint of -1 cannot get through.
    if (_body->hasHeightForWidth()) return _body->heightForWidth(w);
    return std::max({_body->sizeHint().height(), _body->minimumSizeHint().height(), _body->minimumHeight()});
}

// Zero means there is no row, and the callers then drop the gap above it as well.
int DialogFrame::_buttonsHeight() const {
    int h = 0;
    for (const DialogButton* b : _buttons) h = std::max(h, b->sizeHint().height());
    return h;
}

QSize DialogFrame::sizeHint() const {
    const QMarginsF pad = _st.padding;
    const int inner = _innerWidth();
    const int title = _titleHeight(inner);
    const int body = _bodyHeight();
    const int buttons = _buttonsHeight();
    // With the small style, a title of 23, a body of 60 and buttons of 40: 22 + 23 + 18, then 16 +
    // 60, then 22 + 40, which is 201. The width is 420 + 24 + 24 = 468.
    double h = pad.top() + title + pad.bottom();
    if (_body) h += (title > 0 ? _st.titleGap : 0) + body;
    if (buttons > 0) h += _st.actionsGap + buttons;
    const QSize wanted(int(std::ceil(inner + pad.left() + pad.right())), int(std::ceil(h)));
    return wanted.boundedTo(maximumSize());
}

QSize DialogFrame::minimumSizeHint() const {
    // Only the body gives way: it scrolls.
    const QSize full = sizeHint();
    // The body may shrink to 48. In a card of 201 with a body of 60 the minimum is 189; a body
    // already below 48 keeps the full height.
    return QSize(std::min(full.width(), 240), std::min(full.height(), full.height() - _bodyHeight() + 48));
}

void DialogFrame::_layout() {
    const QMarginsF pad = _st.padding;
    const Qt::LayoutDirection dir = layoutDirection();
    const int left = int(pad.left());
    const int inner = std::max(0, width() - int(pad.left() + pad.right()));
    int y = int(pad.top());
    // Laid out left to right, then mirrored: the title from the start edge, the close button at
    // the end, the buttons at the end with the first one furthest from it.
    const int title = _titleHeight(inner);
    if (_close) {
        const QRect close(left + inner - _close->width(), y + (title - _close->height()) / 2, _close->width(), _close->height());
        _close->setGeometry(mirrored(close, width(), dir));
    }
    // These rooms repeat the sums in _titleHeight(). If the two differ, the title wraps at another
    // width than its height was measured for.
    const int closeRoom = _close ? _close->width() + int(_st.buttonGap) : 0;
    if (_accessory && !_accessory->isHidden()) {
        const QSize a = ownSize(_accessory);
        const QRect place(left + inner - closeRoom - a.width(), y + (title - a.height()) / 2, a.width(), a.height());
        _accessory->setGeometry(mirrored(place, width(), dir));
    }
    const int leadRoom = _leading ? _leading->width() + _leadingGap : 0;
    if (_leading) {
        _leading->setGeometry(mirrored(QRect(left, y + (title - _leading->height()) / 2, _leading->width(), _leading->height()),
                                       width(), dir));
    }
    _title->setGeometry(mirrored(QRect(left + leadRoom, y, std::max(0, inner - closeRoom - _accessoryRoom() - leadRoom), title),
                                 width(), dir));
    _title->setVisible(!_title->text().isEmpty());
    y += title;

    const int buttons = _buttonsHeight();
    // The top of the button row: a card 201 high with bottom padding 18 and buttons of 40 gives
    // 143.
    const int bottom = height() - int(pad.bottom()) - buttons;
    if (_body) {
        // The gaps above and below the body scroll with it.
        const int above = title > 0 ? int(_st.titleGap) : 0;
        const int below = buttons > 0 ? int(_st.actionsGap) : 0;
        // The side padding sits inside the sheet because the scroll area spans the whole card.
        _sheetLayout->setContentsMargins(int(pad.left()), above, int(pad.right()), below);
        // In the 201 high card with a title of 23 this runs from 45 to 143. Those 98 are exactly
        // 16 + 60 + 22, so nothing scrolls; in a shorter card the area shrinks, down to zero.
        _scroll->setGeometry(0, y, width(), std::max(0, (buttons > 0 ? bottom : height() - int(pad.bottom())) - y));
        _scroll->show();
    } else {
        _scroll->hide();
    }
    int x = left + inner;
    // Walks back from the end edge. In a card 468 wide x starts at 444; a last button of 100 lands
    // at 344, and one of 80 before it at 256, after the gap of 8.
    for (auto it = _buttons.rbegin(); it != _buttons.rend(); ++it) {
        DialogButton* b = *it;
        const QSize s = b->sizeHint();
        x -= s.width();
        b->setGeometry(mirrored(QRect(x, bottom + (buttons - s.height()) / 2, s.width(), s.height()), width(), dir));
        x -= int(_st.buttonGap);
    }
}

void DialogFrame::resizeEvent(QResizeEvent*) { _layout(); }

bool DialogFrame::event(QEvent* event) {
    // Children that call updateGeometry() end up here, since the frame has no QLayout. The call
    // below passes the change on to the frame's own parent.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        _layout();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        _layout();
    }
    return QWidget::event(event);
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
    // The ToParent events also arrive while the dialog itself is not visible, so the title's room
    // is right before it is first shown.
    if (watched == _accessory && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        _layout();
    }
    // The body grew or shrank: the card follows.
    if (watched == _body && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        _layout();
        // The modal host places the card from its size hint when the card asks for a layout; a
        // glass panel's own layout asks for it already.
        if (!_st.glass) QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    // The events are only observed; the watched widget still gets them unless the base class says
    // otherwise.
    return QWidget::eventFilter(watched, event);
}

void DialogFrame::paintEvent(QPaintEvent*) {
    if (_st.glass) return;  // the glass panel under it is the card
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, _st.radius, _st.radius);
    p.fillPath(shape, solidSurface(palette));
    if (_st.borderWidth > 0) {
        // A pen is centred on its path, so the outline moves in by half its width to stay inside
        // the card. A border of 2 is inset by 1, and a radius of 28 becomes 27.
        const double half = _st.borderWidth / 2;
        p.setPen(QPen(palette.*_st.border, _st.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), _st.radius - half, _st.radius - half);
    }
}

}  // namespace vell
