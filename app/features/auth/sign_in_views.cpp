#include "features/auth/sign_in_views.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/run_while_shown.h"
#include "ui/text_block.h"
#include "ui/tick_while_shown.h"

#include "core/palette.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/text.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace vell {

// --- OrDivider ---

OrDivider::OrDivider(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followPalette(this);
}

QSize OrDivider::sizeHint() const {
    return {240, 24};
}

void OrDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LumvanePalette& palette = paletteOf(this);
    // A picture: its card repaints with each renewal of a moving backdrop's blurred copy.
    QByteArray key("orDivider;");
    key += _text.toUtf8();
    key << palette.textMuted << palette.border;
    drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& p) { _paint(p, palette); });
}

void OrDivider::_paint(QPainter& painter, const LumvanePalette& palette) const {
    const TextStyle style = appTextStyle(12.5, {.color = palette.textMuted, .weight = 600});
    const double textWidth = measureText(_text, style).width();
    const double gap = 12;
    const double line = std::max(0.0, (width() - textWidth - 2 * gap) / 2);
    const double y = height() / 2.0;
    painter.setPen(QPen(palette.border, 1));
    painter.drawLine(QPointF(0, y), QPointF(line, y));
    painter.drawLine(QPointF(width() - line, y), QPointF(width(), y));
    paintText(painter, QRectF(line + gap, 0, textWidth, height()), _text, style,
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
}

// --- FormHeader ---

QWidget* makeFormHeader(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new TextBlock(title, [](const LumvanePalette& p) {
        return appTextStyle(26, {.color = p.text, .height = 1.35, .weight = 900});
    });
    auto* line = new TextBlock(subtitle, [](const LumvanePalette& p) {
        return appTextStyle(13.5, {.color = p.textMuted, .height = 1.7});
    });
    // Pictures: the card repaints with each renewal of a moving backdrop's blurred copy.
    for (TextBlock* text : {heading, line}) {
        text->setPaintCached(true);
        column->addWidget(text);
    }
    return header;
}

// --- LinkText ---

LinkText::LinkText(QString text, std::function<void()> onTap, double size, QWidget* parent)
    : AbstractButton(parent),
      _text(std::move(text)),
      _size(size),
      _overShown(hoverDuration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setClickedCallback(std::move(onTap));
    followPalette(this);
}

LinkText::~LinkText() = default;

QSize LinkText::sizeHint() const {
    const QSizeF size = measureText(_text, appTextStyle(_size, {.weight = 700}));
    return {int(std::ceil(size.width())) + 4, int(std::ceil(size.height()))};
}

void LinkText::onStateChanged(State, Source) {
    _overShown.setTarget(isOver() ? 1.0 : 0.0);
}

void LinkText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LumvanePalette& palette = paletteOf(this);
    const double h = _overShown.value();
    const QColor color = lerpColor(palette.accent, palette.accent2, h);
    const TextStyle style = appTextStyle(_size, {.color = color, .weight = 700});
    const TextLayoutOptions layout{.alignment = Qt::AlignHCenter | Qt::AlignVCenter};
    // At rest (not fading) the text is a kept picture: the card under the link repaints with each
    // renewal of a moving backdrop's blurred copy.
    if (_overShown.isRunning()) {
        paintText(painter, rect(), _text, style, layout);
    } else {
        paintTextCached(painter, rect(), _text, style, layout);
    }
    if (h > 0) {
        QColor line = palette.accent2;
        line.setAlphaF(h);
        painter.setPen(QPen(line, 1));
        const double y = height() / 2.0 + _size * 0.75;
        painter.drawLine(QPointF(2, y), QPointF(width() - 2, y));
    }
    if (isFocusVisible()) paintFocusRing(painter, QRectF(rect()), 6, palette.accent);
}

// --- ResendCode ---

ResendCode::ResendCode(Resend onResend, int seconds, Clock& clock, QWidget* parent)
    : QWidget(parent), _onResend(std::move(onResend)), _seconds(seconds), _clock(clock), _left(seconds) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _faces = new Switcher({.duration = Animation::Millis(250), .transition = fadeTransition, .sizeDuration = Animation::Millis(250)});
    column->addWidget(_faces);
    _showFace();
}

