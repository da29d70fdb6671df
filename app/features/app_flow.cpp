/*
 * Carries the client from start-up to its home view. A model decides the current stage from the
 * restored sign-in, the theme choice and the callbacks of the views, and emits a signal when the
 * stage changes. The flow widget answers by building that stage's view and handing it to a
 * switcher, which cross-fades from a snapshot of the old view. Behind them a backdrop follows the
 * palette and turns static while a game runs. The signal has to be connected before the boot
 * starts, and only the first boot call has an effect.
 */
#include "features/app_flow.h"

#include "features/screens.h"
#include "features/theme_picker.h"
#include "features/title_bar.h"
#include "ui/animation.h"
#include "ui/animated_backdrop.h"
#include "ui/backdrop.h"
#include "ui/brand.h"
#include "ui/motion.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/static_backdrop.h"
#include "ui/video_backdrop.h"
#include "core/theme_controller.h"
#include "core/vell_app.h"

#include <QDebug>
#include <QPainter>
#include <QVBoxLayout>

namespace vell {

// ---- AppFlowModel -----------------------------------------------------------------------------

AppFlowModel::AppFlowModel(AppFlowHooks hooks, std::optional<int> settingsDemo, Clock& clock, QObject* parent)
    : QObject(parent), _hooks(std::move(hooks)), _clock(clock) {
    // Only whether settingsDemo is set counts here, not its number.
    if (settingsDemo && _hooks.openSettingsDemo) {
        _settingsDemo = _clock.singleShot(settingsDemoDelay, this, [this] { _hooks.openSettingsDemo(); });
    }
}

// A boot still in its splash ends here; its timer dies with the model and would never wake it.
AppFlowModel::~AppFlowModel() { _splashOver.setException(std::make_exception_ptr(std::runtime_error("app flow closed"))); }

void AppFlowModel::boot() {
    if (_booted) return;
    _booted = true;
    spawn(_boot(), "app flow boot");
}

QCoro::Task<void> AppFlowModel::_boot() {
    // Taken before the first wait, because after one the model may be gone and its members must
    // not be read to find out.
    const auto alive = _life.watch();
    // The restore and the minimum splash run side by side; the splash lasts as long as the longer.
    Completion<void> splashOver = _splashOver;
    // The timer starts before the restore is awaited; started afterwards, the minimum would be
    // added to the restore time instead of running beside it.
    _splash = _clock.singleShot(minimumSplash, this, [splashOver]() mutable { splashOver.setValue(); });
    QCoro::Task<bool> restoring = _hooks.restore();
    bool restored = false;
    try {
        restored = co_await std::move(restoring);
    } catch (const std::exception& error) {
        // restored stays false, so a failed restore goes on like a missing sign-in and the boot
        // still leaves the splash.
        qWarning().noquote() << "app flow: restoring the sign-in failed:" << error.what();
    }
    try {
        co_await splashOver;
    } catch (const std::exception&) {
        co_return;  // the model is gone
    }
    // The splash may have ended while the restore was still running, and then no exception tells
    // of a model destroyed in between.
    if (!alive) co_return;
    // Runs before the theme check, so with a restored sign-in the hub is already working behind
    // the picker.
    if (restored) _hooks.startHub();
    if (!_hooks.themeChosen()) {
        _setStage(Stage::picker);
    } else {
        _setStage(restored ? Stage::home : Stage::auth);
    }
}

void AppFlowModel::completePicker() {
    if (_hooks.hasTokens()) {
        enterHome();
    } else {
        _setStage(Stage::auth);
    }
}

// After a restored sign-in that passed through the picker this calls startHub a second time, so
// the hook has to accept a repeat.
void AppFlowModel::enterHome() {
    _hooks.startHub();
    _setStage(Stage::home);
}

// The hub stops before the sign-out is awaited. If the sign-out throws, the stage stays as it was
// and the exception reaches the caller.
QCoro::Task<void> AppFlowModel::signOut() {
    const auto alive = _life.watch();
    _hooks.stopHub();
    co_await _hooks.signOut();
    if (alive) _setStage(Stage::auth);
}

void AppFlowModel::_setStage(Stage stage) {
    if (stage == _stage) return;
    _stage = stage;
    Q_EMIT stageChanged(stage);
}

// ---- StageSwitcher ----------------------------------------------------------------------------

namespace {
// The outgoing view's curve: ease-in cubic.
const QEasingCurve& easeInCubic() {
    static const QEasingCurve curve = curves::cubic(0.55, 0.055, 0.675, 0.19);
    return curve;
}
}  // namespace

// Fades both views without making the live one translucent. It lies above the incoming view and
// paints the backdrop over it, then the old snapshot on top. At an incoming opacity of 0.25 the
// backdrop is painted at 0.75, which lets a quarter of the view through.
class StageSwitcher::FadeLayer : public QWidget {
public:
    explicit FadeLayer(StageSwitcher* switcher) : QWidget(switcher), _switcher(switcher) {
        // Clicks during a fade reach the incoming view below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double incoming = _switcher->incomingOpacity();
        // Asked for at every paint, because FlowBackdrop deletes its backdrop when the kind
        // changes and a kept pointer would dangle.
        Backdrop* backdrop = _switcher->_backdropOf ? _switcher->_backdropOf() : nullptr;
        if (backdrop && incoming < 1.0) {
            const QImage& frame = backdrop->frame();
            const QPoint origin = backdrop->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
            const double dpr = frame.devicePixelRatio();
            // The source rectangle counts image pixels, not widget units: with a ratio of 1.5 and
            // the layer 40 below the backdrop's top, it starts at y = 60.
            const QRectF source(origin.x() * dpr, origin.y() * dpr, width() * dpr, height() * dpr);
            p.setOpacity(1.0 - incoming);
            p.drawImage(QRectF(rect()), frame, source);
        }
        p.setOpacity(_switcher->outgoingOpacity());
        p.drawPixmap(0, 0, _switcher->_outgoing);
    }

private:
    StageSwitcher* _switcher;
};

StageSwitcher::StageSwitcher(std::function<Backdrop*()> backdrop, QWidget* parent)
    : QWidget(parent), _backdropOf(std::move(backdrop)), _layer(new FadeLayer(this)) {
    connect(&_incomingShown, &Animation::valueChanged, this, [this] { _apply(); });
    connect(&_incomingShown, &Animation::finished, this, [this] { _finish(); });
}

StageSwitcher::~StageSwitcher() = default;

bool StageSwitcher::isSwitching() const { return _switching; }

// Takes ownership of view in every case: a view whose key is already showing is deleted at once.
void StageSwitcher::show(const QString& key, QWidget* view) {
    if (_current && key == _key) {
        delete view;
        return;
    }
    QPointer<QWidget> outgoing = _current;
    // What the outgoing view shows now, fading already if a switch was under way.
    _outgoing = outgoing && isVisible() ? grab() : QPixmap();
    // Deleted later, not now, since this call can come from a callback of the outgoing view, such
    // as the picker's completion.
    if (outgoing) outgoing->deleteLater();
    _current = view;
    _key = key;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    // The new view was just stacked on top and would otherwise cover the layer.
    _layer->raise();
    // No snapshot means a first view or a hidden switcher; the view then appears without a fade.
    if (_outgoing.isNull()) {
        _finish();
        return;
    }
    _switching = true;
    // Back to zero first, as an interrupted switch leaves the animation part way. _apply then
    // covers the new view before it can be painted at full strength.
    _incomingShown.setValue(0.0);
    _apply();
    _incomingShown.forward();
}

double StageSwitcher::incomingOpacity() const {
    return _switching ? _incomingShown.value(curves::easeOutCubic()) : 1.0;
}

double StageSwitcher::outgoingOpacity() const {
    return _switching ? 1.0 - _incomingShown.value(easeInCubic()) : 0.0;
}

void StageSwitcher::_apply() {
    // Keeps a late value change from showing the layer again after _finish hid it.
    if (!_switching) return;
    _layer->setGeometry(rect());
    _layer->show();
    _layer->update();
}

void StageSwitcher::_finish() {
    _switching = false;
    _outgoing = QPixmap();
    _layer->hide();
}

// The snapshot is not scaled; after a resize during a fade it is still drawn at its old size from
// the top left corner.
void StageSwitcher::resizeEvent(QResizeEvent*) {
    if (_current) _current->setGeometry(rect());
    _layer->setGeometry(rect());
}

// ---- FlowBackdrop -----------------------------------------------------------------------------

FlowBackdrop::FlowBackdrop(ThemeController& theme, std::function<bool()> gameRunning, QWidget* parent)
    : QWidget(parent), _theme(theme), _gameRunning(std::move(gameRunning)) {
    followPalette(this, [this] { refresh(); });
    refresh();
}

// Picks the backdrop for the palette and the game state, and rebuilds it only when the kind or the
// video differs. A running game outranks an animated palette.
void FlowBackdrop::refresh() {
    // The target palette decides, so a cross-fade does not rebuild the backdrop every frame.
    const LumvanePalette& palette = _theme.palette();
    Kind kind = Kind::staticBackdrop;
    QString asset;
    const bool game = _gameRunning && _gameRunning();
    if (palette.animated && !game) {
        // A video palette without an asset falls through to the animated backdrop.
        if (palette.backdropStyle == BackdropStyle::video && palette.videoAsset) {
            kind = Kind::video;
            asset = *palette.videoAsset;
        } else {
            kind = Kind::animated;
        }
    }
    // The asset is compared too, since two video palettes share a kind but may play different
    // files.
    if (_backdrop && kind == _kind && asset == _asset) {
        _backdrop->update();
        return;
    }
    _kind = kind;
    _asset = asset;
    delete _backdrop;
    switch (kind) {
    case Kind::staticBackdrop: _backdrop = new StaticBackdrop(this); break;
    case Kind::animated: _backdrop = new AnimatedBackdrop(this); break;
    case Kind::video: _backdrop = new VideoBackdrop(asset, this); break;
    }
    _backdrop->setGeometry(rect());
    // A child made after its parent was shown stays hidden until it is shown itself.
    _backdrop->show();
}

void FlowBackdrop::resizeEvent(QResizeEvent*) {
    if (_backdrop) _backdrop->setGeometry(rect());
}

// ---- AppFlow ----------------------------------------------------------------------------------

namespace {
// The splash: the logo mark at 92, centred, breathing between 0.4 and 1.
QWidget* makeSplash(QWidget* parent) {
    auto* splash = new QWidget(parent);
    auto* layout = new QVBoxLayout(splash);
    layout->addStretch(1);
    auto* mark = new LogoMark(92);
    new Pulse(mark, 0.4);  // lives on the mark
    layout->addWidget(mark, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return splash;
}
}  // namespace

// The hooks and the backdrop keep references to app and theme, so both must outlive this widget.
AppFlow::AppFlow(VellApp& app, ThemeController& theme, WindowManager& windowManager, bool stageDemo, std::optional<int> settingsDemo,
                 QWidget* parent, Clock& clock)
    : QWidget(parent), _app(app), _theme(theme), _stageDemo(stageDemo) {
    QPointer<AppFlow> self(this);
    AppFlowHooks hooks{
        .restore = [&app] { return app.session().restore(); },
        .themeChosen = [&theme] { return theme.chosen(); },
        .hasTokens = [&app] { return app.session().isSignedIn(); },
        .startHub = [&app] { app.start(); },
        .stopHub = [&app] { app.stop(); },
        .signOut = [&app] { return app.session().signOut(); },
        .openSettingsDemo =
            [self, &app] {
                if (self && self->isVisible()) spawn(showSettingsDialog(self, app, {}), "settings demo");
            },
    };
    _model = std::make_unique<AppFlowModel>(std::move(hooks), settingsDemo, clock);

    // The static backdrop while a game runs, so the client costs the game no frames.
    GameDetector* detector = &app.detector();
    _backdrop = new FlowBackdrop(theme, [detector] { return detector->game().has_value(); }, this);
    connect(detector, &Observable::changed, _backdrop, &FlowBackdrop::refresh);
    _column = new QWidget(this);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new AppTitleBar(windowManager, theme);
    column->addWidget(_titleBar);
    _switcher = new StageSwitcher([this] { return _backdrop->backdrop(); });
    column->addWidget(_switcher, 1);

    connect(_model.get(), &AppFlowModel::stageChanged, this, [this](Stage stage) { _showStage(stage); });
    // The model emits only changes, so the first stage has to be shown by hand.
    _showStage(Stage::boot);
    // Boot once the flow sits in its palette scope, also when the window starts hidden.
    QMetaObject::invokeMethod(this, [this] { _model->boot(); }, Qt::QueuedConnection);
}

AppFlow::~AppFlow() = default;

// The key decides whether a view is replaced. The stage demo gives one key for every stage, so its
// view is built once and stays through all changes.
QString AppFlow::keyFor(Stage stage) const {
    if (_stageDemo) return QStringLiteral("stage-demo");
    switch (stage) {
    case Stage::boot: return QStringLiteral("boot");
    case Stage::picker: return QStringLiteral("picker");
    case Stage::auth: return QStringLiteral("auth");
    case Stage::home: return QStringLiteral("home");
    }
    return {};
}

QWidget* AppFlow::_makeView(Stage stage) {
    if (_stageDemo) return makeStageDemo(_app, _switcher);
    switch (stage) {
    case Stage::boot: return makeSplash(_switcher);
    case Stage::picker: {
        QPointer<AppFlow> self(this);
        return new ThemePickerScreen(_theme, [self] {
            if (self) self->_model->completePicker();
        }, _switcher);
    }
    case Stage::auth: {
        QPointer<AppFlow> self(this);
        return makeAuthScreen(_app.session(), [self] {
            if (self) self->_model->enterHome();
        }, _switcher);
    }
    case Stage::home: {
        QPointer<AppFlow> self(this);
        return makeHomeScreen(_app, [self]() -> QCoro::Task<void> {
            // self belongs to the lambda, not to the coroutine's frame, so it must not be read
            // after the wait: signing out replaces the home view, and the lambda may go with it.
            if (self) co_await self->_model->signOut();
        }, _switcher);
    }
    }
    return new QWidget(_switcher);
}

void AppFlow::_showStage(Stage stage) {
    const QString key = keyFor(stage);
    // The key is compared before the view is built, which spares making one that show would only
    // delete.
    if (key != _switcher->currentKey() || !_switcher->current()) _switcher->show(key, _makeView(stage));
    if (stage != Stage::boot && !_banner) {
        _banner = makeUpdateBanner(_app, this);
        // Creating the banner causes no resize of the flow, so its geometry and place on top are
        // set here.
        _layoutLayers();
        _banner->show();
    }
    if (_banner) _banner->setVisible(stage != Stage::boot);
}

// Stacks the backdrop lowest, the column above it and the banner on top; the order of the raise
// calls matters.
void AppFlow::_layoutLayers() {
    _backdrop->setGeometry(rect());
    _column->setGeometry(rect());
    _backdrop->lower();
    _column->raise();
    if (_banner) {
        _banner->setGeometry(rect());
        _banner->raise();
    }
}

void AppFlow::resizeEvent(QResizeEvent*) { _layoutLayers(); }

}  // namespace vell
