/*
 * Ties a widget to the palette scope above it through a helper object that is the widget's child.
 * The helper filters the widget's events to notice when its place may have changed, and _attach()
 * then moves the signal connection to the scope found there.
 */
#include "ui/palette_watch.h"

#include "ui/palette_scope.h"

#include <QEvent>
#include <QWidget>

namespace vell {

namespace {

class PaletteWatcher final : public QObject {
public:
    PaletteWatcher(QWidget* widget, std::function<void()> onChange)
        : QObject(widget), _widget(widget), _onChange(std::move(onChange)) {
        widget->installEventFilter(this);
        // No callback during construction: followPalette() has not returned the watcher to its
        // caller yet.
        _attach(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _widget) {
            switch (event->type()) {
            case QEvent::ParentChange:
            case QEvent::Show:
            case QEvent::Polish:
                _attach(true);
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void _attach(bool notify) {
        PaletteScope* scope = PaletteScope::find(_widget);
        // _scope is a QPointer and reads null once its scope is destroyed, so a replacement counts
        // as new even at the same address.
        if (scope == _scope) return;
        QObject::disconnect(_connection);
        _scope = scope;
        if (!scope) return;
        _connection = connect(scope, &PaletteScope::paletteChanged, this, [this] {
            if (!_widget) return;
            if (_onChange) _onChange();
            else _widget->update();
        });
        // The palette may differ from the one the widget last painted with.
        if (!notify) return;
        if (_onChange) _onChange();
        else _widget->update();
    }

    QPointer<QWidget> _widget;
    std::function<void()> _onChange;
    QPointer<PaletteScope> _scope;
    QMetaObject::Connection _connection;
};

}  // namespace

QObject* followPalette(QWidget* widget, std::function<void()> onChange) {
    return new PaletteWatcher(widget, std::move(onChange));
}

}  // namespace vell