QString ResendCode::countdownText(int left) {
    return QStringLiteral("ارسال دوباره‌ی کد تا ") + toPersianDigits(left) + QStringLiteral(" ثانیه دیگر");
}

QString ResendCode::face() const {
    if (_left >= 1) return QStringLiteral("count");
    return _busy ? QStringLiteral("busy") : QStringLiteral("link");
}

void ResendCode::showEvent(QShowEvent*) {
    if (_started) return;
    _started = true;
    _start();
}

void ResendCode::_start() {
    _left = _seconds;
    // Counts only while on screen: hidden in the tray it neither wakes nor counts.
    if (!_ticker) _ticker = new TickWhileShown(this, _clock, std::chrono::seconds(1), [this] { _tick(); });
    _ticker->setWanted(true);
    _ticker->restart();
    _showFace();
}

void ResendCode::_tick() {
    if (_left > 1) {
        --_left;
    } else {
        _ticker->setWanted(false);
        _left = 0;
    }
    _showFace();
}

void ResendCode::_showFace() {
    const QString key = face();
    const auto centred = [](QWidget* child) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->addStretch();
        layout->addWidget(child);
        layout->addStretch();
        return row;
    };
    if (key == QStringLiteral("count")) {
        if (_faces->key() == key && _countdown) {
            _countdown->setText(countdownText(_left));
            return;
        }
        _faces->switchTo(key, [&] {
            _countdown = new TextBlock(countdownText(_left), [](const LumvanePalette& p) {
                return appTextStyle(12.5, {.color = p.textMuted, .weight = 500});
            }, {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
            return centred(_countdown);
        });
    } else if (key == QStringLiteral("busy")) {
        _countdown = nullptr;
        _faces->switchTo(key, [&] { return centred(new Spinner(18)); });
    } else {
        _countdown = nullptr;
        _faces->switchTo(key, [&] { return centred(new LinkText(QStringLiteral("ارسال دوباره‌ی کد"), [this] { resend(); }, 13)); });
    }
}

void ResendCode::resend() {
    if (face() != QStringLiteral("link")) return;
    spawn(_resend());
}

QCoro::Task<void> ResendCode::_resend() {
    const auto alive = _life.watch();
    _busy = true;
    _showFace();
    bool ok = true;
    try {
        co_await _onResend();
    } catch (...) {
        // A failed resend says nothing; the link comes back at once.
        ok = false;
    }
    if (!alive) co_return;
    _busy = false;
    if (ok) {
        _start();
    } else {
        _showFace();
    }
}

// --- Phone field ---

AppField* makePhoneField(AppFieldOptions extra, QWidget* parent) {
    extra.label = QStringLiteral("شماره‌ی موبایل");
    extra.hint = QStringLiteral("09121234567");
    extra.icon = QStringLiteral("smartphone");
    extra.keyboardType = KeyboardType::phone;
    extra.maxLength = 14;
    // ASCII and Persian digits and "+" only; everything else is dropped as it is typed or pasted.
    extra.inputFormatters.insert(extra.inputFormatters.begin(), [](const EditValue&, const EditValue& next) {
        EditValue kept;
        for (int i = 0; i < next.text.size(); ++i) {
            const QChar c = next.text.at(i);
            const bool allowed = (c >= u'0' && c <= u'9') || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9) || c == u'+';
            if (allowed) kept.text.append(c);
            if (i < next.caret && allowed) ++kept.caret;
        }
        return kept;
    });
    return new AppField(std::move(extra), parent);
}

// --- Steps ---

void stepTransition(OutsetEffect& effect, double v, bool, QSizeF size) {
    effect.setOpacity(v);
    // Always from the left, in both writing directions.
    const double slide = -0.08 * size.width() * (1.0 - curves::easeOutCubic().valueForProgress(v));
    effect.setTranslation(QPointF(slide, 0));
}

