#include "ui/switcher.h"

#include "ui/outset_effect.h"
#include "ui/pixel_cache.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

void fadeTransition(OutsetEffect& effect, double v, bool, QSizeF) {
    effect.setOpacity(v);
}

Switcher::Switcher(SwitcherOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _switch(_options.duration, this), _resize(_options.sizeDuration, this) {
    if (!_options.transition) _options.transition = fadeTransition;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _resize.setValue(1.0);
    connect(&_switch, &Animation::valueChanged, this, [this](double v) {
        if (_frameDue(v, _switchShown, _options.duration)) _onSwitchFrame();
    });
    connect(&_switch, &Animation::finished, this, [this] { _onSwitchDone(); });
    connect(&_resize, &Animation::valueChanged, this, [this](double v) {
        if (!_frameDue(v, _resizeShown, _options.sizeDuration)) return;
        // Frames of a running glide only: the first and the last come with the caller's change
        // or the end, when the widgets above may not be laid out yet.
        if (_reportSize() && _resize.isRunning() && isVisible()) _layOutAbove();
        _place();
    });
    connect(&_resize, &Animation::finished, this, [this] { _reportSize(); });
}

Switcher::~Switcher() = default;

void Switcher::switchTo(const QString& key, const std::function<QWidget*()>& make) {
    if (_current.widget && key == _key) return;
    if (_current.widget) {
        _current.widget->removeEventFilter(this);
        // Its picture is taken while it still shows what it showed.
        if (_options.layered) _ensurePicture(_current, devicePixelRatioF());
        _leaving.push_back(_current);
    }
    _key = key;
    // A kept child of this key, or one still leaving (a switch back during a switch), comes back.
    const auto take = [&key](std::vector<Slot>& slots) -> QWidget* {
        const auto it = std::find_if(slots.begin(), slots.end(), [&key](const Slot& s) { return s.widget && s.key == key; });
        if (it == slots.end()) return nullptr;
        QWidget* widget = it->widget;
        slots.erase(it);
        return widget;
    };
    QWidget* child = _options.keepChildren ? take(_leaving) : nullptr;
    if (!child && _options.keepChildren) child = take(_kept);
    if (!child) {
        child = make();
        child->setParent(this);
    }
    Slot slot{child, key};
    if (_options.layered) {
        slot.placement = std::make_shared<OutsetEffect>();
    } else {
        slot.effect = new OutsetEffect(child);
        child->setGraphicsEffect(slot.effect);
    }
    child->installEventFilter(this);
    _current = std::move(slot);
    _place();
    if (_options.layered && !_leaving.empty()) {
        // The pictures stand in for the children until the switch ends.
        for (const Slot& leaving : _leaving) {
            if (leaving.widget) leaving.widget->hide();
        }
        child->hide();
    } else {
        child->show();
    }
    _glideToChild();
    if (_leaving.empty()) {
        _switch.setValue(1.0);
        _onSwitchFrame();
        _onSwitchDone();
    } else {
        _switch.restart();
        _onSwitchFrame();
    }
    _reportSize(true);
}

bool Switcher::_reportSize(bool force) {
    // The layout above keeps the hints it last read until it is told they changed. Frames of a
    // glide that change no hint (equal heights, or within one pixel) lay nothing out again.
    const std::pair hints{sizeHint(), minimumSizeHint()};
    if (!force && hints == _reported) return false;
    _reported = hints;
    updateGeometry();
    return true;
}

void Switcher::_layOutAbove() {
    // Each layout that takes the new height asks the one above it with a request it posts, which
    // the event loop would deliver after this frame's paint pass: the frame's moves would
    // repaint the window a second time. Delivered here, bottom up, they share the one pass. Up to
    // a switcher above, which follows its child through its own request as before: it starts
    // its glide over there, which must come after its own frame, or it would never move on.
    for (QWidget* w = parentWidget(); w && !qobject_cast<Switcher*>(w); w = w->parentWidget()) {
        QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    }
}

void Switcher::_glideToChild() {
    _fromHeight = height();
    _glideTo = _childHeight(_current.widget, width());
    // Already there: nothing to run (a glide runs its frames whether or not they move anything).
    if (_glideTo == _fromHeight) {
        _resize.setValue(1.0);
        return;
    }
    _resize.restart();
}

int Switcher::_childHeight(const QWidget* child, int width) {
    if (!child) return 0;
    if (child->hasHeightForWidth()) return child->heightForWidth(width);
    return child->sizeHint().height();
}

int Switcher::heightForWidth(int width) const {
    const int target = _childHeight(_current.widget, width);
    if (!_resize.isRunning()) return target;
    const double t = _resize.value(_options.sizeCurve);
    return int(std::lround(_fromHeight + (target - _fromHeight) * t));
}

QSize Switcher::sizeHint() const {
    int width = 0;
    if (_current.widget) width = _current.widget->sizeHint().width();
    for (const Slot& slot : _leaving) {
        if (slot.widget) width = std::max(width, slot.widget->sizeHint().width());
    }
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize Switcher::minimumSizeHint() const {
    const int width = _current.widget ? _current.widget->minimumSizeHint().width() : 0;
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

void Switcher::resizeEvent(QResizeEvent*) {
    // The hints are the heights at the current width: a new width changes them.
    _reportSize();
    _place();
}

bool Switcher::event(QEvent* event) {
    // A child without a layout of its own (a switcher inside this one) asks here when its height
    // changes; a child with a layout is seen by the filter below.
    if (event->type() == QEvent::LayoutRequest && _current.widget) {
        _followChild();
        // The child's hints may have changed at other widths too.
        _reportSize(true);
    }
    return QWidget::event(event);
}

bool Switcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _current.widget && event->type() == QEvent::LayoutRequest) _followChild();
    return QWidget::eventFilter(watched, event);
}

void Switcher::_followChild() {
    const int target = _childHeight(_current.widget, width());
    // A glide that already heads for that height goes on: the child shown at the end of a switch
    // lays itself out again, and starting over would run the glide's frames once more.
    if (_resize.isRunning() ? target != _glideTo : target != height()) _glideToChild();
    _place();
}

void Switcher::_place() {
    const auto placeOne = [this](const Slot& slot) {
        if (!slot.widget) return;
        slot.widget->setGeometry(0, 0, width(), std::max(_childHeight(slot.widget, width()), 0));
    };
    placeOne(_current);
    for (const Slot& slot : _leaving) placeOne(slot);
}

bool Switcher::_frameDue(double value, double& shown, Animation::Millis duration) const {
    if (_options.frameInterval.count() <= 0 || duration.count() <= 0 || value <= 0.0 || value >= 1.0 ||
        value < shown) {
        shown = value;
        return true;
    }
    // Display frames come about every 16 ms with some jitter: a frame a little early still counts.
    const double share = double(_options.frameInterval.count()) / double(duration.count());
    if (value - shown < share * 0.875) return false;
    shown = value;
    return true;
}

void Switcher::_onSwitchFrame() {
    const double v = _switch.value();
    const auto place = [this](Slot& slot, double value, bool incoming) {
        if (!slot.widget) return;
        OutsetEffect& effect = _options.layered ? *slot.placement : *slot.effect;
        _options.transition(effect, value, incoming, slot.widget->size());
    };
    place(_current, v, true);
    for (Slot& slot : _leaving) place(slot, 1.0 - v, false);
    if (_options.layered) update();
    Q_EMIT frameShown(v);
}

void Switcher::_onSwitchDone() {
    for (Slot& slot : _leaving) {
        if (!slot.widget) continue;
        slot.widget->hide();
        if (_options.keepChildren) {
            slot.picture = QImage();
            slot.placement.reset();
            _kept.push_back(std::move(slot));
        } else {
            slot.widget->deleteLater();
        }
    }
    const bool wasLayered = _options.layered && !_leaving.empty();
    _leaving.clear();
    if (wasLayered) {
        _current.picture = QImage();
        if (_current.widget) _current.widget->show();
        update();
    }
}

void Switcher::_ensurePicture(Slot& slot, double dpr) {
    if (!slot.widget) return;
    const QSize device = (QSizeF(slot.widget->size()) * dpr).toSize();
    if (!slot.picture.isNull() && slot.picture.size() == device && slot.picture.devicePixelRatio() == dpr) return;
    slot.picture = QImage(device.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    slot.picture.setDevicePixelRatio(dpr);
    slot.picture.fill(Qt::transparent);
    // A child that was never shown lays itself out first.
    slot.widget->ensurePolished();
    if (QLayout* layout = slot.widget->layout()) layout->activate();
    slot.widget->render(&slot.picture, QPoint(), QRegion(), QWidget::DrawChildren);
    ++_layerRenders;
}

// As the children's own effect would draw them: faded, then moved and scaled about the centre.
void Switcher::_paintPicture(QPainter& painter, Slot& slot) {
    if (!slot.widget || !slot.placement) return;
    const OutsetEffect& placement = *slot.placement;
    if (placement.opacity() <= 0.0) return;
    // The ratio of the pixels painted into, also when the switcher is rendered into an image.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    _ensurePicture(slot, target->devicePixelRatioF());
    const QRectF rect(slot.widget->geometry());
    painter.save();
    painter.setOpacity(placement.opacity());
    const QTransform placed = placement.transformFor(rect);
    if (placed.type() <= QTransform::TxTranslate) {
        // Only a move: the picture is copied at the nearest whole device pixel, where sampling at
        // a fraction of a pixel would cost more and blur the glyphs while they rise.
        drawImageCopy(painter, placed.map(rect.topLeft()), slot.picture);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(placed, true);
        painter.drawImage(rect.topLeft(), slot.picture);
    }
    painter.restore();
}

void Switcher::paintEvent(QPaintEvent*) {
    if (!_options.layered || _leaving.empty()) return;
    QPainter painter(this);
    for (Slot& slot : _leaving) _paintPicture(painter, slot);
    _paintPicture(painter, _current);
}

}  // namespace vell
