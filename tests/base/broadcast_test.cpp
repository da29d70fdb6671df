/*
 * Checks that Broadcast queues its deliveries: send() returns first, and listeners run once the
 * test drains the event loop. Several cases close, cancel or destroy something between the send
 * and the drain, to show that queued items respect it.
 */
#include "base/broadcast.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(Broadcast, DeliversAfterTheSenderReturnsInOrder) {
    Broadcast<int> stream;
    std::vector<int> got;
    auto sub = stream.listen([&](const int& v) { got.push_back(v); });
    stream.send(1);
    stream.send(2);
    stream.send(3);
    EXPECT_TRUE(got.empty()) << "delivery must be queued, not inside send()";
    test::drainEvents();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Broadcast, NothingIsDeliveredAfterCloseEvenIfAlreadyQueued) {
    Broadcast<QString> stream;
    int calls = 0;
    auto sub = stream.listen([&](const QString&) { ++calls; });
    stream.send(QStringLiteral("queued"));
    stream.close();
    stream.send(QStringLiteral("after"));
    test::drainEvents();
    EXPECT_EQ(calls, 0);
    // Listening on a closed stream is allowed but gives an inactive subscription.
    EXPECT_FALSE(stream.listen([](const QString&) {}).active());
}

TEST(Broadcast, CancelledSubscriptionAndDeadContextReceiveNothing) {
    Broadcast<int> stream;
    int kept = 0, cancelled = 0, orphaned = 0;
    auto keep = stream.listen([&](const int&) { ++kept; });
    auto cancel = stream.listen([&](const int&) { ++cancelled; });
    auto context = std::make_unique<QObject>();
    auto orphan = stream.listen(context.get(), [&](const int&) { ++orphaned; });
    stream.send(1);
    // Both receivers go while the item is already queued; the kept listener shows that it was
    // still delivered.
    cancel.reset();
    context.reset();
    test::drainEvents();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(orphaned, 0);
}

TEST(Broadcast, ListenerMayCancelItselfWhileItemsArePending) {
    Broadcast<int> stream;
    std::vector<int> got;
    // Declared before listen() so the listener can reset it: 1 is recorded, then the reset drops
    // the queued 2.
    Subscription sub;
    sub = stream.listen([&](const int& v) {
        got.push_back(v);
        sub.reset();
    });
    stream.send(1);
    stream.send(2);
    test::drainEvents();
    EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(Broadcast, SubscriptionOutlivingTheStreamIsHarmless) {
    Subscription sub;
    {
        Broadcast<int> stream;
        sub = stream.listen([](const int&) {});
    }
    // The stream is already destroyed, so getting past this reset is the whole check.
    sub.reset();
    SUCCEED();
}

}  // namespace
}  // namespace vell