namespace {

// Gives its widget `room` more height than the layout's slot, below it, and reports its hints
// without that room: what the widget paints there (a glow) is not cut at the slot's edge, and the
// items after it stay where they were. Later siblings stack above it and keep their clicks.
class RoomBelowItem : public QWidgetItem {
public:
    explicit RoomBelowItem(StepArea* area) : QWidgetItem(area), _area(area) {}
    QSize sizeHint() const override { return _less(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return _less(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return _less(QWidgetItem::maximumSize()); }
    int heightForWidth(int width) const override {
        const int height = QWidgetItem::heightForWidth(width);
        return height < 0 ? height : std::max(0, height - _room());
    }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect& rect) override {
        _given = _room();
        QWidgetItem::setGeometry(rect.adjusted(0, 0, 0, _given));
    }
    QRect geometry() const override { return QWidgetItem::geometry().adjusted(0, 0, 0, -_given); }

private:
    QSize _less(QSize size) const {
        if (size.height() < QWIDGETSIZE_MAX) size.setHeight(std::max(0, size.height() - _room()));
        return size;
    }
    int _room() const { return _area ? _area->roomBelow() : 0; }
    QPointer<StepArea> _area;
    int _given = 0;
};

// The box layout under `layout` that holds `widget` directly, and its index there.
std::pair<QBoxLayout*, int> boxHolding(QLayout* layout, const QWidget* widget) {
    if (!layout) return {nullptr, -1};
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return {qobject_cast<QBoxLayout*>(layout), i};
        if (auto found = boxHolding(item->layout(), widget); found.first) return found;
    }
    return {nullptr, -1};
}

}  // namespace

// Adds the glow's room below the last row of `step`'s layout, once.
void addGlowRoom(QWidget* step) {
    QLayout* layout = step->layout();
    if (!layout || step->property("vellGlowRoom").toBool()) return;
    step->setProperty("vellGlowRoom", true);
    QMargins margins = layout->contentsMargins();
    margins.setBottom(margins.bottom() + StepArea::glowRoom);
    layout->setContentsMargins(margins);
}

void StepArea::switchTo(const QString& key, const std::function<QWidget*()>& make) {
    _steps->switchTo(key, [&] {
        QWidget* step = make();
        if (!step) return step;
        // A step of steps (the mobile tab's number and code): the room goes into each of those,
        // which are as tall as it is.
        if (!step->layout() && qobject_cast<Switcher*>(step)) step->installEventFilter(this);
        addGlowRoom(step);
        return step;
    });
}

bool StepArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) addGlowRoom(static_cast<QWidget*>(child));
    }
    return QWidget::eventFilter(watched, event);
}

int StepArea::roomBelow() const {
    const QWidget* step = _steps->current();
    if (!step) return 0;
    if (step->property("vellGlowRoom").toBool()) return glowRoom;
    // A step of steps has the room when the one it shows has it.
    const auto* inner = qobject_cast<const Switcher*>(step);
    return inner && inner->current() && inner->current()->property("vellGlowRoom").toBool() ? glowRoom : 0;
}

bool StepArea::event(QEvent* event) {
    // Later: the layout adding the area has not made its item yet, and a layout that is reading
    // its items (and so polishing the area) must not see one replaced.
    if (event->type() == QEvent::ParentChange) {
        QMetaObject::invokeMethod(this, [this] { _takeRoomBelow(); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

// The parent's layout places the area through a RoomBelowItem.
void StepArea::_takeRoomBelow() {
    QWidget* parent = parentWidget();
    const auto [box, index] = boxHolding(parent ? parent->layout() : nullptr, this);
    if (!box || dynamic_cast<RoomBelowItem*>(box->itemAt(index))) return;
    const int stretch = box->stretch(index);
    QLayoutItem* plain = box->takeAt(index);
    const Qt::Alignment alignment = plain->alignment();
    delete plain;
    auto* item = new RoomBelowItem(this);
    item->setAlignment(alignment);
    box->insertItem(index, item);
    box->setStretch(index, stretch);
}

StepArea::StepArea(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _steps = new Switcher({.duration = duration, .transition = stepTransition, .sizeDuration = duration});
    column->addWidget(_steps);
    _shake = new Shake(_steps, 0);
}

void StepArea::setShakeCount(int count) {
    _shake->setTrigger(count);
}

}  // namespace vell
