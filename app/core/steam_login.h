#pragma once

#include "platform/browser.h"
#include "platform/loopback_listener.h"

#include "base/clock.h"
#include "base/tasks.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace vell {

enum class SteamOutcome { ok, pending, error, cancelled };

// "SteamOutcome.ok" and so on.
QString toString(SteamOutcome outcome);

struct SteamResult {
    SteamOutcome outcome = SteamOutcome::cancelled;
    std::optional<QString> code;      // ok and pending
    std::optional<QString> verifier;  // ok
    std::optional<QString> reason;    // error: "browser", "timeout" or the callback's reason

    static SteamResult ok(QString code, QString verifier) { return {SteamOutcome::ok, code, verifier, {}}; }
    static SteamResult pending(QString code) { return {SteamOutcome::pending, code, {}, {}}; }
    static SteamResult error(std::optional<QString> reason) { return {SteamOutcome::error, {}, {}, reason}; }
    static SteamResult cancelled() { return {}; }
    bool operator==(const SteamResult&) const = default;
};

// One sign-in through Steam in the user's browser: a loopback page receives the service's
// redirect with a one-time code; the verifier proves this client started it.
class SteamLogin : public QObject {
    Q_OBJECT
public:
    static constexpr Millis defaultCallbackLimit{240'000};

    explicit SteamLogin(QString apiBase, Browser& browser = Browser::system(), Clock& clock = Clock::system(),
                        Millis callbackLimit = defaultCallbackLimit, QObject* parent = nullptr);
    // With the build's API base address.
    explicit SteamLogin(QObject* parent = nullptr);
    ~SteamLogin() override;

    // One complete attempt. A running attempt is cancelled first. Throws only when the
    // loopback server cannot be opened.
    QCoro::Task<SteamResult> start();
    // Ends a running attempt with the cancelled result and closes its server.
    void cancel();
    // Closes the server, dropping open connections.
    QCoro::Task<void> close();

    // The loopback port of the running attempt.
    std::optional<quint16> port() const;

    // 64 characters drawn uniformly from the unreserved URL characters by a secure source.
    static QString makeVerifier();
    // SHA-256 of the verifier's UTF-8 bytes as 64 lower-case hex digits.
    static QString challengeFor(const QString& verifier);
    // The page the browser shows after the redirect.
    static QByteArray callbackPage(bool success);

private:
    void _closeServer();
    LoopbackResponse _onRequest(const LoopbackRequest& request, LoopbackListener* listener);

    QString _apiBase;
    Browser& _browser;
    Clock& _clock;
    Millis _callbackLimit;
    QPointer<LoopbackListener> _server;
    std::optional<Completion<SteamResult>> _completion;
    QString _verifier;
    LifeToken _life;
};

}  // namespace vell
