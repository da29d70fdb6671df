#include "core/session.h"

#include "base/errors.h"
#include "base/json.h"


namespace vell {

QString sessionEndedText() { return QStringLiteral("نشست تمام شده؛ دوباره وارد شو"); }

namespace {
bool isRefusal(const ApiException& error) { return error.statusCode == 401 || error.statusCode == 403; }

// A reply of the wrong shape (not a token pair, not a profile, not text) counts as a failed
// call, an ApiException without a status: the session keeps what it has, as after a server
// error, and no type or format error reaches its callers.
template <typename T>
QCoro::Task<T> readable(QCoro::Task<T> call) {
    try {
        co_return co_await std::move(call);
    } catch (const JsonTypeError&) {
        throw ApiException(failureMessage(std::current_exception()));
    } catch (const FormatError&) {
        throw ApiException(failureMessage(std::current_exception()));
    }
}
}  // namespace

Session::Session(PreferenceStore& preferences, ApiClient& api, std::unique_ptr<TokenProtection> protection,
                 Clock& clock, QObject* parent)
    : Observable(parent),
      _preferences(preferences),
      _api(api),
      _protection(protection ? std::move(protection) : createTokenProtection()),
      _clock(clock) {}

Session::~Session() = default;

bool Session::expiresSoon(const QString& accessToken, const QDateTime& now) {
    return accessTokenExpiresSoon(accessToken, now);
}

QCoro::Task<std::optional<QString>> Session::validAccessToken() {
    if (!_tokens) co_return std::nullopt;
    // A copy: co_return of a member would move out of it (see docs/architecture.md).
    if (!expiresSoon(_tokens->accessToken, _clock.now())) co_return QString(_tokens->accessToken);
    if (!_refreshInFlight) {
        const quint64 id = ++_refreshId;
        auto started = shareResult(_sharedRefresh(_tokens->refreshToken, id));
        if (started.isDone()) co_return co_await started;
        _refreshInFlight = started;
    }
    // Copy the shared result: the session may forget it (or die) while we wait.
    const Completion<std::optional<QString>> pending = *_refreshInFlight;
    co_return co_await pending;
}

QCoro::Task<std::optional<QString>> Session::_sharedRefresh(QString refreshToken, quint64 refreshId) {
    const auto alive = _life.watch();
    std::exception_ptr failure;
    std::optional<QString> result;
    try {
        result = co_await refresh(std::move(refreshToken));
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive && _refreshId == refreshId) _refreshInFlight.reset();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<QString>> Session::refresh(QString refreshToken) {
    const auto alive = _life.watch();
    const quint64 generation = _generation;
    std::optional<TokenPair> renewed;
    std::optional<ApiException> refused;
    try {
        renewed = co_await readable(_api.refreshTokens(std::move(refreshToken)));
    } catch (const ApiException& error) {
        refused = error;
    }
    // A sign-out or a new sign-in came meanwhile: this result belongs to an older session.
    if (!alive || !_generations.isCurrent(generation)) co_return std::nullopt;
    if (refused) {
        if (isRefusal(*refused)) co_await signOut();
        if (!alive || !_tokens) co_return std::nullopt;
        co_return QString(_tokens->accessToken);
    }
    // Stored in the background: the token is needed now, the key store may take its time.
    spawn(_keepTokens(*renewed), "storing renewed tokens");
    co_return renewed->accessToken;
}

QCoro::Task<void> Session::setTokens(TokenPair tokens, bool loadProfile) {
    _generation = _generations.next();
    const auto alive = _life.watch();
    co_await _keepTokens(std::move(tokens));
    if (alive && loadProfile) co_await this->loadProfile();
}

QCoro::Task<void> Session::_keepTokens(TokenPair tokens) {
    _tokens = tokens;
    notifyListeners();
    co_await _store(std::move(tokens));
}

QCoro::Task<void> Session::_store(TokenPair tokens) {
    const quint64 write = ++_writes;
    const auto alive = _life.watch();
    const std::optional<QString> access = co_await _protection->protect(tokens.accessToken);
    if (!alive || write != _writes) co_return;
    const std::optional<QString> refresh = co_await _protection->protect(tokens.refreshToken);
    if (!alive || write != _writes) co_return;
    _put(accessTokenKey, access);
    _put(refreshTokenKey, refresh);
}

void Session::_put(const char* key, const std::optional<QString>& stored) {
    const QString name = QString::fromLatin1(key);
    if (stored) {
        _preferences.setString(name, *stored);
    } else {
        // No protection here: keep the token for this run only, and drop any older stored one.
        _preferences.remove(name);
    }
}

QCoro::Task<void> Session::loadProfile() {
    if (!_tokens) co_return;
    const auto alive = _life.watch();
    const quint64 generation = _generation;
    UserProfile loaded;
    try {
        loaded = co_await readable(_api.fetchMe(_tokens->accessToken));
    } catch (const ApiException&) {
        co_return;
    }
    if (!alive || !_generations.isCurrent(generation) || !_tokens) co_return;
    _profile = std::move(loaded);
    notifyListeners();
}

void Session::setProfile(UserProfile profile) {
    _profile = std::move(profile);
    notifyListeners();
}

QCoro::Task<void> Session::signOut() {
    _forget();
    _preferences.remove(QString::fromLatin1(accessTokenKey));
    _preferences.remove(QString::fromLatin1(refreshTokenKey));
    notifyListeners();
    co_return;
}

void Session::_forget() {
    _generation = _generations.next();
    ++_writes;
    // A refresh still running completes on its own; its result is dropped.
    _refreshInFlight.reset();
    ++_refreshId;
    _tokens.reset();
    _profile.reset();
}

QCoro::Task<bool> Session::restore() {
    const QString stored = _preferences.getString(QString::fromLatin1(refreshTokenKey));
    if (stored.isEmpty()) co_return false;
    const auto alive = _life.watch();
    const quint64 generation = _generation;
    // A value that cannot be unprotected now (key unavailable) stays for the next start.
    const std::optional<QString> refreshToken = co_await _protection->unprotect(stored);
    if (!alive || !_generations.isCurrent(generation)) co_return false;
    if (!refreshToken || refreshToken->isEmpty()) co_return false;
    std::optional<TokenPair> renewed;
    std::optional<ApiException> refused;
    try {
        renewed = co_await readable(_api.refreshTokens(*refreshToken));
    } catch (const ApiException& error) {
        refused = error;
    }
    if (!alive || !_generations.isCurrent(generation)) co_return false;
    if (refused) {
        if (isRefusal(*refused)) co_await signOut();
        co_return false;
    }
    co_await _keepTokens(*renewed);
    if (!alive) co_return false;
    co_await loadProfile();
    co_return true;
}

}  // namespace vell
