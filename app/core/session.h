#pragma once

#include "core/api.h"
#include "core/vell_models.h"

#include "platform/preference_store.h"
#include "platform/token_protection.h"

#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vell {

// The line an action shows when it needs a sign-in that has ended.
QString sessionEndedText();

// The signed-in state: the token pair, the user's profile and the one refresh under way.
// Notifies after each change. Tokens are stored only in protected form; without protection
// they live for this run only.
class Session : public Observable {
    Q_OBJECT
public:
    static constexpr const char* accessTokenKey = "vell.accessToken";
    static constexpr const char* refreshTokenKey = "vell.refreshToken";

    // A null `protection` means the platform's own.
    Session(PreferenceStore& preferences, ApiClient& api, std::unique_ptr<TokenProtection> protection = nullptr,
            Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~Session() override;

    ApiClient& api() const { return _api; }
    const std::optional<TokenPair>& tokens() const { return _tokens; }
    const std::optional<UserProfile>& profile() const { return _profile; }
    bool isSignedIn() const { return _tokens.has_value(); }

    // An access token valid for at least 60 more seconds, renewing it first when needed (one
    // refresh shared by every caller); none when signed out or the refresh was refused.
    QCoro::Task<std::optional<QString>> validAccessToken();
    // Runs one refresh; used by validAccessToken.
    QCoro::Task<std::optional<QString>> refresh(QString refreshToken);
    QCoro::Task<void> setTokens(TokenPair tokens, bool loadProfile = true);
    QCoro::Task<void> loadProfile();
    void setProfile(UserProfile profile);
    QCoro::Task<void> signOut();
    // True when the stored sign-in could be renewed.
    QCoro::Task<bool> restore();

    // Whether the access token expires within 60 s of `now` (or cannot be read at all).
    static bool expiresSoon(const QString& accessToken, const QDateTime& now);

private:
    QCoro::Task<std::optional<QString>> _sharedRefresh(QString refreshToken, quint64 refreshId);
    QCoro::Task<void> _keepTokens(TokenPair tokens);
    QCoro::Task<void> _store(TokenPair tokens);
    void _put(const char* key, const std::optional<QString>& stored);
    void _forget();

    PreferenceStore& _preferences;
    ApiClient& _api;
    std::unique_ptr<TokenProtection> _protection;
    Clock& _clock;
    std::optional<TokenPair> _tokens;
    std::optional<UserProfile> _profile;
    std::optional<Completion<std::optional<QString>>> _refreshInFlight;
    quint64 _refreshId = 0;
    // Bumped by every sign-in and sign-out: results of work started before are dropped.
    Attempts _generations;
    quint64 _generation = 0;
    // Bumped by every write of the tokens and every sign-out: protecting may wait on the key
    // store, and only the newest write may land.
    quint64 _writes = 0;
    LifeToken _life;
};

}  // namespace vell
