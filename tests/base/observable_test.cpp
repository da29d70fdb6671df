/*
 * Checks that an observable's change signal reaches listeners until dispose is called, and that
 * later calls do nothing.
 */
#include "base/observable.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(Observable, NotifiesUntilDisposedAndLateNotifyIsHarmless) {
    Observable observable;
    int calls = 0;
    QObject listener;
    QObject::connect(&observable, &Observable::changed, &listener, [&] { ++calls; });
    observable.notifyListeners();
    EXPECT_EQ(calls, 1);
    observable.dispose();
    observable.notifyListeners();
    observable.dispose();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(observable.isDisposed());
}

TEST(Observable, DestroyedListenerIsDisconnected) {
    Observable observable;
    int calls = 0;
    {
        QObject listener;
        QObject::connect(&observable, &Observable::changed, &listener, [&] { ++calls; });
    }
    // The connection has the listener as its context object, so Qt removed it when the listener
    // died at the closing brace.
    observable.notifyListeners();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vell
