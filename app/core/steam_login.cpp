/*
 * Runs a browser sign-in through a listener on this machine and reports its outcome as one
 * SteamResult. start() ends any earlier attempt, opens the listener, sends the browser to the
 * login address with the listener's port and the hash of a fresh verifier, then waits on a shared
 * completion. That completion is settled by the browser's visit, by cancel(), by a failed browser
 * launch or by the deadline. The current listener, verifier and completion are members replaced by
 * each start(), so late work from an older attempt has to check that it is still current.
 */
#include "core/steam_login.h"

#include "build_config.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include <sodium.h>

#include <stdexcept>

namespace vell {

namespace {

// 66 characters, none of which needs escaping in a URL.
constexpr char verifierAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr int verifierLength = 64;

// Takes the completion by value, so the coroutine frame holds its own handle even if the login
// object is destroyed during the wait.
QCoro::Task<SteamResult> awaitResult(Completion<SteamResult> completion) { co_return co_await completion; }

}  // namespace

QString toString(SteamOutcome outcome) {
    switch (outcome) {
    case SteamOutcome::ok: return QStringLiteral("SteamOutcome.ok");
    case SteamOutcome::pending: return QStringLiteral("SteamOutcome.pending");
    case SteamOutcome::error: return QStringLiteral("SteamOutcome.error");
    case SteamOutcome::cancelled: return QStringLiteral("SteamOutcome.cancelled");
    }
    return {};
}

SteamLogin::SteamLogin(QString apiBase, Browser& browser, Clock& clock, Millis callbackLimit, QObject* parent)
    : QObject(parent), _apiBase(std::move(apiBase)), _browser(browser), _clock(clock), _callbackLimit(callbackLimit) {}

SteamLogin::SteamLogin(QObject* parent) : SteamLogin(QString::fromUtf8(build::apiBase), Browser::system(), Clock::system(), defaultCallbackLimit, parent) {}

// Settles a waiting start() as cancelled; once resumed, it checks its life token before touching
// members.
SteamLogin::~SteamLogin() {
    cancel();
}

// sodium_init() returns 1 when already initialised, so calling it for each attempt is fine; only a
// negative value is a failure.
QString SteamLogin::makeVerifier() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    QString verifier;
    verifier.reserve(verifierLength);
    // Leaves out the terminating NUL: 67 bytes give 66, so the drawn indexes run from 0 ('A') to
    // 65 ('~'). randombytes_uniform keeps every character equally likely, which a plain modulo
    // would not.
    const auto alphabetSize = static_cast<uint32_t>(sizeof(verifierAlphabet) - 1);
    for (int i = 0; i < verifierLength; ++i) {
        verifier.append(QLatin1Char(verifierAlphabet[randombytes_uniform(alphabetSize)]));
    }
    return verifier;
}

