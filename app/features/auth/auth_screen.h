#pragma once

#include "features/auth/sign_in_form.h"

#include "core/steam_login.h"

#include <chrono>
#include <memory>

namespace vell {

class ErrorBanner;
class Session;
class Switcher;

// The five feature cards of the sign-in screen's wide layout, rotating every 4 s.
class HeroPanel : public QWidget {
    Q_OBJECT
public:
    struct Feature {
        QString icon;
        QString title;
        QString body;
    };
    static std::vector<Feature> features();

    explicit HeroPanel(Clock& clock = Clock::system(), QWidget* parent = nullptr);
    // The feature switch and the dots' glide between the current feature's bar and a dot.
    static constexpr std::chrono::milliseconds featureDuration{520};
    static constexpr std::chrono::milliseconds dotDuration{350};

    int index() const { return _index; }
    void setIndex(int index);
    // How far dot `index` shows as the current feature's bar (0 a dot .. 1 the bar).
    double dotShown(int index) const;
    Switcher* featureSwitcher() const { return _feature; }
    // How many pictures the feature tiles have painted so far (a repaint at rest is a copy).
    static int tileRenders();

private:
    void _showFeature();
    void _stepDots(double switchValue);

    Clock& _clock;
    int _index = 0;
    Switcher* _feature;
    std::vector<QWidget*> _dots;
    std::vector<double> _dotFrom;
    std::vector<double> _dotTo;
};

// What a signed-out user sees: the login, registration and password-reset forms, the Steam
// sign-in with its waiting view and its pending-account form, in a glass panel; on a wide window a
// hero panel beside it. Every successful sign-in ends in the tokens being stored and `onSignedIn`.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { login, registration, forgot, steamWaiting, steamPending };
    static constexpr int wideFrom = 1000;

    AuthScreen(Session& session, std::function<void()> onSignedIn, std::unique_ptr<SteamLogin> steam = {},
               Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~AuthScreen() override;

    View view() const { return _view; }
    View backView() const { return _backView; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& linkCode() const { return _linkCode; }
    bool isWide() const { return _hero != nullptr; }
    QWidget* currentView() const;
    HeroPanel* hero() const { return _hero; }

    void showView(View view);
    QCoro::Task<void> startSteam();
    void cancelSteam();
    QCoro::Task<void> onTokens(TokenPair tokens);

    // The line shown for the reason of a failed Steam sign-in.
    static QString steamFailureText(const std::optional<QString>& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setView(View view);
    void _applyLayout();
    QWidget* _buildView();
    QWidget* _steamWaiting();
    void _setError(std::optional<QString> error);

    Session& _session;
    std::function<void()> _onSignedIn;
    std::unique_ptr<SteamLogin> _steam;
    Clock& _clock;
    View _view = View::login;
    View _backView = View::login;
    std::optional<QString> _error;
    std::optional<QString> _steamCode;
    std::optional<SteamPending> _steamPending;
    std::optional<QString> _linkCode;
    // What was typed in the login and registration forms: they are built again on each return.
    FormDraft _loginDraft;
    FormDraft _registerDraft;
    bool _signedIn = false;

    QWidget* _formSlot;
    QWidget* _formPanel;
    ErrorBanner* _banner;
    Switcher* _views;
    HeroPanel* _hero = nullptr;
    LifeToken _life;
};

}  // namespace vell
