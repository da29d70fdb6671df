/*
 * Forwards change notifications as a Qt signal until disposal silences them for good.
 */
#include "base/observable.h"

namespace vell {

Observable::Observable(QObject* parent) : QObject(parent) {}

void Observable::notifyListeners() {
    if (!_disposed) Q_EMIT changed();
}

void Observable::dispose() { _disposed = true; }

}  // namespace vell
