#pragma once

#include "base/clock.h"
#include "base/tasks.h"

#include "ui/animation.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vell {

class Backdrop;
class ThemeController;
class VellApp;
class WindowManager;

enum class Stage { boot, picker, auth, home };

// What the stage machine drives; the app flow binds these to the hub and the theme.
struct AppFlowHooks {
    std::function<QCoro::Task<bool>()> restore;  // renews the stored sign-in
    std::function<bool()> themeChosen;           // the first-run theme choice was made
    std::function<bool()> hasTokens;             // the session holds tokens
    std::function<void()> startHub;
    std::function<void()> stopHub;
    std::function<QCoro::Task<void>()> signOut;  // the session's sign-out
    std::function<void()> openSettingsDemo;      // opens the settings dialog of the demo flag
};

// The flow's stages: splash while the stored sign-in is restored (at least 700 ms), the first-run
// theme picker, sign-in, home; the hub is started at sign-in and stopped at sign-out.
class AppFlowModel : public QObject {
    Q_OBJECT
public:
    static constexpr Millis minimumSplash{700};
    static constexpr Millis settingsDemoDelay{3000};

    AppFlowModel(AppFlowHooks hooks, std::optional<int> settingsDemo, Clock& clock = Clock::system(),
                 QObject* parent = nullptr);
    ~AppFlowModel() override;

    Stage stage() const { return _stage; }
    bool booted() const { return _booted; }

    // Runs the boot sequence once; later calls do nothing.
    void boot();
    // The picker recorded the choice: sign-in without tokens, home with them.
    void completePicker();
    // A sign-in completed (or tokens were already held): start the hub and show home.
    void enterHome();
    // Stops the hub, then signs the session out, then shows the sign-in stage.
    QCoro::Task<void> signOut();

Q_SIGNALS:
    void stageChanged(vell::Stage stage);

private:
    QCoro::Task<void> _boot();
    void _setStage(Stage stage);

    AppFlowHooks _hooks;
    Clock& _clock;
    Stage _stage = Stage::boot;
    bool _booted = false;
    TimerHandle _settingsDemo;
    Completion<void> _splashOver;
    TimerHandle _splash;
    LifeToken _life;
};

// Cross-fades from the shown view to a new one over 350 ms: the incoming view's opacity on the
// ease-out cubic curve, the outgoing one's on the ease-in cubic curve, each filling the area.
// A view with the key already shown is not replaced.
//
// Views hold graphics effects of their own, and Qt cannot nest those, so no opacity effect is
// put on a live view: the incoming view draws as it is, a fade layer above it paints the window
// backdrop over it at 1 - its opacity (the same pixels as the view at that opacity over the
// backdrop) and then a still picture of the outgoing view at its opacity.
class StageSwitcher : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis duration{350};

    // `backdrop` gives the window backdrop to fade against (none: a plain fade of the outgoing).
    explicit StageSwitcher(std::function<Backdrop*()> backdrop = {}, QWidget* parent = nullptr);
    ~StageSwitcher() override;

    QString currentKey() const { return _key; }
    QWidget* current() const { return _current; }
    bool isSwitching() const;
    // Shows `view` under `key` (owned from now on); a view for the key already shown is deleted.
    void show(const QString& key, QWidget* view);
    Animation& animation() { return _incomingShown; }
    // The opacity of the incoming and the outgoing view now.
    double incomingOpacity() const;
    double outgoingOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class FadeLayer;
    void _apply();
    void _finish();

    std::function<Backdrop*()> _backdropOf;
    QString _key;
    QPointer<QWidget> _current;
    QPixmap _outgoing;
    bool _switching = false;
    FadeLayer* _layer;
    Animation _incomingShown{duration};  // 0 the outgoing view .. 1 the incoming one
};

// The window background behind every stage: the static one for static palettes and while a
// game runs, the video one for video palettes, otherwise the animated one. Rebuilt only when
// that choice (or the video) changes, not on every frame of a palette cross-fade.
class FlowBackdrop : public QWidget {
    Q_OBJECT
public:
    // `gameRunning` says whether a game is detected now; call refresh() when it changes.
    FlowBackdrop(ThemeController& theme, std::function<bool()> gameRunning, QWidget* parent = nullptr);

    enum class Kind { staticBackdrop, animated, video };
    Kind kind() const { return _kind; }
    QString videoAsset() const { return _asset; }
    Backdrop* backdrop() const { return _backdrop; }
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ThemeController& _theme;
    std::function<bool()> _gameRunning;
    Kind _kind = Kind::staticBackdrop;
    QString _asset;
    Backdrop* _backdrop = nullptr;
};

// The page under the root view: backdrop, the app's title bar above every stage, the stage
// view in the switcher, and the update banner over every stage but the splash.
class AppFlow : public QWidget {
    Q_OBJECT
public:
    AppFlow(VellApp& app, ThemeController& theme, WindowManager& windowManager, bool stageDemo, std::optional<int> settingsDemo,
            QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~AppFlow() override;

    AppFlowModel& model() { return *_model; }
    StageSwitcher* switcher() const { return _switcher; }
    FlowBackdrop* backdrop() const { return _backdrop; }
    QWidget* titleBar() const { return _titleBar; }
    QWidget* updateBanner() const { return _banner; }
    // The stage's view key: "boot", "picker", "auth", "home", or "stage-demo".
    QString keyFor(Stage stage) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _showStage(Stage stage);
    QWidget* _makeView(Stage stage);
    void _layoutLayers();

    VellApp& _app;
    ThemeController& _theme;
    bool _stageDemo;
    std::unique_ptr<AppFlowModel> _model;
    FlowBackdrop* _backdrop;
    QWidget* _column;
    QWidget* _titleBar;
    StageSwitcher* _switcher;
    QWidget* _banner = nullptr;
    LifeToken _life;
};

}  // namespace vell
