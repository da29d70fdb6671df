#pragma once

#include <QObject>

namespace vell {

// Base of every stateful service: listeners connect to changed() with a context object,
// so a destroyed listener is disconnected by Qt.
class Observable : public QObject {
    Q_OBJECT
public:
    explicit Observable(QObject* parent = nullptr);

    // Notifies listeners; does nothing once disposed.
    void notifyListeners();
    // Stops all further notifications. Safe to call more than once.
    virtual void dispose();
    bool isDisposed() const { return _disposed; }

Q_SIGNALS:
    void changed();

private:
    bool _disposed = false;
};

}  // namespace vell