// The 32-byte digest becomes 64 lowercase hex digits. Only this hash goes into the login address;
// the verifier itself is handed out with an ok result.
QString SteamLogin::challengeFor(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<quint16> SteamLogin::port() const {
    if (!_server) return std::nullopt;
    return _server->port();
}

// Throws when the listener cannot open; a failed browser launch, a timeout and a cancellation come
// back as results instead.
QCoro::Task<SteamResult> SteamLogin::start() {
    cancel();

    const QString verifier = makeVerifier();
    auto* server = new LoopbackListener(this);
    if (!server->listen()) {
        const QString why = server->errorString();
        delete server;
        throw std::runtime_error("cannot open the loopback server: " + why.toStdString());
    }
    // Published only after listen() succeeded, so a failed start leaves no half-open attempt in
    // the members.
    _server = server;
    _verifier = verifier;
    Completion<SteamResult> completion;
    _completion = completion;
    QPointer<LoopbackListener> mine(server);
    // The handler carries its own listener pointer so that _onRequest can tell a visit to an older
    // attempt from one to the current attempt.
    server->setHandler([this, server](const LoopbackRequest& request) { return _onRequest(request, server); });

    // A newer start() may already have replaced _server by the time this attempt ends, so it
    // closes the listener only if it is still its own. The QPointer turns null once the listener
    // has deleted itself.
    const auto closeMine = [this, mine] {
        if (mine && _server == mine) _closeServer();
    };

    QUrl address(_apiBase + QStringLiteral("/auth/steam/login"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("desktopPort"), QString::number(*server->port()));
    query.addQueryItem(QStringLiteral("challenge"), challengeFor(verifier));
    address.setQuery(query);
    if (!_browser.openUrl(address)) {
        const SteamResult result = SteamResult::error(QStringLiteral("browser"));
        completion.setValue(result);
        closeMine();
        co_return result;
    }

    const auto alive = _life.watch();
    SteamResult result;
    try {
        result = co_await withDeadline(awaitResult(completion), _callbackLimit, _clock);
    } catch (const DeadlineExceeded&) {
        result = SteamResult::error(QStringLiteral("timeout"));
        // A visit that comes now finds the attempt over.
        completion.setValue(result);
    } catch (...) {
        // closeMine uses members, so it must not run if the object died during the wait.
        if (alive) closeMine();
        throw;
    }
    if (alive) closeMine();
    co_return result;
}

void SteamLogin::cancel() {
    // Settling may resume the waiting start(), which closes the listener itself; the second close
    // below then finds _server null and does nothing.
    if (_completion && !_completion->isDone()) _completion->setValue(SteamResult::cancelled());
    _closeServer();
}

// Unlike cancel(), this leaves the completion open, so a waiting start() goes on until its
// deadline or a cancel().
QCoro::Task<void> SteamLogin::close() {
    _closeServer();
    co_return;
}

void SteamLogin::_closeServer() {
    // The listener stays our child while an answered page goes out, then deletes itself.
    if (QPointer<LoopbackListener> server = std::exchange(_server, nullptr)) server->close();
}

// Maps the visit to a result: "/steam?status=ok&code=abc" gives ok with "abc" and this attempt's
// verifier, and status=pending gives pending with the code alone. Without a usable code the result
// is an error, carrying the reason if the query has one. Any other path gets a default response
// and leaves the attempt waiting.
LoopbackResponse SteamLogin::_onRequest(const LoopbackRequest& request, LoopbackListener* server) {
    if (request.target.path() != QStringLiteral("/steam")) return {};
    const QUrlQuery query(request.target);
    const QString status = query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
    const bool success = status == QStringLiteral("ok") || status == QStringLiteral("pending");
    const LoopbackResponse page{200, "OK", "text/html; charset=utf-8", callbackPage(success)};

    // Only this attempt's server decides this attempt, and only its first visit.
    if (server != _server || !_completion || _completion->isDone()) return page;
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    SteamResult result;
    if (status == QStringLiteral("ok") && !code.isEmpty()) {
        result = SteamResult::ok(code, _verifier);
    } else if (status == QStringLiteral("pending") && !code.isEmpty()) {
        result = SteamResult::pending(code);
    } else if (query.hasQueryItem(QStringLiteral("reason"))) {
        result = SteamResult::error(query.queryItemValue(QStringLiteral("reason"), QUrl::FullyDecoded));
    } else {
        result = SteamResult::error(std::nullopt);
    }
    // Completing resumes start(), which closes the server; the listener still sends the page.
    Completion<SteamResult> completion = *_completion;
    // Settled through a local copy, since resumed code may begin another attempt and replace
    // _completion. The page was built beforehand, so no member is needed after this call.
    completion.setValue(result);
    return page;
}

// Takes only a flag, so no text from the request reaches the HTML.
QByteArray SteamLogin::callbackPage(bool success) {
    const QString badgeColour = success ? QStringLiteral("#34d399") : QStringLiteral("#ff6b7a");
    const QString mark = success ? QStringLiteral("✓") : QStringLiteral("!");
    const QString heading = success ? QStringLiteral("ورود انجام شد") : QStringLiteral("ورود کامل نشد");
    const QString text = success ? QStringLiteral("می‌توانی این صفحه را ببندی و به برنامهٔ کوروانتین وِل برگردی.")
                                 : QStringLiteral("به برنامهٔ کوروانتین وِل برگرد و دوباره تلاش کن.");
    // QString::arg treats % followed by a digit as a placeholder. The CSS percentages are followed
    // by ';' and stay as they are; keep it so when editing the styles.
    const QString page = QStringLiteral(
                             "<!DOCTYPE html>\n"
                             "<html lang=\"fa\" dir=\"rtl\">\n"
                             "<head>\n"
                             "<meta charset=\"utf-8\">\n"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                             "<title>کوروانتین گیم</title>\n"
                             "<style>\n"
                             "html,body{height:100%;margin:0}\n"
                             "body{min-height:100vh;display:flex;align-items:center;justify-content:center;"
                             "background:#060912;color:#f2f6ff;font-family:Tahoma,\"Segoe UI\",sans-serif}\n"
                             ".card{max-width:380px;padding:36px;border:1px solid #ffffff22;border-radius:24px;"
                             "background:#ffffff0d;text-align:center}\n"
                             ".badge{width:64px;height:64px;border-radius:50%;margin:0 auto 18px;display:flex;"
                             "align-items:center;justify-content:center;background:%1;color:#041014;font-size:32px}\n"
                             "h1{font-size:20px;margin:0 0 10px}\n"
                             "p{font-size:14px;color:#9aa8c6;line-height:1.9;margin:0}\n"
                             "</style>\n"
                             "</head>\n"
                             "<body>\n"
                             "<div class=\"card\">\n"
                             "<div class=\"badge\">%2</div>\n"
                             "<h1>%3</h1>\n"
                             "<p>%4</p>\n"
                             "</div>\n"
                             "</body>\n"
                             "</html>\n")
                             .arg(badgeColour, mark, heading, text);
    return page.toUtf8();
}

}  // namespace vell
