#include "ui/switcher.h"

#include "ui/outset_effect.h"

#include <QEvent>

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
    connect(&_switch, &Animation::valueChanged, this, [this] { _onSwitchFrame(); });
    connect(&_switch, &Animation::finished, this, [this] { _onSwitchDone(); });
    connect(&_resize, &Animation::valueChanged, this, [this] {
        updateGeometry();
        _place();
    });
}

Switcher::~Switcher() = default;

void Switcher::switchTo(const QString& key, const std::function<QWidget*()>& make) {
    if (_current.widget && key == _key) return;
    _fromHeight = height();
    if (_current.widget) {
        _current.widget->removeEventFilter(this);
        _leaving.push_back(_current);
    }
    _key = key;
    QWidget* child = make();
    child->setParent(this);
    auto* effect = new OutsetEffect(child);
    child->setGraphicsEffect(effect);
    child->installEventFilter(this);
    _current = {child, effect};
    _place();
    child->show();
    _resize.restart();
    if (_leaving.empty()) {
        _switch.setValue(1.0);
        _onSwitchFrame();
        _onSwitchDone();
    } else {
        _switch.restart();
        _onSwitchFrame();
    }
    updateGeometry();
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
    _place();
}

bool Switcher::event(QEvent* event) {
    // A child without a layout of its own (a switcher inside this one) asks here when its height
    // changes; a child with a layout is seen by the filter below.
    if (event->type() == QEvent::LayoutRequest && _current.widget) _followChild();
    return QWidget::event(event);
}

bool Switcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _current.widget && event->type() == QEvent::LayoutRequest) _followChild();
    return QWidget::eventFilter(watched, event);
}

void Switcher::_followChild() {
    const int target = _childHeight(_current.widget, width());
    if (target != height() || _resize.isRunning()) {
        _fromHeight = height();
        _resize.restart();
    }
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

void Switcher::_onSwitchFrame() {
    const double v = _switch.value();
    if (_current.widget) _options.transition(*_current.effect, v, true, _current.widget->size());
    for (const Slot& slot : _leaving) {
        if (slot.widget) _options.transition(*slot.effect, 1.0 - v, false, slot.widget->size());
    }
}

void Switcher::_onSwitchDone() {
    for (const Slot& slot : _leaving) {
        if (!slot.widget) continue;
        slot.widget->hide();
        slot.widget->deleteLater();
    }
    _leaving.clear();
}

}  // namespace vell
