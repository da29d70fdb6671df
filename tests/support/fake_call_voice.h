#pragma once

#include "core/direct_controller.h"

#include "base/tasks.h"

#include <QStringList>

namespace vell::test {

// The voice layer of direct calls. A join goes to connecting and then, unless `joinFails`,
// to connected; while `gateJoins` is set it waits in connecting until finishJoin().
class FakeCallVoice final : public CallVoice {
public:
    bool isIdle() const override { return !connecting && !connected; }
    bool isDirect() const override { return direct; }
    std::optional<QString> error() const override { return lastError; }

    QCoro::Task<void> joinDirectCall(QString conversationId, QString title) override {
        joins << conversationId + QLatin1Char(' ') + title;
        direct = true;
        connecting = true;
        lastError.reset();
        observable.notifyListeners();
        if (gateJoins) {
            Completion<void> gate;
            _gate = gate;
            co_await gate;
        }
        connecting = false;
        if (joinFails) {
            direct = false;
            lastError = failure;
        } else {
            connected = true;
        }
        observable.notifyListeners();
    }
    void finishJoin() {
        if (_gate) std::exchange(_gate, std::nullopt)->setValue();
    }
    QCoro::Task<void> leave() override {
        ++leaves;
        dropCall();
        co_return;
    }
    // The media room went away (the peer's network, a kick).
    void dropCall() {
        connecting = connected = direct = false;
        observable.notifyListeners();
    }
    // A room call of the voice controller, not a direct one.
    void joinRoom() {
        connected = true;
        direct = false;
        observable.notifyListeners();
    }
    Observable& changes() override { return observable; }

    Observable observable;
    bool connecting = false;
    bool connected = false;
    bool direct = false;
    bool joinFails = false;
    bool gateJoins = false;
    std::optional<QString> failure;
    std::optional<QString> lastError;
    QStringList joins;
    int leaves = 0;

private:
    std::optional<Completion<void>> _gate;
};

}  // namespace vell::test
